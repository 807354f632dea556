#pragma once

#include "imaging/catalog/LUTOnlineCatalogIdentity.h"
#include "imaging/catalog/LUTOnlineCatalogStored.h"
#include "imaging/catalog/LUTOnlineDiskStoreFiles.h"
#include "imaging/catalog/LUTOnlineHTTPTransport.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <optional>
#include <variant>

namespace framewell {

// What the network or the disk cache fails with, passed on unchanged by the
// catalog repository.
using LUTOnlineCatalogAdapterError = std::variant<LUTOnlineHTTPTransportError, LUTOnlineDiskStoreError>;

// Everything outside the catalog repository: the network, the disk cache and
// the clock. Every closure may be called from any thread. The asynchronous
// ones deliver their outcome wrapped (a task of GCC 12 cannot carry
// std::expected directly).
struct LUTOnlineCatalogAdapters {
    struct GetResult {
        std::expected<QByteArray, LUTOnlineCatalogAdapterError> body;
    };
    struct LoadResult {
        std::expected<std::optional<LUTOnlineCatalogStored>, LUTOnlineCatalogAdapterError> record;
        // With a decoding error: the digest of the bytes that did not decode.
        std::optional<QString> undecodableStorageSha256;
    };
    struct SwapResult {
        std::expected<bool, LUTOnlineCatalogAdapterError> written;
    };

    // The body at the URL, never more than the maximum byte count.
    std::function<QCoro::Task<GetResult>(QUrl url, qint64 maximum)> get;
    // The stored record, with the digest of its stored bytes; none when
    // nothing is stored. A record that does not decode fails with the digest
    // of its bytes alongside.
    std::function<QCoro::Task<LoadResult>()> load;
    // Writes the record only when the stored one is the one the identity
    // names (without one: when nothing is stored); answers whether it wrote.
    std::function<QCoro::Task<SwapResult>(LUTOnlineCatalogStored record,
                                          std::optional<LUTOnlineCatalogIdentity> expected)>
        compareAndSwap;
    // The wall clock.
    std::function<platform::WallTime()> now;
};

// For the log: "transport: invalidResponse", "storage: storageUnavailable".
QString describeCatalogAdapterError(const LUTOnlineCatalogAdapterError& error);

}  // namespace framewell
