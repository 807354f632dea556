#pragma once

#include "imaging/enhancement/EnhancementProfile.h"
#include "platform/DecodeError.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

namespace framewell {

// A look the user saved under a name: the profile with the module switches
// that were on. Stored as a JSON object whose keys are the field names, the
// id in its standard text form and the date as ISO 8601 UTC in whole seconds.
struct EnhancementUserPreset {
    QUuid id;
    QString name;
    QDateTime updatedAt;
    EnhancementProfile profile;
    QMap<QString, bool> switches;  // keyed as EnhancementModuleSwitches::dictionary()

    // All five keys are required; other keys are ignored. Fails on a missing
    // key, a wrong type, an id that is not a UUID, a date not in ISO 8601
    // form with a zone, a profile that does not read or a switch that is not
    // a Boolean. The profile is taken as stored: validating it is the store's.
    static std::expected<EnhancementUserPreset, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    // An id in its standard 36-character text form (either case, no
    // braces); nothing for any other text.
    static std::optional<QUuid> parseID(const QString& text);

    friend bool operator==(const EnhancementUserPreset&, const EnhancementUserPreset&) = default;
};

}  // namespace framewell
