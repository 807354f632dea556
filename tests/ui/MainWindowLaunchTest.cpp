// A capture window's launch and close over the engine's lease registry.
#include "MainWindowModelFixture.h"

#include "capture/engine/CaptureUILeaseRegistry.h"
#include "ui/main-window/MainWindowLaunch.h"
#include "ui/main-window/MainWindowLookup.h"

#include <QWidget>

namespace framewell::test {
namespace {

class MainWindowLaunchTest : public MainWindowModelFixture {
protected:
    struct Window {
        std::unique_ptr<MainWindowModel> model;
        std::unique_ptr<MainWindowLaunch> launch;
        QStringList calls;
    };

    std::unique_ptr<Window> makeWindow() {
        auto window = std::make_unique<Window>();
        window->model = makeModel();
        QStringList& calls = window->calls;
        const auto note = [&calls](const char* name) { return [&calls, name] { calls << QString::fromLatin1(name); }; };
        MainWindowLaunch::Ports ports;
        ports.installQuickPairHandlers = note("handlers");
        ports.startQuickPairReceiver = note("receiver");
        ports.applyCustomFolders = [&calls](const QString& recordings, const QString& snapshots) {
            calls << QStringLiteral("folders ") + recordings + QLatin1Char(' ') + snapshots;
        };
        ports.queuePermissionRepair = [&calls](const QString& reason) { calls << QStringLiteral("repair ") + reason; };
        ports.reloadDevices = note("reload");
        ports.refreshAudioDevices = [&calls](bool keep) {
            calls << QStringLiteral("audio ") + (keep ? QStringLiteral("keep") : QStringLiteral("reconcile"));
        };
        ports.modeFacts = [] { return MainWindowLaunch::ModeFacts{.replayEnabled = true, .ocrEnabled = true}; };
        ports.bindHDMIRelockHandler = [&calls] {
            calls << QStringLiteral("bindRelock");
            return true;
        };
        ports.endCaptureWork = note("endCaptureWork");
        ports.endGameModeWork = note("endGameModeWork");
        ports.stopChipPolling = note("stopChipPolling");
        window->launch = std::make_unique<MainWindowLaunch>(*window->model, registry, std::move(ports));
        return window;
    }
    QStringList messages() const {
        QStringList lines;
        for (const QString& line : sink.systemLines) {
            lines << line.section(QLatin1Char('|'), 1);
        }
        return lines;
    }

    CaptureUILeaseRegistry registry;
};

TEST_F(MainWindowLaunchTest, TheLaunchRunsOncePerWindowLifeInItsOrder) {
    MainWindowSettings(defaults).write(MainWindowSettings::customRecordingDir, QStringLiteral("/media/rec"));
    const auto window = makeWindow();
    EXPECT_FALSE(window->model->viewState().hasInitialPermissionStatusSnapshot);
    window->launch->launch();
    window->launch->launch();  // the window appears again
    EXPECT_TRUE(window->model->viewState().hasInitialPermissionStatusSnapshot);
    // The launch opens the log file's session: the banner, then the first line.
    ASSERT_EQ(sink.fileWrites.size(), 4) << sink.fileWrites.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(sink.fileWrites[0], QStringLiteral("<trim>"));
    EXPECT_TRUE(sink.fileWrites[1].startsWith(QStringLiteral("\n\n=== Session Start — v1.2.3(45) — ")));
    EXPECT_TRUE(sink.fileWrites[2].endsWith(QStringLiteral("] App launched\n")));
    EXPECT_EQ(window->calls, (QStringList{"handlers", "folders /media/rec ", "repair launch", "reload", "audio reconcile",
                                          "bindRelock"}));
    EXPECT_EQ(messages(), (QStringList{"App launched",
                                       "[Mode] launch mode=fullRecording, replayEnabled=true, highlightEnabled=false, "
                                       "ocrEnabled=true, visualDetect=false"}));
    ASSERT_TRUE(window->launch->lease().has_value());
    EXPECT_TRUE(registry.isActive(*window->launch->lease()));
}

TEST_F(MainWindowLaunchTest, TheReceiverStartsOnlyWhenItsSettingIsOn) {
    defaults.set(MainWindowLaunch::receiverEnabledKey, true);
    MainWindowSettings(defaults).write(MainWindowSettings::recordingModeRaw, QStringLiteral("silentReplay"));
    const auto window = makeWindow();
    window->launch->launch();
    EXPECT_EQ(window->calls.mid(0, 2), (QStringList{"handlers", "receiver"}));
    EXPECT_TRUE(messages().filter(QStringLiteral("[Mode] launch mode=silentReplay,")).size() == 1);
}

TEST_F(MainWindowLaunchTest, ClosingOneOfTwoLeasedWindowsKeepsChipPollingTheLastStopsIt) {
    const auto main = makeWindow();
    const auto recovered = makeWindow();
    main->launch->launch();
    recovered->launch->launch();
    ASSERT_EQ(registry.count(), 2);

    recovered->launch->windowWillClose();
    EXPECT_EQ(recovered->calls.mid(6), (QStringList{"endCaptureWork", "endGameModeWork"}));
    EXPECT_FALSE(recovered->launch->lease().has_value());
    EXPECT_EQ(registry.count(), 1);

    main->launch->windowWillClose();
    EXPECT_EQ(main->calls.mid(6), (QStringList{"endCaptureWork", "endGameModeWork", "stopChipPolling"}));
    EXPECT_EQ(registry.count(), 0);

    // A closed window shown again launches anew, under a banner of its own.
    const auto banners = [this] { return sink.fileWrites.filter(QStringLiteral("=== Session Start — ")).size(); };
    ASSERT_EQ(banners(), 2);
    main->launch->launch();
    EXPECT_TRUE(main->launch->hasLaunched());
    EXPECT_EQ(banners(), 3);
}

TEST(MainWindowLookupTest, TheKeyWindowElseTheFirstVisibleElseTheFirstCaptureWindow) {
    QWidget other;
    QWidget main;
    QWidget recovered;
    main.setObjectName(QStringLiteral("main"));
    recovered.setObjectName(QStringLiteral("main-recovered"));
    const QList<QWidget*> windows{&other, &main, &recovered};
    EXPECT_EQ(mainCaptureWindowAmong(windows, &recovered), &recovered);
    EXPECT_EQ(mainCaptureWindowAmong(windows, &other), &main);  // neither shown: the first
    recovered.show();
    EXPECT_EQ(mainCaptureWindowAmong(windows, nullptr), &recovered);
    EXPECT_EQ(mainCaptureWindowAmong({&other}, &other), nullptr);
}

}  // namespace
}  // namespace framewell::test
