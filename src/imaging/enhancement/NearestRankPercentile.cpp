#include "imaging/enhancement/NearestRankPercentile.h"

#include <algorithm>
#include <cmath>

namespace framewell {

std::optional<double> nearestRankPercentile(std::span<double> values, double p) {
    if (values.empty()) {
        return std::nullopt;
    }
    const double rank = std::ceil(static_cast<double>(values.size()) * p) - 1.0;
    const double last = static_cast<double>(values.size() - 1);
    const auto index = static_cast<std::size_t>(!(rank >= 1.0) ? 0.0 : std::min(rank, last));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

}  // namespace framewell
