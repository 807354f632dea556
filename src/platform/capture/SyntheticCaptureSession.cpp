#include "platform/capture/SyntheticCaptureSession.h"

namespace framewell::platform {

std::shared_ptr<SyntheticCaptureSession> SyntheticCaptureSession::make(SyntheticSessionScript script) {
    return std::shared_ptr<SyntheticCaptureSession>(new SyntheticCaptureSession(std::move(script)));
}

bool SyntheticCaptureSession::canSetSessionPreset(const QString& preset) const {
    return !script_.refusedPresets.contains(preset) && CaptureSession::canSetSessionPreset(preset);
}

bool SyntheticCaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    return !script_.refusesInputs && CaptureSession::canAddInput(input);
}

bool SyntheticCaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
    return !script_.refusesOutputs && CaptureSession::canAddOutput(output);
}

}  // namespace framewell::platform
