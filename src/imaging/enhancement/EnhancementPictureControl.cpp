#include "imaging/enhancement/EnhancementPictureControl.h"

#include "imaging/enhancement/EnhancementRanges.h"
#include "imaging/enhancement/StoredFieldReader.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace framewell {

namespace {

constexpr float threshold = 0.0001F;

using enhancement_ranges::inSignedRange;
using enhancement_ranges::inUnitRange;

// Coefficients of the automatic values, in ResolvedPictureParameters order
// without hueShift (always 0).
struct AutomaticCoefficients {
    float shadowLift;
    float highlightProtect;
    float clarity;
    float vibrance;
    float chromaKeep;
    float neutralBalance;
    float lumaKeep;
    float localCompression;
    float temporalStability;
};

constexpr AutomaticCoefficients streamCleanCoefficients{0.06F, 0.45F, 0.14F, 0.06F, 0.70F, 0.45F, 0.30F, 0.40F, 0.35F};
constexpr AutomaticCoefficients supersampleCoefficients{0.02F, 0.35F, 0.08F, 0.04F, 0.65F, 0.35F, 0.25F, 0.32F, 0.25F};
constexpr AutomaticCoefficients otherCoefficients{0.04F, 0.40F, 0.12F, 0.08F, 0.60F, 0.38F, 0.22F, 0.30F, 0.22F};

const AutomaticCoefficients& coefficientsFor(EnhancementPreset preset) {
    switch (preset) {
    case EnhancementPreset::streamClean:
        return streamCleanCoefficients;
    case EnhancementPreset::supersampleAA:
        return supersampleCoefficients;
    default:
        return otherCoefficients;
    }
}

}  // namespace

bool EnhancementPictureControl::isWithinRanges() const {
    return inUnitRange(autoAmount) && inUnitRange(strengthMix, 2.0F) && inSignedRange(shadowLift, 0.5F) &&
           inUnitRange(highlightProtect) && inSignedRange(clarity, 0.5F) && inSignedRange(vibrance, 0.5F) &&
           inUnitRange(chromaKeep) && inSignedRange(hueShift, 0.25F) && inUnitRange(neutralBalance) &&
           inUnitRange(lumaKeep) && inUnitRange(localCompression) && inUnitRange(temporalStability);
}

bool EnhancementPictureControl::isActive() const {
    if (std::fabs(strengthMix - 1.0F) > threshold) {
        return true;
    }
    if (!enabled) {
        return false;
    }
    if (automatic) {
        return autoAmount > threshold;
    }
    const std::array<float, 10> magnitudes{std::fabs(shadowLift), highlightProtect,      std::fabs(clarity),
                                           std::fabs(vibrance),   chromaKeep,            std::fabs(hueShift),
                                           neutralBalance,        lumaKeep,              localCompression,
                                           temporalStability};
    return std::ranges::any_of(magnitudes, [](float value) { return value > threshold; });
}

ResolvedPictureParameters EnhancementPictureControl::resolvedParameters(EnhancementPreset preset) const {
    if (!enabled) {
        return {};
    }
    if (!automatic) {
        return {shadowLift, highlightProtect, clarity,  vibrance,         chromaKeep,
                hueShift,   neutralBalance,   lumaKeep, localCompression, temporalStability};
    }
    const float t = std::isfinite(autoAmount) ? std::clamp(autoAmount, 0.0F, 1.0F) : 0.0F;
    const AutomaticCoefficients& c = coefficientsFor(preset);
    return {t * c.shadowLift, t * c.highlightProtect, t * c.clarity,          t * c.vibrance,
            t * c.chromaKeep, 0.0F,                   t * c.neutralBalance,   t * c.lumaKeep,
            t * c.localCompression, t * c.temporalStability};
}

std::expected<EnhancementPictureControl, DecodeError> EnhancementPictureControl::fromJson(const QJsonObject& object) {
    StoredFieldReader reader(object);
    EnhancementPictureControl value;
    reader.boolean("enabled", value.enabled);
    reader.boolean("automatic", value.automatic);
    reader.number("autoAmount", value.autoAmount);
    reader.number("strengthMix", value.strengthMix);
    reader.number("shadowLift", value.shadowLift);
    reader.number("highlightProtect", value.highlightProtect);
    reader.number("clarity", value.clarity);
    reader.number("vibrance", value.vibrance);
    reader.number("chromaKeep", value.chromaKeep);
    reader.number("hueShift", value.hueShift);
    reader.number("neutralBalance", value.neutralBalance);
    reader.number("lumaKeep", value.lumaKeep);
    reader.number("localCompression", value.localCompression);
    reader.number("temporalStability", value.temporalStability);
    return reader.result(value);
}

QJsonObject EnhancementPictureControl::toJson() const {
    return {{"enabled", enabled},
            {"automatic", automatic},
            {"autoAmount", double(autoAmount)},
            {"strengthMix", double(strengthMix)},
            {"shadowLift", double(shadowLift)},
            {"highlightProtect", double(highlightProtect)},
            {"clarity", double(clarity)},
            {"vibrance", double(vibrance)},
            {"chromaKeep", double(chromaKeep)},
            {"hueShift", double(hueShift)},
            {"neutralBalance", double(neutralBalance)},
            {"lumaKeep", double(lumaKeep)},
            {"localCompression", double(localCompression)},
            {"temporalStability", double(temporalStability)}};
}

}  // namespace framewell
