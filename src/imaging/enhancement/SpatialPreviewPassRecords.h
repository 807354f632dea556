#pragma once

#include "imaging/enhancement/EnhancementEnums.h"
#include "imaging/enhancement/EnhancementSettings.h"
#include "imaging/enhancement/Wave2EnhancementEnums.h"
#include "platform/compute/EnhancementKernelRecords.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace framewell {

namespace platform {
class PixelBuffer;
}

struct EnhancementProfile;
struct Wave2EnhancementSettings;

// The parameter records of the preview passes, from the enhancement model.
// Pure functions: the pass encoder and the tests build them alike.

// Ingest of `buffer` turned by `quarterTurns` (any integer; modulo 4): the
// destination is the turned size, full range and the BT.601 matrix as the
// frame declares them, the packed order of 'yuvs'.
platform::compute::IngestParams ingestParams(const platform::PixelBuffer& buffer, int quarterTurns);

// Whether a clean layer does anything: any of its three strengths times
// its weight above the activity threshold.
bool cleanLayerRuns(const EnhancementCleanLayerSettings& layer);

// Layer `layerIndex` of the profile's effective layers (skipped layers
// count) on frame `frameSequence`: the weighted strengths and the dither
// phase, 1 when index XOR sequence is odd.
platform::compute::CleanParams cleanParams(const EnhancementCleanLayerSettings& layer, std::size_t layerIndex,
                                           std::uint64_t frameSequence);

// Algorithm, quality and temporal mode in declaration order; `hasHistory`
// when the temporal history texture is bound.
platform::compute::FxaaParams fxaaParams(const Wave2EnhancementSettings& wave2, bool hasHistory);

// The detail the post pass sharpens with: the second-pass override when it
// is enabled and two or more upscaling passes ran, else the profile's
// detail; after an upscale by the high-quality or Lanczos upscaler
// (`upscaledWith`) a sharpness above the activity threshold gains 0.12.
// Sharpness is floored at 0.
EnhancementDetailSettings previewDetail(const EnhancementProfile& profile, std::int64_t srPassCount,
                                        std::optional<Wave2AppleSRAlgorithm> upscaledWith);

// Sharpening from `detail` (sharpness capped at 1), protection and picture
// control from the profile (the picture's values resolved for its preset).
platform::compute::PostParams postParams(const EnhancementProfile& profile, const EnhancementDetailSettings& detail);

// Blend weight and motion tolerance from the frame-generation tuning, HUD
// protection, and the three guard flags.
platform::compute::FrameGenParams frameGenParams(const EnhancementProfile& profile);

// Where the picture sits in the destination and how the compare view and
// the exclusion zone are drawn. Sizes below 1 count as 1; the picture is
// scaled to fill (cropping) or to fit (bars), centred. The zone is the
// normalised `exclusionRect` mapped onto the picture rectangle (all 0
// without one). The feather is `exclusionFeather` (0..0.08, 0.012 when not
// finite) of the picture's shorter side, at least 1 pixel.
platform::compute::ComposeParams composeParameters(double contentWidth, double contentHeight, double destinationWidth,
                                                   double destinationHeight, bool aspectFill,
                                                   EnhancementCompareMode compareMode, float splitPosition,
                                                   float exclusionFeather,
                                                   const std::optional<NormalizedRect>& exclusionRect,
                                                   bool showExclusionOutline);

}  // namespace framewell
