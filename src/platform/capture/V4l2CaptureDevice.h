#pragma once

#include "platform/Clock.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/V4l2CaptureDevices.h"
#include "platform/capture/V4l2Colorimetry.h"
#include "platform/media/PixelBuffer.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>

namespace framewell::platform {

// The streaming calls made on one open V4L2 node, in our own terms, so that
// the frame loop can be driven by a scripted node in tests. Errors are errno
// values.
class V4l2StreamNode {
public:
    struct Format {
        std::uint32_t pixelFormat = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t bytesPerLine = 0;  // 0 for compressed formats
        V4l2ColourFields colour;         // what the driver answered; all default when asked
    };
    // One filled driver buffer, valid until it is queued again.
    struct Frame {
        std::uint32_t index = 0;
        std::span<const std::byte> data;
        // The chroma plane of a two-plane format (NV12M) the driver keeps
        // apart from the luma in `data`, at the same stride; empty otherwise.
        std::span<const std::byte> chroma;
        bool damaged = false;  // the driver marks the frame bad
        // Capture time on the monotonic clock, when the driver stamps it so.
        std::optional<std::int64_t> monotonicNanoseconds;
    };

    virtual ~V4l2StreamNode() = default;
    // VIDIOC_S_FMT: what the driver will really send.
    virtual std::expected<Format, int> setFormat(const Format& wanted) = 0;
    // VIDIOC_S_PARM: the frame interval the driver runs at; none when it
    // cannot set one.
    virtual std::optional<V4l2Fraction> setFrameInterval(V4l2Fraction interval) = 0;
    // VIDIOC_G_FMT: the format the driver runs now.
    virtual std::expected<Format, int> currentFormat() = 0;
    // VIDIOC_G_PARM: the frame interval the driver runs now; none when it
    // does not say.
    virtual std::optional<V4l2Fraction> currentFrameInterval() = 0;
    // VIDIOC_REQBUFS (memory-mapped), QUERYBUF and mmap, QBUF of every
    // buffer, STREAMON.
    virtual std::expected<void, int> start(std::uint32_t bufferCount) = 0;
    // STREAMOFF, unmap the buffers and free them (REQBUFS of none), so that
    // the format can change and start() run again. Harmless when stopped.
    virtual std::expected<void, int> stop() = 0;
    // Polls readable while a frame is ready, with POLLERR once the device
    // is gone.
    virtual int pollDescriptor() const = 0;
    // VIDIOC_DQBUF: EAGAIN when no frame is ready.
    virtual std::expected<Frame, int> dequeue() = 0;
    // VIDIOC_QBUF: hands the buffer back to the driver.
    virtual std::expected<void, int> requeue(std::uint32_t index) = 0;
    // Destruction stops the stream, unmaps the buffers and closes the node.
};

// Opens nodes for streaming; the real one opens read-write, non-blocking.
class V4l2StreamNodeOpener {
public:
    virtual ~V4l2StreamNodeOpener() = default;
    virtual std::expected<std::unique_ptr<V4l2StreamNode>, int> open(const QString& devicePath) = 0;
    // The ioctl-backed opener used on a running system.
    static std::shared_ptr<V4l2StreamNodeOpener> system();
};

struct V4l2DeviceState;

// One V4L2 video capture node (/dev/videoN) as a capture device. Its identity
// and formats come from the V4L2 enumeration; the active format and frame
// duration start as the driver's current ones (the first format at its
// fastest rate when the driver's matches none it lists) and are applied when
// a stream opens. A format or duration committed (unlockForConfiguration)
// while a stream runs restarts that stream on its own thread: stream off,
// the new format and interval, new buffers, stream on. After a stream opens
// or restarts, the active format and durations are what the driver answers
// when asked (G_FMT, G_PARM), which may differ from what was asked.
//
// Streams use memory-mapped driver buffers and a thread of their own; NV12,
// YUYV and UYVY frames are copied as they are; Motion-JPEG frames are copied
// once and decoded to NV12 on a pool of workers, delivered in order. A frame
// goes out stamped with the driver's monotonic capture time (the monotonic
// clock when the driver gives none); frames are dropped, never queued, while
// every pooled buffer or decode slot is still in use. A device that goes
// away while streaming is reported once as disconnected.
class V4l2CaptureDevice final : public CaptureDevice {
public:
    // `description` as V4l2CaptureDevices::describe gives it (devicePath set).
    explicit V4l2CaptureDevice(CaptureDeviceDescription description, const Clock& clock = Clock::system(),
                               std::shared_ptr<V4l2StreamNodeOpener> opener = V4l2StreamNodeOpener::system());

    QString uniqueID() const override;
    QString modelID() const override;
    QString localizedName() const override;
    bool hasMediaType(CaptureMediaType type) const override;
    // False once the node has gone or a stream lost the device.
    bool isConnected() const override;

    std::vector<CaptureFormatDescription> formats() const override;
    // The driver's answer once a stream has set it: a listed format when it
    // matches one, else the asked one with the size and code the driver took.
    std::optional<CaptureFormatDescription> activeFormat() const override;
    CaptureFrameDuration activeVideoMinFrameDuration() const override;
    CaptureFrameDuration activeVideoMaxFrameDuration() const override;
    CaptureDeviceDescription description() const override;

    std::expected<void, CaptureError> lockForConfiguration() override;
    // Commits: a running stream restarts with a changed format or minimum
    // duration at its next turn.
    void unlockForConfiguration() override;
    // Takes the device's own entry for a format with the same four-character
    // code and size; resets both frame durations to the format's fastest rate.
    void setActiveFormat(const CaptureFormatDescription& format) override;
    // A duration inside one of the active format's frame-rate ranges; an
    // invalid duration restores the default. Moving one end past the other
    // moves the other end with it.
    void setActiveVideoMinFrameDuration(CaptureFrameDuration duration) override;
    void setActiveVideoMaxFrameDuration(CaptureFrameDuration duration) override;
    // At once without a restart pending; else on the stream's thread once the
    // restart has taken the driver's answer (or the stream ended).
    void whenConfigurationApplied(std::function<void()> applied) override;
    bool restartsStreamOnCommit() const override { return true; }

    // Streams at the active format and the active minimum frame duration
    // (the fastest rate asked for; V4L2 runs one fixed rate).
    std::expected<std::unique_ptr<CaptureDeviceStream>, CaptureError> openStream(CaptureStreamSink sink) override;

    // The pixel format a stream delivers for a four-character code: none for
    // a code this device layer cannot stream.
    static std::optional<PixelFormat> deliveredPixelFormat(const QString& fourCC);

    // Copies one driver frame laid out in `destination`'s own pixel format
    // (NV12, YUY2 or UYVY), with rows `bytesPerLine` apart (NV12's CbCr
    // plane straight after the luma rows, at the same stride, or in
    // `chroma` when the driver keeps it apart), into `destination`. False,
    // leaving it unchanged, when `frame` is too short for the size, the
    // stride is narrower than a row, or the format is none of those three.
    static bool copyFrame(std::span<const std::byte> frame, std::size_t bytesPerLine, PixelBuffer& destination,
                          std::span<const std::byte> chroma = {});

private:
    const Clock& clock_;
    const std::shared_ptr<V4l2StreamNodeOpener> opener_;
    // Shared with the running stream, which writes the driver's answers.
    const std::shared_ptr<V4l2DeviceState> state_;
    std::shared_ptr<std::atomic<bool>> lost_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace framewell::platform
