#pragma once

#include "imaging/enhancement/SpatialLumaSignature.h"

#include <optional>

namespace framewell {

namespace platform {
class PixelBuffer;
}

// The 8 × 8 luma signature of a camera frame, read on the CPU: 64 bytes at
// the cell centres (three bytes a sample for BGRA). Only 8-bit NV12 ('420v',
// '420f'), packed 4:2:2 ('yuvs', '2vuy') and BGRA frames of at least 8 × 8
// pixels have one; anything else gives nothing.
std::optional<SpatialLumaSignature> lumaSignature(const platform::PixelBuffer& buffer);

}  // namespace framewell
