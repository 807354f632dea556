#pragma once

#include "platform/Clock.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/media/FormatDescription.h"

#include <QString>

#include <memory>
#include <optional>

namespace framewell::platform {

// How a synthetic device produces samples once a stream is open.
enum class SyntheticDeliveryMode {
    // Nothing until emitVideoFrames()/emitAudioBuffers() deliver samples on
    // the calling thread: for tests.
    manual,
    // A thread of its own paced at the active frame duration (and 10 ms of
    // audio at a time): for the application on a machine without a device.
    realTime,
};

struct SyntheticDeviceOptions {
    bool muxed = false;  // video devices: also carries sound
    SyntheticDeliveryMode mode = SyntheticDeliveryMode::manual;
    // Float32 interleaved stereo at 48 kHz unless told otherwise.
    AudioStreamDescription audio{48000.0, 2, AudioSampleFormat::float32, true};
    const Clock* clock = nullptr;  // Clock::system() when null
};

// A scripted capture device: a camera or capture card built from a device
// description (optionally "muxed", carrying embedded stereo sound), or an
// audio input. Frames are a moving colour-bar pattern in the active
// format's pixel format (motion-JPEG formats deliver NV12, as a decoder
// would); sound is a 1 kHz tone at -12 dBFS in 10 ms buffers. Presentation
// times are on the host monotonic clock. Faults are scripted through the
// setters below; everything is thread-safe.
class SyntheticCaptureDevice final : public CaptureDevice {
public:
    using Options = SyntheticDeviceOptions;

    // Float32 interleaved stereo at 48 kHz.
    static AudioStreamDescription defaultAudioLayout() { return SyntheticDeviceOptions{}.audio; }

    static std::shared_ptr<SyntheticCaptureDevice> makeVideo(CaptureDeviceDescription description,
                                                             Options options = {});
    // An audio input with that PCM layout (options.muxed is ignored).
    static std::shared_ptr<SyntheticCaptureDevice> makeAudio(QString uniqueID, QString name, Options options = {});

    ~SyntheticCaptureDevice() override;

    QString uniqueID() const override;
    QString modelID() const override;
    QString localizedName() const override;
    bool hasMediaType(CaptureMediaType type) const override;
    bool isConnected() const override;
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
    std::expected<std::unique_ptr<CaptureDeviceStream>, CaptureError> openStream(CaptureStreamSink sink) override;

    bool isMuxed() const;
    const AudioStreamDescription& audioLayout() const;
    int openStreamCount() const;

    // Manual delivery: `count` frames (or 10 ms buffers) to every open
    // stream, synchronously on the calling thread. Returns the samples
    // delivered (a frame is dropped when the stream's buffer pool is
    // exhausted). Nothing for a device without that medium.
    int emitVideoFrames(int count);
    int emitAudioBuffers(int count);

    // --- scripted faults ---
    // The next openStream blocks until releaseHeldOpen();
    // waitUntilOpenIsHeld() returns once an open is blocked there.
    void holdNextOpen();
    void waitUntilOpenIsHeld();
    void releaseHeldOpen();
    // The next stream stop blocks until releaseHeldStop() (a driver that
    // hangs while closing); waitUntilStopIsHeld() returns once it is blocked.
    void holdNextStop();
    void waitUntilStopIsHeld();
    void releaseHeldStop();
    // openStream returns this error (nullopt: opens normally).
    void setOpenFailure(std::optional<CaptureError> error);
    // openStream throws FrameworkException, as a framework's start can.
    void setOpenThrows(bool throws);
    void setLockFailure(std::optional<CaptureError> error);
    // setActiveFormat and the duration setters throw FrameworkException.
    void setSettersThrow(bool throws);
    // The driver runs this format whatever setActiveFormat asks for.
    void setDriverOverridesFormatTo(std::optional<CaptureFormatDescription> format);
    // Marks the device gone and fails every open stream with
    // "AVFoundationErrorDomain" -11808 (on the calling thread).
    void disconnect();
    void reconnect();

    SyntheticCaptureDevice(CaptureDeviceDescription description, bool hasVideo, Options options);

private:
    struct State;
    struct Stream;
    class StreamHandle;
    std::shared_ptr<State> state_;
};

}  // namespace framewell::platform
