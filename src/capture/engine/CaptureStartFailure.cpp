#include "capture/engine/CaptureStartFailure.h"

namespace framewell {

QString captureStartFailureKey(const platform::CaptureError& error) {
    if (error.domain == QLatin1String(platform::captureStartErrorDomain)) {
        switch (error.code) {
        case platform::captureStartErrorNotEnoughBandwidth: return QStringLiteral("error.capture_start_bandwidth");
        case platform::captureStartErrorFormatRefused: return QStringLiteral("error.capture_start_format_refused");
        default: break;
        }
    } else if (error.domain == QLatin1String(platform::captureFrameworkErrorDomain)) {
        switch (error.code) {
        case platform::captureErrorDeviceInUseByAnotherApplication: return QStringLiteral("error.capture_start_busy");
        case platform::captureErrorDeviceNotConnected:
        case platform::captureErrorDeviceWasDisconnected: return QStringLiteral("error.capture_start_gone");
        default: break;
        }
    }
    return QStringLiteral("error.capture_start_failed");
}

}  // namespace framewell
