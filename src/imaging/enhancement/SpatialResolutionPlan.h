#pragma once

#include "imaging/enhancement/EnhancementEnums.h"
#include "imaging/enhancement/SpatialPreviewExtent.h"

#include <cstdint>
#include <optional>

namespace framewell {

// The picture sizes of one enhanced frame or still: the source, an optional
// size between two upscaling passes, the working size at which the
// enhancement runs after upscaling, and the size finally shown.
struct SpatialResolutionPlan {
    // What every caller passes: one pass enlarges by at most 2, and no
    // upscaled size exceeds the pixels of 3840×2160.
    static constexpr double standardMaximumScale = 2.0;
    static constexpr std::int64_t standardPixelBudget = 3840 * 2160;

    SpatialPreviewExtent source;
    std::optional<SpatialPreviewExtent> intermediate;  // two passes only
    SpatialPreviewExtent working;                      // the source when nothing is upscaled
    SpatialPreviewExtent output;                       // may be smaller than `working`
    SpatialResolutionMode mode = SpatialResolutionMode::autoViewport;
    bool srEvaluated = false;
    std::int64_t srPassCount = 0;  // 0, 1 or 2
    bool downsampledAfterSr = false;
    bool clampedByBudget = false;  // the planned scale fell short of the desired one

    friend bool operator==(const SpatialResolutionPlan&, const SpatialResolutionPlan&) = default;

    // The sizes for a `sourceWidth`×`sourceHeight` picture shown in a
    // `targetWidth`×`targetHeight` area (filling it when `fill`, fitting inside
    // otherwise); nothing when no plan keeps within the per-pass scale limit,
    // the side limit of 8192 and the pixel budget. Pure.
    static std::optional<SpatialResolutionPlan> make(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                                     std::int64_t targetWidth, std::int64_t targetHeight,
                                                     SpatialResolutionMode mode, bool fill, double maximumScale,
                                                     DualPassSRMode dualPassMode, std::int64_t pixelBudget);

    // Texture memory of the plan's sizes at four bytes a pixel, in MiB.
    double estimatedWorkingMemoryMiB() const;
};

}  // namespace framewell
