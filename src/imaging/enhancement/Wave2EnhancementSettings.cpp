#include "imaging/enhancement/Wave2EnhancementSettings.h"

#include "imaging/enhancement/SpatialPreviewExtent.h"
#include "imaging/enhancement/StoredFieldReader.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

bool isPictureSize(std::int64_t width, std::int64_t height) {
    return SpatialPreviewExtent{width, height}.isUsable();
}

// Rounds halves away from zero.
std::int64_t rounded(double value) { return static_cast<std::int64_t>(std::round(value)); }

PixelExtent landscapeBox(Wave2SRTargetTier tier) {
    switch (tier) {
    case Wave2SRTargetTier::t2k:
        return {2560, 1440};
    case Wave2SRTargetTier::t4k:
        return {3840, 2160};
    case Wave2SRTargetTier::t5k:
        return {5120, 2880};
    case Wave2SRTargetTier::t6k:
        return {6144, 3456};
    case Wave2SRTargetTier::automatic:
        break;
    }
    return {};
}

}  // namespace

std::int64_t Wave2EnhancementSettings::normalizedMultiplier(std::int64_t multiplier) {
    return std::ranges::find(allowedFrameGenMultipliers, multiplier) != allowedFrameGenMultipliers.end()
               ? multiplier
               : fallbackFrameGenMultiplier;
}

Wave2EnhancementSettings Wave2EnhancementSettings::normalized() const {
    Wave2EnhancementSettings copy = *this;
    copy.fgMultiplier = normalizedMultiplier(fgMultiplier);
    return copy;
}

std::uint32_t Wave2EnhancementSettings::frameGenFlags() const {
    return (fgHaloGuard ? haloGuardFlag : 0U) | (fgAutoHudLock ? autoHudLockFlag : 0U) |
           (fgSceneCutGuard ? sceneCutGuardFlag : 0U);
}

PixelExtent targetExtent(std::int64_t width, std::int64_t height, Wave2SRTargetTier tier,
                         std::int64_t maximumDimension) {
    if (!isPictureSize(width, height) || tier == Wave2SRTargetTier::automatic) {
        return {width, height};
    }
    const std::int64_t limit = std::min<std::int64_t>(std::max<std::int64_t>(maximumDimension, 2048), 16384);
    PixelExtent box = landscapeBox(tier);
    if (width < height) {
        std::swap(box.width, box.height);
    }
    box.width = std::min(box.width, limit);
    box.height = std::min(box.height, limit);
    const double scale = std::max(1.0, std::min(double(box.width) / double(width), double(box.height) / double(height)));
    return {std::min(limit, std::max(width, rounded(double(width) * scale))),
            std::min(limit, std::max(height, rounded(double(height) * scale)))};
}

PixelExtent fittedExtent(std::int64_t width, std::int64_t height, std::int64_t viewportWidth,
                         std::int64_t viewportHeight, Wave2DownscaleBackTarget target) {
    if (!isPictureSize(width, height)) {
        return {width, height};
    }
    PixelExtent box;
    switch (target) {
    case Wave2DownscaleBackTarget::none:
        return {width, height};
    case Wave2DownscaleBackTarget::t4k:
        box = {3840, 2160};
        break;
    case Wave2DownscaleBackTarget::t1440p:
        box = {2560, 1440};
        break;
    case Wave2DownscaleBackTarget::t1080p:
        box = {1920, 1080};
        break;
    case Wave2DownscaleBackTarget::viewport:
        if (std::min(viewportWidth, viewportHeight) <= 0) {
            return {width, height};
        }
        box = {std::max(viewportWidth, viewportHeight), std::min(viewportWidth, viewportHeight)};
        break;
    }
    if (width < height) {
        std::swap(box.width, box.height);
    }
    const double scale = std::min(double(box.width) / double(width), double(box.height) / double(height));
    // Only ever shrinks, and ignores shrinks under a tenth of a percent.
    if (scale >= 0.999) {
        return {width, height};
    }
    constexpr std::int64_t smallestSide = 16;
    return {std::max(smallestSide, rounded(double(width) * scale)),
            std::max(smallestSide, rounded(double(height) * scale))};
}

std::expected<Wave2EnhancementSettings, DecodeError> Wave2EnhancementSettings::fromJson(const QJsonObject& object) {
    StoredFieldReader reader(object);
    Wave2EnhancementSettings value;
    reader.enumeration("aaAlgorithm", value.aaAlgorithm);
    reader.enumeration("aaQuality", value.aaQuality);
    reader.enumeration("aaTemporalMode", value.aaTemporalMode);
    reader.enumeration("srAlgorithm", value.srAlgorithm);
    reader.enumeration("srTargetTier", value.srTargetTier);
    reader.enumeration("srMotionSource", value.srMotionSource);
    reader.enumeration("srQualityTier", value.srQualityTier);
    reader.enumeration("srDownscaleBackTarget", value.srDownscaleBackTarget);
    reader.enumeration("fgMotionSource", value.fgMotionSource);
    reader.integer("fgMultiplier", value.fgMultiplier);
    reader.boolean("fgPerfMode", value.fgPerfMode);
    reader.boolean("fgStrictPacing", value.fgStrictPacing);
    reader.boolean("fgAutoMultiplier", value.fgAutoMultiplier);
    reader.boolean("fgCadenceRepair", value.fgCadenceRepair);
    reader.boolean("fgAutoHudLock", value.fgAutoHudLock);
    reader.enumeration("fgOfAlgorithm", value.fgOfAlgorithm);
    reader.boolean("fgHaloGuard", value.fgHaloGuard);
    reader.enumeration("fgMotionQuality", value.fgMotionQuality);
    reader.boolean("fgDupRemovalEnabled", value.fgDupRemovalEnabled);
    reader.enumeration("fgDupRemovalMode", value.fgDupRemovalMode);
    reader.boolean("fgLowLatency", value.fgLowLatency);
    reader.boolean("fgSceneCutGuard", value.fgSceneCutGuard);
    return reader.result(value.normalized());
}

QJsonObject Wave2EnhancementSettings::toJson() const {
    return {{"aaAlgorithm", rawValue(aaAlgorithm)},
            {"aaQuality", rawValue(aaQuality)},
            {"aaTemporalMode", rawValue(aaTemporalMode)},
            {"srAlgorithm", rawValue(srAlgorithm)},
            {"srTargetTier", rawValue(srTargetTier)},
            {"srMotionSource", rawValue(srMotionSource)},
            {"srQualityTier", rawValue(srQualityTier)},
            {"srDownscaleBackTarget", rawValue(srDownscaleBackTarget)},
            {"fgMotionSource", rawValue(fgMotionSource)},
            {"fgMultiplier", qint64(fgMultiplier)},
            {"fgPerfMode", fgPerfMode},
            {"fgStrictPacing", fgStrictPacing},
            {"fgAutoMultiplier", fgAutoMultiplier},
            {"fgCadenceRepair", fgCadenceRepair},
            {"fgAutoHudLock", fgAutoHudLock},
            {"fgOfAlgorithm", rawValue(fgOfAlgorithm)},
            {"fgHaloGuard", fgHaloGuard},
            {"fgMotionQuality", rawValue(fgMotionQuality)},
            {"fgDupRemovalEnabled", fgDupRemovalEnabled},
            {"fgDupRemovalMode", rawValue(fgDupRemovalMode)},
            {"fgLowLatency", fgLowLatency},
            {"fgSceneCutGuard", fgSceneCutGuard}};
}

}  // namespace framewell
