#pragma once

#include "platform/capture/CaptureSession.h"

#include <QStringList>

namespace framewell::platform {

// What a scripted session refuses on top of the ordinary rules.
struct SyntheticSessionScript {
    QStringList refusedPresets;
    bool refusesInputs = false;
    bool refusesOutputs = false;

    bool isEmpty() const { return refusedPresets.isEmpty() && !refusesInputs && !refusesOutputs; }
};

// A capture session that refuses what its script says, for tests of the
// callers' fallbacks.
class SyntheticCaptureSession final : public CaptureSession {
public:
    static std::shared_ptr<SyntheticCaptureSession> make(SyntheticSessionScript script);

    bool canSetSessionPreset(const QString& preset) const override;
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const override;
    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const override;

private:
    explicit SyntheticCaptureSession(SyntheticSessionScript script) : script_(std::move(script)) {}
    const SyntheticSessionScript script_;
};

}  // namespace framewell::platform
