#pragma once

#include "platform/DecodeError.h"

#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <expected>

namespace framewell {

// A user's own keyword group for text recognition: words that, read on
// screen, signal one kind of game event. Lists tell groups apart by `id`.
struct UserKeywordEntry {
    QUuid id;
    QStringList keywords;
    // Raw value of a GameEventType. Kept as text so that a value naming no
    // known type survives a load and save unchanged.
    QString eventType;

    // Every key is required; unknown keys are ignored.
    static std::expected<UserKeywordEntry, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

}  // namespace framewell
