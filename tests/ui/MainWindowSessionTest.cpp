// A capture window's session over a capture engine on the synthetic backend
// and virtual time: its launch and close, the commands posted to it and its
// recording reports, told in its model.
#include "../capture/controller/ControllerTestAccess.h"
#include "../capture/engine/ReplayRingTestAccess.h"

#include "app/MenuCommand.h"
#include "capture/engine/RecordingOutcomeNotifications.h"
#include "capture/engine/StandInRecordingPaths.h"
#include "platform/FakeClipboard.h"
#include "platform/RunFolder.h"
#include "studio/StudioMacController.h"
#include "support/TestMainWindowModel.h"
#include "ui/main-window/DeviceSwitchAlert.h"
#include "ui/main-window/MainWindowCommands.h"
#include "ui/main-window/MainWindowLaunch.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/MainWindowSession.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace framewell::test {
namespace {

class MainWindowSessionTest : public ControllerTestFixture {
protected:
    // One capture window: its model and its session.
    struct Window {
        Window(MainWindowSessionTest& test, bool isMain = true)
            : view(test.scheduler, test.defaults, test.l10n),
              session(MainWindowSession::Services{
                  .store = test.store.get(),
                  .deviceManager = &test.deviceManager,
                  .studio = &test.studio,
                  .model = view.model.get(),
                  .notifications = &test.notifications,
                  .scheduler = &test.scheduler,
                  .logger = &test.log,
                  .defaults = &test.defaults,
                  .l10n = &test.l10n,
                  .clipboard = &clipboard,
                  .fileReveal = &view.reveal,
                  .isApplicationTerminating = [&test] { return test.quitting; },
                  .hooks = {},
              }) {
            MainWindowSession::WindowHooks& hooks = session.windowHooks();
            if (!isMain) {
                hooks.isMainWindow = [] { return false; };  // without a lookup a window is the main one
            }
            hooks.installQuickPairHandlers = [this] { calls << QStringLiteral("quick-pair handlers"); };
            hooks.startQuickPairReceiver = [this] { calls << QStringLiteral("quick-pair receiver"); };
            hooks.stopChipPolling = [this] { calls << QStringLiteral("chip polling stopped"); };
            hooks.endGameModeWork = [this] { calls << QStringLiteral("game mode work ended"); };
        }
        TestMainWindowModel view;
        platform::FakeClipboard clipboard;
        MainWindowSession session;
        QStringList calls;
    };

    void SetUp() override {
        makeStore();
        main = std::make_unique<Window>(*this);
        main->session.reportTo(&reporter);
        main->session.launch();
    }
    void TearDown() override {
        if (store && store->isRecording()) {
            harness.stopRecordingAndSettle(*store);
        }
    }

    // Drains until `done` holds: the window reads a finished file's size on a
    // queue of its own, whose answer comes back through the main queue.
    bool settleUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 2000; ++turn) {
            drain();
            if (done()) {
                return true;
            }
            QThread::msleep(5);
        }
        return false;
    }

    // A running recording of the default card, started by the menu command.
    void recordFromTheMenu() {
        const auto card = harness.addDefaultCard();
        ASSERT_TRUE(harness.startRunning(*store, card));
        harness.deliverFrames(*store, card);
        advanceSeconds(1);
        harness.deliverFrames(*store, card);
        store->setHomeVolumeFreeSpaceProbe(
            [] { return std::optional<std::int64_t>(CaptureEngineHarness::recordingFreeSpace); });
        postMenuCommand(MenuCommand::toggleRecording, notifications);
        drain();
        ASSERT_TRUE(store->isRecording());
    }

    int toastsWith(const Window& shown, const QString& key, const QVariantList& values = {}) const {
        const QString text = l10n.localized(key, values);
        return static_cast<int>(std::count_if(shown.view.toasts.begin(), shown.view.toasts.end(),
                                              [&text](const TestMainWindowModel::Toast& t) { return t.text == text; }));
    }

    bool quitting = false;
    StudioMacController studio;
    std::unique_ptr<Window> main;
};

