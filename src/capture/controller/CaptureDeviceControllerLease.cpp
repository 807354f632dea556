// The window's lease on the capture session and the guard built on it.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/MainThread.h"

namespace framewell {

void CaptureDeviceController::acquireCaptureUILease() {
    platform::assertMainThread();
    if (captureUILease_) {
        return;
    }
    captureUILease_ = store_.captureUILeaseRegistry().acquire();
    emit changed();
}

void CaptureDeviceController::releaseCaptureUILease() {
    platform::assertMainThread();
    if (!captureUILease_) {
        return;
    }
    store_.captureUILeaseRegistry().release(*captureUILease_);
    captureUILease_.reset();
    // A window without its lease owns no device selection any more.
    endHardReconnect();
    emit changed();
}

void CaptureDeviceController::cancelWindowWork() {
    platform::assertMainThread();
    endHardReconnect();
    videoDiscoveryRetryActive_ = false;
    videoDiscoveryRetryWorkItem_.cancel();
    videoDiscoveryRetryWorkItem_ = {};
    fpsDriftWorkItem_.cancel();
    fpsDriftWorkItem_ = {};
    deferredAudioAttachDeviceID_.reset();
    emit changed();
}

bool CaptureDeviceController::hasActiveCaptureLease() const {
    return captureUILease_ && store_.captureUILeaseRegistry().isActive(*captureUILease_);
}

}  // namespace framewell
