#include "capture/SensitivityPreset.h"

#include "capture/JsonFields.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>

#include <cmath>
#include <optional>

namespace framewell {

std::expected<SensitivityPreset, DecodeError> SensitivityPreset::fromJson(const QJsonObject& object) {
    SensitivityPreset preset;
    std::optional<DecodeError> failure;
    const auto take = [&](auto result, auto& field) {
        if (failure) {
            return;
        }
        if (result) {
            field = std::move(*result);
        } else {
            failure = result.error();
        }
    };
    take(jsonfields::uuid(object, QStringLiteral("id")), preset.id);
    take(jsonfields::string(object, QStringLiteral("name")), preset.name);
    take(jsonfields::boolean(object, QStringLiteral("audioEnabled")), preset.audioEnabled);
    take(jsonfields::number(object, QStringLiteral("audioSensitivity")), preset.audioSensitivity);
    take(jsonfields::boolean(object, QStringLiteral("visualEnabled")), preset.visualEnabled);
    take(jsonfields::number(object, QStringLiteral("visualSensitivity")), preset.visualSensitivity);
    take(jsonfields::boolean(object, QStringLiteral("randomEnabled")), preset.randomEnabled);
    take(jsonfields::integer(object, QStringLiteral("randomMinutes")), preset.randomMinutes);
    take(jsonfields::integer(object, QStringLiteral("cooldownSeconds")), preset.cooldownSeconds);
    if (failure) {
        return std::unexpected(*failure);
    }
    return preset;
}

QJsonObject SensitivityPreset::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), jsonfields::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("audioEnabled"), audioEnabled},
        {QStringLiteral("audioSensitivity"), audioSensitivity},
        {QStringLiteral("visualEnabled"), visualEnabled},
        {QStringLiteral("visualSensitivity"), visualSensitivity},
        {QStringLiteral("randomEnabled"), randomEnabled},
        {QStringLiteral("randomMinutes"), randomMinutes},
        {QStringLiteral("cooldownSeconds"), cooldownSeconds},
    };
}

bool SensitivityPreset::isEncodable() const { return std::isfinite(audioSensitivity) && std::isfinite(visualSensitivity); }

bool SensitivityPreset::saveAll(const QList<SensitivityPreset>& presets, platform::UserDefaults& defaults) {
    QJsonArray array;
    for (const SensitivityPreset& preset : presets) {
        if (!preset.isEncodable()) {
            return false;
        }
        array.append(preset.toJson());
    }
    defaults.set(QString::fromLatin1(defaultsKey), QJsonDocument(array).toJson(QJsonDocument::Compact));
    return true;
}

bool SensitivityPreset::saveAll(const QList<SensitivityPreset>& presets) {
    return saveAll(presets, platform::UserDefaults::standard());
}

QList<SensitivityPreset> SensitivityPreset::loadAll(const platform::UserDefaults& defaults) {
    const std::optional<QByteArray> data = defaults.bytesValue(QString::fromLatin1(defaultsKey));
    if (!data) {
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    QList<SensitivityPreset> presets;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) {
            return {};
        }
        auto preset = fromJson(element.toObject());
        if (!preset) {
            return {};
        }
        presets.append(std::move(*preset));
    }
    return presets;
}

QList<SensitivityPreset> SensitivityPreset::loadAll() { return loadAll(platform::UserDefaults::standard()); }

}  // namespace framewell
