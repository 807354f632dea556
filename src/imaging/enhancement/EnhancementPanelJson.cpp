// Stored forms of the enhancement panel records: one object per record keyed
// by field name; absent optionals are left out on writing and dictionaries
// that may be missing read as empty.
#include "imaging/enhancement/EnhancementModuleState.h"
#include "imaging/enhancement/EnhancementPanelContext.h"
#include "imaging/enhancement/EnhancementPanelContract.h"
#include "imaging/enhancement/EnhancementSwitchChange.h"
#include "imaging/enhancement/StoredFieldReader.h"

#include <QJsonArray>

namespace framewell {

namespace {

using Presence = StoredFieldReader::Presence;

void readString(StoredFieldReader& reader, const char* key, QString& out) {
    const QJsonValue value = reader.take(key, Presence::required);
    if (value.isUndefined()) {
        return;
    }
    if (!value.isString()) {
        return reader.fail(DecodeError::Code::wrongType, key);
    }
    out = value.toString();
}

void readOptionalString(StoredFieldReader& reader, const char* key, std::optional<QString>& out) {
    const QJsonValue value = reader.take(key, Presence::optional);
    if (value.isUndefined()) {
        return;
    }
    if (!value.isString()) {
        return reader.fail(DecodeError::Code::wrongType, key);
    }
    out = value.toString();
}

void readStringList(StoredFieldReader& reader, const char* key, QStringList& out) {
    const QJsonValue value = reader.take(key, Presence::required);
    if (value.isUndefined()) {
        return;
    }
    if (!value.isArray()) {
        return reader.fail(DecodeError::Code::wrongType, key);
    }
    QStringList list;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isString()) {
            return reader.fail(DecodeError::Code::wrongType, key);
        }
        list.append(entry.toString());
    }
    out = list;
}

// A dictionary whose values all pass `accepts` and are converted by `convert`.
template <typename V, typename Accepts, typename Convert>
void readDictionary(StoredFieldReader& reader, const char* key, Presence presence, QMap<QString, V>& out,
                    Accepts accepts, Convert convert) {
    const QJsonValue value = reader.take(key, presence);
    if (value.isUndefined()) {
        return;
    }
    if (!value.isObject()) {
        return reader.fail(DecodeError::Code::wrongType, key);
    }
    QMap<QString, V> dictionary;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!accepts(it.value())) {
            return reader.fail(DecodeError::Code::wrongType, key);
        }
        dictionary.insert(it.key(), convert(it.value()));
    }
    out = dictionary;
}

void readTextDictionary(StoredFieldReader& reader, const char* key, QMap<QString, QString>& out) {
    readDictionary(
        reader, key, Presence::optional, out, [](const QJsonValue& v) { return v.isString(); },
        [](const QJsonValue& v) { return v.toString(); });
}

template <typename V>
QJsonObject dictionaryJson(const QMap<QString, V>& dictionary) {
    QJsonObject object;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

}  // namespace

std::expected<EnhancementPanelContract, DecodeError> EnhancementPanelContract::fromJson(const QJsonObject& object) {
    StoredFieldReader reader(object);
    EnhancementPanelContract contract;
    readString(reader, "version", contract.version);
    readStringList(reader, "moduleOrder", contract.moduleOrder);
    readStringList(reader, "primaryModules", contract.primaryModules);
    readStringList(reader, "blockingReasons", contract.blockingReasons);
    readStringList(reader, "standbyReasons", contract.standbyReasons);
    readStringList(reader, "reasonPriority", contract.reasonPriority);
    readStringList(reader, "activeNotes", contract.activeNotes);
    return reader.result(contract);
}

QJsonObject EnhancementPanelContract::toJson() const {
    return {
        {QStringLiteral("version"), version},
        {QStringLiteral("moduleOrder"), QJsonArray::fromStringList(moduleOrder)},
        {QStringLiteral("primaryModules"), QJsonArray::fromStringList(primaryModules)},
        {QStringLiteral("blockingReasons"), QJsonArray::fromStringList(blockingReasons)},
        {QStringLiteral("standbyReasons"), QJsonArray::fromStringList(standbyReasons)},
        {QStringLiteral("reasonPriority"), QJsonArray::fromStringList(reasonPriority)},
        {QStringLiteral("activeNotes"), QJsonArray::fromStringList(activeNotes)},
    };
}

std::expected<EnhancementPanelContext, DecodeError> EnhancementPanelContext::fromJson(const QJsonObject& object) {
    StoredFieldReader reader(object);
    EnhancementPanelContext context;
    reader.boolean("globalEnabled", context.globalEnabled);
    readTextDictionary(reader, "blocked", context.blocked);
    readTextDictionary(reader, "standby", context.standby);
    readTextDictionary(reader, "notes", context.notes);
    return reader.result(context);
}

QJsonObject EnhancementPanelContext::toJson() const {
    return {
        {QStringLiteral("globalEnabled"), globalEnabled},
        {QStringLiteral("blocked"), dictionaryJson(blocked)},
        {QStringLiteral("standby"), dictionaryJson(standby)},
        {QStringLiteral("notes"), dictionaryJson(notes)},
    };
}

std::expected<EnhancementModuleState, DecodeError> EnhancementModuleState::fromJson(const QJsonObject& object) {
    StoredFieldReader reader(object);
    EnhancementModuleState row;
    readString(reader, "id", row.id);
    reader.boolean("requested", row.requested);
    reader.enumeration("state", row.state);
    readOptionalString(reader, "reason", row.reason);
    readOptionalString(reader, "note", row.note);
    return reader.result(row);
}

QJsonObject EnhancementModuleState::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("requested"), requested},
        {QStringLiteral("state"), rawValue(state)},
    };
    if (reason) {
        object.insert(QStringLiteral("reason"), *reason);
    }
    if (note) {
        object.insert(QStringLiteral("note"), *note);
    }
    return object;
}

std::expected<EnhancementSwitchChange, DecodeError> EnhancementSwitchChange::fromJson(const QJsonObject& object) {
    StoredFieldReader reader(object);
    EnhancementSwitchChange change;
    readDictionary(
        reader, "switches", Presence::required, change.switches, [](const QJsonValue& v) { return v.isBool(); },
        [](const QJsonValue& v) { return v.toBool(); });
    reader.boolean("globalEnabled", change.globalEnabled);
    readOptionalString(reader, "rejected", change.rejected);
    return reader.result(change);
}

QJsonObject EnhancementSwitchChange::toJson() const {
    QJsonObject object{
        {QStringLiteral("switches"), dictionaryJson(switches)},
        {QStringLiteral("globalEnabled"), globalEnabled},
    };
    if (rejected) {
        object.insert(QStringLiteral("rejected"), *rejected);
    }
    return object;
}

}  // namespace framewell
