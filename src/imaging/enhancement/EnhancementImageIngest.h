#pragma once

#include "imaging/enhancement/EnhancementImage.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"
#include "platform/compute/Texture.h"
#include "platform/media/PixelBuffer.h"

#include <memory>
#include <optional>

// Pictures into and out of the whole-image functions.
namespace framewell {

// How an HDR (PQ or HLG) frame arrives: sRGB-encoded as the whole-image
// functions expect, or in linear light (for checking the decode).
enum class EnhancementHdrEncoding { srgb, linear };

// An image at the origin made from a captured frame, in half-float RGBA.
// Standard-range formats go through the preview's ingest (range and matrix
// from the frame's colorimetry: BT.601 when it says so or, unspecified,
// below 720 lines). A P010 frame whose transfer is PQ or HLG is decoded
// to linear light (HLG with the reference display's 1000 cd/m² peak and
// system gamma 1.2), scaled so that 203 cd/m² is 1.0, converted from
// BT.2020 to BT.709 primaries without clipping and sRGB-encoded keeping
// the sign, so values outside 0..1 survive. Nothing when the frame's size
// is outside the device's range or a kernel is missing.
std::optional<EnhancementImage> enhancementImageFromPixelBuffer(
    const EnhancementImageEncoder& encoder, std::shared_ptr<platform::PixelBuffer> frame,
    EnhancementHdrEncoding hdrEncoding = EnhancementHdrEncoding::srgb);

// Draws the image over opaque black into `destination`, whose texel (0, 0)
// is image pixel (0, 0): what lies outside the destination is cut off,
// destination pixels the image does not cover are black; colours are
// clamped to 0..1 for 8-bit destinations. False when a kernel is missing
// or the pass is refused.
bool enhancementRenderImage(const EnhancementImageEncoder& encoder, const EnhancementImage& image,
                            const std::shared_ptr<platform::compute::Texture>& destination);

}  // namespace framewell