TEST_F(MainWindowSessionTest, HooksFollowTheStudioModeTheQuitFlagAndTheSavedSingleWorkspace) {
    MainWindowCaptureHooks& windowHooks = main->session.captureHooks();
    EXPECT_TRUE(windowHooks.isSingleWorkspace());
    studio.setMainMode(StudioMacMainMode::director);
    EXPECT_FALSE(windowHooks.isSingleWorkspace());
    studio.setMainMode(StudioMacMainMode::single);

    EXPECT_FALSE(windowHooks.isApplicationTerminating());
    quitting = true;
    EXPECT_TRUE(windowHooks.isApplicationTerminating());
    quitting = false;

    EXPECT_FALSE(windowHooks.persistedSingleWorkspaceSnapshot().has_value());
    MainWindowSettings settings(defaults);
    settings.write(MainWindowSettings::persistedSingleWorkspaceSnapshotCaptured, true);
    settings.write(MainWindowSettings::persistedSingleWorkspaceDeviceID, QStringLiteral("card-1"));
    const auto snapshot = windowHooks.persistedSingleWorkspaceSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->deviceID, QStringLiteral("card-1"));
    EXPECT_TRUE(snapshot->audioSelectionID.isEmpty());

    // Game mode is its owner's; without one it is off and toggling does nothing.
    EXPECT_FALSE(windowHooks.isGameMode());
    bool on = false;
    main->session.windowHooks().gameMode = {.isOn = [&on] { return on; }, .toggle = [&on] { on = !on; }};
    windowHooks.toggleGameMode();
    EXPECT_TRUE(windowHooks.isGameMode());
}

TEST_F(MainWindowSessionTest, TheLaunchRunsOncePerWindowLifeWithTheReceiverOffWhenItsSettingIsAbsent) {
    EXPECT_TRUE(main->session.controller().hasActiveCaptureLease());
    main->session.launch();  // the window appears again
    EXPECT_EQ(main->view.model->reporter().logs().filter(QStringLiteral("App launched")).size(), 1);
    EXPECT_EQ(main->calls, QStringList{QStringLiteral("quick-pair handlers")});
    EXPECT_EQ(main->view.model->reporter().logs().filter(QStringLiteral("[Mode] launch mode=fullRecording, "
                                                                       "replayEnabled=false"))
                  .size(),
              1);
    // The relock reload is bound to the window's lease.
    const std::optional<QUuid> lease = main->session.launcher().lease();
    ASSERT_TRUE(lease.has_value());
    EXPECT_TRUE(store->captureUILeaseRegistry().hdmiRelockHandler(*lease).has_value());

    defaults.set(MainWindowLaunch::receiverEnabledKey, true);
    Window second(*this, false);
    second.session.launch();
    EXPECT_EQ(second.calls,
              (QStringList{QStringLiteral("quick-pair handlers"), QStringLiteral("quick-pair receiver")}));
    second.session.windowWillClose();
}

TEST_F(MainWindowSessionTest, TheLaunchHandsTheEngineTheChosenFolders) {
    const QString recordings = temp.file(QStringLiteral("My Recordings"));
    const QString snapshots = temp.file(QStringLiteral("My Snapshots"));
    ASSERT_TRUE(QDir().mkpath(recordings));
    ASSERT_TRUE(QDir().mkpath(snapshots));
    defaults.set(QStringLiteral("customRecordingDir"), recordings);
    defaults.set(QStringLiteral("customSnapshotDir"), snapshots);
    Window second(*this, false);
    second.session.launch();
    EXPECT_EQ(store->preferredRecordingDirectory(), recordings);
    EXPECT_TRUE(store->snapshotDirectory().startsWith(snapshots)) << store->snapshotDirectory().toStdString();
    second.session.windowWillClose();
}

TEST_F(MainWindowSessionTest, ClosingOneOfTwoLeasedWindowsKeepsChipPollingAndTheLastStopsIt) {
    Window recovered(*this, false);
    recovered.session.launch();
    ASSERT_EQ(store->captureUILeaseRegistry().count(), 2);

    recovered.session.windowWillClose();
    EXPECT_EQ(recovered.calls.filter(QStringLiteral("chip polling")).size(), 0);
    EXPECT_TRUE(recovered.calls.contains(QStringLiteral("game mode work ended")));
    EXPECT_TRUE(main->session.controller().hasActiveCaptureLease());

    main->session.windowWillClose();
    EXPECT_TRUE(main->calls.contains(QStringLiteral("chip polling stopped")));
    EXPECT_FALSE(main->session.controller().hasActiveCaptureLease());
    EXPECT_FALSE(main->session.launcher().lease().has_value());
}

