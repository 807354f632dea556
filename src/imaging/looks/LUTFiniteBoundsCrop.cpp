#include "imaging/looks/LUTFiniteBoundsCrop.h"

#include "imaging/enhancement/EnhancementImageFunctions.h"

#include <cmath>

namespace framewell {

std::optional<EnhancementImage> cropToFiniteBounds(const EnhancementImageEncoder& encoder,
                                                   const EnhancementImage& image, const EnhancementRect& rect) {
    if (!encoder.imagePipeline("ravikFiniteBounds") || !rect.isUsable() || !image.isUsable()) {
        return std::nullopt;
    }
    // Already exactly on a whole-pixel rectangle: the pass would change no
    // pixel.
    const auto& in = image.texture();
    const bool wholePixels = std::floor(rect.x) == rect.x && std::floor(rect.y) == rect.y &&
                             std::floor(rect.width) == rect.width && std::floor(rect.height) == rect.height;
    if (wholePixels && image.extent() == rect && double(in->width()) == rect.width &&
        double(in->height()) == rect.height) {
        return image;
    }
    return enhancementBoundsPass(encoder, "ravikFiniteBounds", image, rect);
}

}  // namespace framewell
