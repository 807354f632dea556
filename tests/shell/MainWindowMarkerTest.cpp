#include "shell/AppLifecycleTestFixture.h"

#include "shell/CaptureMainWindowMarker.h"
#include "shell/CaptureWindowDelegateProxy.h"

#include <QCloseEvent>
#include <QMainWindow>

using namespace std::chrono_literals;

namespace framewell::test {
namespace {

class MainWindowMarkerTest : public AppLifecycleFixture {
protected:
    MainWindowMarkerTest() {
        observation = notifications.addObserver(QString::fromLatin1(mainWindowResolvedNotification),
                                                [this](const platform::Notification& n) {
                                                    announced.push_back({std::any_cast<QWidget*>(n.object),
                                                                         n.userInfo.value(QStringLiteral("identityChanged")).toBool()});
                                                });
    }

    QMainWindow* shownWindow(const QString& identifier) {
        auto* window = new QMainWindow;
        window->setObjectName(identifier);
        window->show();
        return window;
    }

    std::unique_ptr<CaptureWindowDelegateProxy> guard(QWidget& window) {
        return std::make_unique<CaptureWindowDelegateProxy>(
            window, CaptureWindowDelegateProxy::Collaborators{scheduler, log, l10n, alerts, studio, store},
            [this](QWidget*) { ++willCloseCalls; });
    }

    platform::NotificationCenter::Observation observation;
    std::vector<std::pair<QWidget*, bool>> announced;
    int willCloseCalls = 0;
};

TEST_F(MainWindowMarkerTest, EachWindowIsClaimedAndAnnouncedOnceOnTheNextTurn) {
    QMainWindow* restored = shownWindow(QStringLiteral("restored"));
    QMainWindow* main = shownWindow(QStringLiteral("main"));
    CaptureMainWindowMarker marker(scheduler, notifications);
    int firstResolves = 0;
    marker.setOnFirstResolve([&](QWidget&) { ++firstResolves; });

    marker.attach(restored);
    EXPECT_EQ(restored->objectName(), QStringLiteral("main"));
    EXPECT_TRUE(announced.empty());  // deferred one turn
    advance(0s);
    marker.attach(restored);  // the same window again: claimed again, announced no more
    advance(0s);
    marker.attach(main);
    advance(0s);

    const std::vector<std::pair<QWidget*, bool>> expected{{restored, true}, {main, false}};
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(firstResolves, 2);
}

TEST_F(MainWindowMarkerTest, AnnouncementIsDroppedWhenTheMarkerMovedOnMeanwhile) {
    QMainWindow* first = shownWindow(QStringLiteral("main"));
    QMainWindow* second = shownWindow(QStringLiteral("other"));
    CaptureMainWindowMarker marker(scheduler, notifications);
    marker.attach(first);
    marker.attach(second);
    advance(0s);
    const std::vector<std::pair<QWidget*, bool>> expected{{second, true}};
    EXPECT_EQ(announced, expected);
}

TEST_F(MainWindowMarkerTest, MarkerReportsOnlyACloseThatHappens) {
    QMainWindow* window = shownWindow(QStringLiteral("main"));
    CaptureMainWindowMarker marker(scheduler, notifications);
    int closes = 0;
    marker.setOnWindowWillClose([&] { ++closes; });
    marker.attach(window);
    runCapture();
    engine.startRecordingOrFail(store, card);
    auto proxy = guard(*window);
    alerts.answer = 1;  // keep recording: the close is refused

    window->close();
    advance(0s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closes, 0);

    engine.stopRecordingAndSettle(store);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closes, 1);
}

// What a close request does, by what is running and how the alert is answered.
struct CloseCase {
    const char* name;
    bool captureRecords;
    bool studioRecords;
    bool studioOutputsActive;
    int answer;
    bool asks;
    bool closes;
};

class MainWindowCloseGuardTest : public MainWindowMarkerTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MainWindowCloseGuardTest, ClosesOnlyAfterWhatRunsHasStopped) {
    const CloseCase& c = GetParam();
    QMainWindow* window = shownWindow(QStringLiteral("main"));
    runCapture();
    store.startAudioPassthrough();
    if (c.captureRecords) {
        engine.startRecordingOrFail(store, card);
    }
    studio.setStandInState(false, false, c.studioOutputsActive, c.studioRecords);
    studio.stopDuration = 1s;
    alerts.answer = c.answer;
    auto proxy = guard(*window);

    window->close();
    EXPECT_EQ(alerts.asked.size(), c.asks ? 1u : 0u);
    const bool waits = c.closes && (c.asks || c.studioOutputsActive);
    EXPECT_EQ(proxy->isClosePending(), waits);
    if (waits) {
        window->close();  // refused while the confirmed close waits
        EXPECT_EQ(alerts.asked.size(), c.asks ? 1u : 0u);
        EXPECT_TRUE(window->isVisible());
    }
    advance(2s);

    EXPECT_EQ(window->isVisible(), !c.closes);
    EXPECT_EQ(willCloseCalls, c.closes ? 1 : 0);
    EXPECT_EQ(store.isRecording(), c.captureRecords && !c.closes);
    EXPECT_EQ(store.isRunning(), !c.closes);
    EXPECT_EQ(store.isAudioPassthroughEnabled(), !c.closes);
    EXPECT_EQ(studio.stopCalls, waits ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowCloseGuardTest,
    ::testing::Values(CloseCase{"idle", false, false, false, 1, false, true},
                      CloseCase{"studioStreams", false, false, true, 1, false, true},
                      CloseCase{"recordingKept", true, false, false, 1, true, false},
                      CloseCase{"recordingStopped", true, false, false, 0, true, true},
                      CloseCase{"studioRecordingStopped", false, true, true, 0, true, true},
                      CloseCase{"studioRecordingKept", false, true, true, 1, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(MainWindowMarkerTest, OutputsThatDoNotStopInTimeLeaveTheWindowOpenAndAskAgainLater) {
    QMainWindow* window = shownWindow(QStringLiteral("main"));
    studio.setStandInState(false, false, true, false);
    studio.stopDuration = 30s;
    auto proxy = guard(*window);

    window->close();
    advance(8s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(proxy->isClosePending());
    EXPECT_TRUE(logText().contains(QStringLiteral("Studio recording is still finalizing; window close canceled")));

    studio.stopDuration = 0s;
    window->close();
    advance(0s);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(willCloseCalls, 1);
    advance(30s);  // the first, abandoned wait ends; its late answer changes nothing
    EXPECT_EQ(willCloseCalls, 1);
}

class VetoingWindow final : public QMainWindow {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TEST_F(MainWindowMarkerTest, WindowsOwnRefusalStillHoldsAndStopsNothing) {
    auto* window = new VetoingWindow;
    window->setObjectName(QStringLiteral("main"));
    window->show();
    runCapture();
    auto proxy = guard(*window);

    window->close();
    advance(0s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(willCloseCalls, 0);
    EXPECT_TRUE(store.isRunning());
}

}  // namespace
}  // namespace framewell::test
