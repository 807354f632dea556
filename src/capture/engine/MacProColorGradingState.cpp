#include "capture/engine/MacProColorGradingState.h"

#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <array>
#include <cmath>
#include <utility>

namespace framewell {

namespace {

constexpr const char* masterEnabledField = "masterEnabled";

using Section = QJsonObject MacProColorGradingState::*;
constexpr std::array<std::pair<const char*, Section>, 7> sections = {{
    {"light", &MacProColorGradingState::light},
    {"color", &MacProColorGradingState::color},
    {"curves", &MacProColorGradingState::curves},
    {"mixer", &MacProColorGradingState::mixer},
    {"colorGrading", &MacProColorGradingState::colorGrading},
    {"calibration", &MacProColorGradingState::calibration},
    {"effects", &MacProColorGradingState::effects},
}};

QJsonValue sanitizedValue(const QJsonValue& value);

QJsonObject sanitizedObject(const QJsonObject& object) {
    QJsonObject clean;
    for (auto it = object.begin(); it != object.end(); ++it) {
        clean.insert(it.key(), sanitizedValue(it.value()));
    }
    return clean;
}

QJsonValue sanitizedValue(const QJsonValue& value) {
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) ? value : QJsonValue(0.0);
    }
    if (value.isObject()) {
        return sanitizedObject(value.toObject());
    }
    if (value.isArray()) {
        QJsonArray clean;
        for (const QJsonValue& element : value.toArray()) {
            clean.append(sanitizedValue(element));
        }
        return clean;
    }
    return value;
}

bool isNeutralSection(const QJsonObject& section) {
    if (section.isEmpty()) {
        return true;
    }
    const QJsonValue enabled = section.value(QStringLiteral("enabled"));
    return enabled.isBool() && !enabled.toBool();
}

}  // namespace

MacProColorGradingState MacProColorGradingState::load(const platform::UserDefaults& defaults) {
    const QString key = QString::fromLatin1(defaultsKey);
    std::optional<QByteArray> stored = defaults.bytesValue(key);
    if (!stored) {
        if (const auto text = defaults.stringValue(key)) {
            stored = text->toUtf8();
        }
    }
    if (!stored) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return {};
    }
    return fromJson(document.object()).sanitized();
}

void MacProColorGradingState::save(platform::UserDefaults& defaults) const {
    defaults.set(QString::fromLatin1(defaultsKey), QJsonDocument(sanitized().toJson()).toJson(QJsonDocument::Compact));
}

QJsonObject MacProColorGradingState::toJson() const {
    QJsonObject object;
    object.insert(QLatin1String(masterEnabledField), masterEnabled);
    for (const auto& [name, section] : sections) {
        object.insert(QLatin1String(name), this->*section);
    }
    return object;
}

MacProColorGradingState MacProColorGradingState::fromJson(const QJsonObject& object) {
    MacProColorGradingState state;
    const QJsonValue master = object.value(QLatin1String(masterEnabledField));
    if (master.isBool()) {
        state.masterEnabled = master.toBool();
    }
    for (const auto& [name, section] : sections) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isObject()) {
            state.*section = value.toObject();
        }
    }
    return state;
}

MacProColorGradingState MacProColorGradingState::sanitized() const {
    MacProColorGradingState clean = *this;
    for (const auto& [name, section] : sections) {
        clean.*section = sanitizedObject(this->*section);
    }
    return clean;
}

bool MacProColorGradingState::isIdentity() const {
    if (!masterEnabled) {
        return true;
    }
    for (const auto& [name, section] : sections) {
        if (!isNeutralSection(this->*section)) {
            return false;
        }
    }
    return true;
}

std::optional<LUTCanonical> MacProColorGradingState::bakePreviewLUT(const MacProColorGradingState&,
                                                                    const std::optional<LUTOutputSelection>&, int) {
    return std::nullopt;
}

}  // namespace framewell
