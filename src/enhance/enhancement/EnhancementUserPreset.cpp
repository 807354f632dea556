#include "enhance/enhancement/EnhancementUserPreset.h"

#include "imaging/enhancement/StoredFieldReader.h"
#include "platform/SecureRandom.h"

#include <QJsonValue>

namespace framewell {

namespace {

// An ISO 8601 date-time that names its zone ("Z" or an offset).
std::optional<QDateTime> parseDate(const QString& text) {
    const bool zoned = text.endsWith(u'Z') || (text.size() > 6 && (text[text.size() - 6] == u'+' ||
                                                                    text[text.size() - 6] == u'-'));
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!zoned || !date.isValid()) {
        return std::nullopt;
    }
    return date.toUTC();
}

}  // namespace

std::optional<QUuid> EnhancementUserPreset::parseID(const QString& text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000")) {
        return std::nullopt;
    }
    return uuid;
}

std::expected<EnhancementUserPreset, DecodeError> EnhancementUserPreset::fromJson(const QJsonObject& object) {
    StoredFieldReader reader(object);
    EnhancementUserPreset preset;

    // A required string key read through `parse`, which gives nothing for
    // text it does not take.
    const auto text = [&reader](const char* key, auto parse, auto& out) {
        const QJsonValue value = reader.take(key, StoredFieldReader::Presence::required);
        if (reader.error()) {
            return;
        }
        if (!value.isString()) {
            return reader.fail(DecodeError::Code::wrongType, key);
        }
        if (auto parsed = parse(value.toString())) {
            out = std::move(*parsed);
        } else {
            reader.fail(DecodeError::Code::invalidValue, key);
        }
    };
    text("id", parseID, preset.id);
    text("name", [](const QString& name) { return std::optional<QString>(name); }, preset.name);
    text("updatedAt", parseDate, preset.updatedAt);

    reader.record("profile", preset.profile);

    const QJsonValue switches = reader.take("switches", StoredFieldReader::Presence::required);
    if (!reader.error()) {
        if (!switches.isObject()) {
            reader.fail(DecodeError::Code::wrongType, "switches");
        } else {
            const QJsonObject dictionary = switches.toObject();
            for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
                if (!it.value().isBool()) {
                    reader.fail(DecodeError::Code::wrongType, "switches");
                    break;
                }
                preset.switches.insert(it.key(), it.value().toBool());
            }
        }
    }
    return reader.result(std::move(preset));
}

QJsonObject EnhancementUserPreset::toJson() const {
    QJsonObject dictionary;
    for (auto it = switches.begin(); it != switches.end(); ++it) {
        dictionary.insert(it.key(), it.value());
    }
    return {
        {QStringLiteral("id"), platform::uuidStringUpper(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("updatedAt"), updatedAt.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("profile"), profile.toJson()},
        {QStringLiteral("switches"), dictionary},
    };
}

}  // namespace framewell
