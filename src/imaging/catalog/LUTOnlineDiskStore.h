#pragma once

#include "imaging/catalog/LUTOnlineDiskStoreFiles.h"

#include <QFuture>
#include <QString>

#include <QCoro/QCoroTask>

#include <expected>
#include <memory>
#include <optional>

namespace framewell::platform {
class SerialQueue;
}

namespace framewell {

// The disk cache of one channel's accepted online catalog, as an actor: its
// operations run one at a time on its own serial queue
// ("ravik.lut.catalog.store"), never on the caller's thread, and their
// results come back to the awaiting thread's event loop. The file work and
// its failures are LUTOnlineDiskStoreFiles'; its lock on "catalog.lock"
// extends the exclusion to every other store and process using the folder.
class LUTOnlineDiskStore {
public:
    // Outcomes travel wrapped: a task of GCC 12 cannot carry these
    // std::expected values directly (QCoro's debug assertion sends their
    // comparison operators into endless recursion).
    struct LoadResult {
        std::expected<std::optional<LUTOnlineCatalogStored>, LUTOnlineDiskStoreError> record;
        // With a decoding error: the digest of the bytes that did not decode.
        std::optional<QString> undecodableStorageSha256;
    };
    struct SwapResult {
        std::expected<bool, LUTOnlineDiskStoreError> written;
    };

    explicit LUTOnlineDiskStore(QString directory,
                                qint64 maximumRecordBytes = LUTOnlineDiskStoreFiles::defaultMaximumRecordBytes);
    ~LUTOnlineDiskStore();

    LUTOnlineDiskStore(const LUTOnlineDiskStore&) = delete;
    LUTOnlineDiskStore& operator=(const LUTOnlineDiskStore&) = delete;

    const QString& directory() const { return files_->directory(); }

    // LUTOnlineDiskStoreFiles::load, on the store's queue.
    QCoro::Task<LoadResult> load() const;
    // LUTOnlineDiskStoreFiles::compareAndSwap, on the store's queue.
    QCoro::Task<SwapResult> compareAndSwap(LUTOnlineCatalogStored record,
                                           std::optional<LUTOnlineCatalogIdentity> expected) const;

private:
    QFuture<LoadResult> startLoad() const;
    QFuture<SwapResult> startCompareAndSwap(LUTOnlineCatalogStored record,
                                            std::optional<LUTOnlineCatalogIdentity> expected) const;

    std::shared_ptr<const LUTOnlineDiskStoreFiles> files_;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace framewell
