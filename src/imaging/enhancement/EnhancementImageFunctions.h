#pragma once

#include "imaging/enhancement/EnhancementEnums.h"
#include "imaging/enhancement/EnhancementImage.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"
#include "imaging/enhancement/EnhancementPictureControl.h"
#include "imaging/enhancement/EnhancementProfile.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The whole-image enhancement steps of the still export and the renderer's
// HDR tone map and orientation. Each encodes its passes into the encoder's
// command buffer and returns the result as a new image (textures in
// half-float RGBA), or nothing when an input extent or target rectangle is
// infinite, null or smaller than one pixel, when a value is out of range or
// when the kernel it needs is missing. Reads beyond an image's extent
// repeat its edge pixels.
namespace framewell {

// The pixels of `image` within `rect` (rounded out to whole pixels); pixels
// of the rectangle outside the image are opaque black, alpha is 1 within.
std::optional<EnhancementImage> enhancementCropToBounds(const EnhancementImageEncoder& encoder,
                                                        const EnhancementImage& image, const EnhancementRect& rect);

// One pass of a bounds kernel (ImageBoundsParams; input texture 0, output
// texture 1) over `rect` rounded out to whole pixels, the output's extent.
std::optional<EnhancementImage> enhancementBoundsPass(const EnhancementImageEncoder& encoder,
                                                      std::string_view kernel, const EnhancementImage& image,
                                                      const EnhancementRect& rect);

// Diagonal-only edge anti-aliasing.
std::optional<EnhancementImage> enhancementApplyFXAA(const EnhancementImageEncoder& encoder,
                                                     const EnhancementImage& image);

// The profile's clean layers in order (layer i dithered with parity
// (parity XOR i) & 1), then anti-aliasing when the profile runs it before
// super-resolution. Nothing for an invalid profile.
std::optional<EnhancementImage> enhancementApplyClean(const EnhancementImageEncoder& encoder,
                                                      const EnhancementImage& image, const EnhancementProfile& profile,
                                                      std::uint32_t parity);

// Contrast-adaptive sharpening; every value must lie in 0..1. Returns the
// input itself when sharpness is at or below 1e-4.
std::optional<EnhancementImage> enhancementApplyCAS(const EnhancementImageEncoder& encoder,
                                                    const EnhancementImage& image, float sharpness, float antiRinging,
                                                    float hudProtect, float skinProtect);

// The image scaled onto `rect`: Lanczos-2 with its support widened by
// 1 / scale along an axis that shrinks by more than 0.1 %, bilinear along
// one that grows. Returns the input itself when its extent equals `rect`.
std::optional<EnhancementImage> enhancementResample(const EnhancementImageEncoder& encoder,
                                                    const EnhancementImage& image, const EnhancementRect& rect);

// Tone and colour control of `enhanced` against `baseline` (resampled onto
// the enhanced extent). Returns `enhanced` itself when the control is not
// active and the resampled baseline when strengthMix is at or below 1e-4.
std::optional<EnhancementImage> enhancementApplyPictureControl(const EnhancementImageEncoder& encoder,
                                                               const EnhancementImage& enhanced,
                                                               const EnhancementImage& baseline,
                                                               const EnhancementPictureControl& picture,
                                                               EnhancementPreset preset);

// How the still export and the compare views mix the enhanced and the
// original picture. `mode` < −0.5: enhanced (with the exclusion zone);
// 0..0.5: split at x = splitCoord; 0.5..1.5: split at y = splitCoord;
// above 1.5: residual heat. A negative feather also draws the zone's
// outline; a feather of magnitude 0.1 or less ignores the zone. The zone
// is in image pixels and exists when it has positive width and height.
struct EnhancementSplitCompare {
    float mode = -1.0f;
    float splitCoord = 0.0f;
    float heatGain = 1.0f;
    float feather = 0.0f;
    EnhancementRect zone;
};
std::optional<EnhancementImage> enhancementApplySplitCompare(const EnhancementImageEncoder& encoder,
                                                             const EnhancementImage& enhanced,
                                                             const EnhancementImage& original,
                                                             const EnhancementSplitCompare& compare);

// Extended-range (sRGB-encoded, 1.0 = 203 cd/m²) to standard range.
// headroom: 4 when not finite, else clamped to 1.25..8; gamutCompression:
// 0.5 when not finite, else clamped to 0..1.
std::optional<EnhancementImage> enhancementToneMapHDRProxy(const EnhancementImageEncoder& encoder,
                                                           const EnhancementImage& image, double headroom,
                                                           double gamutCompression);

// Rotated clockwise by quarterTurns & 3 quarter turns, its extent moved to
// the origin. Turn 0 returns the image itself. Values outside 0..1 are kept.
std::optional<EnhancementImage> enhancementOrient(const EnhancementImageEncoder& encoder,
                                                  const EnhancementImage& image, std::int64_t quarterTurns);

}  // namespace framewell
