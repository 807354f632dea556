#include "capture/engine/OutputDirectories.h"

#include "app/FileLogger.h"
#include "app/LogRedaction.h"
#include "platform/AppFolders.h"
#include "platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

namespace framewell {

namespace {

QString joined(const QString& folder, const char* name) {
    return QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(name));
}

QString standardized(const QString& path) { return QDir::cleanPath(QDir(path).absolutePath()); }

QString newProbeName(const char* prefix) {
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// New output folders are private to the user, like the videos folder itself
// on most systems.
constexpr unsigned outputFolderMode = 0700;

// Makes a new empty file at `probe` (never through a symlink, never over
// an existing entry) and removes it again; the failure text when it cannot
// be made. Nothing is flushed to the disk: the probe runs on the main thread
// when a recording or a screenshot starts, and a flush behind a busy disk
// would stall the window for no gain (the file is gone again at once).
std::optional<QString> newFileFailure(const QString& probe) {
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return file.errorString();
    }
    file.close();
    QFile::remove(probe);  // a probe that cannot be removed does not make the folder unusable
    return std::nullopt;
}

// Creates `folder`, makes an empty probe file in it and removes it again.
std::optional<QString> probeFailure(const QString& folder, const char* prefix) {
    if (auto made = platform::files::makePath(folder, outputFolderMode); !made) {
        return made.error().describe();
    }
    return newFileFailure(folder + QLatin1Char('/') + newProbeName(prefix));
}

}  // namespace

OutputDirectories::Roots OutputDirectories::rootsFor(const std::optional<QString>& videosFolder,
                                                     const QString& applicationSupportFolder,
                                                     const QString& folderName) {
    Roots roots;
    roots.fallbackStorageRoot =
        QDir::cleanPath(applicationSupportFolder + QLatin1Char('/') + folderName + QStringLiteral("/Captures"));
    roots.defaultStorageRoot = videosFolder && !videosFolder->isEmpty()
                                   ? QDir::cleanPath(*videosFolder + QLatin1Char('/') + folderName)
                                   : roots.fallbackStorageRoot;
    return roots;
}

const OutputDirectories::Roots& OutputDirectories::systemRoots() {
    static const Roots roots = [] {
        const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        return rootsFor(videos.isEmpty() ? std::nullopt : std::optional<QString>(videos),
                        platform::AppFolders::current().dataHome(), applicationSupportFolderName());
    }();
    return roots;
}

QString OutputDirectories::applicationSupportFolderName() {
    return platform::AppFolders::applicationFolderName(platform::bundleIdentifier());
}

OutputDirectories::OutputDirectories(Roots roots, FileLogger& logger) : roots_(std::move(roots)), logger_(logger) {}

OutputDirectories::OutputDirectories() : OutputDirectories(systemRoots(), FileLogger::shared()) {}

QString OutputDirectories::storageRoot(const std::optional<QString>& chosenRoot) const {
    return chosenRoot && !chosenRoot->isEmpty() ? *chosenRoot : roots_.defaultStorageRoot;
}

std::optional<QString> OutputDirectories::writableOutputDirectory(const QStringList& candidates) const {
    QSet<QString> tried;
    for (const QString& candidate : candidates) {
        const QString folder = standardized(candidate);
        if (tried.contains(folder)) {
            continue;
        }
        tried.insert(folder);
        const std::optional<QString> failure = probeFailure(folder, writeProbePrefix);
        if (!failure) {
            return folder;
        }
        logger_.log(QStringLiteral("W"), QStringLiteral("Storage"),
                    QStringLiteral("Output directory is not writable, trying fallback: ") + logFolder(folder) +
                        QStringLiteral(" | ") + logText(*failure));
    }
    return std::nullopt;
}

