#include "capture/engine/OutputDirectories.h"

#include "app/FileLogger.h"
#include "platform/AppFolders.h"
#include "platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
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

// Creates `folder`, writes an empty probe file into it and removes it again.
std::optional<QString> probeFailure(const QString& folder, const char* prefix) {
    if (auto made = platform::files::makePath(folder, outputFolderMode); !made) {
        return made.error().describe();
    }
    const QString probe = folder + QLatin1Char('/') + newProbeName(prefix);
    if (auto written = platform::files::createExclusive(probe, QByteArray()); !written) {
        return written.error().describe();
    }
    QFile::remove(probe);  // a probe that cannot be removed does not make the folder unusable
    return std::nullopt;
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
                    QStringLiteral("Output directory is not writable, trying fallback: ") + folder +
                        QStringLiteral(" | ") + *failure);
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

QString OutputDirectories::datedMediaDirectory(const QString& base, bool organizeByDate, const QDateTime& now) {
    if (!organizeByDate) {
        return base;
    }
    const QString dayFolder =
        base + QLatin1Char('/') + QLocale::c().toString(now.toLocalTime().date(), QStringLiteral("yyyy-MM-dd"));
    if (QFileInfo(dayFolder).isSymLink()) {
        return base;  // never written through a link
    }
    if (!platform::files::makePath(dayFolder, outputFolderMode)) {
        return base;
    }
    const QFileInfo made(dayFolder);
    if (made.isSymLink() || !made.isDir()) {
        return base;
    }
    return probeFailure(dayFolder, dateProbePrefix) ? base : dayFolder;
}

}  // namespace framewell
