#pragma once

#include "imaging/enhancement/EnhancementImage.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"

#include <optional>

// The optional finishing filters of a look preview picture, run after the
// look: sharpening first, then anti-aliasing. Each encodes one pass into the
// encoder's command buffer and returns a new image with exactly the input's
// extent (half-float RGBA), reading beyond the input's edge as its edge
// pixels. Failure is only ever "no image": the kernel is missing, encoding
// fails, or the input's extent is infinite, null or under one pixel; the
// preview then skips the frame.
namespace framewell {

// Edge anti-aliasing (diagonal neighbourhood, BT.601 luma); the output is
// opaque.
std::optional<EnhancementImage> applyPreviewFXAA(const EnhancementImageEncoder& encoder,
                                                 const EnhancementImage& image);

// Contrast-adaptive sharpening by `amount` in 0..1, keeping the input's
// alpha. Amount 0 (either sign) returns the input itself; NaN, infinite,
// negative or above 1 gives no image.
std::optional<EnhancementImage> applyPreviewCAS(const EnhancementImageEncoder& encoder, const EnhancementImage& image,
                                                float amount);

}  // namespace framewell
