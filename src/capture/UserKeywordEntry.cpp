#include "capture/UserKeywordEntry.h"

#include "capture/JsonFields.h"

namespace framewell {

std::expected<UserKeywordEntry, DecodeError> UserKeywordEntry::fromJson(const QJsonObject& object) {
    UserKeywordEntry entry;
    auto id = jsonfields::uuid(object, QStringLiteral("id"));
    if (!id) {
        return std::unexpected(id.error());
    }
    auto keywords = jsonfields::stringList(object, QStringLiteral("keywords"));
    if (!keywords) {
        return std::unexpected(keywords.error());
    }
    auto eventType = jsonfields::string(object, QStringLiteral("eventType"));
    if (!eventType) {
        return std::unexpected(eventType.error());
    }
    entry.id = *id;
    entry.keywords = std::move(*keywords);
    entry.eventType = std::move(*eventType);
    return entry;
}

QJsonObject UserKeywordEntry::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), jsonfields::uuidText(id)},
        {QStringLiteral("keywords"), QJsonArray::fromStringList(keywords)},
        {QStringLiteral("eventType"), eventType},
    };
}

}  // namespace framewell
