#include "capture/controller/CaptureDeviceController.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/CaptureDeviceKind.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/controller/CaptureWindowHooks.h"
#include "capture/controller/WindowReporter.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"

#include <QPointer>

#include <chrono>
#include <cmath>

namespace framewell {

namespace {

constexpr int exactVendorID = 0x345F;
constexpr int exactProductID = 0x2130;

}  // namespace

CaptureDeviceController::CaptureDeviceController(Services services, QObject* parent)
    : QObject(parent),
      store_(*services.store),
      deviceManager_(*services.deviceManager),
      scheduler_(services.scheduler ? *services.scheduler : platform::Scheduler::main()),
      logger_(services.logger ? *services.logger : FileLogger::shared()),
      defaults_(services.defaults ? *services.defaults : platform::UserDefaults::standard()),
      l10n_(services.l10n ? *services.l10n : L10nManager::shared()),
      ownedHooks_(services.hooks ? nullptr : std::make_unique<CaptureWindowHooks>()),
      hooks_(services.hooks ? *services.hooks : *ownedHooks_) {}

CaptureDeviceController::~CaptureDeviceController() {
    // Scheduled steps hold the controller; none may run once it is gone.
    videoDiscoveryRetryWorkItem_.cancel();
    hardReconnectWatchdog_.cancel();
    fpsDriftWorkItem_.cancel();
    recordingCountdownWorkItem_.cancel();
    recordingAdmission_.cancel();
    // A controller that goes without its window's close still gives its
    // lease back, so the engine never keeps a lease nobody holds.
    if (captureUILease_) {
        store_.captureUILeaseRegistry().release(*captureUILease_);
    }
}

bool CaptureDeviceController::isOwnVirtualCamera(const QString& uniqueID) {
    const QString lower = uniqueID.toLower();
    return lower == QLatin1String("com.ravik.capture.macos.virtual-camera") ||
           lower == QLatin1String("b7e42b29-4799-4844-91c8-dc155dbbc1d7");
}

QString CaptureDeviceController::macOSCapturePixelFormatPreference() const {
    return defaults_.stringValue(pixelFormatPreferenceKey).value_or(QStringLiteral("auto"));
}

void CaptureDeviceController::setMacOSCapturePixelFormatPreference(const QString& preference) {
    if (preference == macOSCapturePixelFormatPreference()) {
        return;
    }
    defaults_.set(pixelFormatPreferenceKey, preference);
    emit changed();
}

void CaptureDeviceController::setSelectedDeviceID(const QString& id) {
    if (selectedDeviceID_ != id) {
        selectedDeviceID_ = id;
        emit changed();
    }
}

void CaptureDeviceController::appendLog(const QString& message) {
    platform::assertMainThread();
    if (reporter_) {
        reporter_->appendLog(message);
        return;
    }
    logger_.log(QStringLiteral("I"), QStringLiteral("Capture"), message);
}

void CaptureDeviceController::showToast(const QString& text, const std::optional<QString>& actionURL) {
    platform::assertMainThread();
    if (reporter_) {
        reporter_->showToast(text, actionURL);
    }
}

std::optional<CaptureDeviceInfo> CaptureDeviceController::selectedDevice() const {
    for (const CaptureDeviceInfo& device : devices_) {
        if (device.id == selectedDeviceID_) {
            return device;
        }
    }
    return std::nullopt;
}

std::shared_ptr<platform::CaptureDevice> CaptureDeviceController::captureDevice(const CaptureDeviceInfo& info) const {
    return store_.captureDevice(info.device ? info.device->uniqueID : info.id);
}

bool CaptureDeviceController::isCaptureCardEntry(const CaptureDeviceInfo& info) const {
    // The enumeration's description answers without the engine's device
    // list, which may not hold a device plugged in a moment ago.
    return info.device ? isCaptureCard(*info.device) : PreviewSessionStore::isExternalCaptureCard(captureDevice(info));
}

void CaptureDeviceController::attachAudioDevice(const QString& audioID, bool wantsPassthrough) {
    const std::uint64_t request = ++audioAttachRequest_;
    const std::shared_ptr<platform::CaptureDevice> audioDevice =
        audioID.isEmpty() ? nullptr : store_.captureDevice(audioID);
    if (audioDevice || audioID.isEmpty()) {
        store_.cancelAudioRuntimeRecovery();
        store_.attachAudioInput(audioDevice, wantsPassthrough);
        return;
    }
    // An endpoint published since the engine listed its devices (a card's
    // USB audio often comes late): attached once the engine has listed the
    // audio inputs again off the main thread, unless another attach was
    // asked for meanwhile.
    store_.refreshAudioDevices([self = QPointer<CaptureDeviceController>(this), request, audioID, wantsPassthrough] {
        CaptureDeviceController* window = self.data();
        if (!window || request != window->audioAttachRequest_) {
            return;
        }
        window->store_.cancelAudioRuntimeRecovery();
        window->store_.attachAudioInput(window->store_.captureDevice(audioID), wantsPassthrough);
    });
}

// ---- Shared helpers ----

platform::WorkItem CaptureDeviceController::after(double seconds, std::function<void()> task) {
    const auto delay = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
    // A step that comes due after the window went does nothing.
    return scheduler_.postAfter(delay, [self = QPointer<CaptureDeviceController>(this), task = std::move(task)] {
        if (self) {
            task();
        }
    });
}

std::optional<std::expected<void, CaptureEngineError>> CaptureDeviceController::requestPostStartRepair(
    const platform::CaptureFormatDescription& format, const std::shared_ptr<platform::CaptureDevice>& device,
    double rate, std::function<void(const std::expected<void, CaptureEngineError>&)> later) {
    // The engine hands an answer the driver gives at once to the verdict
    // while it still holds its graph lock; that one is kept and acted on
    // once the request has returned, so a verdict is acted on exactly once
    // and never inside the engine.
    struct Pending {
        bool requesting = true;
        bool settled = false;
        std::optional<std::expected<void, CaptureEngineError>> inlineVerdict;
    };
    const auto pending = std::make_shared<Pending>();
    auto verdict = [self = QPointer<CaptureDeviceController>(this), pending,
                    later = std::move(later)](const std::expected<void, CaptureEngineError>& result) {
        if (pending->settled) {
            return;
        }
        pending->settled = true;
        if (pending->requesting) {
            pending->inlineVerdict = result;
            return;
        }
        if (self && later) {
            later(result);
        }
    };
    std::expected<void, CaptureEngineError> requested =
        store_.repairFormatAfterStart(format, device, rate, std::move(verdict));
    pending->requesting = false;
    if (pending->inlineVerdict) {
        return pending->inlineVerdict;
    }
    if (!requested) {
        // Refused before the request reached the device: no verdict follows.
        pending->settled = true;
        return requested;
    }
    return std::nullopt;
}

std::optional<double> CaptureDeviceController::configuredFrameRate(const platform::CaptureDevice& device) {
    const platform::CaptureFrameDuration duration = device.activeVideoMinFrameDuration();
    const double seconds = duration.seconds();
    if (!duration.isValid() || !(seconds > 0)) {
        return std::nullopt;
    }
    return 1.0 / seconds;
}

bool CaptureDeviceController::isExactDevice(const CaptureDeviceInfo& device) const {
    if (device.usbInfo) {
        return device.usbInfo->vendorID == exactVendorID && device.usbInfo->productID == exactProductID;
    }
    if (!device.device) {
        return false;
    }
    const std::optional<USBIdentityPair> ids = CaptureDeviceManager::matchUSBDevice(*device.device);
    return ids && ids->vendorID == exactVendorID && ids->productID == exactProductID;
}

std::optional<QString> CaptureDeviceController::currentVideoInputID() const {
    const auto input = store_.currentVideoInput();
    if (!input || !input->device()) {
        return std::nullopt;
    }
    return input->device()->uniqueID();
}

bool CaptureDeviceController::isRecordingBusy() const {
    return store_.isRecording() || store_.isRecordingActive();
}

bool CaptureDeviceController::isTerminating() const {
    return hooks_.isApplicationTerminating() || store_.isTerminationPending();
}

double CaptureDeviceController::secondsNow() const {
    return std::chrono::duration<double>(scheduler_.clock().monotonicNow().time_since_epoch()).count();
}

QString CaptureDeviceController::text(const QString& key) const {
    return l10n_.localized(key);
}

QString CaptureDeviceController::text(const QString& key, const QVariantList& values) const {
    return l10n_.localized(key, values);
}

bool CaptureDeviceController::boolSetting(const QString& key, bool fallback) const {
    return defaults_.boolValue(key).value_or(fallback);
}

int CaptureDeviceController::intSetting(const QString& key, int fallback) const {
    return static_cast<int>(defaults_.integerValue(key).value_or(fallback));
}

QString CaptureDeviceController::stringSetting(const QString& key, const QString& fallback) const {
    return defaults_.stringValue(key).value_or(fallback);
}

}  // namespace framewell
