#pragma once

#include "imaging/catalog/LUTOnlineCatalogIdentity.h"
#include "imaging/catalog/LUTOnlineCatalogStored.h"
#include "imaging/catalog/LUTOnlineRuntimeError.h"
#include "platform/DecodeError.h"
#include "platform/FileDescriptor.h"
#include "platform/FileError.h"
#include "platform/JsonWriter.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <variant>

namespace framewell {

// A failure of the catalog's disk cache: storageUnavailable, the file
// system's error, the stored record's decoding error, or a record that cannot
// be serialized.
using LUTOnlineDiskStoreError =
    std::variant<LUTOnlineRuntimeError, platform::FileError, DecodeError, platform::JsonWriter::Error>;

// The file work of the catalog's disk cache, done synchronously on the
// calling thread (never the main thread): one record in "catalog.json" of a
// channel folder, read and replaced only while holding an exclusive advisory
// lock on "catalog.lock" there, which every store of any process using the
// folder takes. A replacement is written to "catalog-<UUID>.tmp", flushed and
// renamed over the old file, so a reader never sees a half-written record and
// a crash leaves the old record or the new one.
class LUTOnlineDiskStoreFiles {
public:
    static constexpr qint64 defaultMaximumRecordBytes = 117'440'512;  // 112 MiB
    static constexpr char recordFileName[] = "catalog.json";
    static constexpr char lockFileName[] = "catalog.lock";
    static constexpr char temporaryPattern[] = "catalog-*.tmp";

    explicit LUTOnlineDiskStoreFiles(QString directory, qint64 maximumRecordBytes = defaultMaximumRecordBytes);

    const QString& directory() const { return directory_; }
    qint64 maximumRecordBytes() const { return maximumRecordBytes_; }

    // The stored record with `loadedStorageSha256` set to the digest of the
    // bytes read, or none when there is no record file. Failures: the file
    // system's error (folder not creatable, attributes or contents
    // unreadable); storageUnavailable (lock not usable, the record path a
    // symlink, folder or other non-regular file, a file above the maximum);
    // the record's decoding error, with the digest of the undecodable bytes
    // put in `undecodableStorageSha256` when given, so that a writer can
    // still replace exactly that file.
    std::expected<std::optional<LUTOnlineCatalogStored>, LUTOnlineDiskStoreError> load(
        std::optional<QString>* undecodableStorageSha256 = nullptr) const;

    // Writes `record` only when the stored record is still the one `expected`
    // names by its storage digest (without `expected`: when none is stored),
    // a stored record that no longer decodes included; answers whether it
    // wrote. First removes temporary files a crashed write
    // left. Failures: those of load; the serialization error; storageUnavailable
    // (record above the maximum, temporary file not creatable, writable,
    // flushable or renamable: the old record stays). A folder that cannot be
    // flushed after the rename is logged and the write counts as done.
    std::expected<bool, LUTOnlineDiskStoreError> compareAndSwap(
        const LUTOnlineCatalogStored& record, const std::optional<LUTOnlineCatalogIdentity>& expected) const;

    // Runs `body` while holding the folder's lock (created 0700 with its
    // parents when missing) and returns what it returns.
    template <typename T>
    std::expected<T, LUTOnlineDiskStoreError> withExclusiveLock(
        const std::function<std::expected<T, LUTOnlineDiskStoreError>()>& body) const {
        auto lock = acquireLock();
        if (!lock) {
            return std::unexpected(lock.error());
        }
        auto result = body();
        lock->reset();  // closing the only descriptor of this open releases the lock
        return result;
    }

private:
    std::expected<platform::FileDescriptor, LUTOnlineDiskStoreError> acquireLock() const;
    std::expected<std::optional<LUTOnlineCatalogStored>, LUTOnlineDiskStoreError> readRecord(
        std::optional<QString>* undecodableStorageSha256) const;
    std::expected<bool, LUTOnlineDiskStoreError> replaceRecord(const QByteArray& bytes) const;
    void removeLeftoverTemporaries() const;
    QString pathOf(const char* name) const;

    QString directory_;
    qint64 maximumRecordBytes_;
};

}  // namespace framewell
