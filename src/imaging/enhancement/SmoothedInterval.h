#pragma once

namespace framewell {

// The moving average that frame timing keeps of an interval: the first
// sample (while the average is 0 or less) sets it, each later sample moves
// it 15 % of the way. Slow enough to ride over jitter, quick enough to
// follow a change of frame rate within a second or two.
inline double smoothedInterval(double average, double sample) {
    return average <= 0.0 ? sample : 0.15 * sample + 0.85 * average;
}

}  // namespace framewell
