#include "enhance/effects/StudioMacPortraitEffectBridge.h"

#include "imaging/looks/LUTCoreImageEffect.h"
#include "imaging/portrait/PortraitEffectRegistry.h"

#include <QMetaType>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace framewell {

namespace compute = platform::compute;

namespace {

constexpr auto workingFormat = compute::TextureFormat::rgba16f;

std::shared_ptr<compute::Texture> textureFor(const EnhancementImageEncoder& encoder, const EnhancementImage& image) {
    return encoder.makeTexture(image.texture()->width(), image.texture()->height(), workingFormat);
}

std::optional<std::uint64_t> epochOf(const QVariant& value) {
    if (!StudioMacPortraitSettings::isNumber(value)) {
        return std::nullopt;
    }
    return value.toULongLong();
}

// A box in pixels of the picture, origin at its lower-left corner.
void pixelRect(const QRectF& rect, const EnhancementRect& extent, float out[4]) {
    out[0] = float(rect.x() * extent.width);
    out[1] = float(rect.y() * extent.height);
    out[2] = float(rect.width() * extent.width);
    out[3] = float(rect.height() * extent.height);
}

// One pass of `name` from `inputs` into a new working texture; nothing when
// the kernel is missing or the pass is refused.
template <typename Record>
std::optional<EnhancementImage> runPass(const EnhancementImageEncoder& encoder, const char* name,
                                        const EnhancementImage& image,
                                        std::initializer_list<std::shared_ptr<compute::Texture>> inputs,
                                        const Record* record, std::shared_ptr<compute::Texture> out = nullptr) {
    const auto pipeline = encoder.imagePipeline(name);
    if (!out) {
        out = textureFor(encoder, image);
    }
    if (!pipeline || !out) {
        return std::nullopt;
    }
    compute::ComputePass pass(pipeline);
    int slot = 0;
    for (const auto& texture : inputs) {
        pass.bind(slot++, texture);
    }
    pass.bind(slot, out);
    if (record != nullptr) {
        pass.setRecord(*record);
    }
    pass.dispatch(out->width(), out->height());
    if (!encoder.encode(pass)) {
        return std::nullopt;
    }
    return EnhancementImage(std::move(out), image.extent());
}

// The low-pass picture: the input blurred along each axis, reads clamped
// to its edge.
std::optional<EnhancementImage> blurred(const EnhancementImageEncoder& encoder, const EnhancementImage& image,
                                        float sigma) {
    const compute::GaussianBlurParams across{sigma, 0, 0.0f, 0.0f};
    const auto first = runPass(encoder, "ravikGaussianBlur", image, {image.texture()}, &across);
    if (!first) {
        return std::nullopt;
    }
    const compute::GaussianBlurParams down{sigma, 1, 0.0f, 0.0f};
    return runPass(encoder, "ravikGaussianBlur", image, {first->texture()}, &down);
}

}  // namespace

StudioMacPortraitEffectBridge::StudioMacPortraitEffectBridge(std::unique_ptr<StudioMacPictureFaceRegions> faces)
    : faces_(std::move(faces)) {}

void StudioMacPortraitEffectBridge::registerWithSystemServices() {
    PortraitEffectRegistry::shared().registerFactory(QString::fromLatin1(registeredName), [] {
        return std::make_unique<StudioMacPortraitEffectBridge>(StudioMacPictureFaceRegions::withSystemServices());
    });
}

void StudioMacPortraitEffectBridge::setEnabled(const QVariant& enabled) {
    if (faces_) {
        faces_->setEnabled(enabled.toBool());
    }
}

std::optional<EnhancementImage> StudioMacPortraitEffectBridge::process(const EnhancementImageEncoder& encoder,
                                                                       const QVariantMap& request) {
    const QVariant imageValue = request.value(QStringLiteral("image"));
    if (imageValue.metaType() != QMetaType::fromType<EnhancementImage>()) {
        return std::nullopt;
    }
    // The type was checked; an image has no empty state for value<>() to make.
    const EnhancementImage image = *static_cast<const EnhancementImage*>(imageValue.constData());
    const auto settings = StudioMacPortraitSettings::read(request);
    if (!settings || !settings->retouchesAnything()) {
        return std::nullopt;
    }
    const QVariant source = request.value(QStringLiteral("sourceID"));
    const auto epoch = epochOf(request.value(QStringLiteral("epoch")));
    if (source.metaType() != QMetaType::fromType<QUuid>() || !epoch) {
        return std::nullopt;
    }
    if (!faces_) {
        return image;
    }
    const std::vector<LUTFaceRegion> faces = faces_->regions(image, source.value<QUuid>(), *epoch);
    if (faces.empty()) {
        return image;
    }
    auto rendered = renderPortrait(encoder, image, *settings, faces);
    return rendered ? *rendered : image;
}

