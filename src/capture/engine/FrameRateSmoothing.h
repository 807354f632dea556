#pragma once

namespace framewell {

// The frame rate a preview shows after one closed window: a fresh start
// (a smoothed rate below 1) takes the window's rate as it is; later windows
// move the value 30 % of the way towards the window's rate.
inline double smoothedFrameRate(double previousSmoothed, double windowRate) {
    constexpr double newWindowWeight = 0.3;
    return previousSmoothed < 1.0 ? windowRate
                                  : (1.0 - newWindowWeight) * previousSmoothed + newWindowWeight * windowRate;
}

}  // namespace framewell
