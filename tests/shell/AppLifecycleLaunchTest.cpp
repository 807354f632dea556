#include "shell/AppLifecycleTestFixture.h"

#include "shell/CaptureMainWindowMarker.h"
#include "shell/SingleInstance.h"
#include "support/TaskRunner.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

using namespace std::chrono_literals;

namespace framewell::test {
namespace {

class AppLifecycleLaunchTest : public AppLifecycleFixture {};

TEST(AppLifecycleGeometry, WindowsLargerThanTheVisibleFrameAreFittedAndCentred) {
    struct Case {
        QRect frame;
        QRect visible;
        std::optional<QRect> fitted;
    };
    const Case cases[] = {
        {{0, 0, 3000, 800}, {0, 25, 1920, 1055}, QRect(160, 102, 1600, 900)},
        {{0, 0, 800, 2000}, {100, 0, 1280, 800}, QRect(138, 48, 1203, 704)},
        {{10, 10, 1920, 1055}, {0, 25, 1920, 1055}, std::nullopt},  // equal fits
        {{10, 10, 1200, 700}, {0, 25, 1920, 1055}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.frame.width()));
        EXPECT_EQ(AppLifecycleDelegate::fittedFrame(c.frame, c.visible), c.fitted);
    }
}

TEST(AppLifecycleGeometry, MinimumSizeFollowsTheWorkspaceAndNeverExceedsTheScreen) {
    struct Case {
        StudioMacMainMode mode;
        QRect visible;
        QSize minimum;
    };
    const Case cases[] = {
        {StudioMacMainMode::director, {0, 0, 1920, 1055}, {960, 700}},
        {StudioMacMainMode::single, {0, 0, 1920, 1055}, {480, 320}},
        {StudioMacMainMode::director, {0, 0, 640, 480}, {640, 480}},
        {StudioMacMainMode::single, {0, 0, 400, 1000}, {400, 320}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cappedMainWindowMinimumSize(c.mode, c.visible), c.minimum);
    }
}

TEST_F(AppLifecycleLaunchTest, LaunchCountsLaunchesRecordsTheInstallDateOnceAndStartsTheSlicer) {
    delegate->applicationWillFinishLaunching(nullptr, {});
    delegate->applicationDidFinishLaunching();
    const auto installDate = defaults.dateValue(QStringLiteral("installDate"));
    ASSERT_TRUE(installDate.has_value());
    EXPECT_EQ(defaults.integerValue(QStringLiteral("launchCount")), 1);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("NSQuitAlwaysKeepsWindows")), false);

    clock.advance(24h);
    rebuild();
    delegate->applicationWillFinishLaunching(nullptr, {});
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(defaults.dateValue(QStringLiteral("installDate")), installDate);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("launchCount")), 2);
    EXPECT_EQ(autoSlicerStarts, 2);
}

TEST_F(AppLifecycleLaunchTest, VersionCheckRunsFiveSecondsAfterLaunchOnlyForTheProductionIdentifier) {
    const std::pair<const char*, int> cases[] = {
        {"com.ravik.capture.macos", 1}, {"com.ravik.capture.macos.v21lab", 0}, {"", 0}};
    for (const auto& [identifier, expected] : cases) {
        SCOPED_TRACE(identifier);
        bundleIdentifier = QString::fromLatin1(identifier);
        runningUnderTestHost = true;  // no recovery window here
        versionChecks = 0;
        rebuild();
        delegate->applicationDidFinishLaunching();
        advance(4900ms);
        EXPECT_EQ(versionChecks, 0);
        advance(200ms);
        EXPECT_EQ(versionChecks, expected);
    }
}

TEST_F(AppLifecycleLaunchTest, DuplicateCopyHandsOverAndEndsAtOnceDoingNothingElse) {
    SingleInstance keeper(temp.path(), scheduler);
    ASSERT_EQ(keeper.claim(), SingleInstance::Role::primary);
    QStringList received;
    QObject::connect(&keeper, &SingleInstance::activationRequested, [&](const QStringList& urls) { received = urls; });
    SingleInstance mine(temp.path(), scheduler);

    delegate->applicationWillFinishLaunching(&mine, {QStringLiteral("ravikcapture://auth/callback?state=s")});
    ASSERT_TRUE(delegate->isDuplicateInstance());
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(runEventLoopUntil([&] {
        scheduler.runPending();
        return terminateCalls == 1 && !received.isEmpty();
    }));
    EXPECT_EQ(received, QStringList{QStringLiteral("ravikcapture://auth/callback?state=s")});
    EXPECT_TRUE(logText().contains(QStringLiteral("[Single Instance] duplicate pid=%1; activating keeper pid=%1")
                                       .arg(QCoreApplication::applicationPid())));

    EXPECT_EQ(autoSlicerStarts, 1);
    EXPECT_FALSE(defaults.integerValue(QStringLiteral("launchCount")).has_value());
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppLifecycleDelegate::TerminateReply::now);
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
    delegate->applicationDidBecomeActive();
    delegate->applicationDidResignActive();
    EXPECT_EQ(foregroundBegins + foregroundEnds, 0);
    advance(10s);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());  // no recovery window
    EXPECT_EQ(engineRequests, 0);  // the running copy's output folders stay untouched
}

