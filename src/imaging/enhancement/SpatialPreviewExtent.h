#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace framewell {

// A picture size in pixels. Plain value with no invariant: the checks that
// use it decide whether it must be usable.
struct SpatialPreviewExtent {
    // The largest side any enhancement stage accepts.
    static constexpr std::int64_t largestUsableSide = 8192;

    std::int64_t width = 0;
    std::int64_t height = 0;

    static constexpr bool isUsableSide(std::int64_t side) { return side >= 1 && side <= largestUsableSide; }
    // Both sides within 1 to 8192.
    constexpr bool isUsable() const { return isUsableSide(width) && isUsableSide(height); }
    constexpr std::int64_t pixelCount() const { return width * height; }

    friend bool operator==(const SpatialPreviewExtent&, const SpatialPreviewExtent&) = default;
};

// Whether scaling `from` (both sides positive) to `to` keeps the aspect: the
// horizontal and vertical factors differ by at most one pixel of `from`'s
// short side.
inline bool keepsAspect(const SpatialPreviewExtent& from, const SpatialPreviewExtent& to) {
    const double sx = double(to.width) / double(from.width);
    const double sy = double(to.height) / double(from.height);
    return std::abs(sx - sy) <= 1.0 / double(std::min(from.width, from.height));
}

}  // namespace framewell
