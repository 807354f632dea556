#pragma once

#include <cstdint>

namespace framewell {

// Admits frames to the look preview at most 30 a second. Each admitted
// frame takes one slot; the next slot opens one period after the previous
// one, not after the frame, so a source that delivers 30 frames a second
// with a little jitter keeps all of them. The schedule never lags the
// frames by more than one period, so a pause is not made up in a burst.
// Not thread-safe; the renderer calls it under its lock.
class LUTPreviewFramePacer {
public:
    static constexpr double period = 1.0 / 30.0;
    // How early a frame may come and still take the open slot: the jitter
    // a capture source shows around its nominal interval.
    static constexpr double earlyTolerance = 0.004;

    // Whether a frame arriving at `now` (seconds) is taken; takes its slot
    // when it is.
    bool admit(double now);
    // Forgets the schedule: the next frame is taken whenever it comes.
    void reset() { scheduled_ = false; }

    std::uint64_t admitted() const { return admitted_; }
    std::uint64_t dropped() const { return dropped_; }

private:
    bool scheduled_ = false;
    double nextSlot_ = 0.0;
    std::uint64_t admitted_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace framewell
