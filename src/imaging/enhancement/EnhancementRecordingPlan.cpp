#include "imaging/enhancement/EnhancementRecordingPlan.h"

#include <algorithm>
#include <cmath>

namespace framewell {

QSize capShortSideEven(int width, int height, std::optional<int> limit) {
    if (!limit || *limit <= 0 || width <= 0 || height <= 0) {
        return {width, height};
    }
    const int shortSide = std::min(width, height);
    if (shortSide <= *limit) {
        return {width, height};
    }
    const double scale = double(*limit) / double(shortSide);
    // std::round halves away from zero, which keeps the result even after
    // doubling.
    const auto side = [scale](int length) { return std::max(2, int(2 * std::round(double(length) * scale / 2))); };
    return {side(width), side(height)};
}

}  // namespace framewell