TEST_F(MainWindowSessionTest, TheCloseEndsTheWindowsPendingDriftCheckAndDeferredAudioAttach) {
    using Access = CaptureDeviceControllerTestAccess;
    CaptureDeviceController& controller = main->session.controller();
    Access::driftScheduleSustained(controller, QStringLiteral("card-1"), ChipFamily::ms2130, 60);
    Access::actionsSetDeferredAudioAttach(controller, QStringLiteral("card-audio"));
    ASSERT_TRUE(Access::driftSustainedScheduled(controller));

    main->session.windowWillClose();
    EXPECT_FALSE(Access::driftSustainedScheduled(controller));
    EXPECT_FALSE(controller.deferredAudioAttachDeviceID().has_value());
}

TEST_F(MainWindowSessionTest, AWindowShownAgainAfterItClosedLaunchesAgainAndStartsCapture) {
    harness.addDefaultCard();
    QWidget shown;
    shown.show();
    main->session.follow(shown);
    main->session.windowWillClose();
    ASSERT_FALSE(main->session.controller().hasActiveCaptureLease());
    ASSERT_FALSE(store->isRunning());

    shown.hide();
    drain();
    EXPECT_FALSE(main->session.controller().hasActiveCaptureLease());  // hiding alone takes nothing
    EXPECT_FALSE(store->isRunning());

    shown.show();
    advanceSeconds(1);
    EXPECT_TRUE(main->session.controller().hasActiveCaptureLease());
    EXPECT_TRUE(store->isRunning());
}

TEST_F(MainWindowSessionTest, AWindowHiddenWithoutClosingKeepsItsLeaseAndSkipsTheLaunch) {
    harness.addDefaultCard();
    QWidget shown;
    shown.show();
    main->session.follow(shown);
    ASSERT_FALSE(store->isRunning());
    const QStringList callsBefore = main->calls;

    shown.hide();
    shown.show();
    advanceSeconds(1);
    EXPECT_TRUE(main->session.controller().hasActiveCaptureLease());
    EXPECT_EQ(main->view.model->reporter().logs().filter(QStringLiteral("App launched")).size(), 1);
    EXPECT_EQ(main->calls, callsBefore);
    EXPECT_FALSE(store->isRunning());  // no device was connected as at a launch
}

TEST_F(MainWindowSessionTest, ARefusedMicrophoneRaisesThePermissionCentreWhichNoPanelTakesYet) {
    emit main->session.controller().permissionCenterRequested();
    EXPECT_EQ(main->view.model->reporter().logs().filter(QStringLiteral("[Sheet] no panel for showPermissionCenter")).size(),
              1);
    EXPECT_FALSE(main->view.model->presentation().showPermissionCenter);
}

TEST_F(MainWindowSessionTest, TheSettingsPageWaitsUntilGameModeHasEnded) {
    MainWindowModel& model = *main->view.model;
    model.presentation().isGameMode = true;
    model.sync();
    // Game mode ends once the window has left fullscreen, later.
    main->session.windowHooks().gameMode.toggle = [this] { main->calls << QStringLiteral("game mode toggled"); };
    const auto settingsLines = [&model] {
        return model.reporter().logs().filter(QStringLiteral("[Sheet] no panel for settings")).size();
    };
    postMenuCommand(MenuCommand::showSettings, notifications);
    EXPECT_EQ(main->calls.filter(QStringLiteral("game mode toggled")).size(), 1);
    EXPECT_EQ(settingsLines(), 0);

    model.presentation().isGameMode = false;
    model.requestSync();
    drain();
    EXPECT_EQ(settingsLines(), 1);
    EXPECT_FALSE(main->session.commands().presentationGate().pendingDesktopMenuDestination());
}

TEST_F(MainWindowSessionTest, ScreenshotCommandReportsTheToast) {
    auto paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("No picture to save"));
    paths->screenshotResult = temp.file(QStringLiteral("shot.png"));
    store->setRecordingPaths(paths);
    postMenuCommand(MenuCommand::takeSnapshot, notifications);
    drain();
    ASSERT_FALSE(reporter.toasts.empty());
    EXPECT_EQ(reporter.toasts.back().text,
              l10n.localized(QStringLiteral("toast.screenshot_saved")) + QStringLiteral(" — shot.png"));
}

