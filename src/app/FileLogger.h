#pragma once

#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace framewell {

// The application-wide log: one text file that every part of the system
// writes through FileLogger::shared(). A call stamps its line at once on the
// caller's thread and appends it later on the logger's own queue, so logging
// never does file I/O on a real-time thread. Past 5 MiB the file is cut back
// to its last 1 MiB, at a line start. The queue is the file's one writer:
// lines, raw text and the session trim reach the file in call order, every
// write through a descriptor opened with O_APPEND.
//
// Line format: "[yyyy-MM-dd HH:mm:ss.SSS] [level] [build stamp] [category] message\n",
// time in the local time zone, ASCII digits whatever the locale.
class FileLogger {
public:
    static constexpr qint64 maxBytes = 5'242'880;  // a file larger than this is cut
    static constexpr qint64 keepBytes = 1'048'576;  // at most this much is kept
    static constexpr qint64 sessionTrimBytes = 2'097'152;  // a session start cuts a file larger than this
    static constexpr const char* fileName = "ravik_capture.log";
    static constexpr const char* noLogsText = "(no logs)";

    // A logger writing to `logFilePath` (tests and tools; the application uses shared()).
    explicit FileLogger(QString logFilePath, const platform::Clock& clock = platform::Clock::system());
    ~FileLogger();

    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // Writes to "Logs/ravik_capture.log" in the application's data folder.
    static FileLogger& shared();
    // That location; creates the "Logs" folder (failures are ignored: later writes then fail quietly).
    static QString defaultLogFileURL();

    const QString& logFileURL() const { return logFileURL_; }

    // Returns at once; the line reaches the file later, in call order.
    void log(const QString& level, const QString& category, const QString& message);
    // Level "E"; with an error description the message is followed by " | " and it.
    void logError(const QString& message, const QString& category,
                  const std::optional<QString>& errorDescription = std::nullopt);

    // Returns at once; `text` reaches the file later as it stands (no time
    // stamp, no line end added), in call order with the lines.
    void appendRaw(const QString& text);
    // Returns at once; queued in call order with the lines: a file larger
    // than 2 MiB then keeps its last 1 MiB from the first whole line in it,
    // the same bytes as `tail -c 1048576 | tail -n +2`. A file of 2 MiB or
    // less, or one that cannot be read, is left alone.
    void trimForSession();

    // The finished line, ending in "\n", stamped with the clock's current time.
    QString formatLine(const QString& level, const QString& category, const QString& message) const;

    // Rotation and append of `line` as it stands; runs on the logger's queue only.
    void appendLine(const QString& line);

    // The last `n` non-empty lines, or "(no logs)" when there is no readable file.
    QString recentLogText(qsizetype n);
    // The last `n` support-relevant lines among the last 500, or "(no logs)".
    QString readLogTail(qsizetype n);

    // Waits until every line logged so far is in the file.
    void flush();

private:
    std::optional<QStringList> readNonEmptyLines();

    const platform::Clock& clock_;
    QString logFileURL_;
    platform::SerialQueue queue_;  // last: destroyed first, draining queued lines while the rest still exists
};

}  // namespace framewell
