#include "platform/capture/FallbackCaptureDevices.h"

#include <utility>

namespace framewell::platform {

FallbackCaptureDevices::FallbackCaptureDevices(std::shared_ptr<const CaptureDeviceSource> primary,
                                               std::shared_ptr<const CaptureDeviceSource> fallback)
    : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

std::vector<CaptureDeviceDescription> FallbackCaptureDevices::devices() const {
    auto list = primary_ ? primary_->devices() : std::vector<CaptureDeviceDescription>{};
    if (list.empty() && fallback_) list = fallback_->devices();
    return list;
}

}  // namespace framewell::platform
