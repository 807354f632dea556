#include "studio/MacV21VirtualCameraBridge.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "capture/recording/MacV21VCamRawFallback.h"
#include "enhance/enhancement/V21VideoEnhancementController.h"
#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "studio/MacV21CleanOutputWindowController.h"
#include "studio/StudioMacController.h"
#include "studio/StudioMacVirtualCamera.h"

#include <QPointer>

#include <utility>

namespace framewell {
namespace {

const QString videoEnhancementCategory = QStringLiteral("VideoEnhancement");
constexpr std::int32_t hostTimescale = 1'000'000'000;

}  // namespace

MacV21VirtualCameraBridge::Environment MacV21VirtualCameraBridge::applicationEnvironment() {
    Environment environment;
    environment.studio = &StudioMacController::shared();
    environment.camera = &StudioMacVirtualCamera::shared();
    environment.enhancement = &V21VideoEnhancementController::shared();
    environment.bus = &ProcessedFrameBus::shared();
    environment.fallback = &MacV21VCamRawFallback::shared();
    environment.cleanWindow = &MacV21CleanOutputWindowController::shared();
    environment.logger = &FileLogger::shared();
    environment.l10n = &L10nManager::shared();
    environment.bundleIdentifier = platform::bundleIdentifier();
    environment.scheduler = &platform::Scheduler::main();
    environment.hostNow = [] { return CaptureDiagnosticRecorder::mediaSeconds(platform::Clock::system().monotonicNow()); };
    return environment;
}

MacV21VirtualCameraBridge::MacV21VirtualCameraBridge(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    // Every change of the inputs reconciles from the main queue.
    connect(environment_.enhancement, &V21VideoEnhancementController::virtualCameraEnhancementEnabledChanged, this,
            [this] { postReconcile(); });
    connect(environment_.studio, &StudioMacController::changed, this, [this] { postReconcile(); });
    connect(environment_.camera, &StudioMacVirtualCamera::isActiveChanged, this, [this] { postReconcile(); });
    environment_.cleanWindow->setOnWillClose([self = QPointer<MacV21VirtualCameraBridge>(this)] {
        if (MacV21VirtualCameraBridge* bridge = self.data()) {
            bridge->setCleanOutputWindowOpen(false);
            bridge->reconcile();
        }
    });
}

MacV21VirtualCameraBridge::~MacV21VirtualCameraBridge() {
    {
        const std::lock_guard guard(gate_->lock);
        gate_->emitToCMIO = false;
        gate_->emitToCleanWindow = false;
    }
    if (hooksInstalled_) {
        environment_.bus->unregister(ProcessedFrameConsumer::virtualCamera);
        environment_.fallback->setCamera(nullptr, true);
    }
    environment_.cleanWindow->setOnWillClose({});
}

MacV21VirtualCameraBridge& MacV21VirtualCameraBridge::shared() {
    static auto* const bridge = new MacV21VirtualCameraBridge(applicationEnvironment());  // never released
    return *bridge;
}

ProcessedFrameTap MacV21VirtualCameraBridge::virtualCameraTap() {
    return ProcessedFrameTap{ProcessedFrameConsumer::virtualCamera, 1920, 1080, 1.0 / 30.0, false};
}

void MacV21VirtualCameraBridge::postReconcile() {
    environment_.scheduler->post([self = QPointer<MacV21VirtualCameraBridge>(this)] {
        if (MacV21VirtualCameraBridge* bridge = self.data()) {
            bridge->reconcile();
        }
    });
}

void MacV21VirtualCameraBridge::reconcile() {
    bool studioOwnsCamera = false;
    if (environment_.studio->mainMode() == StudioMacMainMode::director && environment_.studio->isCameraActive()) {
        setSingleModeVirtualCameraActive(false);
        studioOwnsCamera = true;
    }
    const bool enhanced = environment_.enhancement->virtualCameraEnhancementEnabled();
    const bool cameraFeed =
        !studioOwnsCamera && isSingleModeVirtualCameraActive_ && environment_.camera->isActive();
    const bool emitCMIO = cameraFeed && enhanced;
    const bool emitClean = enhanced && isCleanOutputWindowOpen_;
    {
        const std::lock_guard guard(gate_->lock);
        gate_->emitToCMIO = emitCMIO;
        gate_->emitToCleanWindow = emitClean;
    }
    if (emitCMIO || emitClean) {
        environment_.bus->registerTap(virtualCameraTap(), makeFrameHandler());
    } else {
        environment_.bus->unregister(ProcessedFrameConsumer::virtualCamera);
    }
    environment_.fallback->setCamera(cameraFeed ? environment_.camera->transport() : nullptr, !emitCMIO);
}

ProcessedFrameBus::Handler MacV21VirtualCameraBridge::makeFrameHandler() const {
    return [weakGate = std::weak_ptr<Gate>(gate_), transport = environment_.camera->transport(),
            fallback = environment_.fallback, cleanWindow = environment_.cleanWindow,
            hostNow = environment_.hostNow](const ProcessedFrame& frame) {
        const auto gate = weakGate.lock();
        if (!gate) {
            return;
        }
        bool toCamera = false;
        bool toWindow = false;
        {
            const std::lock_guard guard(gate->lock);
            toCamera = gate->emitToCMIO;
            toWindow = gate->emitToCleanWindow;
        }
        if (!toCamera && !toWindow) {
            return;
        }
        const std::optional<platform::SampleBuffer> sample =
            makeReadySampleBuffer(frame.pixelBuffer, platform::MediaTime::fromSeconds(hostNow(), hostTimescale),
                                  platform::MediaTime::fromSeconds(1.0 / 30.0, hostTimescale));
        if (!sample) {
            return;
        }
        if (toCamera) {
            fallback->noteCleanFrame(hostNow());
            if (transport) {
                transport->offer(*sample);
            }
        }
        if (toWindow) {
            cleanWindow->enqueue(*sample);
        }
    };
}

void MacV21VirtualCameraBridge::installHooksIfNeeded() {
    if (!hooksInstalled_) {
        hooksInstalled_ = true;
        reconcile();
    }
}

QCoro::Task<> MacV21VirtualCameraBridge::toggleVirtualCamera() {
    if (isBusy_) {
        co_return;
    }
    installHooksIfNeeded();
    setBusy(true);
    setStatusError(std::nullopt);
    const QPointer<MacV21VirtualCameraBridge> self(this);
    StudioMacVirtualCamera* camera = environment_.camera;
    if (!isSingleModeVirtualCameraActive_ && !camera->isActive()) {
        const StudioMacVirtualCamera::Result result = co_await camera->start();
        MacV21VirtualCameraBridge* bridge = self.data();
        if (!bridge) {
            co_return;
        }
        if (result) {
            bridge->setSingleModeVirtualCameraActive(true);
            if (!bridge->environment_.enhancement->profile().enabled) {
                bridge->environment_.enhancement->setMasterEnabled(true, true);
            }
            bridge->environment_.logger->log(
                QStringLiteral("I"), videoEnhancementCategory,
                QStringLiteral("[V2.1 VCam] Started Single-mode clean enhanced Virtual Camera (Ravik Studio Camera)"));
        } else {
            const QString& bundle = bridge->environment_.bundleIdentifier;
            bridge->setSingleModeVirtualCameraActive(false);
            bridge->setStatusError(bridge->environment_.l10n->text(bundle.endsWith(QLatin1String(".v21lab"))
                                                                       ? QStringLiteral("v21_hub.vcam.lab_extension_hint")
                                                                       : QStringLiteral("v21_hub.vcam.not_installed_hint")));
            bridge->environment_.logger->log(
                QStringLiteral("W"), videoEnhancementCategory,
                QStringLiteral("[V2.1 VCam] Start failed (bundle=") + (bundle.isEmpty() ? QStringLiteral("nil") : bundle) +
                    QStringLiteral("): ") + result.error().localizedDescription);
        }
        bridge->setBusy(false);
        bridge->reconcile();
        co_return;
    }
    const StudioMacVirtualCamera::Result result = co_await camera->stop();
    MacV21VirtualCameraBridge* bridge = self.data();
    if (!bridge) {
        co_return;
    }
    if (result) {
        bridge->setSingleModeVirtualCameraActive(false);
        bridge->environment_.logger->log(QStringLiteral("I"), videoEnhancementCategory,
                                         QStringLiteral("[V2.1 VCam] Stopped Single-mode clean enhanced Virtual Camera"));
    } else {
        bridge->setStatusError(result.error().localizedDescription);
        bridge->environment_.logger->log(QStringLiteral("E"), videoEnhancementCategory,
                                         QStringLiteral("[V2.1 VCam] Stop failed: ") + result.error().localizedDescription);
    }
    bridge->setBusy(false);
    bridge->reconcile();
}

void MacV21VirtualCameraBridge::toggleCleanOutputWindow() {
    installHooksIfNeeded();
    if (isCleanOutputWindowOpen_) {
        environment_.cleanWindow->close();
        setCleanOutputWindowOpen(false);
    } else {
        if (!environment_.enhancement->profile().enabled) {
            environment_.enhancement->setMasterEnabled(true, true);
        }
        environment_.cleanWindow->open();
        setCleanOutputWindowOpen(true);
        setStatusError(std::nullopt);
    }
    reconcile();
}

void MacV21VirtualCameraBridge::setSingleModeVirtualCameraActive(bool active) {
    if (isSingleModeVirtualCameraActive_ != active) {
        isSingleModeVirtualCameraActive_ = active;
        emit changed();
    }
}

void MacV21VirtualCameraBridge::setCleanOutputWindowOpen(bool open) {
    if (isCleanOutputWindowOpen_ != open) {
        isCleanOutputWindowOpen_ = open;
        emit changed();
    }
}

void MacV21VirtualCameraBridge::setBusy(bool busy) {
    if (isBusy_ != busy) {
        isBusy_ = busy;
        emit changed();
    }
}

void MacV21VirtualCameraBridge::setStatusError(std::optional<QString> error) {
    if (statusError_ != error) {
        statusError_ = std::move(error);
        emit changed();
    }
}

}  // namespace framewell
