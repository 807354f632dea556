#include "platform/RunFolder.h"

#include "platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace framewell::platform {

namespace {

// A run folder still being made: its lock is taken before it gets its name.
const QString pendingPrefix = QStringLiteral(".run-");
const QString pendingSuffix = QStringLiteral(".new");

QString lockPath(const QString& folder) { return folder + QLatin1Char('/') + QLatin1String(RunFolder::lockFileName); }

}  // namespace

RunFolder::RunFolder(QString path, std::unique_ptr<InstanceLock> lock) : path_(std::move(path)), lock_(std::move(lock)) {}

RunFolder::~RunFolder() = default;

std::expected<std::unique_ptr<RunFolder>, FileError> RunFolder::create(const QString& parent) {
    if (auto ready = files::ensurePrivateFolder(parent); !ready) {
        return std::unexpected(ready.error());
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString pending = parent + QLatin1Char('/') + pendingPrefix + id + pendingSuffix;
    const QString final = parent + QLatin1Char('/') + QLatin1String(namePrefix) + id;
    if (::mkdir(QFile::encodeName(pending).constData(), 0700) != 0) {
        const int systemError = errno;
        return std::unexpected(FileError{systemError == EEXIST ? FileError::Code::alreadyExists
                                                               : FileError::Code::ioError,
                                         pending, systemError});
    }
    const auto abandon = [&](FileError error) -> std::expected<std::unique_ptr<RunFolder>, FileError> {
        (void)files::removeFile(lockPath(pending));
        ::rmdir(QFile::encodeName(pending).constData());
        return std::unexpected(std::move(error));
    };
    auto lock = InstanceLock::tryAcquire(lockPath(pending));
    if (!lock) {
        return abandon(lock.error());
    }
    if (!*lock) {
        // A sweep took the folder for a leftover in the instant before its
        // lock was taken and is clearing it: the caller may try a new name.
        return abandon(FileError{FileError::Code::notFound, lockPath(pending), EWOULDBLOCK});
    }
    // A plain rename: the fresh name is nobody else's, and it works on file
    // systems that cannot rename without replacing.
    if (::rename(QFile::encodeName(pending).constData(), QFile::encodeName(final).constData()) != 0) {
        const int systemError = errno;
        return abandon(FileError{systemError == ENOENT ? FileError::Code::notFound : FileError::Code::ioError,
                                 pending, systemError});
    }
    return std::unique_ptr<RunFolder>(new RunFolder(final, std::move(*lock)));
}

std::vector<std::unique_ptr<RunFolder>> RunFolder::claimAbandoned(const QString& parent) {
    std::vector<std::unique_ptr<RunFolder>> claimed;
    const QFileInfoList entries = QDir(parent).entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const bool named = name.startsWith(QLatin1String(namePrefix));
        // A folder being made has no lock file for a moment: only one whose
        // lock file exists is a leftover that can be told apart.
        const bool pending = name.startsWith(pendingPrefix) && name.endsWith(pendingSuffix) &&
                             QFileInfo::exists(lockPath(entry.filePath()));
        if ((!named && !pending) || entry.isSymLink() || !entry.isDir()) {
            continue;
        }
        auto lock = InstanceLock::tryAcquire(lockPath(entry.filePath()));
        if (lock && *lock) {
            claimed.push_back(std::unique_ptr<RunFolder>(new RunFolder(entry.filePath(), std::move(*lock))));
        }
    }
    return claimed;
}

QStringList RunFolder::clearAbandoned(const QString& parent) {
    QStringList removed;
    for (const std::unique_ptr<RunFolder>& run : claimAbandoned(parent)) {
        const QFileInfoList files =
            QDir(run->path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& file : files) {
            if (file.fileName() != QLatin1String(lockFileName) && files::removeFile(file.filePath())) {
                removed.append(file.fileName());
            }
        }
        run->removeIfEmpty();
    }
    return removed;
}

bool RunFolder::removeIfEmpty() {
    const QStringList left =
        QDir(path_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (left.size() > 1 || (left.size() == 1 && left.front() != QLatin1String(lockFileName))) {
        return false;
    }
    (void)files::removeFile(lockPath(path_));
    return ::rmdir(QFile::encodeName(path_).constData()) == 0;
}

std::expected<QString, FileError> LazyRunFolder::path(const QString& parent) {
    std::lock_guard guard(lock_);
    // A sweep that finds a folder in the instant between its lock file
    // appearing and being locked clears it; the next attempt gets a new name.
    constexpr int attempts = 3;
    for (int attempt = 1; !folder_; ++attempt) {
        auto made = RunFolder::create(parent);
        if (made) {
            folder_ = std::move(*made);
        } else if (attempt == attempts || made.error().code != FileError::Code::notFound) {
            return std::unexpected(made.error());
        }
    }
    return folder_->path();
}

QString LazyRunFolder::pathIfMade() const {
    std::lock_guard guard(lock_);
    return folder_ ? folder_->path() : QString();
}

}  // namespace framewell::platform
