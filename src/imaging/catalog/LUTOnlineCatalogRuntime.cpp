#include "imaging/catalog/LUTOnlineCatalogRuntime.h"

#include "platform/Clock.h"

#include <expected>
#include <utility>

namespace framewell {

namespace {

// An outcome of the transport or the store as the repository sees it: the
// same value, or the same error inside the adapters' error type.
template <typename T, typename E>
std::expected<T, LUTOnlineCatalogAdapterError> widened(std::expected<T, E> outcome) {
    if (!outcome) {
        return std::unexpected(LUTOnlineCatalogAdapterError(std::move(outcome.error())));
    }
    return std::move(*outcome);
}

// Coroutines of their own, not coroutine lambdas: the arguments, the shared
// owners among them, live in the coroutine's frame rather than in a closure
// that may be gone before the call ends. Each awaited outcome is held in a
// local before it is used (GCC 12 mishandles temporaries around co_await).

QCoro::Task<LUTOnlineCatalogAdapters::GetResult> fetch(std::shared_ptr<const LUTOnlineHTTPTransport> transport,
                                                       QUrl url, qint64 maximum) {
    LUTOnlineHTTPTransportResult result = co_await transport->get(std::move(url), maximum);
    co_return LUTOnlineCatalogAdapters::GetResult{widened(std::move(result.body))};
}

QCoro::Task<LUTOnlineCatalogAdapters::LoadResult> load(std::shared_ptr<const LUTOnlineDiskStore> store) {
    LUTOnlineDiskStore::LoadResult result = co_await store->load();
    co_return LUTOnlineCatalogAdapters::LoadResult{widened(std::move(result.record)),
                                                   std::move(result.undecodableStorageSha256)};
}

QCoro::Task<LUTOnlineCatalogAdapters::SwapResult> compareAndSwap(std::shared_ptr<const LUTOnlineDiskStore> store,
                                                                 LUTOnlineCatalogStored record,
                                                                 std::optional<LUTOnlineCatalogIdentity> expected) {
    LUTOnlineDiskStore::SwapResult result = co_await store->compareAndSwap(std::move(record), std::move(expected));
    co_return LUTOnlineCatalogAdapters::SwapResult{widened(std::move(result.written))};
}

}  // namespace

std::unique_ptr<LUTOnlineCatalogRepository> LUTOnlineCatalogRuntime::makeDefault(const LUTOnlineCatalogPolicy& policy) {
    auto transport = std::make_shared<const LUTOnlineHTTPTransport>();
    auto store = std::make_shared<const LUTOnlineDiskStore>(policy.cacheFolder(),
                                                            LUTOnlineDiskStoreFiles::defaultMaximumRecordBytes);
    return std::make_unique<LUTOnlineCatalogRepository>(policy, adapters(std::move(transport), std::move(store)));
}

LUTOnlineCatalogAdapters LUTOnlineCatalogRuntime::adapters(std::shared_ptr<const LUTOnlineHTTPTransport> transport,
                                                           std::shared_ptr<const LUTOnlineDiskStore> store) {
    LUTOnlineCatalogAdapters bound;
    bound.get = [transport](QUrl url, qint64 maximum) { return fetch(transport, std::move(url), maximum); };
    bound.load = [store] { return load(store); };
    bound.compareAndSwap = [store](LUTOnlineCatalogStored record, std::optional<LUTOnlineCatalogIdentity> expected) {
        return compareAndSwap(store, std::move(record), std::move(expected));
    };
    bound.now = [] { return platform::SystemClock().wallNow(); };
    return bound;
}

}  // namespace framewell
