#include "ui/main-window/MainWindowSession.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/CaptureDeviceKind.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/CaptureEngineSettings.h"
#include "capture/engine/CaptureStartFailure.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/engine/RecordingOutcomeNotifications.h"
#include "platform/FileOps.h"
#include "platform/FileReveal.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureSession.h"
#include "studio/StudioMacController.h"
#include "ui/main-window/CaptureOutcomeToasts.h"
#include "ui/main-window/MainWindowCommands.h"
#include "ui/main-window/MainWindowLaunch.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/MainWindowRecording.h"
#include "ui/main-window/MainWindowStatusReporter.h"
#include "ui/main-window/PortCall.h"

#include <QEvent>
#include <QWidget>

#include <utility>

namespace framewell {

namespace {

// Calls the hook in `hooks` that `member` names at the time of the call.
template <typename Member>
auto forward(MainWindowSession::WindowHooks& hooks, Member member) {
    return [&hooks, member](auto&&... args) {
        const auto& hook = hooks.*member;
        using Result = decltype(hook(std::forward<decltype(args)>(args)...));
        if (!hook) {
            return Result();
        }
        return hook(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace

MainWindowSession::MainWindowSession(Services services, QObject* parent)
    : QObject(parent),
      store_(*services.store),
      studio_(*services.studio),
      model_(*services.model),
      logger_(services.logger ? *services.logger : FileLogger::shared()),
      defaults_(services.defaults ? *services.defaults : platform::UserDefaults::standard()),
      l10n_(services.l10n ? *services.l10n : L10nManager::shared()),
      scheduler_(services.scheduler ? *services.scheduler : platform::Scheduler::main()),
      windowHooks_(std::move(services.hooks)),
      files_(std::make_unique<platform::SerialQueue>(QStringLiteral("com.ravik.mainwindow.files"))),
      statusReporter_(std::make_unique<MainWindowStatusReporter>(model_)),
      hooks_(std::make_unique<MainWindowCaptureHooks>(studio_, defaults_, std::move(services.isApplicationTerminating))) {
    hooks_->setGameMode({.isOn = [this] { return windowHooks_.gameMode.isOn && windowHooks_.gameMode.isOn(); },
                         .toggle =
                             [this] {
                                 if (windowHooks_.gameMode.toggle) {
                                     windowHooks_.gameMode.toggle();
                                 }
                             }});
    controller_ = std::make_unique<CaptureDeviceController>(CaptureDeviceController::Services{
        .store = &store_,
        .deviceManager = services.deviceManager,
        .scheduler = &scheduler_,
        .logger = &logger_,
        .defaults = &defaults_,
        .l10n = services.l10n,
        .hooks = hooks_.get(),
    });
    controller_->setWindowReporter(statusReporter_.get());
    CaptureDeviceController& controller = *controller_;

    launch_ = std::make_unique<MainWindowLaunch>(
        model_, store_.captureUILeaseRegistry(),
        MainWindowLaunch::Ports{
            .acquireLease =
                [&controller] {
                    controller.acquireCaptureUILease();
                    return controller.captureUILease().value_or(QUuid());
                },
            .releaseLease = [&controller] { controller.releaseCaptureUILease(); },
            .installQuickPairHandlers = forward(windowHooks_, &WindowHooks::installQuickPairHandlers),
            .startQuickPairReceiver = forward(windowHooks_, &WindowHooks::startQuickPairReceiver),
            .applyCustomFolders =
                [this](const QString& recordingDir, const QString& snapshotDir) {
                    store_.setCustomRecordingDirectory(recordingDir);
                    store_.setCustomSnapshotDirectory(snapshotDir);
                },
            .queuePermissionRepair = forward(windowHooks_, &WindowHooks::queuePermissionRepair),
            .reloadDevices = [&controller] { controller.reloadDevices(); },
            .refreshAudioDevices = [&controller](bool keep) { controller.refreshAudioDevices(keep); },
            .modeFacts =
                [this] {
                    const CaptureEngineSettings& settings = store_.settings();
                    return MainWindowLaunch::ModeFacts{
                        .replayEnabled = settings.isReplayEnabled,
                        .highlightEnabled = settings.isHighlightEnabled,
                        .ocrEnabled = settings.hlAIEnabled,
                        .visualDetect = settings.hlVisualEnabled,
                    };
                },
            .bindHDMIRelockHandler = [&controller] { return controller.bindHDMIRelockHandler(); },
            .endCaptureWork =
                [&controller] {
                    controller.cancelRecordingCountdown();
                    controller.cancelWindowWork();
                },
            .endGameModeWork = forward(windowHooks_, &WindowHooks::endGameModeWork),
            .stopChipPolling = forward(windowHooks_, &WindowHooks::stopChipPolling),
        });

    platform::FileReveal* reveal = services.fileReveal;
    recording_ = std::make_unique<MainWindowRecording>(
        model_, l10n_, scheduler_, CaptureOutcomeSnapshot::of(store_),
        MainWindowRecording::Ports{
            .fileSize =
                [this](const QString& path, std::function<void(std::optional<qint64>)> done) {
                    files_->async([this, path, done = std::move(done)] {
                        const std::expected<qint64, platform::FileError> size = platform::files::fileSize(path);
                        scheduler_.post([done, size = size ? std::optional<qint64>(*size) : std::nullopt] {
                            done(size);
                        });
                    });
                },
            .reveal =
                [reveal](const QString& path) {
                    if (reveal != nullptr) {
                        reveal->reveal(path);
                    }
                },
            .clipboard = services.clipboard,
            .diagnosticsText = {},
            .retryPermissionAudioReattach = forward(windowHooks_, &WindowHooks::retryPermissionAudioReattach),
            .updateOutputActivity = forward(windowHooks_, &WindowHooks::updateOutputActivity),
            .isRecording = [this] { return store_.isRecording(); },
            .stopRecording = [this] { store_.stopRecording(); },
            .isReplayBuffering = [this] { return store_.isReplayBuffering(); },
            .stopReplayBuffer = [this] { store_.stopReplayBuffer(); },
            .isReplayEnabled = [this] { return store_.settings().isReplayEnabled; },
            // The engine takes no replay switch from the window yet.
            .setReplayEnabled = [this](bool enabled) { store_.setReplayEnabled(enabled); },
        });

    platform::NotificationCenter& center =
        services.notifications ? *services.notifications : platform::NotificationCenter::defaultCenter();
    commands_ = std::make_unique<MainWindowCommands>(
        model_, studio_, l10n_, scheduler_, center, windowHooks_,
        MainWindowCommands::Ports{
            .isQuitting = [this] { return hooks_->isApplicationTerminating(); },
            .recordToggleFacts =
                [this] {
                    return RecordToggle::Facts{
                        .quitting = hooks_->isApplicationTerminating() || store_.isTerminationPending(),
                        .holdsCaptureLease = controller_->hasActiveCaptureLease(),
                        .isFinalizingRecording = store_.isFinalizingRecording(),
                        .isRecording = store_.isRecording(),
                        .directorOrBlocked =
                            studio_.mainMode() == StudioMacMainMode::director || studio_.blocksModeSwitch(),
                        .studioRunning = windowHooks_.isStudioRunning && windowHooks_.isStudioRunning(),
                        .isStudioProgramActive = store_.isStudioProgramActive(),
                        .isCompactPreviewMode = model_.presentation().isCompactPreviewMode,
                    };
                },
            .cancelRecordingCountdown = [&controller] { controller.cancelRecordingCountdown(); },
            .stopRecording = [this] { store_.stopRecording(); },
            .requestRecordingStart = [&controller] { controller.requestRecordingStart(); },
            .takeScreenshot = [&controller] { controller.takeScreenshot(); },
            .isRecording = [this] { return store_.isRecording(); },
            .isPaused = [this] { return store_.isPaused(); },
            .togglePause = [this] { store_.togglePause(); },
            .isReplayBuffering = [this] { return store_.isReplayBuffering(); },
            .isHighlightEnabled = [this] { return store_.settings().isHighlightEnabled; },
            .highlightExtendSeconds = [this] { return store_.settings().hlExtendSeconds; },
            .saveInstantReplay = {},
            .markHighlight = {},
            .transitionBusyMessage =
                [this]() -> std::optional<QString> {
                    if (studio_.isTransitionBusy()) {
                        return studio_.modeSwitchBlockedMessage(l10n_);
                    }
                    return std::nullopt;
                },
            .refreshDevices = [&controller] { controller.refreshDevicesFromToolbar(); },
            .recordingDirectory = [this] { return store_.recordingDirectory(); },
            .snapshotDirectory = [this] { return store_.snapshotDirectory(); },
            .makeFolder =
                [this](const QString& folder, std::function<void(std::optional<QString>)> done) {
                    files_->async([this, folder, done = std::move(done)] {
                        const std::expected<void, platform::FileError> made = platform::files::makePath(folder);
                        scheduler_.post([done, error = made ? std::nullopt
                                                            : std::optional<QString>(made.error().describe())] {
                            done(error);
                        });
                    });
                },
            .setLastError = [this](const QString& error) { store_.setLastError(error); },
            .isGameMode = [this] { return hooks_->isGameMode(); },
            .toggleGameMode = [this] { hooks_->toggleGameMode(); },
            .presentationSurroundings =
                [this] {
                    return PresentationGate::Surroundings{
                        .holdsCaptureLease = controller_->hasActiveCaptureLease(),
                        .quitting = hooks_->isApplicationTerminating(),
                        .recordingTransitionBusy = isRecordingTransitionBusy(),
                        .studioTransitionBusy = studio_.isTransitionBusy(),
                        .showDeviceSwitchAlert = controller_->showDeviceSwitchAlert(),
                    };
                },
        });
    // The controller found the microphone refused: the permission centre is
    // raised like its menu command raises it.
    connect(&controller, &CaptureDeviceController::permissionCenterRequested, this, [this] {
        commands_->raiseSheet(QStringLiteral("showPermissionCenter"), &model_.presentation().showPermissionCenter);
    });

    // Outcomes the engine publishes, each told once.
    connect(&store_, &PreviewSessionStore::changed, this, &MainWindowSession::engineChanged);
    publicationFailedObservation_ =
        center.addObserver(recordingPublicationFailedNotification, [this](const platform::Notification& note) {
            if (const QString* raw = std::any_cast<QString>(&note.object)) {
                recording_->publicationFailed(*raw, store_.lastError());
            }
        });
    // A source that could not start says so, with what to do about it.
    startFailedObservation_ = center.addObserver(captureStartFailedNotification, [this](const platform::Notification& note) {
        if (const QString* message = std::any_cast<QString>(&note.object)) {
            showOutcome(*message);
        }
    });
    runtimeErrorObservation_ =
        center.addObserver(QString::fromLatin1(platform::captureSessionRuntimeErrorNotification),
                           [this](const platform::Notification& note) { runtimeError(note); });
    recordingMode_ = model_.settings().read(MainWindowSettings::recordingModeRaw);
    connect(&defaults_, &platform::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key != QLatin1String(MainWindowSettings::recordingModeRaw.name)) {
            return;
        }
        const QString mode = model_.settings().read(MainWindowSettings::recordingModeRaw);
        if (std::exchange(recordingMode_, mode) != mode) {
            recording_->recordingModeChanged(mode);
        }
    });
    // What happened before the window listened (files recovered at start).
    engineChanged();
}

MainWindowSession::~MainWindowSession() {
    *alive_ = false;
    if (followed_ != nullptr) {
        followed_->removeEventFilter(this);
    }
    disconnect(&store_, nullptr, this, nullptr);
    disconnect(&defaults_, nullptr, this, nullptr);
    publicationFailedObservation_.reset();
    startFailedObservation_.reset();
    runtimeErrorObservation_.reset();
    commands_.reset();
    // Pending folder and size reads finish here; their answers find the
    // reports gone.
    files_.reset();
    recording_.reset();
    launch_.reset();
    controller_.reset();
}

void MainWindowSession::reportTo(WindowReporter* reporter) {
    controller_->setWindowReporter(reporter != nullptr ? reporter : statusReporter_.get());
}

bool MainWindowSession::isRecordingTransitionBusy() const {
    return controller_->isRecordingAdmissionRunning() || store_.isRecording() || store_.isRecordingActive() ||
           store_.isFinalizingRecording() || store_.isReplayBuffering() || controller_->recordingCountdown() > 0 ||
           store_.isStarting() || store_.isStopping();
}


void MainWindowSession::engineChanged() {
    recording_->update(CaptureOutcomeSnapshot::of(store_));
    if (store_.replayJustSaved()) {
        replaySaved();
    }
}

void MainWindowSession::replaySaved() {
    if (const std::optional<ReplaySavedReport> report =
            CaptureOutcomeToasts::replaySaved(l10n_, store_.lastRecordingURL())) {
        controller_->showToast(report->toast.text, report->toast.revealPath);
        controller_->appendLog(report->logLine);
    }
    // Down again, so the next save is news; also when no file was published.
    store_.clearReplayJustSaved();
}

void MainWindowSession::showOutcome(const QString& text) { controller_->showToast(text); }

void MainWindowSession::launch() { launch_->launch(); }

void MainWindowSession::windowWillClose() { launch_->windowWillClose(); }

void MainWindowSession::connectAtLaunch() {
    // The devices are listed off the main thread: the choice waits for the
    // launch's listing.
    controller_->afterInventoryReload([this] {
        if (store_.confirmedPrimarySource()) {
            return;  // the reload reconnects a confirmed source itself
        }
        const std::vector<CaptureDeviceInfo>& devices = controller_->devices();
        const std::optional<std::size_t> choice = automaticCaptureDeviceChoice(devices);
        if (!choice) {
            logger_.log(QStringLiteral("W"), QStringLiteral("Capture"),
                        QStringLiteral("[Launch] no video device to preview"));
            return;
        }
        CaptureDeviceController::ConnectOptions options;
        options.switchApproved = true;
        controller_->connectToSelectedDevice(devices[*choice].id, options);
    });
}

void MainWindowSession::reappear() {
    if (launch_->hasLaunched()) {
        return;  // hidden without closing: the window kept its lease and what its launch set up
    }
    launch_->launch();
    connectAtLaunch();
}

void MainWindowSession::resume() {
    if (!launch_->hasLaunched()) {
        launch_->launch();
    }
    if (!store_.isRunning()) {
        if (controller_->devices().empty() && !controller_->isReloadingDevices()) {
            controller_->reloadDevices();
        }
        connectAtLaunch();
    }
}

void MainWindowSession::follow(QWidget& window) {
    if (followed_ != nullptr) {
        followed_->removeEventFilter(this);
    }
    followed_ = &window;
    followedHidden_ = !window.isVisible();
    window.installEventFilter(this);
    connect(&window, &QObject::destroyed, this, [this, gone = &window] {
        if (followed_ == gone) {
            followed_ = nullptr;
        }
    });
}

bool MainWindowSession::eventFilter(QObject* watched, QEvent* event) {
    if (watched == followed_ && followed_ != nullptr) {
        if (event->type() == QEvent::Hide && !followed_->isMinimized()) {
            followedHidden_ = true;
        } else if (event->type() == QEvent::Show && std::exchange(followedHidden_, false)) {
            reappear();
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowSession::deviceArrived(const platform::CaptureDeviceDescription& device) {
    controller_->handleCaptureDeviceConnected(device);
}

void MainWindowSession::deviceLost(const platform::CaptureDeviceDescription& device) {
    if (store_.deviceDisconnected() && lostDeviceID_ == device.uniqueID) {
        return;  // the other report of the same loss
    }
    controller_->handleCaptureDeviceDisconnected(device);
    if (store_.deviceDisconnected()) {
        lostDeviceID_ = device.uniqueID;
    }
}

void MainWindowSession::runtimeError(const platform::Notification& note) {
    const QVariantMap& info = note.userInfo;
    const auto* sender = std::any_cast<std::shared_ptr<platform::CaptureSession>>(&note.object);
    const auto input = store_.currentVideoInput();
    if (!sender || *sender != store_.session() || !input || !input->device() ||
        input->device()->uniqueID() !=
            info.value(QString::fromLatin1(platform::captureSessionErrorDeviceUniqueIDKey)).toString()) {
        return;  // not the running picture's device
    }
    const platform::CaptureError error{info.value(QString::fromLatin1(platform::captureSessionErrorDomainKey)).toString(),
                                       info.value(QString::fromLatin1(platform::captureSessionErrorCodeKey)).toInt(),
                                       info.value(QString::fromLatin1(platform::captureSessionErrorDescriptionKey)).toString()};
    if (error.domain == QLatin1String(platform::captureFrameworkErrorDomain) &&
        error.code == platform::captureErrorDeviceWasDisconnected) {
        // A card that stops answering mid-stream (unplugged, or its queue in
        // error without the system removing it) is treated as removed.
        deviceLost(input->device()->description());
        return;
    }
    // The running stream could not restart at a new format or rate (no
    // bandwidth on the bus for it, the driver refused it): say what to do.
    const QString message = l10n_.localized(captureStartFailureKey(error), {input->device()->localizedName()});
    logger_.log(QStringLiteral("W"), QStringLiteral("Capture"),
                QStringLiteral("[Session] stream stopped domain=%1 code=%2 | %3")
                    .arg(error.domain)
                    .arg(error.code)
                    .arg(error.localizedDescription));
    showOutcome(message);
}

}  // namespace framewell
