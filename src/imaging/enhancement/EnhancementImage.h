#pragma once

#include "platform/compute/Texture.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace framewell {

// A rectangle of image pixels, top-left origin, rows top to bottom. Double
// valued so that the infinite, null and sub-pixel rectangles a caller may
// hand in can be represented, and refused.
struct EnhancementRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    static EnhancementRect infinite() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {-inf, -inf, inf, inf};
    }

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    bool isInfinite() const { return !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height); }
    // No area (or not a number anywhere).
    bool isNull() const { return !(width > 0.0) || !(height > 0.0); }
    // What every whole-image function accepts: finite, at least one pixel
    // wide and high.
    bool isUsable() const { return !isInfinite() && width >= 1.0 && height >= 1.0; }

    friend bool operator==(const EnhancementRect&, const EnhancementRect&) = default;
};

// A whole picture on the compute device: a texture and the rectangle it
// covers in image pixels. Texel (0, 0) is the pixel at the extent's
// origin; a usable image's texture has the extent's size rounded out to
// whole pixels. Images are plain values sharing their texture; the
// functions that process them never change an input texture.
class EnhancementImage {
public:
    EnhancementImage(std::shared_ptr<platform::compute::Texture> texture, EnhancementRect extent)
        : texture_(std::move(texture)), extent_(extent) {}

    // The texture placed at the origin, its extent its size.
    static EnhancementImage atOrigin(std::shared_ptr<platform::compute::Texture> texture) {
        const EnhancementRect extent{0.0, 0.0, texture ? double(texture->width()) : 0.0,
                                     texture ? double(texture->height()) : 0.0};
        return {std::move(texture), extent};
    }

    const std::shared_ptr<platform::compute::Texture>& texture() const { return texture_; }
    const EnhancementRect& extent() const { return extent_; }
    // A texture is present and the extent is usable.
    bool isUsable() const { return texture_ != nullptr && extent_.isUsable(); }

private:
    std::shared_ptr<platform::compute::Texture> texture_;
    EnhancementRect extent_;
};

}  // namespace framewell
