#include "imaging/looks/LUTCoreImageEffect.h"

#include "imaging/looks/LUTFiniteBoundsCrop.h"
#include "platform/compute/EnhancementImageKernelRecords.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace compute = platform::compute;

namespace {

constexpr auto workingFormat = compute::TextureFormat::rgba16f;
// Devices whose cube texture an effect keeps; older ones are dropped.
constexpr std::size_t keptCubeTextures = 4;

// A new working texture of the image's size.
std::shared_ptr<compute::Texture> textureLike(const EnhancementImageEncoder& encoder, const EnhancementImage& image) {
    return encoder.makeTexture(image.texture()->width(), image.texture()->height(), workingFormat);
}

}  // namespace

LUTCoreImageEffect::LUTCoreImageEffect(const LUTCanonical& canonical)
    : skinSmoothingAmount_(canonical.skinSmoothingAmount()),
      dimension_(canonical.dimension()),
      cubeData_(canonical.colorCubeData()) {
    const LUTCanonical::Color minimum = canonical.domainMinimum();
    const LUTCanonical::Color maximum = canonical.domainMaximum();
    domainMinimum_ = {minimum.red, minimum.green, minimum.blue};
    domainScale_ = {1.0f / (maximum.red - minimum.red), 1.0f / (maximum.green - minimum.green),
                    1.0f / (maximum.blue - minimum.blue)};
}

float LUTCoreImageEffect::skinSmoothingRadius(double rows) {
    return float(std::min(std::max(rows / 540.0, 1.0), 3.0));
}

std::shared_ptr<compute::Texture> LUTCoreImageEffect::cubeTexture(const EnhancementImageEncoder& encoder) const {
    if (!encoder.device) {
        return nullptr;
    }
    const std::uint64_t device = encoder.device->id();
    std::lock_guard lock(texturesLock_);
    for (const auto& [id, texture] : textures_) {
        if (id == device) {
            return texture;
        }
    }
    const int n = dimension_;
    auto texture = encoder.makeTexture(n * n, n, workingFormat);
    if (!texture) {
        return nullptr;
    }
    const auto* floats = reinterpret_cast<const float*>(cubeData_.constData());
    std::vector<_Float16> halves(std::size_t(cubeData_.size()) / sizeof(float));
    std::transform(floats, floats + halves.size(), halves.begin(), [](float v) { return _Float16(v); });
    if (!texture->upload(reinterpret_cast<const std::byte*>(halves.data()), std::size_t(n) * std::size_t(n) * 8)) {
        return nullptr;
    }
    if (textures_.size() == keptCubeTextures) {
        textures_.erase(textures_.begin());
    }
    textures_.emplace_back(device, texture);
    return texture;
}

std::optional<EnhancementImage> LUTCoreImageEffect::apply(const EnhancementImageEncoder& encoder,
                                                          const EnhancementImage& image,
                                                          std::span<const LUTFaceRegion> faces,
                                                          float strength) const {
    if (!std::isfinite(strength)) {
        return std::nullopt;
    }
    if (strength <= 0.0f) {
        return image;
    }
    const float s = std::min(strength, 1.0f);
    if (!image.isUsable()) {
        return std::nullopt;
    }
    const EnhancementRect extent = image.extent();

    EnhancementImage base = image;
    if (skinSmoothingAmount_ > 0.0f && !faces.empty()) {
        const auto pipeline = encoder.imagePipeline("ravikSkinSmooth");
        if (!pipeline) {
            return std::nullopt;
        }
        const auto mask = faceMaskImage(encoder, faces, extent);
        auto out = textureLike(encoder, image);
        if (!mask || !out) {
            return std::nullopt;
        }
        const compute::LookSkinSmoothParams p{skinSmoothingAmount_ * s, skinSmoothingRadius(extent.height), 0.0f,
                                              0.0f};
        compute::ComputePass pass(pipeline);
        pass.bind(0, image.texture()).bind(1, mask->texture()).bind(2, out).setRecord(p).dispatch(out->width(),
                                                                                                   out->height());
        if (!encoder.encode(pass)) {
            return std::nullopt;
        }
        base = EnhancementImage(std::move(out), extent);
    }

    const auto pipeline = encoder.imagePipeline("ravikLookCube");
    const auto cube = cubeTexture(encoder);
    auto graded = textureLike(encoder, image);
    if (!pipeline || !cube || !graded) {
        return std::nullopt;
    }
    compute::LookCubeParams p;
    for (std::size_t c = 0; c < 3; ++c) {
        p.domainMinimum[c] = domainMinimum_[c];
        p.domainScale[c] = domainScale_[c];
    }
    p.strength = s;
    p.dimension = std::uint32_t(dimension_);
    compute::ComputePass pass(pipeline);
    pass.bind(0, base.texture()).bind(1, cube).bind(2, graded).setRecord(p).dispatch(graded->width(),
                                                                                      graded->height());
    if (!encoder.encode(pass)) {
        return std::nullopt;
    }
    return cropToFiniteBounds(encoder, EnhancementImage(std::move(graded), extent), extent);
}

std::array<float, 4> faceEllipseVector(const QRectF& rect, const EnhancementRect& extent) {
    const double midX = rect.x() + rect.width() * 0.5;
    const double midY = rect.y() + rect.height() * 0.5;
    return {float(extent.minX() + midX * extent.width), float(extent.minY() + (1.0 - midY) * extent.height),
            float(rect.width() * extent.width * 0.5), float(rect.height() * extent.height * 0.5)};
}

std::optional<EnhancementImage> faceMaskImage(const EnhancementImageEncoder& encoder,
                                              std::span<const LUTFaceRegion> faces, const EnhancementRect& extent) {
    const auto pipeline = encoder.imagePipeline("faceMask");
    if (!pipeline || !extent.isUsable()) {
        return std::nullopt;
    }
    const double x0 = std::floor(extent.minX());
    const double y0 = std::floor(extent.minY());
    auto out = encoder.makeTexture(int(std::ceil(extent.maxX()) - x0), int(std::ceil(extent.maxY()) - y0),
                                   workingFormat);
    if (!out) {
        return std::nullopt;
    }
    // Black first, then each face combined by maximum, in place. Ellipses
    // move from image pixels into texel coordinates of the mask.
    const std::size_t count = std::min(faces.size(), compute::lookFaceMaskMaximumFaces);
    for (std::size_t f = 0; f < std::max<std::size_t>(count, 1); ++f) {
        compute::LookFaceMaskParams p;
        p.accumulate = f > 0 ? 1 : 0;
        if (f < count) {
            const LUTFaceRegion& face = faces[f];
            const std::array<QRectF, 4> rects{face.face, face.leftEye, face.rightEye, face.mouth};
            for (std::size_t k = 0; k < rects.size(); ++k) {
                const auto e = faceEllipseVector(rects[k], extent);
                p.ellipses[k][0] = float(double(e[0]) - x0);
                p.ellipses[k][1] = float(double(e[1]) - y0);
                p.ellipses[k][2] = e[2];
                p.ellipses[k][3] = e[3];
            }
        } else {
            // No face: an ellipse of no size far outside gives black.
            p.ellipses[0][0] = -1e6f;
            p.ellipses[0][1] = -1e6f;
        }
        compute::ComputePass pass(pipeline);
        pass.bind(0, out).setRecord(p).dispatch(out->width(), out->height());
        if (!encoder.encode(pass)) {
            return std::nullopt;
        }
    }
    return EnhancementImage(std::move(out), {x0, y0, double(out->width()), double(out->height())});
}

}  // namespace framewell
