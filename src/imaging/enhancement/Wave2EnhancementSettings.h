#pragma once

#include "imaging/enhancement/Wave2EnhancementEnums.h"
#include "platform/DecodeError.h"

#include <QJsonObject>

#include <array>
#include <cstdint>
#include <expected>

namespace framewell {

// A picture size in pixels.
struct PixelExtent {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const PixelExtent&, const PixelExtent&) = default;
};

// Advanced anti-aliasing, upscaling and frame-generation choices held in a
// profile's `wave2`. Only the AA fields, the SR algorithm and sizes and the
// three frame-generation guard flags change the rendered picture; the rest is
// configuration that is edited, stored and shown.
struct Wave2EnhancementSettings {
    // The only frame-generation multipliers a stored or normalised value holds.
    static constexpr std::array<std::int64_t, 4> allowedFrameGenMultipliers{2, 3, 4, 6};
    static constexpr std::int64_t fallbackFrameGenMultiplier = 2;

    // Frame-generation flag values, summed into the flags word of the pass.
    static constexpr std::uint32_t haloGuardFlag = 1;
    static constexpr std::uint32_t autoHudLockFlag = 2;
    static constexpr std::uint32_t sceneCutGuardFlag = 4;

    Wave2AntiAliasingAlgorithm aaAlgorithm = Wave2AntiAliasingAlgorithm::fxaa;
    Wave2QualityTier aaQuality = Wave2QualityTier::medium;
    Wave2TemporalAAMode aaTemporalMode = Wave2TemporalAAMode::off;
    Wave2AppleSRAlgorithm srAlgorithm = Wave2AppleSRAlgorithm::metalFXSpatial;
    Wave2SRTargetTier srTargetTier = Wave2SRTargetTier::automatic;
    Wave2MotionSource srMotionSource = Wave2MotionSource::zeroMotion;
    Wave2QualityTier srQualityTier = Wave2QualityTier::high;
    Wave2DownscaleBackTarget srDownscaleBackTarget = Wave2DownscaleBackTarget::none;
    Wave2MotionSource fgMotionSource = Wave2MotionSource::opticalFlow;
    std::int64_t fgMultiplier = 2;
    bool fgPerfMode = false;
    bool fgStrictPacing = true;
    bool fgAutoMultiplier = false;
    bool fgCadenceRepair = true;
    bool fgAutoHudLock = true;
    Wave2OpticalFlowAlgorithm fgOfAlgorithm = Wave2OpticalFlowAlgorithm::gpuOpticalFlow;
    bool fgHaloGuard = true;
    Wave2MotionQuality fgMotionQuality = Wave2MotionQuality::balanced;
    bool fgDupRemovalEnabled = false;
    Wave2DupRemovalMode fgDupRemovalMode = Wave2DupRemovalMode::automatic;
    bool fgLowLatency = false;
    bool fgSceneCutGuard = true;

    // `multiplier` when it is an allowed one, else the fallback 2.
    static std::int64_t normalizedMultiplier(std::int64_t multiplier);

    // A copy with the multiplier normalised; every other field unchanged.
    Wave2EnhancementSettings normalized() const;

    // Sum of the flag values of the enabled guards.
    std::uint32_t frameGenFlags() const;

    // Every key is required; unknown keys are ignored. The multiplier is
    // normalised on reading.
    static std::expected<Wave2EnhancementSettings, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    friend bool operator==(const Wave2EnhancementSettings&, const Wave2EnhancementSettings&) = default;
};

// Upscaled size for `tier`: the picture scaled up (never down) to fit the
// tier's box, each side capped at max(maximumDimension, 2048) up to 16384.
// Sizes outside 1..8192 and the automatic tier leave the picture unchanged.
PixelExtent targetExtent(std::int64_t width, std::int64_t height, Wave2SRTargetTier tier,
                         std::int64_t maximumDimension);

// Size an upscaled picture is brought back to: shrunk to fit the target's box,
// never grown, ignoring shrinks under a tenth of a percent, never below 16.
PixelExtent fittedExtent(std::int64_t width, std::int64_t height, std::int64_t viewportWidth,
                         std::int64_t viewportHeight, Wave2DownscaleBackTarget target);

}  // namespace framewell
