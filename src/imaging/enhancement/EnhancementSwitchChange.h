#pragma once

#include "platform/DecodeError.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <expected>
#include <optional>

namespace framewell {

// The outcome of a switch request: the new (normalised) switch set, the new
// master switch, and the blocking reason when switching on was refused.
struct EnhancementSwitchChange {
    QMap<QString, bool> switches;
    bool globalEnabled = false;
    std::optional<QString> rejected;

    static std::expected<EnhancementSwitchChange, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    friend bool operator==(const EnhancementSwitchChange&, const EnhancementSwitchChange&) = default;
};

}  // namespace framewell
