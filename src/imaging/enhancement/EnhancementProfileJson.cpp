#include "imaging/enhancement/EnhancementProfile.h"

#include "imaging/enhancement/StoredFieldReader.h"

#include <QJsonArray>

#include <cmath>

namespace framewell {

namespace {

using Presence = StoredFieldReader::Presence;

// Gamut compression values this close to 0.85 come back as 0.5.
constexpr float repairedGamutCompression = 0.85F;
constexpr float gamutRepairTolerance = 0.0001F;

// [[x, y], [width, height]], each a finite number.
std::optional<NormalizedRect> readRect(const QJsonValue& value) {
    if (!value.isArray()) {
        return std::nullopt;
    }
    const QJsonArray outer = value.toArray();
    if (outer.size() != 2 || !outer.at(0).isArray() || !outer.at(1).isArray()) {
        return std::nullopt;
    }
    const QJsonArray origin = outer.at(0).toArray();
    const QJsonArray size = outer.at(1).toArray();
    if (origin.size() != 2 || size.size() != 2) {
        return std::nullopt;
    }
    const std::array<QJsonValue, 4> numbers{origin.at(0), origin.at(1), size.at(0), size.at(1)};
    for (const QJsonValue& number : numbers) {
        if (!number.isDouble() || !std::isfinite(number.toDouble())) {
            return std::nullopt;
        }
    }
    return NormalizedRect{numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble(), numbers[3].toDouble()};
}

void readCleanLayers(StoredFieldReader& reader, QList<EnhancementCleanLayerSettings>& out) {
    const QJsonValue value = reader.take("cleanLayers", Presence::required);
    if (value.isUndefined()) {
        return;
    }
    if (!value.isArray()) {
        return reader.fail(DecodeError::Code::wrongType, "cleanLayers");
    }
    QList<EnhancementCleanLayerSettings> layers;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject()) {
            return reader.fail(DecodeError::Code::wrongType, "cleanLayers");
        }
        std::expected<EnhancementCleanLayerSettings, DecodeError> layer =
            EnhancementCleanLayerSettings::fromJson(element.toObject());
        if (!layer) {
            return reader.fail(layer.error().code, "cleanLayers");
        }
        layers.append(*layer);
    }
    out = std::move(layers);
}

}  // namespace

std::expected<EnhancementProfile, DecodeError> EnhancementProfile::fromJson(const QJsonObject& object) {
    StoredFieldReader reader(object);
    EnhancementProfile profile;
    reader.boolean("enabled", profile.enabled);
    reader.enumeration("preset", profile.preset);
    reader.enumeration("resolutionMode", profile.resolutionMode);
    reader.enumeration("dualPassMode", profile.dualPassMode);
    reader.enumeration("aaPlacement", profile.aaPlacement);
    reader.enumeration("hdrMode", profile.hdrMode);
    reader.integer("rotationQuarterTurns", profile.rotationQuarterTurns);
    reader.record("clean", profile.clean);
    readCleanLayers(reader, profile.cleanLayers);
    reader.record("detail", profile.detail);
    reader.record("secondPassDetail", profile.secondPassDetail);
    reader.record("protection", profile.protection);
    reader.record("picture", profile.picture);
    reader.enumeration("frameGenMode", profile.frameGenMode);
    reader.enumeration("exclusionZone", profile.exclusionZone);
    const QJsonValue rect = reader.take("customExclusionRect", Presence::optional);
    if (!rect.isUndefined()) {
        profile.customExclusionRect = readRect(rect);
        if (!profile.customExclusionRect) {
            reader.fail(DecodeError::Code::wrongType, "customExclusionRect");
        }
    }
    reader.boolean("showExclusionOutline", profile.showExclusionOutline);
    reader.number("exclusionFeather", profile.exclusionFeather, Presence::optional);
    reader.record("frameGenTuning", profile.frameGenTuning, Presence::optional);
    reader.record("hdrTuning", profile.hdrTuning, Presence::optional);
    reader.record("wave2", profile.wave2, Presence::optional);
    reader.enumeration("compareMode", profile.compareMode);
    reader.number("splitPosition", profile.splitPosition);
    if (reader.error()) {
        return std::unexpected(*reader.error());
    }
    // Repairs applied to every profile read, whatever the source of the value.
    if (std::fabs(profile.hdrTuning.gamutCompression - repairedGamutCompression) < gamutRepairTolerance) {
        profile.hdrTuning.gamutCompression = EnhancementHDRTuning{}.gamutCompression;
    }
    profile.wave2 = profile.wave2.normalized();
    return profile;
}

QJsonObject EnhancementProfile::toJson() const {
    QJsonArray layers;
    for (const EnhancementCleanLayerSettings& layer : cleanLayers) {
        layers.append(layer.toJson());
    }
    QJsonObject object{{"enabled", enabled},
                       {"preset", rawValue(preset)},
                       {"resolutionMode", rawValue(resolutionMode)},
                       {"dualPassMode", rawValue(dualPassMode)},
                       {"aaPlacement", rawValue(aaPlacement)},
                       {"hdrMode", rawValue(hdrMode)},
                       {"rotationQuarterTurns", qint64(rotationQuarterTurns)},
                       {"clean", clean.toJson()},
                       {"cleanLayers", layers},
                       {"detail", detail.toJson()},
                       {"secondPassDetail", secondPassDetail.toJson()},
                       {"protection", protection.toJson()},
                       {"picture", picture.toJson()},
                       {"frameGenMode", rawValue(frameGenMode)},
                       {"exclusionZone", rawValue(exclusionZone)},
                       {"showExclusionOutline", showExclusionOutline},
                       {"exclusionFeather", double(exclusionFeather)},
                       {"frameGenTuning", frameGenTuning.toJson()},
                       {"hdrTuning", hdrTuning.toJson()},
                       {"wave2", wave2.toJson()},
                       {"compareMode", rawValue(compareMode)},
                       {"splitPosition", double(splitPosition)}};
    if (customExclusionRect) {
        const NormalizedRect& rect = *customExclusionRect;
        object.insert(QStringLiteral("customExclusionRect"),
                      QJsonArray{QJsonArray{rect.x, rect.y}, QJsonArray{rect.width, rect.height}});
    }
    return object;
}

}  // namespace framewell
