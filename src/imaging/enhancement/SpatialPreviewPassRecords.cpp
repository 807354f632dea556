#include "imaging/enhancement/SpatialPreviewPassRecords.h"

#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/enhancement/SpatialIngestPlan.h"
#include "imaging/enhancement/SpatialSourceClass.h"
#include "imaging/enhancement/Wave2EnhancementSettings.h"
#include "platform/media/PixelBuffer.h"

#include <algorithm>
#include <cmath>

namespace framewell {

using namespace platform::compute;

namespace {

constexpr float threshold = EnhancementProfile::activityThreshold;
// Extra sharpness after an upscaler that leaves the picture soft.
constexpr float upscaleSharpnessBoost = 0.12F;
constexpr float maximumFeatherFraction = 0.08F;
constexpr float defaultFeatherFraction = 0.012F;

std::uint32_t flag(bool value) { return value ? 1U : 0U; }

}  // namespace

IngestParams ingestParams(const platform::PixelBuffer& buffer, int quarterTurns) {
    const QSize oriented = orientedSourceSize(buffer.size(), quarterTurns);
    IngestParams p;
    p.srcWidth = std::uint32_t(std::max(buffer.width(), 1));
    p.srcHeight = std::uint32_t(std::max(buffer.height(), 1));
    p.dstWidth = std::uint32_t(std::max(oriented.width(), 1));
    p.dstHeight = std::uint32_t(std::max(oriented.height(), 1));
    p.quarterTurns = std::uint32_t(normalizedQuarterTurns(quarterTurns));
    p.isFullRange = flag(buffer.colorimetry().fullRange);
    p.isYuvs = flag(buffer.format() == platform::PixelFormat::yuy2);
    p.isBt601 = flag(usesBT601Matrix(buffer));
    return p;
}

bool cleanLayerRuns(const EnhancementCleanLayerSettings& layer) {
    return layer.denoise * layer.weight > threshold || layer.deband * layer.weight > threshold ||
           layer.chromaDenoise * layer.weight > threshold;
}

CleanParams cleanParams(const EnhancementCleanLayerSettings& layer, std::size_t layerIndex,
                        std::uint64_t frameSequence) {
    CleanParams p;
    p.denoise = layer.denoise * layer.weight;
    p.deband = layer.deband * layer.weight;
    p.parity = ((std::uint64_t(layerIndex) ^ frameSequence) & 1U) != 0 ? 1.0F : 0.0F;
    p.chromaDenoise = layer.chromaDenoise * layer.weight;
    return p;
}

FxaaParams fxaaParams(const Wave2EnhancementSettings& wave2, bool hasHistory) {
    FxaaParams p;
    p.algo = std::uint32_t(wave2.aaAlgorithm);
    p.quality = std::uint32_t(wave2.aaQuality);
    p.temporalMode = std::uint32_t(wave2.aaTemporalMode);
    p.hasHistory = flag(hasHistory);
    return p;
}

EnhancementDetailSettings previewDetail(const EnhancementProfile& profile, std::int64_t srPassCount,
                                        std::optional<Wave2AppleSRAlgorithm> upscaledWith) {
    EnhancementDetailSettings detail =
        profile.secondPassDetail.enabled && srPassCount >= 2 ? profile.secondPassDetail.detail : profile.detail;
    const bool softUpscale = upscaledWith == Wave2AppleSRAlgorithm::metalFXHighQuality ||
                             upscaledWith == Wave2AppleSRAlgorithm::lanczos2CAS;
    if (softUpscale && detail.sharpness > threshold) {
        detail.sharpness += upscaleSharpnessBoost;
    }
    detail.sharpness = std::max(detail.sharpness, 0.0F);
    return detail;
}

PostParams postParams(const EnhancementProfile& profile, const EnhancementDetailSettings& detail) {
    const ResolvedPictureParameters picture = profile.picture.resolvedParameters(profile.preset);
    PostParams p;
    p.sharpness = std::min(detail.sharpness, 1.0F);
    p.antiRinging = detail.antiRinging;
    p.hudProtect = profile.protection.hudTextProtection;
    p.skinProtect = profile.protection.skinProtection;
    p.shadowLift = picture.shadowLift;
    p.highlightProtect = picture.highlightProtect;
    p.clarity = picture.clarity;
    p.vibrance = picture.vibrance;
    p.chromaKeep = picture.chromaKeep;
    p.strengthMix = profile.picture.strengthMix;
    p.pictureEnabled = profile.picture.enabled ? 1.0F : 0.0F;
    p.hueShift = picture.hueShift;
    p.neutralBalance = picture.neutralBalance;
    p.lumaKeep = picture.lumaKeep;
    p.localCompression = picture.localCompression;
    p.temporalStability = picture.temporalStability;
    p.runCas = flag(p.sharpness > threshold);
    p.runPicture = flag(profile.picture.isActive());
    p._pad0 = 0;
    p._pad1 = 0;
    return p;
}

FrameGenParams frameGenParams(const EnhancementProfile& profile) {
    FrameGenParams p;
    p.baseAlpha = profile.frameGenTuning.blendWeight();
    p.hudProtect = profile.protection.hudTextProtection;
    p.motionTolerance = profile.frameGenTuning.effectiveMotionTolerance();
    p.flags = profile.wave2.frameGenFlags();
    return p;
}

ComposeParams composeParameters(double contentWidth, double contentHeight, double destinationWidth,
                                double destinationHeight, bool aspectFill, EnhancementCompareMode compareMode,
                                float splitPosition, float exclusionFeather,
                                const std::optional<NormalizedRect>& exclusionRect, bool showExclusionOutline) {
    const auto atLeastOne = [](double v) { return std::isfinite(v) ? std::max(v, 1.0) : 1.0; };
    const double cw = atLeastOne(contentWidth);
    const double ch = atLeastOne(contentHeight);
    const double dw = atLeastOne(destinationWidth);
    const double dh = atLeastOne(destinationHeight);
    const double scale = aspectFill ? std::max(dw / cw, dh / ch) : std::min(dw / cw, dh / ch);
    const double width = cw * scale;
    const double height = ch * scale;
    const double originX = (dw - width) / 2.0;
    const double originY = (dh - height) / 2.0;

    ComposeParams p;
    p.contentOriginX = float(originX);
    p.contentOriginY = float(originY);
    p.contentSizeW = float(width);
    p.contentSizeH = float(height);
    if (exclusionRect) {
        const NormalizedRect& r = *exclusionRect;
        p.zoneX0 = float(originX + width * r.x);
        p.zoneY0 = float(originY + height * r.y);
        p.zoneX1 = float(originX + width * (r.x + r.width));
        p.zoneY1 = float(originY + height * (r.y + r.height));
    } else {
        p.zoneX0 = p.zoneY0 = p.zoneX1 = p.zoneY1 = 0.0F;
    }
    const float fraction = std::isfinite(exclusionFeather)
                               ? std::clamp(exclusionFeather, 0.0F, maximumFeatherFraction)
                               : defaultFeatherFraction;
    p.featherPx = float(std::max(1.0, std::min(width, height) * double(fraction)));
    p.compareMode = std::uint32_t(compareMode);
    p.showOutline = flag(showExclusionOutline);
    p.splitPosition = splitPosition;
    return p;
}

}  // namespace framewell
