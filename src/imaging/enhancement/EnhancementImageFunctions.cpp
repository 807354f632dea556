#include "imaging/enhancement/EnhancementImageFunctions.h"

#include "platform/compute/EnhancementImageKernelRecords.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace compute = platform::compute;

namespace {

constexpr float inactive = 1e-4f;
constexpr auto workingFormat = compute::TextureFormat::rgba16f;

// The rectangle rounded out to whole pixels.
struct PixelRect {
    double x = 0.0;
    double y = 0.0;
    int width = 0;
    int height = 0;
};

std::optional<PixelRect> pixelRectOf(const EnhancementRect& rect) {
    if (!rect.isUsable()) {
        return std::nullopt;
    }
    const double x0 = std::floor(rect.minX());
    const double y0 = std::floor(rect.minY());
    const double w = std::ceil(rect.maxX()) - x0;
    const double h = std::ceil(rect.maxY()) - y0;
    if (w > compute::maximumTextureSide || h > compute::maximumTextureSide) {
        return std::nullopt;
    }
    return PixelRect{x0, y0, int(w), int(h)};
}

EnhancementRect extentOf(const PixelRect& r) { return {r.x, r.y, double(r.width), double(r.height)}; }

bool usable(const EnhancementImage& image) { return image.isUsable(); }

// One pass of a kernel that reads the image (texture 0) and writes a new
// texture of its size (texture 1). The output covers exactly the input's
// extent and every such kernel writes opaque, clamped colour, so cropping
// it to that extent would change nothing and is not encoded.
template <typename Record>
std::optional<EnhancementImage> runOnImage(const EnhancementImageEncoder& encoder, std::string_view kernel,
                                           const EnhancementImage& image, const Record* record) {
    const auto pipeline = encoder.imagePipeline(kernel);
    if (!pipeline || !usable(image)) {
        return std::nullopt;
    }
    const auto& in = image.texture();
    auto out = encoder.makeTexture(in->width(), in->height(), workingFormat);
    if (!out) {
        return std::nullopt;
    }
    compute::ComputePass pass(pipeline);
    pass.bind(0, in).bind(1, out).dispatch(out->width(), out->height());
    if (record != nullptr) {
        pass.setRecord(*record);
    }
    if (!encoder.encode(pass)) {
        return std::nullopt;
    }
    return EnhancementImage(std::move(out), image.extent());
}

// One pass of a kernel that reads two images of one size (textures 0 and
// 1) and writes a new texture of that size (texture 2), on `first`'s extent.
template <typename Record>
std::optional<EnhancementImage> runOnPair(const EnhancementImageEncoder& encoder, std::string_view kernel,
                                          const EnhancementImage& first, const EnhancementImage& second,
                                          const Record& record) {
    const auto pipeline = encoder.imagePipeline(kernel);
    const auto& a = first.texture();
    const auto& b = second.texture();
    if (!pipeline || !a || !b || a->width() != b->width() || a->height() != b->height()) {
        return std::nullopt;
    }
    auto out = encoder.makeTexture(a->width(), a->height(), workingFormat);
    if (!out) {
        return std::nullopt;
    }
    compute::ComputePass pass(pipeline);
    pass.bind(0, a).bind(1, b).bind(2, out).setRecord(record).dispatch(out->width(), out->height());
    if (!encoder.encode(pass)) {
        return std::nullopt;
    }
    return EnhancementImage(std::move(out), first.extent());
}

bool inUnitRange(float v) { return v >= 0.0f && v <= 1.0f; }

}  // namespace

std::optional<EnhancementImage> enhancementCropToBounds(const EnhancementImageEncoder& encoder,
                                                        const EnhancementImage& image, const EnhancementRect& rect) {
    return enhancementBoundsPass(encoder, "ravikEnhancementBounds", image, rect);
}

std::optional<EnhancementImage> enhancementBoundsPass(const EnhancementImageEncoder& encoder,
                                                      std::string_view kernel, const EnhancementImage& image,
                                                      const EnhancementRect& rect) {
    const auto pipeline = encoder.imagePipeline(kernel);
    const auto target = pixelRectOf(rect);
    if (!pipeline || !usable(image) || !target) {
        return std::nullopt;
    }
    auto out = encoder.makeTexture(target->width, target->height, workingFormat);
    if (!out) {
        return std::nullopt;
    }
    compute::ImageBoundsParams p;
    p.x0 = float(rect.minX());
    p.y0 = float(rect.minY());
    p.x1 = float(rect.maxX());
    p.y1 = float(rect.maxY());
    p.outOriginX = float(target->x);
    p.outOriginY = float(target->y);
    p.srcOriginX = float(image.extent().x);
    p.srcOriginY = float(image.extent().y);
    compute::ComputePass pass(pipeline);
    pass.bind(0, image.texture()).bind(1, out).setRecord(p).dispatch(target->width, target->height);
    if (!encoder.encode(pass)) {
        return std::nullopt;
    }
    return EnhancementImage(std::move(out), extentOf(*target));
}

