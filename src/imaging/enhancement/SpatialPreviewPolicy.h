#pragma once

#include "imaging/enhancement/SpatialPreviewBypass.h"
#include "imaging/enhancement/SpatialPreviewExtent.h"
#include "imaging/enhancement/SpatialPreviewRequest.h"

#include <cstdint>
#include <optional>

namespace framewell {

// The limits that decide whether a frame may be enhanced at all, and the
// per-frame check the renderer runs before it encodes any enhancement work.
// The check is a fixed sequence of comparisons: no state, no allocation.
struct SpatialPreviewPolicy {
    // The renderer's and the still export's limits.
    static constexpr double defaultMaximumScale = 2.0;
    static constexpr std::int64_t defaultMaximumOutputPixels = 3840 * 2160;
    static constexpr double defaultMaximumFrameAge = 0.05;

    double maximumScale = defaultMaximumScale;                         // per pass, either side
    std::int64_t maximumOutputPixels = defaultMaximumOutputPixels;     // of a pass target
    double maximumFrameAge = defaultMaximumFrameAge;                   // seconds from arrival

    friend bool operator==(const SpatialPreviewPolicy&, const SpatialPreviewPolicy&) = default;

    // The first reason the frame may not go through the enhancement chain, or
    // nothing when it may. `intermediate` is present when upscaling runs in two
    // passes; `requiresProcessing` says whether any stage changes the picture
    // when nothing is upscaled.
    std::optional<SpatialPreviewBypass> evaluate(const SpatialPreviewRequest& request,
                                                 const std::optional<SpatialPreviewExtent>& intermediate,
                                                 bool upscaling, bool requiresProcessing, double now,
                                                 bool deviceSupported, std::uint64_t expectedEpoch,
                                                 bool sourceReplaced = false,
                                                 std::optional<std::uint64_t> lastSequence = std::nullopt,
                                                 std::optional<double> lastPresentationTime = std::nullopt) const;
};

}  // namespace framewell
