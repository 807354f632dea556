#pragma once

#include "platform/RawValue.h"

#include <QString>

namespace framewell {

// Vocabulary of the enhancement profile. Every case list is in its fixed
// order: that order is also the number a case travels as (shader parameters).

// Built-in preset a profile was made from; `custom` stands for none of them.
enum class EnhancementPreset {
    off,
    consoleCrisp,
    streamClean,
    supersampleAA,
    lowLatency,
    custom,
};

inline constexpr RawValueTable<EnhancementPreset, 6> enhancementPresetRawValues{{
    {EnhancementPreset::off, "off"},
    {EnhancementPreset::consoleCrisp, "consoleCrisp"},
    {EnhancementPreset::streamClean, "streamClean"},
    {EnhancementPreset::supersampleAA, "supersampleAA"},
    {EnhancementPreset::lowLatency, "lowLatency"},
    {EnhancementPreset::custom, "custom"},
}};

inline QString rawValue(EnhancementPreset value) { return rawValueIn(enhancementPresetRawValues, value); }
template <>
inline std::optional<EnhancementPreset> fromRawValue<EnhancementPreset>(QStringView text) {
    return fromRawValueIn(enhancementPresetRawValues, text);
}

// Output size policy of the resolution plan.
enum class SpatialResolutionMode {
    autoViewport,
    target1440p,
    target4K,
    supersample2x,
    nativeClean,
};

inline constexpr RawValueTable<SpatialResolutionMode, 5> spatialResolutionModeRawValues{{
    {SpatialResolutionMode::autoViewport, "autoViewport"},
    {SpatialResolutionMode::target1440p, "target1440p"},
    {SpatialResolutionMode::target4K, "target4K"},
    {SpatialResolutionMode::supersample2x, "supersample2x"},
    {SpatialResolutionMode::nativeClean, "nativeClean"},
}};

inline QString rawValue(SpatialResolutionMode value) { return rawValueIn(spatialResolutionModeRawValues, value); }
template <>
inline std::optional<SpatialResolutionMode> fromRawValue<SpatialResolutionMode>(QStringView text) {
    return fromRawValueIn(spatialResolutionModeRawValues, text);
}

// Whether spatial upscaling may run as two passes.
enum class DualPassSRMode {
    off,
    autoCascade,
    forcedTwoStage,
};

inline constexpr RawValueTable<DualPassSRMode, 3> dualPassSRModeRawValues{{
    {DualPassSRMode::off, "off"},
    {DualPassSRMode::autoCascade, "autoCascade"},
    {DualPassSRMode::forcedTwoStage, "forcedTwoStage"},
}};

inline QString rawValue(DualPassSRMode value) { return rawValueIn(dualPassSRModeRawValues, value); }
template <>
inline std::optional<DualPassSRMode> fromRawValue<DualPassSRMode>(QStringView text) {
    return fromRawValueIn(dualPassSRModeRawValues, text);
}

// Where the anti-aliasing pass runs relative to upscaling.
enum class EnhancementAAPlacement {
    off,
    preSR,
    postSR,
    both,
};

inline constexpr RawValueTable<EnhancementAAPlacement, 4> enhancementAAPlacementRawValues{{
    {EnhancementAAPlacement::off, "off"},
    {EnhancementAAPlacement::preSR, "preSR"},
    {EnhancementAAPlacement::postSR, "postSR"},
    {EnhancementAAPlacement::both, "both"},
}};

inline QString rawValue(EnhancementAAPlacement value) { return rawValueIn(enhancementAAPlacementRawValues, value); }
template <>
inline std::optional<EnhancementAAPlacement> fromRawValue<EnhancementAAPlacement>(QStringView text) {
    return fromRawValueIn(enhancementAAPlacementRawValues, text);
}

// HDR sources pass through, or run the HDR-to-SDR tone-mapping proxy.
enum class EnhancementHDRMode {
    bypass,
    toneMapProxy,
};

inline constexpr RawValueTable<EnhancementHDRMode, 2> enhancementHDRModeRawValues{{
    {EnhancementHDRMode::bypass, "bypass"},
    {EnhancementHDRMode::toneMapProxy, "toneMapProxy"},
}};

inline QString rawValue(EnhancementHDRMode value) { return rawValueIn(enhancementHDRModeRawValues, value); }
template <>
inline std::optional<EnhancementHDRMode> fromRawValue<EnhancementHDRMode>(QStringView text) {
    return fromRawValueIn(enhancementHDRModeRawValues, text);
}

// Frame generation off, or smoothing 30 fps content towards 60 fps.
enum class EnhancementFrameGenMode {
    off,
    smooth30To60,
};

inline constexpr RawValueTable<EnhancementFrameGenMode, 2> enhancementFrameGenModeRawValues{{
    {EnhancementFrameGenMode::off, "off"},
    {EnhancementFrameGenMode::smooth30To60, "smooth30To60"},
}};

inline QString rawValue(EnhancementFrameGenMode value) { return rawValueIn(enhancementFrameGenModeRawValues, value); }
template <>
inline std::optional<EnhancementFrameGenMode> fromRawValue<EnhancementFrameGenMode>(QStringView text) {
    return fromRawValueIn(enhancementFrameGenModeRawValues, text);
}

// Screen region kept unprocessed (a minimap, a subtitle bar).
enum class EnhancementExclusionZone {
    off,
    bottomLeftMinimap,
    topLeftMinimap,
    topRightMinimap,
    bottomSubtitleBar,
};

inline constexpr RawValueTable<EnhancementExclusionZone, 5> enhancementExclusionZoneRawValues{{
    {EnhancementExclusionZone::off, "off"},
    {EnhancementExclusionZone::bottomLeftMinimap, "bottomLeftMinimap"},
    {EnhancementExclusionZone::topLeftMinimap, "topLeftMinimap"},
    {EnhancementExclusionZone::topRightMinimap, "topRightMinimap"},
    {EnhancementExclusionZone::bottomSubtitleBar, "bottomSubtitleBar"},
}};

inline QString rawValue(EnhancementExclusionZone value) { return rawValueIn(enhancementExclusionZoneRawValues, value); }
template <>
inline std::optional<EnhancementExclusionZone> fromRawValue<EnhancementExclusionZone>(QStringView text) {
    return fromRawValueIn(enhancementExclusionZoneRawValues, text);
}

// Compare view over the preview.
enum class EnhancementCompareMode {
    off,
    original,
    splitVertical,
    splitHorizontal,
    residualHeat,
};

inline constexpr RawValueTable<EnhancementCompareMode, 5> enhancementCompareModeRawValues{{
    {EnhancementCompareMode::off, "off"},
    {EnhancementCompareMode::original, "original"},
    {EnhancementCompareMode::splitVertical, "splitVertical"},
    {EnhancementCompareMode::splitHorizontal, "splitHorizontal"},
    {EnhancementCompareMode::residualHeat, "residualHeat"},
}};

inline QString rawValue(EnhancementCompareMode value) { return rawValueIn(enhancementCompareModeRawValues, value); }
template <>
inline std::optional<EnhancementCompareMode> fromRawValue<EnhancementCompareMode>(QStringView text) {
    return fromRawValueIn(enhancementCompareModeRawValues, text);
}

}  // namespace framewell
