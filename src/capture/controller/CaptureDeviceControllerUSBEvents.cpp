// USB arrival and removal of capture devices, and the late USB audio
// endpoint.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

void CaptureDeviceController::handleCaptureDeviceDisconnected(const platform::CaptureDeviceDescription& device) {
    (void)device;
}

void CaptureDeviceController::handleCaptureDeviceConnected(const platform::CaptureDeviceDescription& device) {
    (void)device;
}

void CaptureDeviceController::handleConnectedCaptureDevice(const platform::CaptureDeviceDescription& device) {
    (void)device;
}

void CaptureDeviceController::checkPostReconnectStream(const CaptureDeviceInfo& entry) { (void)entry; }

void CaptureDeviceController::resumeReplayAfterConnect() {}

void CaptureDeviceController::reconcileLateUACNotification(const platform::CaptureDeviceDescription& audioDevice) {
    (void)audioDevice;
}

void CaptureDeviceController::reconcileLateUAC(const QString& trigger) { (void)trigger; }

void CaptureDeviceController::retryAudioMatch(const QString& videoDeviceID, int knownAudioDeviceCount,
                                              const std::optional<QString>& matchedAudioID,
                                              const QString& systemDefaultID, const QString& systemDefaultName,
                                              const std::optional<platform::CaptureFormatDescription>& startupFormat) {
    (void)videoDeviceID;
    (void)knownAudioDeviceCount;
    (void)matchedAudioID;
    (void)systemDefaultID;
    (void)systemDefaultName;
    (void)startupFormat;
}

}  // namespace framewell
