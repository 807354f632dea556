#pragma once

#include "platform/capture/CaptureDeviceDescription.h"
#include "platform/capture/CaptureError.h"
#include "platform/media/SampleBuffer.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace framewell::platform {

enum class CaptureMediaType { video, audio, muxed };

// Receives the samples of a running device stream, one at a time on a
// thread of the stream's, and its failure (the device went away) once.
struct CaptureStreamSink {
    std::function<void(const SampleBuffer&)> onSample;
    std::function<void(const CaptureError&)> onFailure;
};

// An open stream of one device; stopping is idempotent and joins the
// stream's thread, so no sample arrives after stop() returns.
class CaptureDeviceStream {
public:
    virtual ~CaptureDeviceStream() = default;
    virtual void stop() = 0;
};

// One capture device (camera, capture card or audio input), shared by
// everything that refers to it. Reading is thread-safe. Changing the format
// or frame durations needs lockForConfiguration() first; the setters throw
// FrameworkException for a value the device does not offer or when the
// device is not locked, as the capture framework does.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;

    virtual QString uniqueID() const = 0;
    virtual QString modelID() const = 0;
    virtual QString localizedName() const = 0;
    virtual bool hasMediaType(CaptureMediaType type) const = 0;
    virtual bool isConnected() const = 0;

    // Video: the offered formats and the active one with its durations.
    // Audio-only devices have no formats.
    virtual std::vector<CaptureFormatDescription> formats() const = 0;
    virtual std::optional<CaptureFormatDescription> activeFormat() const = 0;
    virtual CaptureFrameDuration activeVideoMinFrameDuration() const = 0;
    virtual CaptureFrameDuration activeVideoMaxFrameDuration() const = 0;
    // The whole device as the device layer describes it.
    virtual CaptureDeviceDescription description() const = 0;

    virtual std::expected<void, CaptureError> lockForConfiguration() = 0;
    virtual void unlockForConfiguration() = 0;
    virtual void setActiveFormat(const CaptureFormatDescription& format) = 0;
    virtual void setActiveVideoMinFrameDuration(CaptureFrameDuration duration) = 0;
    virtual void setActiveVideoMaxFrameDuration(CaptureFrameDuration duration) = 0;
    // Runs `applied` once the configuration committed last is what the
    // device runs, so that the active format and durations read afterwards
    // are the device's own answer. A device that applies settings as they
    // are made (the default) runs it at once on the calling thread; one
    // that restarts a running stream runs it later on a thread of its own.
    virtual void whenConfigurationApplied(std::function<void()> applied) { applied(); }
    // True when a committed format or frame-duration change restarts the
    // device's running stream by itself (on the stream's thread), so that a
    // session keeps the stream open rather than re-opening it.
    virtual bool restartsStreamOnCommit() const { return false; }

    // Opens the device with its active format and frame duration (video) or
    // its native PCM layout (audio) and delivers samples to `sink`. Blocks
    // while the driver opens the device (a real card can take seconds).
    virtual std::expected<std::unique_ptr<CaptureDeviceStream>, CaptureError> openStream(CaptureStreamSink sink) = 0;
};

}  // namespace framewell::platform
