#include "platform/capture/FallbackCaptureBackend.h"

#include "platform/capture/LinuxCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <utility>

namespace framewell::platform {

namespace {

SyntheticDeviceOptions realTimeDelivery() {
    SyntheticDeviceOptions options;
    options.mode = SyntheticDeliveryMode::realTime;
    // The stand-in carries its tone as embedded sound, so a recording made
    // on a machine without devices has both streams, as a capture card's has.
    options.muxed = true;
    return options;
}

}  // namespace

FallbackCaptureBackend::FallbackCaptureBackend()
    : FallbackCaptureBackend(std::make_shared<LinuxCaptureBackend>(), {SyntheticCaptureDevices::demoCamera()},
                             realTimeDelivery()) {}

FallbackCaptureBackend::FallbackCaptureBackend(std::shared_ptr<const CaptureBackend> primary,
                                               std::vector<CaptureDeviceDescription> fallbackVideo,
                                               SyntheticDeviceOptions options)
    : primary_(std::move(primary)), fallbackVideo_(std::move(fallbackVideo)), options_(std::move(options)) {}

std::vector<std::shared_ptr<CaptureDevice>> FallbackCaptureBackend::fallbackDevices() const {
    const std::lock_guard guard(lock_);
    if (fallbackDevices_.empty()) {
        for (const CaptureDeviceDescription& description : fallbackVideo_) {
            fallbackDevices_.push_back(SyntheticCaptureDevice::makeVideo(description, options_));
        }
    }
    return fallbackDevices_;
}

std::vector<std::shared_ptr<CaptureDevice>> FallbackCaptureBackend::devices(CaptureMediaType type) const {
    std::vector<std::shared_ptr<CaptureDevice>> listed = primary_->devices(type);
    if (type == CaptureMediaType::video && listed.empty()) {
        listed = fallbackDevices();
    }
    return listed;
}

std::shared_ptr<CaptureDevice> FallbackCaptureBackend::deviceWithUniqueID(const QString& uniqueID) const {
    if (std::shared_ptr<CaptureDevice> device = primary_->deviceWithUniqueID(uniqueID)) {
        return device;
    }
    // A stand-in is reachable exactly while it is listed.
    if (!primary_->devices(CaptureMediaType::video).empty()) {
        return nullptr;
    }
    for (std::shared_ptr<CaptureDevice>& device : fallbackDevices()) {
        if (device->uniqueID() == uniqueID) {
            return std::move(device);
        }
    }
    return nullptr;
}

std::shared_ptr<CaptureSession> FallbackCaptureBackend::makeSession() const { return primary_->makeSession(); }

std::expected<std::shared_ptr<CaptureDeviceInput>, CaptureError> FallbackCaptureBackend::makeDeviceInput(
    const std::shared_ptr<CaptureDevice>& device) const {
    return primary_->makeDeviceInput(device);
}

CaptureAuthorizationStatus FallbackCaptureBackend::authorizationStatus(CaptureMediaType type) const {
    return primary_->authorizationStatus(type);
}

}  // namespace framewell::platform
