#pragma once

#include "platform/DecodeError.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <expected>

namespace framewell {

// The data that drives the enhancement panel: its modules, which of them form
// the first group, which reasons block a module or hold it in standby, the
// order among those reasons, and the notes an active module may carry.
struct EnhancementPanelContract {
    QString version;
    QStringList moduleOrder;
    QStringList primaryModules;
    QStringList blockingReasons;
    QStringList standbyReasons;
    QStringList reasonPriority;
    QStringList activeNotes;

    // Built once, handed out by value.
    static EnhancementPanelContract builtIn();

    bool isValid() const;

    static std::expected<EnhancementPanelContract, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    friend bool operator==(const EnhancementPanelContract&, const EnhancementPanelContract&) = default;
};

}  // namespace framewell
