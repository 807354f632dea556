#include "platform/capture/SyntheticCaptureDevices.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace framewell::platform {
namespace {

CaptureFrameDuration durationFor(double rate) {
    if (rate <= 0) return {};
    if (rate == std::floor(rate)) return {1, std::int64_t(rate)};
    return {1000, std::llround(rate * 1000)};
}

}  // namespace

SyntheticCaptureDevices::SyntheticCaptureDevices(std::vector<CaptureDeviceDescription> devices)
    : devices_(std::move(devices)) {}

void SyntheticCaptureDevices::addDevice(CaptureDeviceDescription device) {
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const CaptureDeviceDescription& d) { return d.uniqueID == device.uniqueID; });
    if (it != devices_.end()) {
        *it = std::move(device);
        return;
    }
    devices_.push_back(std::move(device));
    if (monitor_) monitor_->addVideoDevice(devices_.back().devicePath, devices_.back().uniqueID);
}

bool SyntheticCaptureDevices::removeDevice(const QString& uniqueID) {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const CaptureDeviceDescription& d) { return d.uniqueID == uniqueID; });
    if (it == devices_.end()) return false;
    const QString devicePath = it->devicePath;
    // addDevice keeps unique ids unique, but a list given to the constructor
    // may repeat one: remove every entry as before.
    std::erase_if(devices_, [&](const CaptureDeviceDescription& d) { return d.uniqueID == uniqueID; });
    if (monitor_) monitor_->removeVideoDevice(devicePath, uniqueID);
    return true;
}

CaptureFrameRateRange SyntheticCaptureDevices::range(double minRate, double maxRate) {
    return {minRate, maxRate, durationFor(maxRate), durationFor(minRate)};
}

CaptureFormatDescription SyntheticCaptureDevices::fixedRateFormat(const QString& fourCC, std::int32_t width,
                                                                  std::int32_t height,
                                                                  std::initializer_list<double> rates) {
    CaptureFormatDescription f{fourCC, width, height, {}, std::nullopt};
    for (double rate : rates) f.frameRateRanges.push_back(range(rate, rate));
    return f;
}

CaptureFormatDescription SyntheticCaptureDevices::rangeFormat(const QString& fourCC, std::int32_t width,
                                                              std::int32_t height, double minRate, double maxRate) {
    return {fourCC, width, height, {range(minRate, maxRate)}, std::nullopt};
}

CaptureDeviceDescription SyntheticCaptureDevices::demoCamera() {
    CaptureDeviceDescription d;
    d.uniqueID = QStringLiteral("synthetic-camera-0");
    d.modelID = QStringLiteral("Synthetic Camera");
    d.name = QStringLiteral("Synthetic Camera");
    d.deviceType = CaptureDeviceType::externalCamera;
    d.transportType = captureTransportUSB;
    d.formats = {
        fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {30}),
        fixedRateFormat(QStringLiteral("yuvs"), 1920, 1080, {5}),
        fixedRateFormat(QStringLiteral("dmb1"), 1920, 1080, {60, 30}),
        fixedRateFormat(QStringLiteral("420v"), 1280, 720, {60, 30}),
        fixedRateFormat(QStringLiteral("yuvs"), 1280, 720, {10}),
        fixedRateFormat(QStringLiteral("dmb1"), 1280, 720, {60, 30}),
    };
    d.formats[0].extensions = QVariantMap{{captureYCbCrMatrixKey, QStringLiteral("ITU_R_709_2")},
                                          {captureTransferFunctionKey, QStringLiteral("ITU_R_709_2")}};
    d.activeFormatIndex = 0;
    d.activeMinFrameDuration = {1, 30};
    return d;
}

}  // namespace framewell::platform