std::optional<EnhancementImage> enhancementApplyFXAA(const EnhancementImageEncoder& encoder,
                                                     const EnhancementImage& image) {
    return runOnImage<int>(encoder, "ravikEnhancementFXAA", image, nullptr);
}

std::optional<EnhancementImage> enhancementApplyClean(const EnhancementImageEncoder& encoder,
                                                      const EnhancementImage& image, const EnhancementProfile& profile,
                                                      std::uint32_t parity) {
    if (!profile.isValid() || !usable(image)) {
        return std::nullopt;
    }
    EnhancementImage current = image;
    const auto layers = profile.effectiveCleanLayers();
    for (qsizetype i = 0; i < layers.size(); ++i) {
        const EnhancementCleanLayerSettings& layer = layers[i];
        compute::ImageCleanParams p;
        p.denoise = layer.denoise * layer.weight;
        p.deband = layer.deband * layer.weight;
        const float chroma = layer.weight * layer.chromaDenoise;
        if (p.denoise <= inactive && p.deband <= inactive && chroma <= inactive) {
            continue;
        }
        // Successive layers alternate the dither phase so their patterns
        // do not add up.
        p.parity = float((parity ^ std::uint32_t(i)) & 1u);
        const bool chromaStage = chroma > inactive;
        p.chroma = chromaStage ? std::min(chroma, 1.0f) : 0.0f;
        auto next = runOnImage(encoder, chromaStage ? "ravikCleanDenoiseDebandChroma" : "ravikCleanDenoiseDeband",
                               current, &p);
        if (!next) {
            return std::nullopt;
        }
        current = std::move(*next);
    }
    if (profile.runsAntiAliasingBeforeSR()) {
        return enhancementApplyFXAA(encoder, current);
    }
    return current;
}

std::optional<EnhancementImage> enhancementApplyCAS(const EnhancementImageEncoder& encoder,
                                                    const EnhancementImage& image, float sharpness, float antiRinging,
                                                    float hudProtect, float skinProtect) {
    if (!inUnitRange(sharpness) || !inUnitRange(antiRinging) || !inUnitRange(hudProtect) ||
        !inUnitRange(skinProtect) || !usable(image)) {
        return std::nullopt;
    }
    if (sharpness <= inactive) {
        return image;
    }
    const compute::ImageCasParams p{sharpness, antiRinging, hudProtect, skinProtect};
    return runOnImage(encoder, "ravikEnhancementCAS", image, &p);
}

std::optional<EnhancementImage> enhancementResample(const EnhancementImageEncoder& encoder,
                                                    const EnhancementImage& image, const EnhancementRect& rect) {
    const auto pipeline = encoder.imagePipeline("ravikResampleAxis");
    const auto target = pixelRectOf(rect);
    if (!usable(image) || !target) {
        return std::nullopt;
    }
    if (image.extent() == rect) {
        return image;
    }
    if (!pipeline) {
        return std::nullopt;
    }
    const EnhancementRect& from = image.extent();
    // Input pixels per output pixel along each axis, and where output texel
    // 0 (the rectangle rounded out) starts relative to the rectangle.
    const double perX = from.width / rect.width;
    const double perY = from.height / rect.height;
    compute::ImageResampleParams horizontal;
    horizontal.vertical = 0;
    horizontal.lanczos = perX > 1.0 / 0.999 ? 1u : 0u;
    horizontal.inputPerOutput = float(perX);
    horizontal.offset = float((target->x - rect.x) * perX);
    compute::ImageResampleParams vertical;
    vertical.vertical = 1;
    vertical.lanczos = perY > 1.0 / 0.999 ? 1u : 0u;
    vertical.inputPerOutput = float(perY);
    vertical.offset = float((target->y - rect.y) * perY);

    std::shared_ptr<compute::Texture> current = image.texture();
    const auto pass = [&](const compute::ImageResampleParams& p, int width, int height) {
        auto out = encoder.makeTexture(width, height, workingFormat);
        if (!out) {
            return false;
        }
        compute::ComputePass axisPass(pipeline);
        axisPass.bind(0, current).bind(1, out).setRecord(p).dispatch(width, height);
        if (!encoder.encode(axisPass)) {
            return false;
        }
        current = std::move(out);
        return true;
    };
    const bool sameColumns = target->width == current->width() && perX == 1.0 && horizontal.offset == 0.0f;
    if (!sameColumns && !pass(horizontal, target->width, current->height())) {
        return std::nullopt;
    }
    const bool sameRows = target->height == current->height() && perY == 1.0 && vertical.offset == 0.0f;
    if (!sameRows && !pass(vertical, target->width, target->height)) {
        return std::nullopt;
    }
    return EnhancementImage(std::move(current), extentOf(*target));
}

