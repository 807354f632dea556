#pragma once

#include "imaging/enhancement/EnhancementImage.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"

#include <optional>

namespace framewell {

// `image` limited to `rect` (rounded out to whole pixels): pixels whose
// centre lies inside the rectangle pass through unchanged (values outside
// 0..1 and alpha included), everything else, and any part of the
// rectangle the image does not cover, is transparent black. Nothing for an
// infinite, null or sub-pixel rectangle, an unusable image, or when the
// "ravikFiniteBounds" kernel is missing. An
// image already lying exactly on a whole-pixel rectangle is returned as it
// is (the pass would change no pixel).
std::optional<EnhancementImage> cropToFiniteBounds(const EnhancementImageEncoder& encoder,
                                                   const EnhancementImage& image, const EnhancementRect& rect);

}  // namespace framewell
