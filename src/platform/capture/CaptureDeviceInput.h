#pragma once

#include "platform/capture/CaptureDevice.h"

#include <atomic>
#include <memory>

namespace framewell::platform {

// A device as an input of a session, with the media it carries (a capture
// card with embedded sound has a video port and an audio port).
class CaptureDeviceInput {
public:
    // Fails when the device is gone or cannot be opened by this user.
    static std::expected<std::shared_ptr<CaptureDeviceInput>, CaptureError> make(std::shared_ptr<CaptureDevice> device);

    const std::shared_ptr<CaptureDevice>& device() const { return device_; }
    bool hasPort(CaptureMediaType type) const;
    // A port can be switched off (a capture card's embedded sound when
    // another microphone is used); a session routes only enabled ports.
    // Ports start enabled. Thread-safe.
    bool isPortEnabled(CaptureMediaType type) const { return hasPort(type) && portEnabled(type).load(); }
    void setPortEnabled(CaptureMediaType type, bool enabled) { portEnabled(type).store(enabled); }

    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}

private:
    std::atomic<bool>& portEnabled(CaptureMediaType type) const {
        return type == CaptureMediaType::audio ? audioEnabled_ : videoEnabled_;
    }
    std::shared_ptr<CaptureDevice> device_;
    mutable std::atomic<bool> videoEnabled_{true};
    mutable std::atomic<bool> audioEnabled_{true};
};

}  // namespace framewell::platform
