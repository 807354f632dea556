#include "shell/MainWindowCapture.h"

#include "app/FileLogger.h"
#include "app/MenuCommand.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "shell/CaptureDeviceEventBridge.h"
#include "shell/MainWindowCaptureHooks.h"

#include <QStatusBar>

namespace framewell {

namespace {

constexpr int toastMilliseconds = 2000;
constexpr int linkedToastMilliseconds = 6000;

}  // namespace

MainWindowCapture::MainWindowCapture(Services services, QObject* parent)
    : QObject(parent),
      store_(*services.store),
      logger_(services.logger ? *services.logger : FileLogger::shared()),
      hooks_(std::make_unique<MainWindowCaptureHooks>(*services.studio)) {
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
    connect(controller_.get(), &CaptureDeviceController::toastShown, this,
            [this](const QString& text, const QString& actionURL) {
                if (statusBar_) {
                    statusBar_->showMessage(text, actionURL.isEmpty() ? toastMilliseconds : linkedToastMilliseconds);
                }
            });
}

MainWindowCapture::~MainWindowCapture() {
    recordObservation_.reset();
    screenshotObservation_.reset();
    bridge_.reset();
    controller_.reset();
}

void MainWindowCapture::showToastsIn(QStatusBar* bar) { statusBar_ = bar; }

void MainWindowCapture::windowShown() { controller_->acquireCaptureUILease(); }

void MainWindowCapture::connectAtLaunch() {
    controller_->reloadCaptureDevices();
    if (store_.confirmedPrimarySource()) {
        return;  // the reload reconnects a confirmed source itself
    }
    const std::vector<CaptureDeviceInfo>& devices = controller_->devices();
    if (devices.empty()) {
        logger_.log(QStringLiteral("W"), QStringLiteral("Capture"), QStringLiteral("[Launch] no video device to preview"));
        return;
    }
    CaptureDeviceController::ConnectOptions options;
    options.switchApproved = true;
    controller_->connectToSelectedDevice(devices.front().id, options);
}

void MainWindowCapture::toggleRecording() {
    if (store_.isRecording()) {
        store_.stopRecording();
        return;
    }
    controller_->requestRecordingStart();
}

}  // namespace framewell
