#pragma once

#include <optional>
#include <span>

namespace framewell {

// The nearest-rank percentile p (0..1] of `values`: with the values sorted
// ascending and k = ceil(count × p), the value at position k − 1, clamped to
// the first and last positions. Absent for no values. The values are
// reordered in place (a partial sort), so callers pass a scratch copy.
std::optional<double> nearestRankPercentile(std::span<double> values, double p);

}  // namespace framewell
