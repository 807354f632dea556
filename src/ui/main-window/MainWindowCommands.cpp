#include "ui/main-window/MainWindowCommands.h"

#include "app/L10nManager.h"
#include "app/MenuCommand.h"
#include "platform/Scheduler.h"
#include "studio/MacV21HubState.h"
#include "studio/StudioMacController.h"
#include "ui/main-window/MacV2GuideProgress.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/PortCall.h"

namespace framewell {

namespace {

bool boolObject(const std::any& object) {
    const bool* value = std::any_cast<bool>(&object);
    return value != nullptr && *value;
}

std::optional<std::uint32_t> displayObject(const std::any& object) {
    if (const std::uint32_t* value = std::any_cast<std::uint32_t>(&object)) {
        return *value;
    }
    return std::nullopt;
}

}  // namespace

MainWindowCommands::MainWindowCommands(MainWindowModel& model, const StudioMacController& studio,
                                       const L10nManager& l10n, platform::Scheduler& scheduler,
                                       platform::NotificationCenter& center, const MainWindowHooks& hooks,
                                       Ports ports)
    : model_(model), studio_(studio), l10n_(l10n), scheduler_(scheduler), hooks_(hooks), ports_(std::move(ports)) {
    gate_ = std::make_unique<PresentationGate>(
        model_, PresentationGate::Ports{
                    .surroundings =
                        [this] {
                            PresentationGate::Surroundings around = askPort(ports_.presentationSurroundings);
                            around.isMainWindow = isHandledHere();
                            around.hasModalWindow = askPort(hooks_.hasModalWindow);
                            around.hasAttachedSheet = askPort(hooks_.hasAttachedSheet);
                            return around;
                        },
                    .toggleGameMode = ports_.toggleGameMode,
                    .exitCompactPreview = [this] { callPort(hooks_.exitCompactPreview); },
                    .activateMainWindow = [this] { callPort(hooks_.activateMainWindow); },
                    // No panel shows either page yet.
                    .open =
                        [this](DesktopMenuDestination destination) {
                            raiseSheet(destination == DesktopMenuDestination::settings ? QStringLiteral("settings")
                                                                                      : QStringLiteral("account"));
                        },
                });
    const auto command = [this, &center](MenuCommand name, std::function<void()> reaction) {
        observations_.push_back(center.addObserver(
            rawValue(name), [this, reaction = std::move(reaction)](const platform::Notification&) {
                if (isHandledHere()) {
                    reaction();
                }
            }));
    };
    const auto object = [this, &center](const QString& name,
                                        std::function<void(const platform::Notification&)> reaction) {
        observations_.push_back(
            center.addObserver(name, [this, reaction = std::move(reaction)](const platform::Notification& note) {
                if (isHandledHere()) {
                    reaction(note);
                }
            }));
    };
    MainWindowPresentationState& presentation = model_.presentation();
    MainWindowSettings& settings = model_.settings();

    command(MenuCommand::showFeatureSearch, [this] { raiseSheet(QStringLiteral("showFeatureSearch")); });
    command(MenuCommand::showQuickStart, [this, &presentation] {
        if (presentation.showOnboarding) {
            return;
        }
        presentation.firstRunAudience = MacFirstRunAudience::replay;
        raiseSheet(QStringLiteral("showOnboarding"), &presentation.showOnboarding);
    });
    command(MenuCommand::showWorkshop, [this, &settings] {
        if (isDirector()) {
            toast(QStringLiteral("mac.inline.daa1b6fa7fb5e04a"));
            return;
        }
        settings.write(MainWindowSettings::hasSeenLightStudio, true);
        markGuideFeatureSeen(settings, QStringLiteral("lightStudio"));
        raiseSheet(QStringLiteral("showWorkshopLibrary"));
    });
    object(monitorMenuTracking, [this](const platform::Notification& note) {
        monitorMenuTracking_ = boolObject(note.object);
        if (monitorMenuTracking_) {
            callPort(hooks_.holdHUD);
        } else if (askPort(ports_.isGameMode)) {
            callPort(hooks_.rescheduleHUDHide);
        }
    });
    object(externalOutput, [this](const platform::Notification& note) {
        if (isDirector()) {
            callPort(hooks_.closeCleanOutput);
        } else {
            callPort(hooks_.showCleanOutput, displayObject(note.object));
        }
    });
    object(monitorTransfer, [this](const platform::Notification& note) {
        if (askPort(hooks_.hasAttachedSheet)) {
            return;
        }
        monitorTransferImporting_ = boolObject(note.object);
        raiseSheet(QStringLiteral("showMonitorTransfer"));
    });
    command(MenuCommand::refreshDevices, [this] { refreshDevicesFromToolbar(); });
    command(MenuCommand::openRecordingFolder, [this] { openRecordingFolder(); });
    command(MenuCommand::openSnapshotFolder, [this] { openScreenshotFolder(); });
    command(MenuCommand::showPermissions,
            [this, &presentation] { raiseSheet(QStringLiteral("showPermissionCenter"), &presentation.showPermissionCenter); });
    command(MenuCommand::showTroubleshooting, [this] { raiseSheet(QStringLiteral("showTroubleshooting")); });
    command(MenuCommand::showFeedback, [this] { raiseSheet(QStringLiteral("showGetHelpDialog")); });
    command(MenuCommand::showSettings,
            [this] { gate_->requestDesktopMenuDestination(DesktopMenuDestination::settings); });
    command(MenuCommand::showMainPreview, [this, &presentation] {
        if (askPort(ports_.isQuitting)) {
            return;
        }
        if (presentation.isCompactPreviewMode) {
            callPort(hooks_.exitCompactPreview);
        }
        callPort(hooks_.activateMainWindow);
    });
    command(MenuCommand::showAccount,
            [this] { gate_->requestDesktopMenuDestination(DesktopMenuDestination::account); });
    object(showV2Guide, [this](const platform::Notification& note) {
        pendingManualGuide_ = guideFeature(note.object);
        scheduler_.post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock() && pendingManualGuide_) {
                raiseSheet(QStringLiteral("pendingManualV2Guide"));
                pendingManualGuide_.reset();
            }
        });
    });
    command(MenuCommand::showOnboarding, [this, &presentation, &settings] {
        if (presentation.showOnboarding) {
            return;
        }
        presentation.firstRunAudience = settings.read(MainWindowSettings::onboardingComplete)
                                            ? MacFirstRunAudience::replay
                                            : MacFirstRunAudience::newUser;
        raiseSheet(QStringLiteral("showOnboarding"), &presentation.showOnboarding);
    });
    command(MenuCommand::checkUpdates, [this] {
        toast(QStringLiteral("update.checking"));
        callPort(hooks_.checkForUpdates);
    });
    command(MenuCommand::showUpdateCenter, [this] { raiseSheet(QStringLiteral("showUpdateCenter")); });
    command(MenuCommand::showAndroidPhoneSource, [this, &settings] {
        settings.write(MainWindowSettings::hasSeenRavikLink, true);
        markGuideFeatureSeen(settings, QStringLiteral("link"));
        raiseSheet(QStringLiteral("showRavikLinkHub"));
    });
    command(MenuCommand::showDirector, [this] { callPort(hooks_.enterDirectorWorkspace); });
    command(MenuCommand::toggleCompactPreview, [this, &presentation] {
        if (presentation.isCompactPreviewMode) {
            callPort(hooks_.exitCompactPreview);
        } else {
            callPort(hooks_.enterCompactPreview);
        }
    });

    // Recording and output commands.
    command(MenuCommand::toggleRecording, [this] { toggleRecording(); });
    command(MenuCommand::takeSnapshot, [this] { takeSnapshot(); });
    command(MenuCommand::toggleMute, [this] { toggleMute(); });
    command(MenuCommand::togglePause, [this] { togglePause(); });
    command(MenuCommand::toggleSidebar, [this, &settings] {
        settings.write(MainWindowSettings::showDiagnostics, !settings.read(MainWindowSettings::showDiagnostics));
        model_.requestSync();
    });
    object(openPictureTab, [this](const platform::Notification&) { openSidebarTab(MacV21SidebarTab::pictureV21); });
    object(openHighlightTab,
           [this](const platform::Notification&) { openSidebarTab(MacV21SidebarTab::highlightGuide); });
    object(openHighlightInbox,
           [this](const platform::Notification&) { raiseSheet(QStringLiteral("highlightInbox")); });
    command(MenuCommand::showShortcuts, [this] { raiseSheet(QStringLiteral("showShortcutsSheet")); });
    command(MenuCommand::markHighlight, [this] { markHighlight(); });
    command(MenuCommand::toggleGameMode, [this] { callPort(ports_.toggleGameMode); });
}

