#pragma once

#include "platform/capture/CaptureDeviceDescription.h"

#include <memory>

namespace framewell::platform {

// Lists the primary source's devices, or the fallback's when the primary
// has none (the application falls back to synthetic devices so that it stays
// usable on machines without a capture device).
class FallbackCaptureDevices : public CaptureDeviceSource {
public:
    FallbackCaptureDevices(std::shared_ptr<const CaptureDeviceSource> primary,
                           std::shared_ptr<const CaptureDeviceSource> fallback);

    std::vector<CaptureDeviceDescription> devices() const override;

private:
    std::shared_ptr<const CaptureDeviceSource> primary_;
    std::shared_ptr<const CaptureDeviceSource> fallback_;
};

}  // namespace framewell::platform
