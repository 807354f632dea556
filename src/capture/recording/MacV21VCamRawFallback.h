#pragma once

#include "capture/recording/VirtualCameraFeed.h"
#include "platform/media/SampleBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace framewell {

// Feeds captured frames to the virtual camera while no processed frames
// reach it: when enhancement for the camera is off, or when the renderer has
// not delivered a processed frame for more than 0.15 s.
//
// `offer` runs on the capture thread for every video sample and never waits:
// a sample that finds the lock busy is dropped. Everything else may be called
// from any thread.
class MacV21VCamRawFallback {
public:
    // Processed frames older than this no longer hold captured frames back.
    static constexpr double staleAfterSeconds = 0.15;

    // `now`: seconds on the host media clock.
    explicit MacV21VCamRawFallback(std::function<double()> now);
    MacV21VCamRawFallback(const MacV21VCamRawFallback&) = delete;
    MacV21VCamRawFallback& operator=(const MacV21VCamRawFallback&) = delete;

    // The process-wide instance on the host media clock; never destroyed.
    static MacV21VCamRawFallback& shared();

    // One captured video sample; goes to the camera when one is set and
    // processed frames are stale.
    void offer(const platform::SampleBuffer& sample);

    // The camera to feed with captured frames; none when no raw feed is
    // wanted. `clearCleanFrame` also forgets the last processed frame, in
    // the same step (processed frames no longer go to the camera).
    void setCamera(std::shared_ptr<VirtualCameraFeed> camera, bool clearCleanFrame = false);
    // A processed frame went to the camera at `hostNow` (host media seconds).
    void noteCleanFrame(double hostNow);
    // Processed frames no longer go to the camera.
    void clearCleanFrame();

    std::uint64_t fallbackFrames() const;
    double lastCleanFrameAt() const;
    bool hasCamera() const;

    // Holds the lock until the returned guard goes; lets tests show that
    // `offer` drops a sample instead of waiting.
    [[nodiscard]] std::unique_lock<std::mutex> holdLockForTesting();

private:
    std::function<double()> now_;
    mutable std::mutex lock_;  // guards every field below
    std::shared_ptr<VirtualCameraFeed> camera_;
    double lastCleanFrameAt_ = 0;
    std::uint64_t fallbackFrames_ = 0;
};

}  // namespace framewell
