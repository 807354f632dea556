#pragma once

#include "imaging/enhancement/SpatialPreviewExtent.h"

#include <cstdint>

namespace framewell {

// One frame as the preview policy and the spatial upscaler see it.
struct SpatialPreviewRequest {
    bool enabled = false;  // enhancement on and the profile valid
    std::uint64_t sourceEpoch = 0;
    std::uint64_t sequence = 0;    // rises within an epoch
    double presentationTime = 0;   // seconds
    double receivedAt = 0;         // host seconds at arrival
    SpatialPreviewExtent input;    // the picture to upscale
    SpatialPreviewExtent output;   // the size after all passes
    bool unsupportedColor = false; // the colour format cannot go through the scaler

    friend bool operator==(const SpatialPreviewRequest&, const SpatialPreviewRequest&) = default;
};

}  // namespace framewell
