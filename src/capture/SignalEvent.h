#pragma once

#include "capture/SignalEventType.h"

#include <QDateTime>
#include <QUuid>

namespace framewell {

// One entry of the signal timeline. Lists tell entries apart by `id`; there
// is no equality beyond that.
struct SignalEvent {
    QUuid id = QUuid::createUuid();  // new per event
    QDateTime timestamp;             // when the change was seen (UTC)
    SignalEventType eventType = SignalEventType::signalConnected();
};

}  // namespace framewell