std::optional<EnhancementImage> enhancementApplyPictureControl(const EnhancementImageEncoder& encoder,
                                                               const EnhancementImage& enhanced,
                                                               const EnhancementImage& baseline,
                                                               const EnhancementPictureControl& picture,
                                                               EnhancementPreset preset) {
    if (!picture.isWithinRanges() || !usable(enhanced) || !usable(baseline)) {
        return std::nullopt;
    }
    if (!picture.isActive()) {
        return enhanced;
    }
    auto base = enhancementResample(encoder, baseline, enhanced.extent());
    if (!base || picture.strengthMix <= inactive) {
        return base;
    }
    const ResolvedPictureParameters r = picture.resolvedParameters(preset);
    compute::ImagePictureParams p;
    p.p0[0] = r.shadowLift;
    p.p0[1] = r.highlightProtect;
    p.p0[2] = r.clarity;
    p.p0[3] = r.vibrance;
    p.p1[0] = r.chromaKeep;
    p.p1[1] = picture.strengthMix;
    p.p1[2] = picture.enabled ? 1.0f : 0.0f;
    p.p1[3] = r.hueShift;
    p.p2[0] = r.neutralBalance;
    p.p2[1] = r.lumaKeep;
    p.p2[2] = r.localCompression;
    p.p2[3] = r.temporalStability;
    return runOnPair(encoder, "ravikPictureControl", enhanced, *base, p);
}

std::optional<EnhancementImage> enhancementApplySplitCompare(const EnhancementImageEncoder& encoder,
                                                             const EnhancementImage& enhanced,
                                                             const EnhancementImage& original,
                                                             const EnhancementSplitCompare& compare) {
    if (!encoder.imagePipeline("ravikSplitCompare") || !usable(enhanced) || !usable(original)) {
        return std::nullopt;
    }
    // The original onto the enhanced extent (itself when it is already).
    auto orig = enhancementResample(encoder, original, enhanced.extent());
    if (!orig) {
        return std::nullopt;
    }
    compute::ImageSplitCompareParams p;
    p.mode = compare.mode;
    p.splitCoord = compare.splitCoord;
    p.heatGain = compare.heatGain;
    p.feather = compare.feather;
    p.zoneX0 = float(compare.zone.minX());
    p.zoneY0 = float(compare.zone.minY());
    p.zoneX1 = float(compare.zone.maxX());
    p.zoneY1 = float(compare.zone.maxY());
    p.outOriginX = float(enhanced.extent().x);
    p.outOriginY = float(enhanced.extent().y);
    return runOnPair(encoder, "ravikSplitCompare", enhanced, *orig, p);
}

std::optional<EnhancementImage> enhancementToneMapHDRProxy(const EnhancementImageEncoder& encoder,
                                                           const EnhancementImage& image, double headroom,
                                                           double gamutCompression) {
    compute::ImageHdrToneMapParams p;
    p.headroom = std::isfinite(headroom) ? float(std::clamp(headroom, 1.25, 8.0)) : 4.0f;
    p.gamutCompression = std::isfinite(gamutCompression) ? float(std::clamp(gamutCompression, 0.0, 1.0)) : 0.5f;
    return runOnImage(encoder, "ravikHdrToneMapProxyTuned", image, &p);
}

std::optional<EnhancementImage> enhancementOrient(const EnhancementImageEncoder& encoder,
                                                  const EnhancementImage& image, std::int64_t quarterTurns) {
    const auto turns = std::uint32_t(quarterTurns & 3);
    if (turns == 0) {
        return image;
    }
    const auto pipeline = encoder.imagePipeline("ravikOrient");
    const auto& in = image.texture();
    if (!pipeline || !in) {
        return std::nullopt;
    }
    const bool swap = turns != 2;
    const int width = swap ? in->height() : in->width();
    const int height = swap ? in->width() : in->height();
    auto out = encoder.makeTexture(width, height, workingFormat);
    if (!out) {
        return std::nullopt;
    }
    compute::ImageOrientParams p;
    p.quarterTurns = turns;
    compute::ComputePass pass(pipeline);
    pass.bind(0, in).bind(1, out).setRecord(p).dispatch(width, height);
    if (!encoder.encode(pass)) {
        return std::nullopt;
    }
    return EnhancementImage(std::move(out), EnhancementRect{0.0, 0.0, double(width), double(height)});
}

}  // namespace framewell