MainWindowCommands::~MainWindowCommands() {
    *alive_ = false;
    observations_.clear();
    gate_.reset();
}

bool MainWindowCommands::isHandledHere() const { return !hooks_.isMainWindow || hooks_.isMainWindow(); }

bool MainWindowCommands::isDirector() const { return studio_.mainMode() == StudioMacMainMode::director; }

void MainWindowCommands::toast(const QString& key, const QString& suffix) {
    model_.showToast(l10n_.localized(key) + suffix);
}

void MainWindowCommands::raiseSheet(const QString& flag, bool* cell) {
    if (cell != nullptr) {
        *cell = true;
    }
    if (hooks_.presentSheet && hooks_.presentSheet(flag)) {
        return;
    }
    if (cell != nullptr) {
        *cell = false;
    }
    model_.appendLog(QStringLiteral("[Sheet] no panel for ") + flag);
}

QString MainWindowCommands::guideFeature(const std::any& object) {
    const QString* name = std::any_cast<QString>(&object);
    return name != nullptr && MacV2GuideProgress::isFeature(*name)
               ? *name
               : QString::fromLatin1(MacV2GuideProgress::features.front());
}

void MainWindowCommands::openSidebarTab(MacV21SidebarTab tab) {
    MacV21HubState::shared().setSelectedTab(tab);
    model_.settings().write(MainWindowSettings::showDiagnostics, true);
    model_.requestSync();
}

