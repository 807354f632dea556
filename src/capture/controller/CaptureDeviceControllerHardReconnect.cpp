// The exact-device hard reconnect.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

void CaptureDeviceController::requestHardReconnect(const QString& deviceID, const QString& reason) {
    (void)deviceID;
    (void)reason;
}

void CaptureDeviceController::beginHardReconnectAttempts(const QString& target, const QString& reason) {
    (void)target;
    (void)reason;
}

void CaptureDeviceController::scheduleHardReconnectAttempt(const QString& target, const QString& reason, int attempt) {
    (void)target;
    (void)reason;
    (void)attempt;
}

void CaptureDeviceController::runHardReconnectAttempt(const QString& reason, const QString& target, int attempt) {
    (void)target;
    (void)reason;
    (void)attempt;
}

void CaptureDeviceController::endHardReconnect() {
    hardReconnectInProgress_ = false;
    hardReconnectWatchdog_.cancel();
}

}  // namespace framewell
