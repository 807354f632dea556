#include "imaging/enhancement/EnhancementProfile.h"

#include "imaging/enhancement/EnhancementRanges.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

using enhancement_ranges::inRange;
using enhancement_ranges::inUnitRange;

constexpr float threshold = EnhancementProfile::activityThreshold;

bool isCustomRectValid(const NormalizedRect& rect) {
    const double width = std::fabs(rect.width);
    const double height = std::fabs(rect.height);
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(width) || !std::isfinite(height)) {
        return false;
    }
    constexpr double smallestSide = 0.01;
    constexpr double slack = 0.001;
    const double right = std::max(rect.x, rect.x + rect.width);
    const double bottom = std::max(rect.y, rect.y + rect.height);
    return width > smallestSide && height > smallestSide && rect.x >= -slack && rect.y >= -slack &&
           right <= 1.0 + slack && bottom <= 1.0 + slack;
}

bool isLayerValid(const EnhancementCleanLayerSettings& layer) {
    return inUnitRange(layer.denoise) && inUnitRange(layer.deband) && inUnitRange(layer.weight) &&
           inUnitRange(layer.chromaDenoise);
}

bool isDetailValid(const EnhancementDetailSettings& detail) {
    return inUnitRange(detail.sharpness) && inUnitRange(detail.antiRinging);
}

bool isLayerEffective(const EnhancementCleanLayerSettings& layer) {
    return layer.weight > threshold &&
           (layer.denoise > threshold || layer.deband > threshold || layer.chromaDenoise > threshold);
}

// Calls `visit` with each effective clean layer in order, building no list:
// the stage labels ask this for every rendered frame.
template <typename Visit>
void forEachEffectiveLayer(const EnhancementProfile& profile, Visit&& visit) {
    if (!profile.cleanLayers.isEmpty()) {
        for (const EnhancementCleanLayerSettings& layer : profile.cleanLayers) {
            if (isLayerEffective(layer)) {
                visit(layer);
            }
        }
        return;
    }
    const EnhancementCleanLayerSettings single{profile.clean.denoise, profile.clean.deband, 1.0F,
                                               profile.clean.chromaDenoise};
    if (isLayerEffective(single)) {
        visit(single);
    }
}

std::optional<NormalizedRect> fixedZoneRect(EnhancementExclusionZone zone) {
    switch (zone) {
    case EnhancementExclusionZone::off:
        return std::nullopt;
    case EnhancementExclusionZone::bottomLeftMinimap:
        return NormalizedRect{0.015, 0.7, 0.215, 0.275};
    case EnhancementExclusionZone::topLeftMinimap:
        return NormalizedRect{0.015, 0.025, 0.215, 0.275};
    case EnhancementExclusionZone::topRightMinimap:
        return NormalizedRect{0.77, 0.025, 0.215, 0.275};
    case EnhancementExclusionZone::bottomSubtitleBar:
        return NormalizedRect{0.12, 0.82, 0.76, 0.15};
    }
    return std::nullopt;
}

}  // namespace

const EnhancementProfile& EnhancementProfile::defaultProfile() {
    static const EnhancementProfile profile;
    return profile;
}

bool EnhancementProfile::isValid() const {
    if (customExclusionRect && !isCustomRectValid(*customExclusionRect)) {
        return false;
    }
    const bool strengthsValid =
        inUnitRange(clean.denoise) && inUnitRange(clean.deband) && inUnitRange(clean.chromaDenoise) &&
        isDetailValid(detail) && isDetailValid(secondPassDetail.detail) &&
        inUnitRange(protection.hudTextProtection) && inUnitRange(protection.skinProtection) &&
        picture.isWithinRanges() && inUnitRange(frameGenTuning.blendStrength) &&
        inRange(frameGenTuning.motionTolerance, 0.1F, 0.5F) && inRange(hdrTuning.peakHeadroom, 1.25F, 8.0F) &&
        inUnitRange(hdrTuning.gamutCompression) && inUnitRange(exclusionFeather, 0.08F);
    if (!strengthsValid) {
        return false;
    }
    if (cleanLayers.size() > maximumCleanLayers || !std::ranges::all_of(cleanLayers, isLayerValid)) {
        return false;
    }
    return rotationQuarterTurns >= 0 && rotationQuarterTurns <= 3 && inRange(splitPosition, 0.1F, 0.9F) &&
           enabled == (preset != EnhancementPreset::off);
}

std::optional<NormalizedRect> EnhancementProfile::resolvedExclusionRect() const {
    if (exclusionZone == EnhancementExclusionZone::off) {
        return std::nullopt;
    }
    if (!customExclusionRect) {
        return fixedZoneRect(exclusionZone);
    }
    constexpr double smallest = 0.04;
    constexpr double largest = 0.96;
    const NormalizedRect& rect = *customExclusionRect;
    const double width = std::clamp(std::fabs(rect.width), smallest, largest);
    const double height = std::clamp(std::fabs(rect.height), smallest, largest);
    return NormalizedRect{std::min(1.0 - width, std::max(rect.x, 0.0)), std::min(1.0 - height, std::max(rect.y, 0.0)),
                          width, height};
}

QList<EnhancementCleanLayerSettings> EnhancementProfile::effectiveCleanLayers() const {
    QList<EnhancementCleanLayerSettings> layers;
    forEachEffectiveLayer(*this, [&layers](const EnhancementCleanLayerSettings& layer) { layers.append(layer); });
    return layers;
}

int EnhancementProfile::effectiveCleanLayerCount() const {
    int count = 0;
    forEachEffectiveLayer(*this, [&count](const EnhancementCleanLayerSettings&) { ++count; });
    return count;
}