TEST_F(AppLifecycleLaunchTest, ASecondLaunchOrAURLBringsTheExistingWindowForward) {
    SingleInstance mine(temp.path(), scheduler);
    delegate->applicationWillFinishLaunching(&mine, {});
    ASSERT_FALSE(delegate->isDuplicateInstance());
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("main"));
    window->show();

    const QStringList openedWith[] = {{}, {QStringLiteral("ravikcapture://open")}};
    for (const QStringList& urls : openedWith) {
        SCOPED_TRACE(urls.join(QLatin1Char(' ')).toStdString());
        window->showMinimized();
        ASSERT_TRUE(window->isMinimized());
        SingleInstance second(temp.path(), scheduler);
        ASSERT_EQ(second.claim(), SingleInstance::Role::duplicate);
        std::optional<bool> delivered;
        second.forwardToPrimary(urls, [&delivered](bool ok) { delivered = ok; });
        ASSERT_TRUE(runEventLoopUntil([&] {
            scheduler.runPending();
            return delivered.has_value() && !window->isMinimized();
        }));
        EXPECT_TRUE(*delivered);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(QApplication::topLevelWidgets().size(), 1);  // the same window, no recovery one
    }
}

TEST_F(AppLifecycleLaunchTest, ResolvingKeepsTheVisibleMainWindowAndClosesStaleDuplicates) {
    auto* hidden = new QMainWindow;
    hidden->setObjectName(QStringLiteral("main"));
    auto* shown = new QMainWindow;
    shown->setObjectName(QStringLiteral("main-recovered"));
    shown->show();
    auto* other = new QWidget;
    other->setObjectName(QStringLiteral("hub-firmware"));
    other->show();

    EXPECT_EQ(delegate->resolveMainWindow(), shown);
    EXPECT_EQ(shown->objectName(), QStringLiteral("main"));
    EXPECT_NE(delegate->closeGuard(shown), nullptr);
    EXPECT_EQ(delegate->closeGuard(hidden), nullptr);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_TRUE(other->isVisible());
    EXPECT_EQ(logText().count(QStringLiteral("[Window] closing stale duplicate capture window during singleton migration")),
              1);
}

TEST_F(AppLifecycleLaunchTest, MissingMainWindowIsRecoveredOnceWithTheWorkspaceMinimumSize) {
    studio.setMainMode(StudioMacMainMode::director);
    delegate->applicationDidFinishLaunching();
    advance(700ms);
    EXPECT_EQ(delegate->recoveredMainWindow(), nullptr);
    advance(100ms);

    QWidget* window = delegate->recoveredMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), QStringLiteral("main-recovered"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ravik Studio"));
    const QRect visible = window->screen()->availableGeometry();
    EXPECT_EQ(window->minimumSize(), cappedMainWindowMinimumSize(StudioMacMainMode::director, visible));
    EXPECT_LE(window->width(), std::min(1600, visible.width()));
    EXPECT_NE(delegate->closeGuard(window), nullptr);
    const QString logged = logText();
    EXPECT_TRUE(logged.contains(QStringLiteral("[Window] no main-capable")));
    EXPECT_TRUE(logged.contains(QStringLiteral("[Window] recovered missing main window after state restoration")));

    // Reopen brings the same window back instead of making another.
    window->hide();
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
    advance(0s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 1);

    // Closing the only main window is a quit request: the window stays while
    // the guard decides, and with nothing recording the application ends.
    const int before = terminateCalls;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(runEventLoopUntil([&] {
        scheduler.runPending();
        return terminateCalls == before + 1;
    }));
}

TEST_F(AppLifecycleLaunchTest, UnderATestHostNoWindowIsRecoveredAndNoTelemetrySent) {
    runningUnderTestHost = true;
    rebuild();
    delegate->applicationDidFinishLaunching();
    delegate->ensureMainWindow(true);
    delegate->applicationDidBecomeActive();
    advance(10s);
    EXPECT_EQ(delegate->recoveredMainWindow(), nullptr);
    EXPECT_EQ(foregroundBegins, 0);
}

TEST_F(AppLifecycleLaunchTest, AnnouncedMainWindowGetsTheCloseGuardAndStaleOnesClose) {
    delegate->applicationWillFinishLaunching(nullptr, {});
    auto* stale = new QMainWindow;
    stale->setObjectName(QStringLiteral("main"));
    auto* current = new QMainWindow;
    current->show();
    current->activateWindow();
    CaptureMainWindowMarker marker(scheduler, notifications);
    marker.attach(current);
    advance(0s);

    EXPECT_NE(delegate->closeGuard(current), nullptr);
    EXPECT_FALSE(stale->isVisible());
    EXPECT_EQ(logText().count(QStringLiteral("closing stale duplicate")), 1);
}

TEST_F(AppLifecycleLaunchTest, FittingShrinksAnOversizedMainWindowToItsScreen) {
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("main"));
    window->show();
    const QRect visible = window->screen()->availableGeometry();
    window->resize(visible.width() + 500, visible.height() + 300);
    delegate->fitMainWindowToScreen();
    EXPECT_LE(window->frameGeometry().width(), visible.width());
    EXPECT_LE(window->frameGeometry().height(), visible.height());
}

}  // namespace
}  // namespace framewell::test
