// The main window's reactions to posted commands: the table of
// notifications, the objects of the wrong type, the record command's order,
// the toolbar refresh and the media folders.
#include "MainWindowModelFixture.h"

#include "app/MenuCommand.h"
#include "studio/MacV21HubState.h"
#include "studio/StudioMacController.h"
#include "ui/main-window/MainWindowCommands.h"
#include "ui/main-window/RecordToggle.h"

#include <any>
#include <cstdint>

namespace framewell::test {
namespace {

class MainWindowCommandsTest : public MainWindowModelFixture {
protected:
    void SetUp() override {
        defaults.set(QStringLiteral("macOS_onboardingComplete"), true);  // onboarding not shown at start
        model = makeModel();
    }

    // Commands whose every port and hook records its call in `calls`.
    std::unique_ptr<MainWindowCommands> makeCommands() {
        MainWindowCommands::Ports ports;
        hooks = {};
        const auto note = [this](const char* name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        hooks.isMainWindow = [this] { return isMain; };
        ports.isQuitting = [this] { return quitting; };
        ports.recordToggleFacts = [this] { return recordFacts; };
        ports.cancelRecordingCountdown = note("cancelCountdown");
        ports.stopRecording = note("stopRecording");
        hooks.toggleProgramRecording = note("programRecording");
        ports.requestRecordingStart = note("requestStart");
        ports.takeScreenshot = note("screenshot");
        ports.isRecording = [this] { return recordFacts.isRecording; };
        ports.isPaused = [this] { return paused; };
        ports.togglePause = [this] {
            paused = !paused;
            calls << QStringLiteral("togglePause");
        };
        ports.isReplayBuffering = [this] { return replayBuffering; };
        ports.isHighlightEnabled = [this] { return highlightEnabled; };
        ports.highlightExtendSeconds = [] { return 0; };
        ports.saveInstantReplay = note("saveInstantReplay");
        ports.markHighlight = note("markHighlight");
        hooks.saveStudioReplay = note("saveStudioReplay");
        ports.transitionBusyMessage = [this] { return busy; };
        ports.refreshDevices = note("refreshDevices");
        ports.recordingDirectory = [] { return QStringLiteral("/home/user/Videos/RavikFramewell"); };
        ports.snapshotDirectory = [] { return QStringLiteral("/home/user/Pictures/RavikFramewell"); };
        ports.makeFolder = [this](const QString& folder, std::function<void(std::optional<QString>)> done) {
            calls << QStringLiteral("makeFolder ") + folder;
            pendingFolder = [done = std::move(done), this] { done(folderError); };
        };
        hooks.openFolder = [this](const QString& folder) { calls << QStringLiteral("openFolder ") + folder; };
        ports.setLastError = [this](const QString& error) { calls << QStringLiteral("lastError ") + error; };
        ports.isGameMode = [this] { return gameMode; };
        ports.toggleGameMode = note("toggleGameMode");
        hooks.rescheduleHUDHide = note("rescheduleHUDHide");
        hooks.holdHUD = note("holdHUD");
        hooks.showCleanOutput = [this](std::optional<std::uint32_t> display) {
            calls << QStringLiteral("showCleanOutput ") + (display ? QString::number(*display) : QStringLiteral("none"));
        };
        hooks.closeCleanOutput = note("closeCleanOutput");
        hooks.activateMainWindow = note("activateMainWindow");
        hooks.enterCompactPreview = note("enterCompact");
        hooks.exitCompactPreview = note("exitCompact");
        hooks.enterDirectorWorkspace = note("enterDirector");
        hooks.checkForUpdates = note("checkForUpdates");
        hooks.hasAttachedSheet = [this] { return sheetAttached; };
        ports.presentationSurroundings = [] { return PresentationGate::Surroundings{.holdsCaptureLease = true}; };
        return std::make_unique<MainWindowCommands>(*model, studio, l10n.manager(), scheduler, center, hooks,
                                                    std::move(ports));
    }

    // The status-log lines that lowered a flag for want of a panel.
    QStringList sheetLines() const {
        QStringList lines;
        for (const QString& line : sink.systemLines.filter(QStringLiteral("[Sheet] no panel for "))) {
            lines << line.section(QLatin1Char('|'), 1);
        }
        return lines;
    }
    QString toast() const { return model->reporter().isToastShown() ? model->reporter().statusText() : QString(); }

    std::unique_ptr<MainWindowModel> model;
    StudioMacController studio;
    platform::NotificationCenter center;
    MainWindowHooks hooks;
    QStringList calls;
    bool isMain = true;
    bool quitting = false;
    bool paused = false;
    bool replayBuffering = false;
    bool highlightEnabled = false;
    bool gameMode = false;
    bool sheetAttached = false;
    std::optional<QString> busy;
    std::optional<QString> folderError;
    std::function<void()> pendingFolder;
    RecordToggle::Facts recordFacts{.holdsCaptureLease = true};
};

TEST_F(MainWindowCommandsTest, EachNotificationHasItsReaction) {
    struct Case {
        const char* name;
        QString notification;
        std::any object;
        QStringList calls;
        QString toast;     // empty: none
        QString sheetLog;  // the flag lowered for want of a panel; empty: none
    };
    const auto command = [](MenuCommand c) { return rawValue(c); };
    const std::vector<Case> cases = {
        {"feature search", command(MenuCommand::showFeatureSearch), {}, {}, {}, "showFeatureSearch"},
        {"workshop", command(MenuCommand::showWorkshop), {}, {}, {}, "showWorkshopLibrary"},
        {"menu tracking on", MainWindowCommands::monitorMenuTracking, std::any(true), {"holdHUD"}, {}, {}},
        {"menu tracking off outside game mode", MainWindowCommands::monitorMenuTracking, std::any(false), {}, {}, {}},
        {"menu tracking with a number reads as off", MainWindowCommands::monitorMenuTracking, std::any(1), {}, {}, {}},
        {"external output on display 2", MainWindowCommands::externalOutput, std::any(std::uint32_t{2}),
         {"showCleanOutput 2"}, {}, {}},
        {"external output with a string names no display", MainWindowCommands::externalOutput,
         std::any(QStringLiteral("2")), {"showCleanOutput none"}, {}, {}},
        {"external output with a signed number names no display", MainWindowCommands::externalOutput, std::any(2),
         {"showCleanOutput none"}, {}, {}},
        {"monitor transfer", MainWindowCommands::monitorTransfer, std::any(true), {}, {}, "showMonitorTransfer"},
        {"refresh", command(MenuCommand::refreshDevices), {}, {"refreshDevices"}, {}, {}},
        {"recording folder", command(MenuCommand::openRecordingFolder), {},
         {"makeFolder /home/user/Videos/RavikFramewell"}, {}, {}},
        {"snapshot folder", command(MenuCommand::openSnapshotFolder), {},
         {"makeFolder /home/user/Pictures/RavikFramewell"}, {}, {}},
        {"permissions", command(MenuCommand::showPermissions), {}, {}, {}, "showPermissionCenter"},
        {"troubleshooting", command(MenuCommand::showTroubleshooting), {}, {}, {}, "showTroubleshooting"},
        {"feedback", command(MenuCommand::showFeedback), {}, {}, {}, "showGetHelpDialog"},
        {"settings", command(MenuCommand::showSettings), {}, {"activateMainWindow"}, {}, "settings"},
        {"main preview", command(MenuCommand::showMainPreview), {}, {"activateMainWindow"}, {}, {}},
        {"account", command(MenuCommand::showAccount), {}, {"activateMainWindow"}, {}, "account"},
        {"onboarding", command(MenuCommand::showOnboarding), {}, {}, {}, "showOnboarding"},
        {"quick start", command(MenuCommand::showQuickStart), {}, {}, {}, "showOnboarding"},
        {"check updates", command(MenuCommand::checkUpdates), {}, {"checkForUpdates"}, "update.checking", {}},
        {"update centre", command(MenuCommand::showUpdateCenter), {}, {}, {}, "showUpdateCenter"},
        {"phone source", command(MenuCommand::showAndroidPhoneSource), {}, {}, {}, "showRavikLinkHub"},
        {"director", command(MenuCommand::showDirector), {}, {"enterDirector"}, {}, {}},
        {"compact preview", command(MenuCommand::toggleCompactPreview), {}, {"enterCompact"}, {}, {}},
        {"record", command(MenuCommand::toggleRecording), {}, {"requestStart"}, {}, {}},
        {"snapshot", command(MenuCommand::takeSnapshot), {}, {"screenshot"}, {}, {}},
        {"mute", command(MenuCommand::toggleMute), {}, {}, "toast.muted (Ctrl+M)", {}},
        {"pause while not recording", command(MenuCommand::togglePause), {}, {}, {}, {}},
        {"shortcuts", command(MenuCommand::showShortcuts), {}, {}, {}, "showShortcutsSheet"},
        {"highlight with nothing to mark", command(MenuCommand::markHighlight), {}, {},
         "toast.highlight_hotkey_inactive", {}},
        {"game mode", command(MenuCommand::toggleGameMode), {}, {"toggleGameMode"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        calls.clear();
        sink.systemLines.clear();
        const auto commands = makeCommands();
        center.post(c.notification, c.object);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(sheetLines(),
                  c.sheetLog.isEmpty() ? QStringList() : QStringList{QStringLiteral("[Sheet] no panel for ") + c.sheetLog});
        // A flag no panel took is down again.
        EXPECT_FALSE(model->presentation().showPermissionCenter);
        EXPECT_FALSE(model->presentation().showOnboarding);
    }
}

TEST_F(MainWindowCommandsTest, SettingsAskedForWhileTheWindowCannotShowThemOpenOnALaterChange) {
    model->presentation().isWindowPresentationTransitioning = true;
    const auto commands = makeCommands();
    postMenuCommand(MenuCommand::showSettings, center);
    EXPECT_EQ(commands->presentationGate().pendingDesktopMenuDestination(),
              std::optional(DesktopMenuDestination::settings));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(sheetLines().isEmpty());

    model->presentation().isWindowPresentationTransitioning = false;
    model->requestSync();
    scheduler.runPending();
    model->sync();
    EXPECT_EQ(calls, QStringList{QStringLiteral("activateMainWindow")});
    EXPECT_EQ(sheetLines(), QStringList{QStringLiteral("[Sheet] no panel for settings")});
    EXPECT_FALSE(commands->presentationGate().pendingDesktopMenuDestination());
}

TEST_F(MainWindowCommandsTest, AWindowTheLookupDoesNotPickIgnoresEveryCommand) {
    isMain = false;
    const auto commands = makeCommands();
    for (const MenuCommand command : {MenuCommand::toggleRecording, MenuCommand::refreshDevices,
                                      MenuCommand::showSettings, MenuCommand::toggleMute}) {
        postMenuCommand(command, center);
    }
    center.post(MainWindowCommands::externalOutput, std::any(std::uint32_t{1}));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(sheetLines().isEmpty());
    EXPECT_FALSE(model->reporter().isToastShown());
}

TEST_F(MainWindowCommandsTest, TheRecordCommandChecksInItsOrder) {
    using Action = RecordToggle::Action;
    struct Case {
        const char* name;
        RecordToggle::Facts facts;
        Action action;
    };
    const RecordToggle::Facts idle{.holdsCaptureLease = true};
    const auto with = [&idle](auto change) {
        RecordToggle::Facts changed = idle;
        change(changed);
        return changed;
    };
    const std::vector<Case> cases = {
        {"idle", idle, Action::requestStart},
        {"quitting beats everything", with([](auto& f) { f.quitting = f.isRecording = f.isFinalizingRecording = true; }),
         Action::cancelCountdown},
        {"no lease", with([](auto& f) { f.holdsCaptureLease = false; f.isRecording = true; }), Action::ignore},
        {"finalising beats stop", with([](auto& f) { f.isFinalizingRecording = f.isRecording = true; }),
         Action::reportFinalizing},
        {"stop", with([](auto& f) { f.isRecording = f.directorOrBlocked = f.studioRunning = true; }),
         Action::stopRecording},
        {"director with the studio running", with([](auto& f) { f.directorOrBlocked = f.studioRunning = true; }),
         Action::toggleProgramRecording},
        {"director with the studio stopped falls through",
         with([](auto& f) { f.directorOrBlocked = true; f.isStudioProgramActive = true; }), Action::reportCaptureBusy},
        {"busy beats compact", with([](auto& f) { f.isStudioProgramActive = f.isCompactPreviewMode = true; }),
         Action::reportCaptureBusy},
        {"compact", with([](auto& f) { f.isCompactPreviewMode = true; }), Action::reportCompactGuard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordToggle::decide(c.facts), c.action);
    }

    // What each outcome shows.
    struct Shown {
        RecordToggle::Facts facts;
        QStringList calls;
        QString toast;
    };
    const std::vector<Shown> shown = {
        {with([](auto& f) { f.quitting = true; }), {"cancelCountdown"}, {}},
        {with([](auto& f) { f.holdsCaptureLease = false; }), {}, {}},
        {with([](auto& f) { f.isFinalizingRecording = true; }), {}, "v21_hub.highlight.finalizing_cta"},
        {with([](auto& f) { f.isRecording = true; }), {"stopRecording"}, "status.stopping_recording"},
        {with([](auto& f) { f.directorOrBlocked = f.studioRunning = true; }), {"programRecording"}, {}},
        {with([](auto& f) { f.isStudioProgramActive = true; }), {}, "studio.error.capture_busy"},
        {with([](auto& f) { f.isCompactPreviewMode = true; }), {}, "compact_preview.recording_guard"},
    };
    for (const Shown& s : shown) {
        SetUp();
        calls.clear();
        recordFacts = s.facts;
        const auto commands = makeCommands();
        commands->toggleRecording();
        EXPECT_EQ(calls, s.calls);
        EXPECT_EQ(toast(), s.toast);
    }
    EXPECT_TRUE(sink.systemLines.filter(QStringLiteral("Stop recording request sent")).size() >= 1);
}

TEST_F(MainWindowCommandsTest, OnboardingAlreadyShownKeepsItsAudience) {
    model->presentation().showOnboarding = true;
    model->presentation().firstRunAudience = MacFirstRunAudience::upgrade;
    const auto commands = makeCommands();
    postMenuCommand(MenuCommand::showQuickStart, center);
    postMenuCommand(MenuCommand::showOnboarding, center);
    EXPECT_EQ(model->presentation().firstRunAudience, MacFirstRunAudience::upgrade);
    EXPECT_TRUE(sheetLines().isEmpty());
}

TEST_F(MainWindowCommandsTest, TheWorkshopInTheDirectorWorkspaceOnlyTellsWhy) {
    studio.setMainMode(StudioMacMainMode::director);
    const auto commands = makeCommands();
    postMenuCommand(MenuCommand::showWorkshop, center);
    EXPECT_EQ(toast(), QStringLiteral("mac.inline.daa1b6fa7fb5e04a"));
    EXPECT_FALSE(MainWindowSettings(defaults).read(MainWindowSettings::hasSeenLightStudio));
    EXPECT_TRUE(MainWindowSettings(defaults).read(MainWindowSettings::v2GuideProgressRaw).isEmpty());
    EXPECT_TRUE(sheetLines().isEmpty());
    // A snapshot there only shows the scope hint.
    postMenuCommand(MenuCommand::takeSnapshot, center);
    EXPECT_EQ(toast(), QStringLiteral("studio.replay.scope"));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MainWindowCommandsTest, TheWorkshopAndThePhoneSourceMarkTheirGuideFeatureMet) {
    MainWindowSettings settings(defaults);
    settings.write(MainWindowSettings::v2GuideProgressRaw,
                   QStringLiteral(R"({"release":"2.0.0","overviewSeen":true,"learned":["director"]})"));
    const auto commands = makeCommands();
    postMenuCommand(MenuCommand::showWorkshop, center);
    postMenuCommand(MenuCommand::showAndroidPhoneSource, center);
    EXPECT_TRUE(settings.read(MainWindowSettings::hasSeenLightStudio));
    EXPECT_TRUE(settings.read(MainWindowSettings::hasSeenRavikLink));
    EXPECT_EQ(settings.read(MainWindowSettings::v2GuideProgressRaw),
              QStringLiteral(R"({"learned":["director","lightStudio","link"],"overviewSeen":true,"release":"2.0.0"})"));
    EXPECT_EQ(sheetLines(), (QStringList{QStringLiteral("[Sheet] no panel for showWorkshopLibrary"),
                                         QStringLiteral("[Sheet] no panel for showRavikLinkHub")}));
}

TEST_F(MainWindowCommandsTest, TheSidebarTabCommandsSelectTheirTabThenShowTheSidebar) {
    MacV21HubState& hub = MacV21HubState::shared();
    MainWindowSettings settings(defaults);
    const auto commands = makeCommands();
    const struct {
        QString notification;
        MacV21SidebarTab tab;
    } cases[] = {{MainWindowCommands::openPictureTab, MacV21SidebarTab::pictureV21},
                 {MainWindowCommands::openHighlightTab, MacV21SidebarTab::highlightGuide}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notification.toStdString());
        hub.setSelectedTab(MacV21SidebarTab::captureSystem);
        settings.write(MainWindowSettings::showDiagnostics, false);
        center.post(c.notification, {});
        EXPECT_EQ(hub.selectedTab(), c.tab);
        EXPECT_TRUE(settings.read(MainWindowSettings::showDiagnostics));
    }
}

TEST_F(MainWindowCommandsTest, MenuTrackingOffReArmsTheHUDHideOnlyInGameMode) {
    gameMode = true;
    const auto commands = makeCommands();
    center.post(MainWindowCommands::monitorMenuTracking, std::any(true));
    EXPECT_TRUE(commands->isMonitorMenuTracking());
    center.post(MainWindowCommands::monitorMenuTracking, std::any(false));
    EXPECT_EQ(calls, (QStringList{"holdHUD", "rescheduleHUDHide"}));
    EXPECT_FALSE(commands->isMonitorMenuTracking());
}

TEST_F(MainWindowCommandsTest, MonitorTransferWhileASheetIsAttachedIsIgnored) {
    sheetAttached = true;
    const auto commands = makeCommands();
    center.post(MainWindowCommands::monitorTransfer, std::any(true));
    EXPECT_FALSE(commands->isMonitorTransferImporting());
    EXPECT_TRUE(sheetLines().isEmpty());
    sheetAttached = false;
    center.post(MainWindowCommands::monitorTransfer, std::any(QStringLiteral("yes")));  // not a Bool: false
    EXPECT_FALSE(commands->isMonitorTransferImporting());
    EXPECT_EQ(sheetLines().size(), 1);
}

TEST_F(MainWindowCommandsTest, TheGuideOpensAtTheNamedFeatureOrTheDirector) {
    EXPECT_EQ(MainWindowCommands::guideFeature(std::any(QStringLiteral("audioMix"))), QStringLiteral("audioMix"));
    EXPECT_EQ(MainWindowCommands::guideFeature(std::any()), QStringLiteral("director"));
    EXPECT_EQ(MainWindowCommands::guideFeature(std::any(QStringLiteral("nothing"))), QStringLiteral("director"));
    EXPECT_EQ(MainWindowCommands::guideFeature(std::any(7)), QStringLiteral("director"));

    const auto commands = makeCommands();
    center.post(MainWindowCommands::showV2Guide, std::any(QStringLiteral("audioMix")));
    EXPECT_EQ(commands->pendingManualGuide(), std::optional<QString>(QStringLiteral("audioMix")));
    EXPECT_TRUE(sheetLines().isEmpty());  // presented on the next turn of the main queue
    scheduler.runPending();
    EXPECT_EQ(sheetLines(), QStringList{QStringLiteral("[Sheet] no panel for pendingManualV2Guide")});
}

TEST_F(MainWindowCommandsTest, TheToolbarRefreshWhileTheStudioIsBusyOnlySaysSo) {
    busy = QStringLiteral("Switching sources…");
    const auto commands = makeCommands();
    postMenuCommand(MenuCommand::refreshDevices, center);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(toast(), QStringLiteral("Switching sources…"));
}

TEST_F(MainWindowCommandsTest, MediaFoldersOpenOnceMadeAndTellAFailure) {
    const auto commands = makeCommands();
    postMenuCommand(MenuCommand::openRecordingFolder, center);
    ASSERT_TRUE(pendingFolder);
    pendingFolder();
    EXPECT_EQ(calls, (QStringList{"makeFolder /home/user/Videos/RavikFramewell",
                                  "openFolder /home/user/Videos/RavikFramewell"}));
    EXPECT_EQ(sink.systemLines.filter(QStringLiteral("Opened recording directory: ")).size(), 1);

    calls.clear();
    folderError = QStringLiteral("Permission denied");
    postMenuCommand(MenuCommand::openSnapshotFolder, center);
    pendingFolder();
    EXPECT_EQ(calls, (QStringList{"makeFolder /home/user/Pictures/RavikFramewell", "lastError Permission denied"}));
    EXPECT_EQ(sink.systemLines.filter(QStringLiteral("Failed to open screenshot directory: Permission denied")).size(),
              1);
}

TEST_F(MainWindowCommandsTest, MuteAndPauseTellTheirNewStateWithTheShortcut) {
    const auto commands = makeCommands();
    postMenuCommand(MenuCommand::toggleMute, center);
    EXPECT_TRUE(MainWindowSettings(defaults).read(MainWindowSettings::audioMuted));
    postMenuCommand(MenuCommand::toggleMute, center);
    EXPECT_EQ(toast(), QStringLiteral("toast.unmuted (Ctrl+M)"));

    recordFacts.isRecording = true;
    postMenuCommand(MenuCommand::togglePause, center);
    EXPECT_EQ(toast(), QStringLiteral("toast.paused (Ctrl+P)"));
    studio.setMainMode(StudioMacMainMode::director);
    postMenuCommand(MenuCommand::togglePause, center);  // ignored in the director workspace
    EXPECT_EQ(calls, QStringList{"togglePause"});
}

TEST_F(MainWindowCommandsTest, TheHighlightKeySavesTheReplayOrMarksTheRecording) {
    const auto commands = makeCommands();
    replayBuffering = true;
    postMenuCommand(MenuCommand::markHighlight, center);
    EXPECT_EQ(toast(), QStringLiteral("toast.replay_saving"));
    replayBuffering = false;
    recordFacts.isRecording = true;
    highlightEnabled = true;
    postMenuCommand(MenuCommand::markHighlight, center);
    EXPECT_EQ(toast(), QStringLiteral("toast.highlight_marked"));
    studio.setMainMode(StudioMacMainMode::director);
    postMenuCommand(MenuCommand::markHighlight, center);
    EXPECT_EQ(toast(), QStringLiteral("studio.replay.inactive"));
    EXPECT_EQ(calls, (QStringList{"saveInstantReplay", "markHighlight"}));
}

}  // namespace
}  // namespace framewell::test
