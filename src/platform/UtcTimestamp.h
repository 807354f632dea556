#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace framewell::platform {

// Internet date-times (RFC 3339) in UTC written to the second:
// "2025-01-01T00:00:00Z".
class UtcTimestamp {
public:
    // The time of exactly that form: four-digit year, existing calendar date,
    // hour 00-23, minute and second 00-59 (no leap second), upper-case 'T' and
    // 'Z', no fraction, no offset, and within the range of WallTime (years
    // 1678 to 2261). Anything else is none.
    static std::optional<WallTime> parse(QStringView text);

    // `time` in that form, truncated to the second. Years outside 0000-9999
    // cannot be written and give none.
    static std::optional<QString> format(WallTime time);
};

}  // namespace framewell::platform
