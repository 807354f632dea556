#pragma once

#include "platform/DecodeError.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <expected>

namespace framewell {

// What the controller found for one evaluation of the panel: the master
// switch and, per module id, a blocking reason, a standby reason or a note.
struct EnhancementPanelContext {
    bool globalEnabled = false;
    QMap<QString, QString> blocked;
    QMap<QString, QString> standby;
    QMap<QString, QString> notes;

    static std::expected<EnhancementPanelContext, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    friend bool operator==(const EnhancementPanelContext&, const EnhancementPanelContext&) = default;
};

}  // namespace framewell
