#pragma once

#include <QByteArray>
#include <QString>

namespace framewell::platform {

// The system's log (syslog(3), which the journal collects), under the ident
// "com.ravik.framewell". An entry carries its category as a prefix:
// "[category] message". The text is written as given: callers pass it
// already redacted. Callable from any thread; returns without waiting on the
// system's logger.
class SystemLog {
public:
    static constexpr const char* ident = "com.ravik.framewell";

    virtual ~SystemLog() = default;

    // An info-level entry.
    virtual void info(const QString& category, const QString& message) = 0;

    // The entry's text as the system log receives it.
    static QByteArray entryText(const QString& category, const QString& message);

    // The process's syslog connection, opened on first use.
    static SystemLog& system();
};

}  // namespace framewell::platform
