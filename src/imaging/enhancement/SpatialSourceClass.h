#pragma once

namespace framewell {

namespace platform {
class PixelBuffer;
}

// What the preview can do with a camera frame: ingest it as standard
// dynamic range, tone-map it (HDR), or nothing.
enum class SpatialSourceClass { sdr, unsupported, hdr };

// HDR when the frame's transfer function is PQ or HLG, whatever its pixel
// layout; otherwise SDR for the layouts the preview reads ('420v', '420f',
// '2vuy', 'yuvs', 'BGRA', 'x420', 'xf20').
SpatialSourceClass classifySource(const platform::PixelBuffer& buffer);

// Whether the frame's YCbCr uses the BT.601 matrix: as the source declared
// it, or, when it declared none, for frames below 720 rows (standard
// definition), as players guess.
bool usesBT601Matrix(const platform::PixelBuffer& buffer);

}  // namespace framewell
