#pragma once

#include "imaging/enhancement/EnhancementEnums.h"
#include "platform/DecodeError.h"

#include <QJsonObject>

#include <expected>

namespace framewell {

// The ten tone and colour values handed to the picture stage.
struct ResolvedPictureParameters {
    float shadowLift = 0.0F;
    float highlightProtect = 0.0F;
    float clarity = 0.0F;
    float vibrance = 0.0F;
    float chromaKeep = 0.0F;
    float hueShift = 0.0F;
    float neutralBalance = 0.0F;
    float lumaKeep = 0.0F;
    float localCompression = 0.0F;
    float temporalStability = 0.0F;

    friend bool operator==(const ResolvedPictureParameters&, const ResolvedPictureParameters&) = default;
};

// Tone and colour controls, manual or derived from `autoAmount`.
struct EnhancementPictureControl {
    bool enabled = false;
    bool automatic = true;
    float autoAmount = 0.6F;
    // Blend from the unprocessed (0) through the processed picture (1) and
    // beyond; any value but 1 runs the picture stage even when disabled.
    float strengthMix = 1.0F;
    float shadowLift = 0.0F;
    float highlightProtect = 0.35F;
    float clarity = 0.12F;
    float vibrance = 0.08F;
    float chromaKeep = 0.5F;
    float hueShift = 0.0F;
    float neutralBalance = 0.35F;
    float lumaKeep = 0.25F;
    float localCompression = 0.3F;
    float temporalStability = 0.25F;

    // Every field within its range, whatever `enabled` says.
    bool isWithinRanges() const;
    bool isActive() const;
    ResolvedPictureParameters resolvedParameters(EnhancementPreset preset) const;

    static std::expected<EnhancementPictureControl, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    friend bool operator==(const EnhancementPictureControl&, const EnhancementPictureControl&) = default;
};

}  // namespace framewell
