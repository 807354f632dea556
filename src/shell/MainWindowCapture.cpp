#include "shell/MainWindowCapture.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "app/MenuCommand.h"
#include "capture/CaptureDeviceKind.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/engine/RecordingOutcomeNotifications.h"
#include "platform/FileReveal.h"
#include "shell/CaptureDeviceEventBridge.h"
#include "shell/CaptureOutcomeToasts.h"
#include "shell/MainWindowCaptureHooks.h"
#include "shell/StatusBarToasts.h"

#include <QEvent>
#include <QWidget>

#include <utility>

namespace framewell {

MainWindowCapture::MainWindowCapture(Services services, QObject* parent)
    : QObject(parent),
      store_(*services.store),
      logger_(services.logger ? *services.logger : FileLogger::shared()),
      hooks_(std::make_unique<MainWindowCaptureHooks>(*services.studio)) {
    const L10nManager& l10n = services.l10n ? *services.l10n : L10nManager::shared();
    toasts_ = std::make_unique<StatusBarToasts>(
        l10n, services.reveal ? *services.reveal : platform::FileReveal::system());
    outcomes_ = std::make_unique<CaptureOutcomeToasts>(l10n, CaptureOutcomeSnapshot::of(store_));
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
                .disconnected = [controller](const platform::CaptureDeviceDescription& device) {
                    controller->handleCaptureDeviceDisconnected(device);
                },
            });
    }
    platform::NotificationCenter& center =
        services.notifications ? *services.notifications : platform::NotificationCenter::defaultCenter();
    recordObservation_ = observeMenuCommand(MenuCommand::toggleRecording, [this] { toggleRecording(); }, center);
    screenshotObservation_ =
        observeMenuCommand(MenuCommand::takeSnapshot, [this] { controller_->takeScreenshot(); }, center);
    connect(controller_.get(), &CaptureDeviceController::toastShown, toasts_.get(), &StatusBarToasts::show);
    // Outcomes the engine publishes, each shown once as a toast.
    connect(&store_, &PreviewSessionStore::changed, this, &MainWindowCapture::showOutcomes);
    publicationFailedObservation_ =
        center.addObserver(recordingPublicationFailedNotification, [this](const platform::Notification& note) {
            if (const QString* raw = std::any_cast<QString>(&note.object)) {
                const CaptureOutcomeToast toast = outcomes_->publicationFailed(*raw, store_.lastError());
                showOutcome(toast.text, toast.revealPath);
            }
        });
}

MainWindowCapture::~MainWindowCapture() {
    if (followed_ != nullptr) {
        followed_->removeEventFilter(this);
    }
    disconnect(&store_, nullptr, this, nullptr);
    publicationFailedObservation_.reset();
    recordObservation_.reset();
    screenshotObservation_.reset();
    bridge_.reset();
    controller_.reset();
}

void MainWindowCapture::showToastsIn(QStatusBar* bar) {
    toasts_->attach(bar);
    showsOutcomes_ = bar != nullptr;
    showOutcomes();  // what happened before there was a place to say it (the start-up recovery)
}

void MainWindowCapture::showOutcomes() {
    if (!showsOutcomes_) {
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
