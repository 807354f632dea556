#pragma once

#include <QString>

namespace framewell {

// Where the main window's status log goes besides its own list: the system
// log, the application's file logger and raw text in the same log file. The
// file writes run on the logger's queue in call order, so the window does no
// file I/O on the main thread.
class MainWindowLogSink {
public:
    virtual ~MainWindowLogSink() = default;

    // An info-level system-log entry of the window's subsystem in `category`.
    virtual void systemLog(const QString& category, const QString& message) = 0;
    // A line through the file logger (level "I", "W" or "E").
    virtual void log(const QString& level, const QString& category, const QString& message) = 0;
    // `text` appended to the log file as it stands.
    virtual void appendRaw(const QString& text) = 0;
    // At the start of a session: a log file past 2 MiB keeps its last 1 MiB,
    // from the first whole line in it.
    virtual void trimForSession() = 0;
};

}  // namespace framewell
