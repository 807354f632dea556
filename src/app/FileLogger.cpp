#include "app/FileLogger.h"

#include "app/BuildInfo.h"
#include "platform/AppFolders.h"
#include "platform/FileOps.h"

#include <algorithm>
#include <array>
#include <limits>
#include <cstring>

namespace framewell {

namespace {

// "yyyy-MM-dd HH:mm:ss.SSS" written digit by digit: no locale, no calendar
// other than the Gregorian one. The date and time up to the seconds are
// cached per thread, since most lines of a busy second share them.
QString formatTimestamp(platform::WallTime time) {
    struct Cache {
        std::int64_t second = std::numeric_limits<std::int64_t>::min();
        std::array<char, 19> text{};  // "yyyy-MM-dd HH:mm:ss"
    };
    thread_local Cache cache;

    const auto sinceEpoch = time.time_since_epoch();
    const auto second = std::chrono::floor<std::chrono::seconds>(sinceEpoch).count();
    const int millisecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - std::chrono::seconds{second}).count());

    auto put = [](char* out, int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    if (cache.second != second) {
        const platform::LocalDateTime local = platform::toLocalDateTime(time);
        char* t = cache.text.data();
        put(t, local.year, 4);
        t[4] = '-';
        put(t + 5, local.month, 2);
        t[7] = '-';
        put(t + 8, local.day, 2);
        t[10] = ' ';
        put(t + 11, local.hour, 2);
        t[13] = ':';
        put(t + 14, local.minute, 2);
        t[16] = ':';
        put(t + 17, local.second, 2);
        cache.second = second;
    }
    std::array<char, 23> out{};
    std::memcpy(out.data(), cache.text.data(), cache.text.size());
    out[19] = '.';
    put(out.data() + 20, millisecond, 3);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

// True when the text holds an unpaired surrogate and so has no exact UTF-8 form.
bool hasLoneSurrogate(const QString& text) {
    const QChar* c = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (c[i].isHighSurrogate()) {
            if (i + 1 >= size || !c[i + 1].isLowSurrogate()) {
                return true;
            }
            ++i;
        } else if (c[i].isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// Where the kept part of an oversized file starts: just after the first line
// end at or after `offset`, so no line or UTF-8 character is cut. With no
// line end in the tail, the first UTF-8 lead byte instead.
qsizetype cutPoint(const QByteArray& tail) {
    const qsizetype newline = tail.indexOf('\n');
    if (newline >= 0) {
        return newline + 1;
    }
    qsizetype i = 0;
    while (i < tail.size() && (static_cast<unsigned char>(tail[i]) & 0xC0) == 0x80) {
        ++i;
    }
    return i;
}

// Cuts a file of `size` bytes larger than `limit` back to its last
// keepBytes from the cut point on. A failed read or write leaves it uncut.
void keepTailWhenLarger(const QString& path, qint64 size, qint64 limit) {
    namespace files = platform::files;
    if (size <= limit) {
        return;
    }
    if (const auto tail = files::readFrom(path, size - FileLogger::keepBytes)) {
        (void)files::atomicReplace(path, tail->mid(cutPoint(*tail)), 0600);
    }
}

constexpr std::array<const char*, 8> noiseMarkers{"fps=",        "RMS",      "audioRMS", "frame count",
                                                   "audioLevel", "measuredFps", "FPS:",  "rmsLevel"};
constexpr std::array<const char*, 20> supportKeywords{
    "ERROR",     "WARN",   "[E]",       "[W]",     "[F]",     "Exception", "connected",
    "disconnected", "DEVICE", "OPENED", "CLOSED", "Recording", "recording", "Replay",
    "Highlight", "started", "stopped", "failed",  "crash",   "fatal"};

constexpr qsizetype filteredWindow = 500;

}  // namespace

FileLogger::FileLogger(QString logFilePath, const platform::Clock& clock)
    : clock_(clock), logFileURL_(std::move(logFilePath)), queue_(QStringLiteral("com.ravik.filelog")) {}

FileLogger::~FileLogger() = default;

FileLogger& FileLogger::shared() {
    static FileLogger* logger = new FileLogger(defaultLogFileURL());  // kept until the process ends
    return *logger;
}

QString FileLogger::defaultLogFileURL() {
    const QString logs = platform::AppFolders::current().logs();
    (void)platform::files::makePath(logs, 0700);
    return logs + QLatin1Char('/') + QLatin1String(fileName);
}

QString FileLogger::formatLine(const QString& level, const QString& category, const QString& message) const {
    static const QString stamp = QString::fromUtf8(build::buildStamp);
    QString line;
    line.reserve(32 + level.size() + stamp.size() + category.size() + message.size() + 10);
    line += QLatin1Char('[');
    line += formatTimestamp(clock_.wallNow());
    line += QLatin1String("] [");
    line += level;
    line += QLatin1String("] [");
    line += stamp;
    line += QLatin1String("] [");
    line += category;
    line += QLatin1String("] ");
    line += message;
    line += QLatin1Char('\n');
    return line;
}

void FileLogger::log(const QString& level, const QString& category, const QString& message) {
    queue_.async([this, line = formatLine(level, category, message)] { appendLine(line); });
}

void FileLogger::appendRaw(const QString& text) {
    queue_.async([this, text] { appendLine(text); });
}

void FileLogger::trimForSession() {
    queue_.async([this] {
        if (const auto size = platform::files::fileSize(logFileURL_)) {
            keepTailWhenLarger(logFileURL_, *size, sessionTrimBytes);
        }
    });
}

void FileLogger::logError(const QString& message, const QString& category,
                          const std::optional<QString>& errorDescription) {
    if (errorDescription) {
        log(QStringLiteral("E"), category, message + QLatin1String(" | ") + *errorDescription);
    } else {
        log(QStringLiteral("E"), category, message);
    }
}

void FileLogger::appendLine(const QString& line) {
    namespace files = platform::files;
    if (hasLoneSurrogate(line)) {
        return;  // no exact UTF-8 form: dropped rather than written altered
    }
    const QByteArray bytes = line.toUtf8();

    const auto size = files::fileSize(logFileURL_);
    if (!size && size.error().code == platform::FileError::Code::notFound) {
        (void)files::atomicReplace(logFileURL_, bytes, 0600);  // on failure the next line tries again
        return;
    }
    if (size) {
        keepTailWhenLarger(logFileURL_, *size, maxBytes);  // uncut on failure: the next line tries again
    }
    (void)files::append(logFileURL_, bytes);  // a failed write drops the line
}

void FileLogger::flush() {
    queue_.sync([] {});
}

std::optional<QStringList> FileLogger::readNonEmptyLines() {
    flush();  // runs inline when called on the logger's own queue
    const auto bytes = platform::files::readAll(logFileURL_);
    if (!bytes) {
        return std::nullopt;
    }
    // Lenient decoding: a damaged byte shows as U+FFFD instead of hiding the
    // whole log from a support request.
    return QString::fromUtf8(*bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString FileLogger::recentLogText(qsizetype n) {
    const auto lines = readNonEmptyLines();
    if (!lines) {
        return QString::fromLatin1(noLogsText);
    }
    const qsizetype count = std::clamp<qsizetype>(n, 0, lines->size());
    return lines->sliced(lines->size() - count).join(QLatin1Char('\n'));
}

QString FileLogger::readLogTail(qsizetype n) {
    const auto lines = readNonEmptyLines();
    if (!lines) {
        return QString::fromLatin1(noLogsText);
    }
    const qsizetype windowSize = std::min(filteredWindow, lines->size());
    QStringList kept;
    for (const QString& line : lines->sliced(lines->size() - windowSize)) {
        const bool noise = std::any_of(noiseMarkers.begin(), noiseMarkers.end(), [&](const char* marker) {
            return line.contains(QLatin1String(marker), Qt::CaseSensitive);
        });
        if (noise) {
            continue;
        }
        const bool relevant = std::any_of(supportKeywords.begin(), supportKeywords.end(), [&](const char* keyword) {
            return line.contains(QLatin1String(keyword), Qt::CaseInsensitive);
        });
        if (relevant) {
            kept.append(line);
        }
    }
    const qsizetype count = std::clamp<qsizetype>(n, 0, kept.size());
    return kept.sliced(kept.size() - count).join(QLatin1Char('\n'));
}

}  // namespace framewell
