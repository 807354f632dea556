#include "imaging/catalog/LUTOnlineDiskStoreFiles.h"

#include "app/FileLogger.h"
#include "imaging/catalog/LUTCatalogDigest.h"
#include "platform/FileOps.h"

#include <QUuid>

#include <cerrno>
#include <utility>

namespace framewell {

namespace files = platform::files;

namespace {

std::unexpected<LUTOnlineDiskStoreError> unavailable() {
    return std::unexpected(LUTOnlineDiskStoreError(LUTOnlineRuntimeError::storageUnavailable));
}

std::unexpected<LUTOnlineDiskStoreError> fileSystem(platform::FileError error) {
    return std::unexpected(LUTOnlineDiskStoreError(std::move(error)));
}

}  // namespace

LUTOnlineDiskStoreFiles::LUTOnlineDiskStoreFiles(QString directory, qint64 maximumRecordBytes)
    : directory_(std::move(directory)), maximumRecordBytes_(maximumRecordBytes) {}

QString LUTOnlineDiskStoreFiles::pathOf(const char* name) const {
    return directory_ + QLatin1Char('/') + QLatin1String(name);
}

std::expected<platform::FileDescriptor, LUTOnlineDiskStoreError> LUTOnlineDiskStoreFiles::acquireLock() const {
    if (auto made = files::makePath(directory_, 0700); !made) {
        return fileSystem(made.error());
    }
    const QString lockPath = pathOf(lockFileName);
    auto lock = files::openOrCreateNoFollow(lockPath);
    if (!lock) {
        return unavailable();
    }
    if (!files::lockExclusive(*lock, lockPath)) {
        return unavailable();
    }
    return std::move(*lock);
}

std::expected<std::optional<LUTOnlineCatalogStored>, LUTOnlineDiskStoreError> LUTOnlineDiskStoreFiles::readRecord(
    std::optional<QString>* undecodableStorageSha256) const {
    const QString path = pathOf(recordFileName);
    const auto status = files::statusNoFollow(path);
    if (!status) {
        if (status.error().systemError == ENOENT) {
            return std::nullopt;
        }
        return fileSystem(status.error());
    }
    if (status->type != files::PathStatus::Type::regular || status->size > maximumRecordBytes_) {
        return unavailable();
    }
    // Refuses a symlink or other file swapped in since the look above, and a
    // file that grew past the maximum.
    auto bytes = files::readRegularFileNoFollowUpTo(path, maximumRecordBytes_);
    if (!bytes) {
        const int error = bytes.error().systemError;
        if (error == ELOOP || error == EINVAL || error == EFBIG) {
            return unavailable();
        }
        return fileSystem(bytes.error());
    }
    // Digested first: decoding lets go of the bytes.
    QString digest = sha256Hex(*bytes);
    auto record = LUTOnlineCatalogStored::fromStorage(std::move(*bytes));
    if (!record) {
        if (undecodableStorageSha256 != nullptr) {
            *undecodableStorageSha256 = std::move(digest);
        }
        return std::unexpected(LUTOnlineDiskStoreError(record.error()));
    }
    record->loadedStorageSha256 = std::move(digest);
    return std::optional<LUTOnlineCatalogStored>(std::move(*record));
}

std::expected<std::optional<LUTOnlineCatalogStored>, LUTOnlineDiskStoreError> LUTOnlineDiskStoreFiles::load(
    std::optional<QString>* undecodableStorageSha256) const {
    return withExclusiveLock<std::optional<LUTOnlineCatalogStored>>(
        [this, undecodableStorageSha256] { return readRecord(undecodableStorageSha256); });
}

void LUTOnlineDiskStoreFiles::removeLeftoverTemporaries() const {
    // Under the lock no write of any store is under way, so every temporary
    // file here was left by a write that never finished.
    const auto leftovers = files::entriesMatching(directory_, QLatin1String(temporaryPattern));
    if (!leftovers) {
        return;
    }
    for (const QString& name : *leftovers) {
        (void)files::removeFile(directory_ + QLatin1Char('/') + name);
    }
}

std::expected<bool, LUTOnlineDiskStoreError> LUTOnlineDiskStoreFiles::replaceRecord(const QByteArray& bytes) const {
    const QString temporary = directory_ + QStringLiteral("/catalog-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    auto file = files::createNewForWriting(temporary, 0600);
    if (!file) {
        return unavailable();
    }
    // Every exit from here closes the temporary file and deletes its path;
    // after the rename there is nothing left to delete.
    auto removeTemporary = [&] {
        file->reset();
        (void)files::removeFile(temporary);
    };
    if (!files::writeAll(*file, bytes, temporary) || !files::sync(*file, temporary) || file->close() != 0 ||
        !files::renameReplacing(temporary, pathOf(recordFileName))) {
        removeTemporary();
        return unavailable();
    }
    removeTemporary();
    // The new record is in place. A folder that cannot be flushed leaves the
    // rename possibly undone by a crash, which then only means the old
    // record: not a failure of this write.
    auto folder = files::openFolderNoFollow(directory_);
    const auto flushed = folder ? files::sync(*folder, directory_)
                                : std::expected<void, platform::FileError>(std::unexpected(folder.error()));
    if (!flushed) {
        FileLogger::shared().log(
            QStringLiteral("W"), QStringLiteral("LUT"),
            QStringLiteral("[LUTOnline] catalog folder flush failed errno=%1").arg(flushed.error().systemError));
    }
    return true;
}

std::expected<bool, LUTOnlineDiskStoreError> LUTOnlineDiskStoreFiles::compareAndSwap(
    const LUTOnlineCatalogStored& record, const std::optional<LUTOnlineCatalogIdentity>& expected) const {
    return withExclusiveLock<bool>([&]() -> std::expected<bool, LUTOnlineDiskStoreError> {
        removeLeftoverTemporaries();
        std::optional<QString> undecodable;
        const auto current = readRecord(&undecodable);
        if (!current) {
            // An undecodable record is replaced only by a writer that names
            // exactly those bytes; one naming other bytes lost a race.
            if (!undecodable || !expected) {
                return std::unexpected(current.error());
            }
            if (expected->storageSha256 != *undecodable) {
                return false;
            }
        } else if (expected) {
            if (!*current || (*current)->loadedStorageSha256 != expected->storageSha256) {
                return false;
            }
        } else if (*current) {
            return false;
        }
        const auto bytes = record.storageEncoding();
        if (!bytes) {
            return std::unexpected(LUTOnlineDiskStoreError(bytes.error()));
        }
        if (bytes->size() > maximumRecordBytes_) {
            return unavailable();
        }
        return replaceRecord(*bytes);
    });
}

}  // namespace framewell
