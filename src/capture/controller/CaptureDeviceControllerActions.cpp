// The screenshot and recording actions of the single-source workspace.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

void CaptureDeviceController::takeScreenshot() {}

void CaptureDeviceController::deliverScreenshotResult(std::expected<QString, CaptureEngineError> result) {
    (void)result;
}

void CaptureDeviceController::handleScreenshotResult(const std::expected<QString, CaptureEngineError>& result) {
    (void)result;
}

void CaptureDeviceController::requestRecordingStart() {}

void CaptureDeviceController::cancelRecordingCountdown() {}

void CaptureDeviceController::scheduleRecordingCountdownTick(const QUuid& generation) { (void)generation; }

void CaptureDeviceController::recordingCountdownTick(const QUuid& generation) { (void)generation; }

void CaptureDeviceController::beginRecordingAdmission() {}

void CaptureDeviceController::runRecordingAdmission(const QUuid& generation) { (void)generation; }

void CaptureDeviceController::startSingleSourceRecording() {}

}  // namespace framewell