bool EnhancementProfile::runsAntiAliasingBeforeSR() const {
    return clean.fxaa || aaPlacement == EnhancementAAPlacement::preSR || aaPlacement == EnhancementAAPlacement::both;
}

bool EnhancementProfile::runsAntiAliasingAfterSR() const {
    return aaPlacement == EnhancementAAPlacement::postSR || aaPlacement == EnhancementAAPlacement::both;
}

bool EnhancementProfile::hasActiveProcessing() const {
    return effectiveCleanLayerCount() > 0 || clean.fxaa || aaPlacement != EnhancementAAPlacement::off ||
           detail.sharpness > threshold ||
           (secondPassDetail.enabled && secondPassDetail.detail.sharpness > threshold) || picture.isActive() ||
           hdrMode == EnhancementHDRMode::toneMapProxy || frameGenMode != EnhancementFrameGenMode::off ||
           (exclusionZone != EnhancementExclusionZone::off && showExclusionOutline);
}

double EnhancementProfile::gpuBudgetMilliseconds() const {
    if (!enabled) {
        return 0.0;
    }
    if (preset == EnhancementPreset::lowLatency && frameGenMode == EnhancementFrameGenMode::off) {
        return 2.5;
    }
    return 8.0;
}

bool EnhancementProfile::hasSameStageChain(const EnhancementProfile& other) const {
    if (!enabled || !other.enabled) {
        return enabled == other.enabled;
    }
    const auto secondPassSharpens = [](const EnhancementProfile& profile) {
        return profile.secondPassDetail.enabled && profile.secondPassDetail.detail.sharpness > threshold;
    };
    return resolutionMode == other.resolutionMode && dualPassMode == other.dualPassMode && hdrMode == other.hdrMode &&
           frameGenMode == other.frameGenMode && rotationQuarterTurns == other.rotationQuarterTurns &&
           runsAntiAliasingBeforeSR() == other.runsAntiAliasingBeforeSR() &&
           runsAntiAliasingAfterSR() == other.runsAntiAliasingAfterSR() &&
           effectiveCleanLayerCount() == other.effectiveCleanLayerCount() &&
           (detail.sharpness > threshold) == (other.detail.sharpness > threshold) &&
           secondPassSharpens(*this) == secondPassSharpens(other);
}

QStringList EnhancementProfile::activeStageLabels(bool upscalerActive, std::int64_t srPassCount, bool supersampled,
                                                  bool hdrToneMapped, bool lookActive, bool frameGenBlending) const {
    QStringList labels;
    if (!enabled) {
        return labels;
    }
    if (hdrToneMapped) {
        labels.append(QStringLiteral("HDR\u2192SDR"));
    }
    int layerCount = 0;
    bool denoises = false;
    bool debands = false;
    bool chromaDenoises = false;
    forEachEffectiveLayer(*this, [&](const EnhancementCleanLayerSettings& layer) {
        ++layerCount;
        denoises = layer.denoise * layer.weight > threshold;
        debands = layer.deband * layer.weight > threshold;
        chromaDenoises = chromaDenoises || layer.chromaDenoise * layer.weight > threshold;
    });
    if (layerCount == 1) {
        if (denoises) {
            labels.append(QStringLiteral("Denoise"));
        }
        if (debands) {
            labels.append(QStringLiteral("Deband"));
        }
    } else if (layerCount >= 2) {
        labels.append(QStringLiteral("Clean\u00D7") + QString::number(layerCount));
    }
    if (chromaDenoises) {
        labels.append(QStringLiteral("Chroma NR"));
    }
    if (runsAntiAliasingBeforeSR()) {
        labels.append(QStringLiteral("Pre-FXAA"));
    }
    if (upscalerActive) {
        QString upscaler = srPassCount < 2 ? QStringLiteral("MetalFX") : QStringLiteral("Dual-MetalFX");
        if (supersampled) {
            upscaler += QStringLiteral("+SSAA");
        }
        labels.append(upscaler);
    }
    const float sharpness =
        srPassCount >= 2 && secondPassDetail.enabled ? secondPassDetail.detail.sharpness : detail.sharpness;
    if (sharpness > threshold) {
        labels.append(QStringLiteral("CAS"));
        if (protection.hudTextProtection > threshold || protection.skinProtection > threshold) {
            labels.append(QStringLiteral("HUD/SkinGuard"));
        }
    }
    if (runsAntiAliasingAfterSR()) {
        labels.append(QStringLiteral("Post-AA"));
    }
    if (picture.isActive()) {
        labels.append(QStringLiteral("Picture"));
    }
    if (exclusionZone != EnhancementExclusionZone::off) {
        labels.append(QStringLiteral("ZoneGuard"));
    }
    if (frameGenMode == EnhancementFrameGenMode::smooth30To60 && frameGenBlending) {
        labels.append(QStringLiteral("Smooth30\u219260"));
    }
    if (lookActive) {
        labels.append(QStringLiteral("LUT/Style"));
    }
    switch (compareMode) {
    case EnhancementCompareMode::splitVertical:
    case EnhancementCompareMode::splitHorizontal:
        labels.append(QStringLiteral("SplitA/B"));
        break;
    case EnhancementCompareMode::residualHeat:
        labels.append(QStringLiteral("Residual\u0394"));
        break;
    case EnhancementCompareMode::off:
    case EnhancementCompareMode::original:
        break;
    }
    return labels;
}

void EnhancementProfile::liftNativeCleanForTargetTier() {
    if (wave2.srTargetTier != Wave2SRTargetTier::automatic && resolutionMode == SpatialResolutionMode::nativeClean) {
        resolutionMode = SpatialResolutionMode::target4K;
    }
}

}  // namespace framewell
