#pragma once

#include <cstddef>

namespace framewell {

// The intermediate pictures of the enhancement preview, each a texture the
// pass encoder keeps from frame to frame and recreates only on a size
// change.
enum class SpatialPreviewTextureSlot {
    unenhanced,         // the ingested frame, oriented
    colorStage,         // the frame after the colour style
    cleanA,             // clean passes, alternately A and B
    cleanB,
    preFxaa,            // anti-aliasing before upscaling
    aaTemporalHistory,  // the last anti-aliasing output
    srLanczos,          // Lanczos upscale
    downscaleSr,        // Lanczos downscale-back
    cleanOutput,        // detail and picture pass
    postFxaa,           // anti-aliasing after upscaling
    frameGenHistory,    // the last real frame
    frameGenOutput,     // the generated in-between frame
    rawCompare,         // the untouched HDR frame for the compare view
};

inline constexpr std::size_t spatialPreviewTextureSlotCount = std::size_t(SpatialPreviewTextureSlot::rawCompare) + 1;

}  // namespace framewell
