#include "shell/MainWindowCapture.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "app/MenuCommand.h"
#include "capture/CaptureDeviceKind.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/CaptureStartFailure.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/engine/RecordingOutcomeNotifications.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureSession.h"
#include "shell/CaptureDeviceEventBridge.h"
#include "shell/CaptureOutcomeToasts.h"
#include "shell/MainWindowCaptureHooks.h"

#include <QEvent>
#include <QWidget>

#include <utility>

namespace framewell {

MainWindowCapture::MainWindowCapture(Services services, QObject* parent)
    : QObject(parent),
      store_(*services.store),
      logger_(services.logger ? *services.logger : FileLogger::shared()),
      l10n_(services.l10n ? *services.l10n : L10nManager::shared()),
      hooks_(std::make_unique<MainWindowCaptureHooks>(*services.studio)) {
    outcomes_ = std::make_unique<CaptureOutcomeToasts>(l10n_, CaptureOutcomeSnapshot::of(store_));
    controller_ = std::make_unique<CaptureDeviceController>(CaptureDeviceController::Services{
        .store = services.store,
        .deviceManager = services.deviceManager,
        .scheduler = services.scheduler,
        .logger = services.logger,
        .defaults = services.defaults,
        .l10n = services.l10n,
        .hooks = hooks_.get(),
    });
    if (services.deviceMonitor) {
        CaptureDeviceController* controller = controller_.get();
        bridge_ = std::make_unique<CaptureDeviceEventBridge>(
            *services.deviceMonitor, *services.deviceManager,
            CaptureDeviceEventBridge::Handlers{
                .connected = [controller](const platform::CaptureDeviceDescription& device) {
                    controller->handleCaptureDeviceConnected(device);
                },
                .disconnected = [this](const platform::CaptureDeviceDescription& device) { deviceLost(device); },
            });
    }
    platform::NotificationCenter& center =
        services.notifications ? *services.notifications : platform::NotificationCenter::defaultCenter();
    recordObservation_ = observeMenuCommand(MenuCommand::toggleRecording, [this] { toggleRecording(); }, center);
    screenshotObservation_ =
        observeMenuCommand(MenuCommand::takeSnapshot, [this] { controller_->takeScreenshot(); }, center);
    // Outcomes the engine publishes, each shown once as a toast.
    connect(&store_, &PreviewSessionStore::changed, this, &MainWindowCapture::showOutcomes);
    publicationFailedObservation_ =
        center.addObserver(recordingPublicationFailedNotification, [this](const platform::Notification& note) {
            if (const QString* raw = std::any_cast<QString>(&note.object)) {
                const CaptureOutcomeToast toast = outcomes_->publicationFailed(*raw, store_.lastError());
                showOutcome(toast.text, toast.revealPath);
            }
        });
    // A source that could not start says so, with what to do about it.
    startFailedObservation_ = center.addObserver(captureStartFailedNotification, [this](const platform::Notification& note) {
        if (const QString* message = std::any_cast<QString>(&note.object)) {
            showOutcome(*message, {});
        }
    });
    runtimeErrorObservation_ =
        center.addObserver(QString::fromLatin1(platform::captureSessionRuntimeErrorNotification),
                           [this](const platform::Notification& note) { runtimeError(note); });
}

void MainWindowCapture::runtimeError(const platform::Notification& note) {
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
    showOutcome(message, {});
}

void MainWindowCapture::deviceLost(const platform::CaptureDeviceDescription& device) {
    if (store_.deviceDisconnected() && lostDeviceID_ == device.uniqueID) {
        return;  // the other report of the same loss
    }
    controller_->handleCaptureDeviceDisconnected(device);
    if (store_.deviceDisconnected()) {
        lostDeviceID_ = device.uniqueID;
    }
}

MainWindowCapture::~MainWindowCapture() {
    if (followed_ != nullptr) {
        followed_->removeEventFilter(this);
    }
    disconnect(&store_, nullptr, this, nullptr);
    publicationFailedObservation_.reset();
    startFailedObservation_.reset();
    runtimeErrorObservation_.reset();
    recordObservation_.reset();
    screenshotObservation_.reset();
    bridge_.reset();
    controller_.reset();
}

void MainWindowCapture::reportTo(WindowReporter* reporter) {
    reporter_ = reporter;
    controller_->setWindowReporter(reporter);
    showOutcomes();  // what happened before there was a place to say it (the start-up recovery)
}

void MainWindowCapture::showOutcomes() {
    if (reporter_ == nullptr) {
        return;  // kept as news until the window can show it
    }
    for (const CaptureOutcomeToast& toast : outcomes_->update(CaptureOutcomeSnapshot::of(store_))) {
        showOutcome(toast.text, toast.revealPath);
    }
}

void MainWindowCapture::showOutcome(const QString& text, const QString& revealPath) {
    controller_->showToast(text, revealPath.isEmpty() ? std::nullopt : std::optional<QString>(revealPath));
}

void MainWindowCapture::windowShown() { controller_->acquireCaptureUILease(); }

void MainWindowCapture::connectAtLaunch() {
    controller_->reloadCaptureDevices();
    if (store_.confirmedPrimarySource()) {
        return;  // the reload reconnects a confirmed source itself
    }
    const std::vector<CaptureDeviceInfo>& devices = controller_->devices();
    const std::optional<std::size_t> choice = automaticCaptureDeviceChoice(devices);
    if (!choice) {
        logger_.log(QStringLiteral("W"), QStringLiteral("Capture"), QStringLiteral("[Launch] no video device to preview"));
        return;
    }
    CaptureDeviceController::ConnectOptions options;
    options.switchApproved = true;
    controller_->connectToSelectedDevice(devices[*choice].id, options);
}

void MainWindowCapture::resume() {
    controller_->acquireCaptureUILease();
    if (!store_.isRunning()) {
        connectAtLaunch();
    }
}

void MainWindowCapture::follow(QWidget& window) {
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

bool MainWindowCapture::eventFilter(QObject* watched, QEvent* event) {
    if (watched == followed_ && followed_ != nullptr) {
        if (event->type() == QEvent::Hide && !followed_->isMinimized()) {
            followedHidden_ = true;
        } else if (event->type() == QEvent::Show && std::exchange(followedHidden_, false)) {
            resume();
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowCapture::toggleRecording() {
    if (store_.isRecording()) {
        store_.stopRecording();
        return;
    }
    controller_->requestRecordingStart();
}

}  // namespace framewell
