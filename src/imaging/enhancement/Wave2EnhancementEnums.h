#pragma once

#include "platform/RawValue.h"

#include <QString>

namespace framewell {

// Vocabulary of the advanced anti-aliasing, upscaling and frame-generation
// settings. `auto` is a C++ keyword, so those cases are spelled `automatic`
// and keep "auto" as their raw value.

// Algorithm of the anti-aliasing pass.
enum class Wave2AntiAliasingAlgorithm {
    fxaa,
    smaa,
    mlaa,
    dlaaTemporal,
};

inline constexpr RawValueTable<Wave2AntiAliasingAlgorithm, 4> wave2AntiAliasingAlgorithmRawValues{{
    {Wave2AntiAliasingAlgorithm::fxaa, "fxaa"},
    {Wave2AntiAliasingAlgorithm::smaa, "smaa"},
    {Wave2AntiAliasingAlgorithm::mlaa, "mlaa"},
    {Wave2AntiAliasingAlgorithm::dlaaTemporal, "dlaaTemporal"},
}};

inline QString rawValue(Wave2AntiAliasingAlgorithm value) { return rawValueIn(wave2AntiAliasingAlgorithmRawValues, value); }
template <>
inline std::optional<Wave2AntiAliasingAlgorithm> fromRawValue<Wave2AntiAliasingAlgorithm>(QStringView text) {
    return fromRawValueIn(wave2AntiAliasingAlgorithmRawValues, text);
}

// Quality tier of a pass.
enum class Wave2QualityTier {
    low,
    medium,
    high,
    ultra,
};

inline constexpr RawValueTable<Wave2QualityTier, 4> wave2QualityTierRawValues{{
    {Wave2QualityTier::low, "low"},
    {Wave2QualityTier::medium, "medium"},
    {Wave2QualityTier::high, "high"},
    {Wave2QualityTier::ultra, "ultra"},
}};

inline QString rawValue(Wave2QualityTier value) { return rawValueIn(wave2QualityTierRawValues, value); }
template <>
inline std::optional<Wave2QualityTier> fromRawValue<Wave2QualityTier>(QStringView text) {
    return fromRawValueIn(wave2QualityTierRawValues, text);
}

// Temporal blend of the anti-aliasing pass.
enum class Wave2TemporalAAMode {
    off,
    t2x,
    t4x,
};

inline constexpr RawValueTable<Wave2TemporalAAMode, 3> wave2TemporalAAModeRawValues{{
    {Wave2TemporalAAMode::off, "off"},
    {Wave2TemporalAAMode::t2x, "t2x"},
    {Wave2TemporalAAMode::t4x, "t4x"},
}};

inline QString rawValue(Wave2TemporalAAMode value) { return rawValueIn(wave2TemporalAAModeRawValues, value); }
template <>
inline std::optional<Wave2TemporalAAMode> fromRawValue<Wave2TemporalAAMode>(QStringView text) {
    return fromRawValueIn(wave2TemporalAAModeRawValues, text);
}

// Upscaler choice.
enum class Wave2AppleSRAlgorithm {
    metalFXSpatial,
    metalFXHighQuality,
    lanczos2CAS,
};

inline constexpr RawValueTable<Wave2AppleSRAlgorithm, 3> wave2AppleSRAlgorithmRawValues{{
    {Wave2AppleSRAlgorithm::metalFXSpatial, "metalFXSpatial"},
    {Wave2AppleSRAlgorithm::metalFXHighQuality, "metalFXHighQuality"},
    {Wave2AppleSRAlgorithm::lanczos2CAS, "lanczos2CAS"},
}};

inline QString rawValue(Wave2AppleSRAlgorithm value) { return rawValueIn(wave2AppleSRAlgorithmRawValues, value); }
template <>
inline std::optional<Wave2AppleSRAlgorithm> fromRawValue<Wave2AppleSRAlgorithm>(QStringView text) {
    return fromRawValueIn(wave2AppleSRAlgorithmRawValues, text);
}

// Size the source is upscaled to; `automatic` leaves it to the resolution plan.
enum class Wave2SRTargetTier {
    automatic,
    t2k,
    t4k,
    t5k,
    t6k,
};

inline constexpr RawValueTable<Wave2SRTargetTier, 5> wave2SRTargetTierRawValues{{
    {Wave2SRTargetTier::automatic, "auto"},
    {Wave2SRTargetTier::t2k, "t2k"},
    {Wave2SRTargetTier::t4k, "t4k"},
    {Wave2SRTargetTier::t5k, "t5k"},
    {Wave2SRTargetTier::t6k, "t6k"},
}};

inline QString rawValue(Wave2SRTargetTier value) { return rawValueIn(wave2SRTargetTierRawValues, value); }
template <>
inline std::optional<Wave2SRTargetTier> fromRawValue<Wave2SRTargetTier>(QStringView text) {
    return fromRawValueIn(wave2SRTargetTierRawValues, text);
}

// Where motion vectors come from.
enum class Wave2MotionSource {
    zeroMotion,
    opticalFlow,
};

inline constexpr RawValueTable<Wave2MotionSource, 2> wave2MotionSourceRawValues{{
    {Wave2MotionSource::zeroMotion, "zeroMotion"},
    {Wave2MotionSource::opticalFlow, "opticalFlow"},
}};

inline QString rawValue(Wave2MotionSource value) { return rawValueIn(wave2MotionSourceRawValues, value); }
template <>
inline std::optional<Wave2MotionSource> fromRawValue<Wave2MotionSource>(QStringView text) {
    return fromRawValueIn(wave2MotionSourceRawValues, text);
}

// Size the upscaled picture is brought back to.
enum class Wave2DownscaleBackTarget {
    none,
    t4k,
    t1440p,
    t1080p,
    viewport,
};

inline constexpr RawValueTable<Wave2DownscaleBackTarget, 5> wave2DownscaleBackTargetRawValues{{
    {Wave2DownscaleBackTarget::none, "none"},
    {Wave2DownscaleBackTarget::t4k, "t4k"},
    {Wave2DownscaleBackTarget::t1440p, "t1440p"},
    {Wave2DownscaleBackTarget::t1080p, "t1080p"},
    {Wave2DownscaleBackTarget::viewport, "viewport"},
}};

inline QString rawValue(Wave2DownscaleBackTarget value) { return rawValueIn(wave2DownscaleBackTargetRawValues, value); }
template <>
inline std::optional<Wave2DownscaleBackTarget> fromRawValue<Wave2DownscaleBackTarget>(QStringView text) {
    return fromRawValueIn(wave2DownscaleBackTargetRawValues, text);
}

// Optical-flow algorithm of frame generation.
enum class Wave2OpticalFlowAlgorithm {
    nvof,
    gpuOpticalFlow,
    pyramid,
};

inline constexpr RawValueTable<Wave2OpticalFlowAlgorithm, 3> wave2OpticalFlowAlgorithmRawValues{{
    {Wave2OpticalFlowAlgorithm::nvof, "nvof"},
    {Wave2OpticalFlowAlgorithm::gpuOpticalFlow, "gpuOpticalFlow"},
    {Wave2OpticalFlowAlgorithm::pyramid, "pyramid"},
}};

inline QString rawValue(Wave2OpticalFlowAlgorithm value) { return rawValueIn(wave2OpticalFlowAlgorithmRawValues, value); }
template <>
inline std::optional<Wave2OpticalFlowAlgorithm> fromRawValue<Wave2OpticalFlowAlgorithm>(QStringView text) {
    return fromRawValueIn(wave2OpticalFlowAlgorithmRawValues, text);
}

// Motion-estimation quality of frame generation.
enum class Wave2MotionQuality {
    performance,
    balanced,
    quality,
};

inline constexpr RawValueTable<Wave2MotionQuality, 3> wave2MotionQualityRawValues{{
    {Wave2MotionQuality::performance, "performance"},
    {Wave2MotionQuality::balanced, "balanced"},
    {Wave2MotionQuality::quality, "quality"},
}};

inline QString rawValue(Wave2MotionQuality value) { return rawValueIn(wave2MotionQualityRawValues, value); }
template <>
inline std::optional<Wave2MotionQuality> fromRawValue<Wave2MotionQuality>(QStringView text) {
    return fromRawValueIn(wave2MotionQualityRawValues, text);
}

// Duplicate-frame removal mode.
enum class Wave2DupRemovalMode {
    automatic,
    lock60To30,
};

inline constexpr RawValueTable<Wave2DupRemovalMode, 2> wave2DupRemovalModeRawValues{{
    {Wave2DupRemovalMode::automatic, "auto"},
    {Wave2DupRemovalMode::lock60To30, "lock60To30"},
}};

inline QString rawValue(Wave2DupRemovalMode value) { return rawValueIn(wave2DupRemovalModeRawValues, value); }
template <>
inline std::optional<Wave2DupRemovalMode> fromRawValue<Wave2DupRemovalMode>(QStringView text) {
    return fromRawValueIn(wave2DupRemovalModeRawValues, text);
}

}  // namespace framewell
