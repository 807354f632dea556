#pragma once

#include <QString>

namespace framewell::platform {

// An error from the capture layer, named the way the rest of the system
// names capture errors (a domain, a code and a readable description).
struct CaptureError {
    QString domain;
    int code = 0;
    QString localizedDescription;

    friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

// The domain and code of a capture device that went away while in use.
inline constexpr const char* captureFrameworkErrorDomain = "AVFoundationErrorDomain";
inline constexpr int captureErrorDeviceWasDisconnected = -11808;
// The code of a device that is not (or no longer) attached when opened.
inline constexpr int captureErrorDeviceNotConnected = -11814;

}  // namespace framewell::platform
