#pragma once

#include "imaging/enhancement/EnhancementImage.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"
#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTFaceRegion.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace framewell {

// One look ready to render: the cube, the mapping of the look's input
// domain onto 0..1 and the skin-smoothing amount, taken once from a
// LUTCanonical. Immutable after construction apart from the per-device
// cube texture it makes on first use, and safe to use from any thread;
// share it (LUTOutputEffectCache) rather than building one per frame.
//
// The cube is applied to the pixel values as they are stored (sRGB
// encoded), which is the working colour space of every look.
class LUTCoreImageEffect {
public:
    explicit LUTCoreImageEffect(const LUTCanonical& canonical);
    LUTCoreImageEffect(const LUTCoreImageEffect&) = delete;
    LUTCoreImageEffect& operator=(const LUTCoreImageEffect&) = delete;

    float skinSmoothingAmount() const { return skinSmoothingAmount_; }
    int dimension() const { return dimension_; }
    // dimension³ entries of red, green, blue, 1.0 as native float32, in the
    // canonical's order (red fastest).
    const QByteArray& cubeData() const { return cubeData_; }
    const std::array<float, 3>& domainMinimum() const { return domainMinimum_; }
    // Per channel 1 / (maximum − minimum).
    const std::array<float, 3>& domainScale() const { return domainScale_; }

    // The look over `image` at `strength`, skin smoothed inside `faces`
    // first when the look asks for it (only the first three faces count).
    // Strength NaN or infinite: nothing; 0 or below: `image` itself;
    // above 1: as 1. The result covers the input's extent (rounded out to
    // whole pixels), transparent outside it, colours clamped to 0..1.
    // Nothing also when the extent is infinite, null or under a pixel, or
    // a kernel it needs is missing.
    std::optional<EnhancementImage> apply(const EnhancementImageEncoder& encoder, const EnhancementImage& image,
                                          std::span<const LUTFaceRegion> faces, float strength) const;

    // The distance between skin-smoothing taps for a picture of `rows`
    // rows: 1 up to 540 rows, growing to 3 at 1620 rows and above.
    static float skinSmoothingRadius(double rows);

private:
    std::shared_ptr<platform::compute::Texture> cubeTexture(const EnhancementImageEncoder& encoder) const;

    float skinSmoothingAmount_ = 0.0f;
    int dimension_ = 0;
    QByteArray cubeData_;
    std::array<float, 3> domainMinimum_{};
    std::array<float, 3> domainScale_{};

    // The cube as a dimension² × dimension half-float texture (entry
    // r + g·N in column, b in row), one per device it was used on.
    mutable std::mutex texturesLock_;
    mutable std::vector<std::pair<std::uint64_t, std::shared_ptr<platform::compute::Texture>>> textures_;
};

// The ellipse inscribed in the normalised, lower-left-origin `rect` placed
// on `extent`: centre and half axes in image pixels (top-left origin).
std::array<float, 4> faceEllipseVector(const QRectF& rect, const EnhancementRect& extent);

// A grey mask over `extent` (rounded out to whole pixels): per pixel the
// maximum over the first three faces of the face ellipse with the eyes and
// the mouth cut out; black without faces. Nothing for an unusable extent
// or without the "faceMask" kernel.
std::optional<EnhancementImage> faceMaskImage(const EnhancementImageEncoder& encoder,
                                              std::span<const LUTFaceRegion> faces, const EnhancementRect& extent);

}  // namespace framewell
