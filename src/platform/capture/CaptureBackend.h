#pragma once

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureSession.h"

#include <memory>
#include <vector>

namespace framewell::platform {

enum class CaptureAuthorizationStatus { notDetermined, restricted, denied, authorized };

// Where capture devices and sessions come from: V4L2 and PulseAudio on a
// real machine, the synthetic backend in tests and on machines without a
// capture device. The engine is given one at construction.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    virtual std::vector<std::shared_ptr<CaptureDevice>> devices(CaptureMediaType type) const = 0;
    virtual std::shared_ptr<CaptureDevice> deviceWithUniqueID(const QString& uniqueID) const = 0;
    virtual std::shared_ptr<CaptureSession> makeSession() const { return CaptureSession::make(); }
    virtual std::expected<std::shared_ptr<CaptureDeviceInput>, CaptureError> makeDeviceInput(
        const std::shared_ptr<CaptureDevice>& device) const {
        return CaptureDeviceInput::make(device);
    }
    // Linux grants device access by file permissions, checked when a device
    // opens; the synthetic backend can be told otherwise.
    virtual CaptureAuthorizationStatus authorizationStatus(CaptureMediaType) const {
        return CaptureAuthorizationStatus::authorized;
    }
};

}  // namespace framewell::platform
