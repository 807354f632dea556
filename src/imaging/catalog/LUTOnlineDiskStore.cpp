#include "imaging/catalog/LUTOnlineDiskStore.h"

#include "platform/SerialQueue.h"

#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <utility>

namespace framewell {

namespace {

// Runs `work` on `queue` and awaits its result from the caller's event loop.
template <typename T, typename Work>
QFuture<T> runOn(platform::SerialQueue& queue, Work work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    queue.async([promise, work = std::move(work)] {
        promise->addResult(T{work()});
        promise->finish();
    });
    return future;
}

}  // namespace

LUTOnlineDiskStore::LUTOnlineDiskStore(QString directory, qint64 maximumRecordBytes)
    : files_(std::make_shared<const LUTOnlineDiskStoreFiles>(std::move(directory), maximumRecordBytes)),
      queue_(std::make_unique<platform::SerialQueue>(QStringLiteral("ravik.lut.catalog.store"))) {}

LUTOnlineDiskStore::~LUTOnlineDiskStore() = default;

// The work is queued outside the coroutines: GCC 12 mishandles lambdas with
// captures built inside a coroutine body.
QFuture<LUTOnlineDiskStore::LoadResult> LUTOnlineDiskStore::startLoad() const {
    return runOn<LoadResult>(*queue_, [files = files_] {
        LoadResult result;
        result.record = files->load(&result.undecodableStorageSha256);
        return result;
    });
}

QFuture<LUTOnlineDiskStore::SwapResult> LUTOnlineDiskStore::startCompareAndSwap(
    LUTOnlineCatalogStored record, std::optional<LUTOnlineCatalogIdentity> expected) const {
    return runOn<SwapResult>(*queue_, [files = files_, record = std::move(record), expected = std::move(expected)] {
        return files->compareAndSwap(record, expected);
    });
}

QCoro::Task<LUTOnlineDiskStore::LoadResult> LUTOnlineDiskStore::load() const {
    QFuture<LoadResult> future = startLoad();
    co_return co_await future;
}

QCoro::Task<LUTOnlineDiskStore::SwapResult> LUTOnlineDiskStore::compareAndSwap(
    LUTOnlineCatalogStored record, std::optional<LUTOnlineCatalogIdentity> expected) const {
    QFuture<SwapResult> future = startCompareAndSwap(std::move(record), std::move(expected));
    co_return co_await future;
}

}  // namespace framewell