TEST_F(MainWindowSessionTest, TheToolbarRefreshWhileTheStudioIsBusyNamesWhatHoldsIt) {
    struct Case {
        const char* name;
        StudioMacMainMode mode;
        bool automaticHighlight;
        bool cameraActive;
        bool replayBuffering;
        const char* key;
    };
    const Case cases[] = {
        {"a replay buffering", StudioMacMainMode::single, false, false, true, "mac.inline.c23922c916e9d508"},
        {"automatic highlights alone", StudioMacMainMode::director, true, false, false,
         "studio.replay_cache_blocks_switch"},
        {"automatic highlights and an output", StudioMacMainMode::director, true, true, false,
         "mac.inline.c23922c916e9d508"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studio.setMainMode(c.mode);
        studio.setAutomaticHighlightEnabled(c.automaticHighlight);
        studio.setCameraActive(c.cameraActive);
        studio.setStandInState(c.replayBuffering, false, c.cameraActive || c.automaticHighlight, false);
        postMenuCommand(MenuCommand::refreshDevices, notifications);
        EXPECT_EQ(main->view.lastToast(), l10n.localized(QString::fromLatin1(c.key)));
    }
}

TEST_F(MainWindowSessionTest, ASavedReplayIsToldOnceByNameThenItsFlagGoesDown) {
    ASSERT_FALSE(store->lastRecordingURL().has_value());
    reporter.clear();
    // A save that published no file tells nothing, and its flag still goes down.
    ReplayRingTestAccess::announceSaved(*store, std::nullopt);
    EXPECT_FALSE(store->replayJustSaved());
    EXPECT_TRUE(reporter.toasts.empty());

    const QString first = temp.file(QStringLiteral("RV-Replay-20260101-120500-EF01.mp4"));
    const QString second = temp.file(QStringLiteral("RV-Replay-20260101-120600-EF02.mp4"));
    ReplayRingTestAccess::announceSaved(*store, first);
    ReplayRingTestAccess::announceSaved(*store, second);  // news again: the first one's flag went down
    drain();
    EXPECT_FALSE(store->replayJustSaved());
    const QString saved = l10n.localized(QStringLiteral("toast.replay_saved_short")) + QStringLiteral(" — ");
    ASSERT_EQ(reporter.toasts.size(), 2u);  // one message per save
    EXPECT_EQ(reporter.toasts[0].text, saved + QStringLiteral("RV-Replay-20260101-120500-EF01.mp4"));
    EXPECT_EQ(reporter.toasts[0].revealPath, std::optional(first));
    EXPECT_EQ(reporter.toasts[1].text, saved + QStringLiteral("RV-Replay-20260101-120600-EF02.mp4"));
    EXPECT_EQ(reporter.lines.filter(QStringLiteral("Replay saved: ")),
              (QStringList{QStringLiteral("Replay saved: ") + first, QStringLiteral("Replay saved: ") + second}));
}

TEST_F(MainWindowSessionTest, AFinishedRecordingIsToldOnceByNameAndSizeWithAWayToShowIt) {
    recordFromTheMenu();
    EXPECT_TRUE(main->view.logContains(QStringLiteral("Recording started")));
    postMenuCommand(MenuCommand::toggleRecording, notifications);
    EXPECT_EQ(main->view.lastToast(), l10n.localized(QStringLiteral("status.stopping_recording")));
    EXPECT_TRUE(main->view.logContains(QStringLiteral("Stop recording request sent")));
    harness.settleRecording(*store);
    ASSERT_FALSE(store->isRecording());
    ASSERT_TRUE(store->lastRecordingURL().has_value());
    const QString published = *store->lastRecordingURL();
    const QString name = QFileInfo(published).fileName();
    const qint64 size = QFileInfo(published).size();
    ASSERT_GT(size, 0);
    const QVariantList values{name, QLocale::system().formattedDataSize(size, 1, QLocale::DataSizeSIFormat)};

    ASSERT_TRUE(settleUntil([&] { return toastsWith(*main, QStringLiteral("status.recording_done"), values) > 0; }));
    drain();
    EXPECT_EQ(toastsWith(*main, QStringLiteral("status.recording_done"), values), 1);
    EXPECT_EQ(main->view.toasts.back().action, std::optional<QUrl>(QUrl::fromLocalFile(published)));
    EXPECT_EQ(toastsWith(*main, QStringLiteral("toast.recording_published"), {name}), 0);
    EXPECT_TRUE(main->view.logContains(QStringLiteral("Recording completed: ")));
    EXPECT_TRUE(main->view.logContains(QStringLiteral(" (") + QString::number(size) + QStringLiteral(" bytes)")));
}

TEST_F(MainWindowSessionTest, OnlyTheWindowTheLookupPicksHandlesACommand) {
    Window recovered(*this, false);
    recovered.session.launch();
    recordFromTheMenu();
    postMenuCommand(MenuCommand::toggleRecording, notifications);
    const int stops = main->view.model->reporter().logs().filter(QStringLiteral("Stop recording request sent")).size() +
                      recovered.view.model->reporter().logs().filter(QStringLiteral("Stop recording request sent")).size();
    EXPECT_EQ(stops, 1);
    harness.settleRecording(*store);
    recovered.session.windowWillClose();
}

TEST_F(MainWindowSessionTest, FailedPublicationSaysWhereTheFileStays) {
    const QString raw = temp.file(QStringLiteral("OutputStaging/raw-1.mp4"));
    store->setLastError(QStringLiteral("permission denied"));
    notifications.post(recordingPublicationFailedNotification, std::any(raw));

    EXPECT_EQ(main->view.lastToast(), l10n.localized(QStringLiteral("toast.recording_publication_failed"),
                                                     {QStringLiteral("permission denied"), QFileInfo(raw).absolutePath()}));
    EXPECT_EQ(main->view.toasts.back().action, std::optional<QUrl>(QUrl::fromLocalFile(raw)));
}

TEST_F(MainWindowSessionTest, FilesRecoveredBeforeTheWindowOpenedAreToldOnceItDoes) {
    main.reset();
    // An earlier run's file that no movie reader opens: moved to "Recovered".
    {
        auto ended = platform::RunFolder::create(store->outputStagingDirectory());
        ASSERT_TRUE(ended.has_value());
        QFile begun((*ended)->path() + QStringLiteral("/raw-1B2C3D4E.mp4"));
        ASSERT_TRUE(begun.open(QIODevice::WriteOnly));
        begun.write(QByteArray::fromHex("0000001c667479706d703432000000006d70343269736f6d6d703431"));
    }
    store->recoverLeftoverStagingFiles();
    drain();
    ASSERT_TRUE(store->stagingRecoveryNotice().has_value());

    Window opened(*this);
    ASSERT_EQ(opened.view.toasts.size(), 1U);
    EXPECT_EQ(opened.view.lastToast(), *store->stagingRecoveryNotice());
    drain();
    store->setLastError(QStringLiteral("any change"));
    EXPECT_EQ(opened.view.toasts.size(), 1U);  // told once
}

TEST_F(MainWindowSessionTest, TheDeviceSwitchQuestionIsAskedOnTheWindowAndAnsweredBack) {
    QWidget shown;
    shown.show();
    CaptureDeviceController& controller = main->session.controller();
    DeviceSwitchAlert alert(controller, shown, l10n);
    EXPECT_EQ(alert.box(), nullptr);
    harness.addDefaultCard();
    controller.reloadCaptureDevices();
    drain();
    ASSERT_FALSE(controller.devices().empty());
    const CaptureDeviceInfo device = controller.devices().front();
    controller.connectToSelectedDevice(device.id, {});  // nothing confirmed and no approval: asked first
    ASSERT_TRUE(controller.showDeviceSwitchAlert());
    QMessageBox* box = alert.box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), &shown);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), l10n.localized(QStringLiteral("source.confirm_title")));
    EXPECT_EQ(box->informativeText(), l10n.localized(QStringLiteral("source.confirm_message"), {device.name}));
    ASSERT_EQ(box->buttons().size(), 2);

    // Cancel: the question is gone and nothing switches.
    box->reject();
    drain();
    EXPECT_FALSE(controller.showDeviceSwitchAlert());
    EXPECT_FALSE(controller.pendingSwitchDevice().has_value());
    EXPECT_EQ(alert.box(), nullptr);

    // Asked again, "Switch" connects the device.
    controller.connectToSelectedDevice(device.id, {});
    ASSERT_NE(alert.box(), nullptr);
    alert.box()->defaultButton()->click();
    advanceSeconds(1);
    EXPECT_FALSE(controller.showDeviceSwitchAlert());
    EXPECT_TRUE(store->isRunning());
}

}  // namespace
}  // namespace framewell::test
