#pragma once

#include "platform/Clock.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

#include <functional>
#include <memory>

namespace framewell::platform {

// A clock for presentation: it follows the host media clock (monotonic
// seconds of `clock`) at `rate`, from a time that can be set. Thread-safe.
class Timebase {
public:
    explicit Timebase(const Clock& clock = Clock::system());
    // The timebase's time now, in seconds.
    double time() const;
    // The host media clock's time now, in seconds (what time() starts from).
    double hostTime() const;
    void setTime(double seconds);
    void setRate(double rate);
    double rate() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// How a picture fills its rectangle.
enum class VideoGravity {
    resizeAspect,      // whole picture, centred, black bars
    resizeAspectFill,  // fills the rectangle, centred, cropped
    resize,            // stretched to the rectangle
};

// Shows timed video frames: frames are enqueued with presentation times on
// the control timebase and become the displayed picture when their time has
// come (at once without a timebase, or when the sample asks to be shown
// immediately). It holds a short queue: while it is full it is not ready
// for more media data and frames offered anyway are dropped. All methods are
// thread-safe; a SampleBufferDisplayView paints it on the main thread.
class SampleBufferDisplayLayer {
public:
    enum class Status { unknown, rendering, failed };

    explicit SampleBufferDisplayLayer(const Clock& clock = Clock::system());
    ~SampleBufferDisplayLayer();
    SampleBufferDisplayLayer(const SampleBufferDisplayLayer&) = delete;
    SampleBufferDisplayLayer& operator=(const SampleBufferDisplayLayer&) = delete;

    // Queues a video frame (audio and frames without a picture are ignored).
    void enqueue(const SampleBuffer& sample);
    // Drops every queued frame; the displayed picture stays.
    void flush();
    // Drops every queued frame and clears the picture (the view shows its
    // background).
    void flushAndRemoveImage();
    bool isReadyForMoreMediaData() const;
    Status status() const;
    // True after a failure until the next flush.
    bool requiresFlushToResumeDecoding() const;

    void setControlTimebase(std::shared_ptr<Timebase> timebase);
    std::shared_ptr<Timebase> controlTimebase() const;

    // The picture to show now: promotes the newest queued frame whose time
    // has come and returns the displayed one (null when none).
    std::shared_ptr<PixelBuffer> currentFrame();
    // Seconds on the host clock until the next queued frame is due; negative
    // when none is queued.
    double secondsUntilNextFrame() const;
    // Called (from any thread) whenever the picture may have changed: a
    // frame was enqueued or the layer was flushed.
    void setChangeHandler(std::function<void()> handler);
    // Frames drawn by a view since the layer was made.
    std::uint64_t displayedFrameCount() const;
    // Frames waiting for their time (due ones are promoted first).
    std::size_t queuedFrameCount() const;
    // Flushes of either kind since the layer was made.
    std::uint64_t flushCount() const;

private:
    void flush(bool removeImage);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace framewell::platform
