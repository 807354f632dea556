#pragma once

#include "platform/DecodeError.h"

#include <QJsonObject>

#include <expected>

namespace framewell {

// The small nested records of an enhancement profile. Strengths are 32-bit
// floats; every key of a record is written, and all are required on reading
// except where a field says otherwise.

// Single-layer clean strengths and the pre-upscale FXAA switch.
struct EnhancementCleanSettings {
    float denoise = 0.0F;
    float deband = 0.0F;
    bool fxaa = false;
    float chromaDenoise = 0.0F;  // may be missing on reading: 0

    static std::expected<EnhancementCleanSettings, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    friend bool operator==(const EnhancementCleanSettings&, const EnhancementCleanSettings&) = default;
};

// One stacked clean pass; the pass runs its three strengths times `weight`.
struct EnhancementCleanLayerSettings {
    float denoise = 0.0F;
    float deband = 0.0F;
    float weight = 1.0F;
    float chromaDenoise = 0.0F;  // may be missing on reading: 0

    static std::expected<EnhancementCleanLayerSettings, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    friend bool operator==(const EnhancementCleanLayerSettings&, const EnhancementCleanLayerSettings&) = default;
};

// Contrast-adaptive sharpening.
struct EnhancementDetailSettings {
    float sharpness = 0.0F;
    float antiRinging = 0.75F;

    static std::expected<EnhancementDetailSettings, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    friend bool operator==(const EnhancementDetailSettings&, const EnhancementDetailSettings&) = default;
};

// Sharpening used instead of the profile's detail when two upscaling passes run.
struct SecondPassDetailOverride {
    bool enabled = false;
    EnhancementDetailSettings detail;

    static std::expected<SecondPassDetailOverride, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    friend bool operator==(const SecondPassDetailOverride&, const SecondPassDetailOverride&) = default;
};

// Keeps interface graphics, text and skin from being sharpened.
struct EnhancementProtectionSettings {
    float hudTextProtection = 0.55F;
    float skinProtection = 0.4F;

    static std::expected<EnhancementProtectionSettings, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    friend bool operator==(const EnhancementProtectionSettings&, const EnhancementProtectionSettings&) = default;
};

// Frame-generation blend tuning.
struct EnhancementFrameGenTuning {
    float blendStrength = 1.0F;
    float motionTolerance = 0.18F;

    // Previous-frame weight: the clamped strength halved (non-finite: 0).
    float blendWeight() const;
    // Tolerance clamped to 0.1..0.5 (non-finite: 0.18).
    float effectiveMotionTolerance() const;

    static std::expected<EnhancementFrameGenTuning, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    friend bool operator==(const EnhancementFrameGenTuning&, const EnhancementFrameGenTuning&) = default;
};

// HDR tone-mapping proxy tuning.
struct EnhancementHDRTuning {
    float peakHeadroom = 4.0F;
    float gamutCompression = 0.5F;

    static std::expected<EnhancementHDRTuning, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    friend bool operator==(const EnhancementHDRTuning&, const EnhancementHDRTuning&) = default;
};

// A rectangle in picture coordinates normalised to 0..1, origin top-left.
struct NormalizedRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    friend bool operator==(const NormalizedRect&, const NormalizedRect&) = default;
};

}  // namespace framewell
