// Connecting a device: the window's one road to a running capture session,
// and the re-entries through which a deferred connect resumes.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

void CaptureDeviceController::connectToSelectedDevice(const QString& id, ConnectOptions options) {
    (void)id;
    (void)options;
}

void CaptureDeviceController::confirmDeviceSwitch() {}

void CaptureDeviceController::cancelDeviceSwitch() {}

bool CaptureDeviceController::isCurrentVideoInput(const CaptureDeviceInfo& device) const {
    (void)device;
    return false;
}

void CaptureDeviceController::handOffStudioPrimaryDevice(const CaptureDeviceInfo& device, ConnectOptions options) {
    (void)device;
    (void)options;
}

void CaptureDeviceController::reconnectAfterLifecycleDrain(const QString& id, ConnectOptions options) {
    (void)id;
    (void)options;
}

void CaptureDeviceController::reconnectAfterSupersedingReset(const QString& id, ConnectOptions options) {
    (void)id;
    (void)options;
}

}  // namespace framewell
