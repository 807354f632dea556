// Frame-rate drift repair after a connected start, and the sustained check.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

void CaptureDeviceController::checkFrameRateDrift(const std::shared_ptr<const CaptureDeviceInfo>& device,
                                                  ChipFamily chipFamily, std::function<void()> continuation) {
    (void)device;
    (void)chipFamily;
    continuation();
}

void CaptureDeviceController::scheduleSustainedFrameRateCheck(const QString& videoDeviceID, ChipFamily chipFamily,
                                                              int target) {
    (void)videoDeviceID;
    (void)chipFamily;
    (void)target;
}

void CaptureDeviceController::runSustainedFrameRateCheck(const QString& videoDeviceID, int target,
                                                         ChipFamily chipFamily) {
    (void)videoDeviceID;
    (void)chipFamily;
    (void)target;
}

}  // namespace framewell
