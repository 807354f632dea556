#pragma once

#include "platform/Clock.h"
#include "platform/audio/AudioDevices.h"
#include "platform/capture/CaptureDevice.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace framewell::platform {

// One input of the PulseAudio server (or PipeWire's PulseAudio service) as
// an audio-only capture device: the source name is its unique id, the
// description its name. A stream records interleaved 32-bit float PCM at the
// source's own rate (48 kHz when the server names none) with at most two
// channels, in pieces of about 10 ms, stamped on the monotonic clock at the
// moment the first frame of a piece was recorded. Monitors of outputs are
// inputs like any other.
class PulseAudioCaptureDevice final : public CaptureDevice {
public:
    // `openTimeout` bounds how long openStream waits for the server.
    explicit PulseAudioCaptureDevice(AudioSource source, const Clock& clock = Clock::system(),
                                     std::chrono::milliseconds openTimeout = std::chrono::seconds(5));

    QString uniqueID() const override;
    // "VendorID_<vendor> ProductID_<product>" for a USB input; otherwise the
    // bus it sits on, or empty.
    QString modelID() const override;
    QString localizedName() const override;
    bool hasMediaType(CaptureMediaType type) const override;
    // False once a stream lost the source.
    bool isConnected() const override;

    // An audio input offers no video formats; the setters always throw.
    std::vector<CaptureFormatDescription> formats() const override;
    std::optional<CaptureFormatDescription> activeFormat() const override;
    CaptureFrameDuration activeVideoMinFrameDuration() const override;
    CaptureFrameDuration activeVideoMaxFrameDuration() const override;
    CaptureDeviceDescription description() const override;

    std::expected<void, CaptureError> lockForConfiguration() override;
    void unlockForConfiguration() override;
    void setActiveFormat(const CaptureFormatDescription& format) override;
    void setActiveVideoMinFrameDuration(CaptureFrameDuration duration) override;
    void setActiveVideoMaxFrameDuration(CaptureFrameDuration duration) override;

    // Connects to the server named by the environment (PULSE_SERVER, else
    // the per-user default; never starts one) and records from the source.
    // Samples and a failure (the source or the server went away) arrive on
    // the connection's own thread.
    std::expected<std::unique_ptr<CaptureDeviceStream>, CaptureError> openStream(CaptureStreamSink sink) override;

    const AudioSource& source() const { return source_; }

private:
    const AudioSource source_;
    const Clock& clock_;
    const std::chrono::milliseconds openTimeout_;
    std::atomic<bool> locked_{false};
    std::shared_ptr<std::atomic<bool>> lost_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace framewell::platform