void MainWindowCommands::toggleRecording() {
    const RecordToggle::Facts facts = askPort(ports_.recordToggleFacts);
    switch (RecordToggle::decide(facts)) {
    case RecordToggle::Action::cancelCountdown:
        callPort(ports_.cancelRecordingCountdown);
        return;
    case RecordToggle::Action::ignore:
        return;
    case RecordToggle::Action::reportFinalizing:
        toast(QStringLiteral("v21_hub.highlight.finalizing_cta"));
        return;
    case RecordToggle::Action::stopRecording:
        callPort(ports_.stopRecording);
        toast(QStringLiteral("status.stopping_recording"));
        model_.appendLog(QStringLiteral("Stop recording request sent"));
        return;
    case RecordToggle::Action::toggleProgramRecording:
        callPort(hooks_.toggleProgramRecording);
        return;
    case RecordToggle::Action::reportCaptureBusy:
        toast(QStringLiteral("studio.error.capture_busy"));
        return;
    case RecordToggle::Action::reportCompactGuard:
        toast(QStringLiteral("compact_preview.recording_guard"));
        return;
    case RecordToggle::Action::requestStart:
        callPort(ports_.requestRecordingStart);
        return;
    }
}

void MainWindowCommands::takeSnapshot() {
    if (isDirector()) {
        toast(QStringLiteral("studio.replay.scope"));
        return;
    }
    callPort(ports_.takeScreenshot);
}

void MainWindowCommands::toggleMute() {
    MainWindowSettings& settings = model_.settings();
    const bool muted = !settings.read(MainWindowSettings::audioMuted);
    settings.write(MainWindowSettings::audioMuted, muted);
    toast(muted ? QStringLiteral("toast.muted") : QStringLiteral("toast.unmuted"), muteShortcutSuffix);
}

void MainWindowCommands::togglePause() {
    if (isDirector() || !askPort(ports_.isRecording)) {
        return;
    }
    callPort(ports_.togglePause);
    toast(askPort(ports_.isPaused) ? QStringLiteral("toast.paused") : QStringLiteral("toast.resumed"), pauseShortcutSuffix);
}

void MainWindowCommands::markHighlight() {
    if (isDirector()) {
        if (studio_.isReplayBuffering()) {
            callPort(hooks_.saveStudioReplay);
        } else {
            toast(QStringLiteral("studio.replay.inactive"));
        }
        return;
    }
    if (askPort(ports_.isReplayBuffering)) {
        if (askPort(ports_.highlightExtendSeconds) == 0) {
            toast(QStringLiteral("toast.replay_saving"));
        }
        callPort(ports_.saveInstantReplay);
        return;
    }
    if (askPort(ports_.isRecording) && askPort(ports_.isHighlightEnabled)) {
        callPort(ports_.markHighlight);
        toast(QStringLiteral("toast.highlight_marked"));
        return;
    }
    toast(QStringLiteral("toast.highlight_hotkey_inactive"));
}

void MainWindowCommands::refreshDevicesFromToolbar() {
    if (const std::optional<QString> busy = askPort(ports_.transitionBusyMessage)) {
        model_.showToast(*busy);
        return;
    }
    callPort(ports_.refreshDevices);
}

void MainWindowCommands::openRecordingFolder() {
    openMediaFolder(askPort(ports_.recordingDirectory), QStringLiteral("Opened recording directory: "),
                    QStringLiteral("Failed to open recording directory: "));
}

void MainWindowCommands::openScreenshotFolder() {
    openMediaFolder(askPort(ports_.snapshotDirectory), QStringLiteral("Opened screenshot directory: "),
                    QStringLiteral("Failed to open screenshot directory: "));
}

void MainWindowCommands::openMediaFolder(const QString& folder, const QString& openedLine, const QString& failedLine) {
    if (!ports_.makeFolder) {
        return;
    }
    ports_.makeFolder(folder, [this, alive = std::weak_ptr<bool>(alive_), folder, openedLine,
                               failedLine](std::optional<QString> error) {
        if (!alive.lock()) {
            return;
        }
        if (error) {
            callPort(ports_.setLastError, *error);
            model_.appendLog(failedLine + *error);
            return;
        }
        callPort(hooks_.openFolder, folder);
        // The status log shows the home folder as "~".
        model_.appendLog(openedLine + folder);
    });
}

}  // namespace framewell
