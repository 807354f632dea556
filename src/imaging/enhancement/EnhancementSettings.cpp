#include "imaging/enhancement/EnhancementSettings.h"

#include "imaging/enhancement/StoredFieldReader.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

using Presence = StoredFieldReader::Presence;

// Keys of the records that hold two numbers; they share one reader and writer.
template <typename T>
struct NumberPairKeys {
    const char* firstKey;
    float T::*first;
    const char* secondKey;
    float T::*second;
};

template <typename T>
std::expected<T, DecodeError> readPair(const QJsonObject& object, const NumberPairKeys<T>& keys) {
    StoredFieldReader reader(object);
    T value;
    reader.number(keys.firstKey, value.*keys.first);
    reader.number(keys.secondKey, value.*keys.second);
    return reader.result(value);
}

template <typename T>
QJsonObject writePair(const T& value, const NumberPairKeys<T>& keys) {
    return {{QLatin1StringView(keys.firstKey), double(value.*keys.first)},
            {QLatin1StringView(keys.secondKey), double(value.*keys.second)}};
}

constexpr NumberPairKeys<EnhancementDetailSettings> detailKeys{
    "sharpness", &EnhancementDetailSettings::sharpness, "antiRinging", &EnhancementDetailSettings::antiRinging};
constexpr NumberPairKeys<EnhancementProtectionSettings> protectionKeys{
    "hudTextProtection", &EnhancementProtectionSettings::hudTextProtection, "skinProtection",
    &EnhancementProtectionSettings::skinProtection};
constexpr NumberPairKeys<EnhancementFrameGenTuning> frameGenTuningKeys{
    "blendStrength", &EnhancementFrameGenTuning::blendStrength, "motionTolerance",
    &EnhancementFrameGenTuning::motionTolerance};
constexpr NumberPairKeys<EnhancementHDRTuning> hdrTuningKeys{
    "peakHeadroom", &EnhancementHDRTuning::peakHeadroom, "gamutCompression", &EnhancementHDRTuning::gamutCompression};

}  // namespace

std::expected<EnhancementCleanSettings, DecodeError> EnhancementCleanSettings::fromJson(const QJsonObject& object) {
    StoredFieldReader reader(object);
    EnhancementCleanSettings value;
    reader.number("denoise", value.denoise);
    reader.number("deband", value.deband);
    reader.boolean("fxaa", value.fxaa);
    reader.number("chromaDenoise", value.chromaDenoise, Presence::optional);
    return reader.result(value);
}

QJsonObject EnhancementCleanSettings::toJson() const {
    return {{"denoise", double(denoise)},
            {"deband", double(deband)},
            {"fxaa", fxaa},
            {"chromaDenoise", double(chromaDenoise)}};
}

std::expected<EnhancementCleanLayerSettings, DecodeError> EnhancementCleanLayerSettings::fromJson(
    const QJsonObject& object) {
    StoredFieldReader reader(object);
    EnhancementCleanLayerSettings value;
    reader.number("denoise", value.denoise);
    reader.number("deband", value.deband);
    reader.number("weight", value.weight);
    value.chromaDenoise = 0.0F;
    reader.number("chromaDenoise", value.chromaDenoise, Presence::optional);
    return reader.result(value);
}

QJsonObject EnhancementCleanLayerSettings::toJson() const {
    return {{"denoise", double(denoise)},
            {"deband", double(deband)},
            {"weight", double(weight)},
            {"chromaDenoise", double(chromaDenoise)}};
}

std::expected<EnhancementDetailSettings, DecodeError> EnhancementDetailSettings::fromJson(const QJsonObject& object) {
    return readPair(object, detailKeys);
}

QJsonObject EnhancementDetailSettings::toJson() const {
    return writePair(*this, detailKeys);
}

std::expected<SecondPassDetailOverride, DecodeError> SecondPassDetailOverride::fromJson(const QJsonObject& object) {
    StoredFieldReader reader(object);
    SecondPassDetailOverride value;
    reader.boolean("enabled", value.enabled);
    reader.record("detail", value.detail);
    return reader.result(value);
}

QJsonObject SecondPassDetailOverride::toJson() const {
    return {{"enabled", enabled}, {"detail", detail.toJson()}};
}

std::expected<EnhancementProtectionSettings, DecodeError> EnhancementProtectionSettings::fromJson(
    const QJsonObject& object) {
    return readPair(object, protectionKeys);
}

QJsonObject EnhancementProtectionSettings::toJson() const {
    return writePair(*this, protectionKeys);
}

float EnhancementFrameGenTuning::blendWeight() const {
    if (!std::isfinite(blendStrength)) {
        return 0.0F;
    }
    return std::clamp(blendStrength, 0.0F, 1.0F) * 0.5F;
}

float EnhancementFrameGenTuning::effectiveMotionTolerance() const {
    if (!std::isfinite(motionTolerance)) {
        return EnhancementFrameGenTuning{}.motionTolerance;
    }
    return std::clamp(motionTolerance, 0.1F, 0.5F);
}

std::expected<EnhancementFrameGenTuning, DecodeError> EnhancementFrameGenTuning::fromJson(const QJsonObject& object) {
    return readPair(object, frameGenTuningKeys);
}

QJsonObject EnhancementFrameGenTuning::toJson() const {
    return writePair(*this, frameGenTuningKeys);
}

std::expected<EnhancementHDRTuning, DecodeError> EnhancementHDRTuning::fromJson(const QJsonObject& object) {
    return readPair(object, hdrTuningKeys);
}

QJsonObject EnhancementHDRTuning::toJson() const {
    return writePair(*this, hdrTuningKeys);
}

}  // namespace framewell
