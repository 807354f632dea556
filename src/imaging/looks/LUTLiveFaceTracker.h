#pragma once

#include "imaging/looks/LUTFaceRegion.h"
#include "platform/media/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace framewell {

// Where the faces are in a live picture, for skin smoothing. Face-landmark
// detection is far too slow for every frame, so the tracker hands at most
// six frames a second (one at a time) to the detector on its serial queue,
// blends each result with the faces it already knows, and serves the latest
// regions to every frame drawn without ever making the frame path wait.
//
// Anything that throws the current picture away (switching on or off, a
// reset, a frame of another size) starts a new generation; a detection
// begun in an older generation still finishes but its faces are dropped.
// The tracker's state lives as long as its last queued detection, so a
// tracker may be destroyed while one is running.
class LUTLiveFaceTracker {
public:
    using Job = std::function<void()>;
    // Runs a job later, one after the other in order (a serial queue).
    using Queue = std::function<void(Job)>;
    // Monotonic seconds.
    using Now = std::function<double()>;
    // The faces in one picture, largest first; never fails (an empty list).
    using Detect = std::function<std::vector<LUTFaceRegion>(const platform::PixelBuffer&)>;

    // At most six detections a second.
    static constexpr double submissionInterval = 1.0 / 6.0;
    // Regions are served, survive an empty result and are blended with new
    // ones only this long after the last successful detection.
    static constexpr double freshness = 0.35;
    // Share of a new detection in a face it continues.
    static constexpr double smoothingWeight = 0.42;
    // Intersection over union from which a new face continues an old one.
    static constexpr double matchThreshold = 0.25;

    // Not busy, switched off, no regions, nothing submitted or completed.
    LUTLiveFaceTracker(Queue queue, Now now, Detect detect);
    ~LUTLiveFaceTracker();

    LUTLiveFaceTracker(const LUTLiveFaceTracker&) = delete;
    LUTLiveFaceTracker& operator=(const LUTLiveFaceTracker&) = delete;

    // The look preview's tracker, created on first use: detections on the
    // process's face queue ("ravik.workshop.face"), the monotonic clock and
    // the landmark detector of the platform. Lives until the process ends.
    static LUTLiveFaceTracker& shared();
    // A tracker of its own with the same queue, clock and detector as
    // shared() (for renderers that track their own picture).
    static LUTLiveFaceTracker withSystemServices();

    // A new value starts a new generation with no regions and no completed
    // detection; the same value changes nothing.
    void setEnabled(bool enabled);
    // A new generation with no regions, no frame size and no history; the
    // switch and a running detection stay.
    void reset();
    // Considers one frame for detection. Never waits: when the tracker is in
    // use on another thread the frame is skipped. The frame is kept (out of
    // its pool) until its detection has run. A null frame is ignored.
    void submit(const std::shared_ptr<platform::PixelBuffer>& frame);
    // The regions to use for the frame being drawn: the smoothed faces while
    // switched on and fresh, else an empty list.
    std::vector<LUTFaceRegion> latestRegions() const;
    // The same into `out`, reusing its storage (no allocation per frame
    // once it has held three faces).
    void latestRegions(std::vector<LUTFaceRegion>& out) const;

private:
    struct State;
    static void finishDetection(const std::shared_ptr<State>& state,
                                const std::shared_ptr<platform::PixelBuffer>& frame, std::uint64_t generation);

    std::shared_ptr<State> state_;
};

// Blends newly detected regions with the previous ones: each new face that
// overlaps a previous face (intersection over union of the face boxes at
// least 0.25; best overlaps first, one partner each) moves from the previous
// rectangles towards its own by `weight`. The result has the new regions'
// length and order. A weight that is NaN, infinite or at least 1, or no
// previous regions, gives the new regions unchanged; a negative weight
// counts as 0.
std::vector<LUTFaceRegion> smoothFaceRegions(const std::vector<LUTFaceRegion>& current,
                                             const std::vector<LUTFaceRegion>& previous, double weight);

}  // namespace framewell
