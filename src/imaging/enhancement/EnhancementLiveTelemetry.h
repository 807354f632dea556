#pragma once

#include "imaging/enhancement/SpatialPreviewExtent.h"

#include <cstdint>
#include <optional>

namespace framewell {

// The renderer's periodic report of sizes, frame rates, GPU times and
// counters, copied to the controller. The counters run from the renderer's
// last statistics reset (a new epoch); the cadence counters also restart when
// the source size changes.
struct EnhancementLiveTelemetry {
    SpatialPreviewExtent sourceExtent;                      // oriented source of the plan
    std::optional<SpatialPreviewExtent> intermediateExtent; // two-pass plans only
    SpatialPreviewExtent workingExtent;                     // after upscaling and any downscale-back
    SpatialPreviewExtent outputExtent;                      // handed to compose
    double submittedFPS = 0;                                // over the frame-pace window
    std::optional<double> low1PercentFPS;                   // absent while the window holds too few presents
    double estimatedContentFPS = 0;
    std::optional<double> gpuMeanMilliseconds;
    std::optional<double> gpuP95Milliseconds;
    double estimatedWorkingMemoryMiB = 0;
    std::uint64_t duplicateCadenceFrames = 0;
    std::uint64_t sceneCuts = 0;
    bool dualPassActive = false;
    bool hdrProxyActive = false;
    bool ptsClockStabilized = false;
    std::uint64_t frameGenInterpolatedFrames = 0;
    bool adaptiveQualityReduced = false;  // the degradation ladder stands above level 1
    std::optional<double> budgetLimitMilliseconds;
    bool frameGenBlending = false;
    bool sourceIsHDR = false;
    std::int64_t srPassCount = 0;
    std::int64_t degradationLevel = 0;  // 0 full to 4 paused
    std::uint64_t droppedFrames = 0;
    std::uint64_t receivedFrames = 0;

    friend bool operator==(const EnhancementLiveTelemetry&, const EnhancementLiveTelemetry&) = default;
};

}  // namespace framewell