QString OutputDirectories::snapshotDirectory(const QString& customSnapshotDir,
                                             const std::optional<QString>& chosenRoot, bool organizeByDate,
                                             const QDateTime& now) const {
    const QString fallback = joined(roots_.fallbackStorageRoot, screenshotsFolderName);
    QStringList candidates;
    if (!customSnapshotDir.isEmpty()) {
        candidates << customSnapshotDir;
    }
    candidates << joined(storageRoot(chosenRoot), screenshotsFolderName) << fallback;
    const QString folder = writableOutputDirectory(candidates).value_or(fallback);
    return datedMediaDirectory(folder, organizeByDate, now);
}

QStringList OutputDirectories::recordedVideoFolders(const QString& customRecordingDir,
                                                    const std::optional<QString>& chosenRoot) const {
    QStringList folders;
    if (!customRecordingDir.isEmpty()) {
        folders << customRecordingDir;
    }
    const QString root = storageRoot(chosenRoot);
    folders << joined(root, recordingsFolderName) << joined(root, replaysFolderName)
            << joined(roots_.fallbackStorageRoot, recordingsFolderName)
            << joined(roots_.fallbackStorageRoot, replaysFolderName);
    return folders;
}

QString OutputDirectories::datedMediaDirectory(const QString& base, bool organizeByDate, const QDateTime& now,
                                              const QTimeZone& timeZone) {
    if (!organizeByDate) {
        return base;
    }
    const QString name = dateFolderName(now, timeZone);
    if (name.isEmpty()) {
        return base;
    }
    const QString dayFolder = base + QLatin1Char('/') + name;
    if (QFileInfo(dayFolder).isSymLink()) {
        return base;  // never followed or written through
    }
    if (!platform::files::makePath(dayFolder, outputFolderMode)) {
        return base;
    }
    const QFileInfo made(dayFolder);
    if (made.isSymLink() || !made.isDir()) {
        return base;
    }
    // A day folder that takes no file would lose the output; the base has
    // the caller's own checks. A probe that cannot be removed again would
    // stay beside the user's media, so such a folder is not used either.
    const QString probe = dayFolder + QLatin1Char('/') + newProbeName(dateProbePrefix);
    if (newFileFailure(probe)) {
        return base;
    }
    return QFileInfo::exists(probe) ? base : dayFolder;
}

QString OutputDirectories::dateFolderName(const QDateTime& date, const QTimeZone& timeZone) {
    if (!date.isValid()) {
        return QString();
    }
    // QDate is the proleptic Gregorian calendar; the digits are formatted by
    // hand so no locale can change them.
    const QDate day = (timeZone.isValid() ? date.toTimeZone(timeZone) : date.toLocalTime()).date();
    if (!day.isValid()) {
        return QString();
    }
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

bool OutputDirectories::isDateFolderName(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    if (bytes.size() != 10) {
        return false;
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool valid = (i == 4 || i == 7) ? c == '-' : (c >= '0' && c <= '9');
        if (!valid) {
            return false;
        }
    }
    const auto number = [&bytes](qsizetype from, qsizetype length) {
        int value = 0;
        for (qsizetype i = from; i < from + length; ++i) {
            value = value * 10 + (bytes[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4);
    return year > 0 && QDate::isValid(year, number(5, 2), number(8, 2));
}

namespace {

// The folder's visible entries in name order; hidden ones are skipped.
QFileInfoList visibleEntries(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void appendRegularFiles(const QFileInfoList& entries, QList<OutputDirectories::MediaFile>& into) {
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink() && entry.isFile()) {
            into.append({entry.absoluteFilePath(), entry.lastModified()});
        }
    }
}

}  // namespace

QList<OutputDirectories::MediaFile> OutputDirectories::listMediaFiles(const QString& base) {
    QList<MediaFile> files;
    const QFileInfoList entries = visibleEntries(base);
    appendRegularFiles(entries, files);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink() && entry.isDir() && isDateFolderName(entry.fileName())) {
            appendRegularFiles(visibleEntries(entry.absoluteFilePath()), files);
        }
    }
    return files;
}

}  // namespace framewell
