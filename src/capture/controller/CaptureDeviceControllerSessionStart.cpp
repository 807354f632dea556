// The session start's two continuations and the start-up chain.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

void CaptureDeviceController::handleSlowSessionStart(const QString& requestedID) { (void)requestedID; }

void CaptureDeviceController::handleSessionStartCompletion(bool success, const StartContext& context) {
    (void)success;
    (void)context;
}

void CaptureDeviceController::rebuildSessionStartOnce(const std::shared_ptr<const CaptureDeviceInfo>& device,
                                                      ConnectOptions options) {
    (void)device;
    (void)options;
}

void CaptureDeviceController::requestPostStartFormatReconnect(const std::shared_ptr<const CaptureDeviceInfo>& device) {
    (void)device;
}

void CaptureDeviceController::suppressDeferredAutomaticFourK(bool deferredFourK, double sessionStart) {
    (void)deferredFourK;
    (void)sessionStart;
}

bool CaptureDeviceController::checkMS2130PostStartFormat(const StartContext& context) {
    (void)context;
    return true;
}

}  // namespace framewell
