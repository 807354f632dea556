#pragma once

#include "platform/capture/CaptureDeviceDescription.h"
#include "platform/media/SampleBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace framewell::platform {

class SerialQueue;
class CaptureOutput;

// The video connection of an output: the frame durations the output asks
// the session to deliver at, where the output supports them.
class CaptureConnection {
public:
    bool isVideoMinFrameDurationSupported() const { return minSupported_; }
    bool isVideoMaxFrameDurationSupported() const { return maxSupported_; }
    CaptureFrameDuration videoMinFrameDuration() const;
    CaptureFrameDuration videoMaxFrameDuration() const;
    // Throw FrameworkException when the duration is not supported.
    void setVideoMinFrameDuration(CaptureFrameDuration duration);
    void setVideoMaxFrameDuration(CaptureFrameDuration duration);

    CaptureConnection(bool minSupported, bool maxSupported) : minSupported_(minSupported), maxSupported_(maxSupported) {}

private:
    bool minSupported_;
    bool maxSupported_;
    mutable std::mutex lock_;
    CaptureFrameDuration min_;
    CaptureFrameDuration max_;
};

enum class CaptureOutputKind { videoData, audioData, movieFile };

// Called with each sample on the output's delegate queue.
using CaptureSampleDelegate = std::function<void(CaptureOutput& output, const SampleBuffer& sample)>;

// One output of a capture session. Data outputs hand every sample to their
// delegate on the delegate's serial queue; a movie-file output only marks
// that the session feeds a file writer (the writer itself belongs to the
// recording code). Identity is the object itself (`id()` for logs and maps).
class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
public:
    static std::shared_ptr<CaptureOutput> makeVideoDataOutput();
    static std::shared_ptr<CaptureOutput> makeAudioDataOutput();
    static std::shared_ptr<CaptureOutput> makeMovieFileOutput();

    CaptureOutputKind kind() const { return kind_; }
    std::uint64_t id() const { return id_; }

    // Video outputs: the connection's frame durations. Nullptr for audio.
    CaptureConnection* videoConnection() { return connection_.get(); }
    const CaptureConnection* videoConnection() const { return connection_.get(); }

    // Video data outputs drop a frame while the delegate is still busy with
    // an earlier one instead of queueing it.
    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_; }
    void setAlwaysDiscardsLateVideoFrames(bool discard) { discardsLate_ = discard; }
    // Video frames dropped so far because the delegate was still busy; any thread.
    std::uint64_t lateVideoFramesDiscarded() const { return lateFramesDiscarded_.load(); }
    // Video frames dropped so far because they came sooner than the
    // connection's minimum frame duration after the last one passed on.
    std::uint64_t framesDroppedForFrameDuration() const { return durationDrops_.load(); }

    // Data outputs: where samples go. Setting a null delegate or queue stops
    // delivery; a sample already on its way may still arrive.
    void setSampleBufferDelegate(CaptureSampleDelegate delegate, std::shared_ptr<SerialQueue> queue);
    bool hasSampleBufferDelegate() const;

    // Called by the session from the stream thread: posts the sample to the
    // delegate queue, or drops it (counted) when it comes too soon for the
    // connection's minimum frame duration or, with late frames discarded,
    // while the delegate is busy. Frames are paced by presentation time on
    // a steady grid of the minimum duration, with a quarter of it to spare
    // for capture jitter, so a source at the same rate loses nothing and a
    // faster one is thinned to that rate. The maximum frame duration drops
    // nothing: a slower source has no frames to spare.
    void deliver(const SampleBuffer& sample);

    explicit CaptureOutput(CaptureOutputKind kind);

private:
    CaptureOutputKind kind_;
    std::uint64_t id_;
    std::unique_ptr<CaptureConnection> connection_;
    std::atomic<bool> discardsLate_{false};
    std::atomic<std::uint64_t> lateFramesDiscarded_{0};
    std::atomic<std::uint64_t> durationDrops_{0};
    // When the next video frame is due, in nanoseconds of presentation
    // time; none before the first. Under lock_.
    std::optional<std::int64_t> nextFrameDue_;

    bool admitByFrameDuration(const SampleBuffer& sample);
    mutable std::mutex lock_;
    CaptureSampleDelegate delegate_;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<std::atomic<int>> inFlight_;
};

}  // namespace framewell::platform
