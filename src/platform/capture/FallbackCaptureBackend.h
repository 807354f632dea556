#pragma once

#include "platform/capture/CaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevice.h"

#include <memory>
#include <mutex>
#include <vector>

namespace framewell::platform {

// The machine's capture devices, or, while the machine has no video device,
// synthetic stand-ins for it: the same choice the device list makes
// (FallbackCaptureDevices), so that every device the list offers can also be
// opened. Sound inputs, sessions, device inputs and authorisation are always
// the primary backend's. Each stand-in is made once and kept, so its
// configuration is shared by everything that asks for it. Thread-safe.
class FallbackCaptureBackend final : public CaptureBackend {
public:
    // V4L2 and the sound server, falling back to the synthetic demo camera
    // delivering frames and its tone (as embedded sound) in real time.
    FallbackCaptureBackend();
    FallbackCaptureBackend(std::shared_ptr<const CaptureBackend> primary,
                           std::vector<CaptureDeviceDescription> fallbackVideo, SyntheticDeviceOptions options);

    std::vector<std::shared_ptr<CaptureDevice>> devices(CaptureMediaType type) const override;
    std::shared_ptr<CaptureDevice> deviceWithUniqueID(const QString& uniqueID) const override;
    std::shared_ptr<CaptureSession> makeSession() const override;
    std::expected<std::shared_ptr<CaptureDeviceInput>, CaptureError> makeDeviceInput(
        const std::shared_ptr<CaptureDevice>& device) const override;
    CaptureAuthorizationStatus authorizationStatus(CaptureMediaType type) const override;

private:
    std::vector<std::shared_ptr<CaptureDevice>> fallbackDevices() const;

    std::shared_ptr<const CaptureBackend> primary_;
    std::vector<CaptureDeviceDescription> fallbackVideo_;
    SyntheticDeviceOptions options_;
    mutable std::mutex lock_;
    mutable std::vector<std::shared_ptr<CaptureDevice>> fallbackDevices_;  // made on first use
};

}  // namespace framewell::platform
