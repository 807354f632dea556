#pragma once

#include <cmath>

namespace framewell::enhancement_ranges {

// Finite, not negative (negative zero counts as zero) and at most `upper`;
// compared in float, as the values are stored.
inline bool inUnitRange(float value, float upper = 1.0F) {
    return std::isfinite(value) && value >= 0.0F && value <= upper;
}

// Finite and within lower..upper.
inline bool inRange(float value, float lower, float upper) {
    return std::isfinite(value) && value >= lower && value <= upper;
}

// Finite with magnitude at most `limit`.
inline bool inSignedRange(float value, float limit) {
    return std::isfinite(value) && std::fabs(value) <= limit;
}

}  // namespace framewell::enhancement_ranges
