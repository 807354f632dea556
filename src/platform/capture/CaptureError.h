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
// The device is held by another program (or another stream) and cannot be
// opened for capture.
inline constexpr int captureErrorDeviceInUseByAnotherApplication = -11815;

// Start failures the capture framework names no better, in this system's own
// domain: the bus cannot carry the format's data rate (a USB controller
// without bandwidth left), or the driver would not stream the chosen format.
inline constexpr const char* captureStartErrorDomain = "com.ravik.capture.start";
inline constexpr int captureStartErrorNotEnoughBandwidth = 1;
inline constexpr int captureStartErrorFormatRefused = 2;

}  // namespace framewell::platform
