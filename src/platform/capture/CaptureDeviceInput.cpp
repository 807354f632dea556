#include "platform/capture/CaptureDeviceInput.h"

namespace framewell::platform {

std::expected<std::shared_ptr<CaptureDeviceInput>, CaptureError> CaptureDeviceInput::make(
    std::shared_ptr<CaptureDevice> device) {
    if (!device || !device->isConnected())
        return std::unexpected(CaptureError{QString::fromLatin1(captureFrameworkErrorDomain),
                                            captureErrorDeviceNotConnected,
                                            QStringLiteral("The capture device is not connected.")});
    return std::make_shared<CaptureDeviceInput>(std::move(device));
}

bool CaptureDeviceInput::hasPort(CaptureMediaType type) const { return device_ && device_->hasMediaType(type); }

}  // namespace framewell::platform