float StudioMacPortraitEffectBridge::blurRadius(double width, std::span<const LUTFaceRegion> faces) {
    double widest = 0.0;
    for (const LUTFaceRegion& face : faces.first(std::min(faces.size(), maximumFaces))) {
        widest = std::max(widest, face.face.width());
    }
    return float(std::clamp(width * widest * 0.025, 1.0, 5.0));
}

compute::PortraitShapeParams StudioMacPortraitEffectBridge::shapeParams(const LUTFaceRegion& face,
                                                                       const EnhancementRect& extent,
                                                                       const StudioMacPortraitSettings& settings) {
    compute::PortraitShapeParams p;
    pixelRect(face.face, extent, p.face);
    pixelRect(face.leftEye, extent, p.leftEye);
    pixelRect(face.rightEye, extent, p.rightEye);
    p.slim = float(settings.slimming);
    p.eyes = float(settings.eyeEnhancement);
    return p;
}

std::optional<EnhancementImage> StudioMacPortraitEffectBridge::renderPortrait(const EnhancementImageEncoder& encoder,
                                                                              const EnhancementImage& image,
                                                                              const StudioMacPortraitSettings& settings,
                                                                              std::span<const LUTFaceRegion> allFaces) {
    const std::span<const LUTFaceRegion> faces = allFaces.first(std::min(allFaces.size(), maximumFaces));
    if (!settings.retouchesAnything() || faces.empty()) {
        return image;
    }
    if (!image.isUsable()) {
        return std::nullopt;
    }
    const EnhancementRect& extent = image.extent();
    EnhancementImage working = image;

    if (settings.smoothing > 0.0) {
        const auto low = blurred(encoder, image, blurRadius(extent.width, faces));
        // The smoothing is written over the mask, pixel by pixel.
        const auto mask = faceMaskImage(encoder, faces, extent);
        if (!low || !mask) {
            return std::nullopt;
        }
        const compute::PortraitSmoothParams p{float(settings.smoothing), 0.0f, 0.0f, 0.0f};
        const auto smoothed =
            runPass(encoder, "studioPortraitSmooth", image, {image.texture(), low->texture()}, &p, mask->texture());
        if (!smoothed) {
            return std::nullopt;
        }
        working = *smoothed;
    }

    if (settings.slimming > 0.0 || settings.eyeEnhancement > 0.0) {
        if (!encoder.imagePipeline("studioPortraitShape") || !encoder.imagePipeline("studioPortraitShapeAlpha")) {
            return std::nullopt;
        }
        for (const LUTFaceRegion& face : faces) {
            const compute::PortraitShapeParams p = shapeParams(face, extent, settings);
            const auto warped = runPass(encoder, "studioPortraitShape", image, {working.texture()}, &p);
            if (!warped) {
                return std::nullopt;
            }
            working = *warped;
        }
        const auto shaped = runPass<int>(encoder, "studioPortraitShapeAlpha", image,
                                         {image.texture(), working.texture()}, nullptr);
        if (!shaped) {
            return std::nullopt;
        }
        working = *shaped;
    }

    if (settings.brightening > 0.0 || settings.rosiness > 0.0) {
        const auto mask = faceMaskImage(encoder, faces, extent);
        if (!mask) {
            return std::nullopt;
        }
        const compute::PortraitComplexionParams p{float(settings.brightening), float(settings.rosiness), 0.0f, 0.0f};
        const auto toned =
            runPass(encoder, "studioPortraitComplexion", image, {working.texture(), mask->texture()}, &p);
        if (!toned) {
            return std::nullopt;
        }
        working = *toned;
    }
    return working;
}

}  // namespace framewell
