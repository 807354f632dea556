#pragma once

#include "imaging/catalog/LUTCatalogSettings.h"
#include "imaging/catalog/LUTOnlineCatalogAdapters.h"
#include "imaging/catalog/LUTOnlineCatalogFailure.h"
#include "imaging/catalog/LUTOnlineCatalogPolicy.h"
#include "imaging/catalog/LUTOnlineCatalogSnapshot.h"
#include "imaging/catalog/LUTOnlineCatalogStored.h"
#include "imaging/looks/LUTCanonical.h"

#include <QByteArray>
#include <QFuture>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace framewell::platform {
class SerialQueue;
}

namespace framewell {

// What a repository operation fails with: a refusal of the catalog's checks,
// or an adapter's error unchanged.
using LUTOnlineCatalogRepositoryError = std::variant<LUTOnlineCatalogFailure, LUTOnlineCatalogAdapterError>;

// The client-side authority over the signed online look catalog. It accepts
// a new catalog only when it is signed, current and never a step backwards
// (lower revision, another manifest under the same revision, a withdrawal
// taken back, a clock set back), keeps the cached look objects that still
// match, and delivers single previews and looks from the cache or the
// download origins. The stored record is the only state: it is verified
// anew on every use and replaced only through the compare-and-swap adapter,
// so a writer that started from an outdated record fails with
// `concurrentUpdate`.
//
// Threads: an actor. Operations are awaited from a thread with an event loop
// and suspend at every adapter call; hashing, verification and decoding run
// on the repository's own serial queue ("ravik.lut.catalog.repository").
// The repository and its adapters must outlive the operations it started.
class LUTOnlineCatalogRepository {
public:
    // Outcomes travel wrapped: a task of GCC 12 cannot carry std::expected.
    template <typename T>
    struct Result {
        std::expected<T, LUTOnlineCatalogRepositoryError> value;
    };

    LUTOnlineCatalogRepository(LUTOnlineCatalogPolicy policy, LUTOnlineCatalogAdapters adapters);
    // For tests: `envelopeURL` and `downloadOrigins` in place of this build's
    // settings (catalogEnvelopeURL, catalogDownloadOrigins).
    LUTOnlineCatalogRepository(LUTOnlineCatalogPolicy policy, LUTOnlineCatalogAdapters adapters, QUrl envelopeURL,
                               std::array<QString, 2> downloadOrigins);
    ~LUTOnlineCatalogRepository();

    LUTOnlineCatalogRepository(const LUTOnlineCatalogRepository&) = delete;
    LUTOnlineCatalogRepository& operator=(const LUTOnlineCatalogRepository&) = delete;

    const LUTOnlineCatalogPolicy& policy() const;

    // The verified snapshot of a stored record: refused with "clock rollback"
    // when it was accepted after now, else as its envelope (judged at its
    // acceptance time) or manifest is refused. Synchronous, on the caller's
    // thread.
    std::expected<LUTOnlineCatalogSnapshot, LUTOnlineCatalogFailure> verifyStored(
        const LUTOnlineCatalogStored& stored) const;
    // Refused with "catalog expired or clock rollback" unless now lies in
    // [acceptedAt, validUntil).
    std::expected<void, LUTOnlineCatalogFailure> requireFresh(const LUTOnlineCatalogPayload& payload,
                                                              const LUTOnlineCatalogStored& stored) const;

    // Fetches, verifies and stores the current catalog; gives its snapshot.
    // A stored record that no longer decodes or verifies (a signing key
    // withdrawn, say) counts as none, except that a clock set back before its acceptance
    // still blocks, its revision (where still readable) still bounds a
    // rollback, and the write replaces exactly the record that was read.
    QCoro::Task<Result<LUTOnlineCatalogSnapshot>> refresh() const;
    // The stored catalog's assets this client supports, in catalog order;
    // empty when nothing is stored.
    QCoro::Task<Result<std::vector<LUTOnlineCatalogAsset>>> cachedAssets() const;

    // Downloaded objects are cached within LUTCatalogAssetDelivery's budgets,
    // dropping other assets' cached bytes to make room; an object too large
    // for its budget alone is delivered without being cached.
    //
    // The first preview image of an asset, from the cache or downloaded.
    QCoro::Task<Result<QByteArray>> previewData(QString assetID) const;
    // Valid cached previews by asset id; empty when nothing valid is stored.
    QCoro::Task<Result<QMap<QString, QByteArray>>> cachedPreviews() const;
    // The supported assets whose cached look is valid, in catalog order.
    QCoro::Task<Result<std::vector<LUTOnlineCatalogAsset>>> cachedCanonicalAssets() const;
    // The look of an asset, from the cache or downloaded.
    QCoro::Task<Result<LUTCanonical>> canonical(QString assetID) const;

private:
    // What the queue hands back between the awaited adapter calls.
    struct RefreshStart;
    struct Prepared;
    struct Delivery;
    struct State;

    QFuture<Result<RefreshStart>> startRefresh(std::optional<LUTOnlineCatalogStored> stored) const;
    QFuture<Result<LUTOnlineCatalogPayload>> checkEnvelope(QByteArray envelope, qint64 minimumRevision,
                                                           platform::WallTime at) const;
    QFuture<Result<Prepared>> prepareRecord(std::optional<LUTOnlineCatalogStored> stored, RefreshStart start,
                                            QByteArray envelope, QByteArray manifest,
                                            LUTOnlineCatalogPayload payload) const;
    QFuture<Result<std::vector<LUTOnlineCatalogAsset>>> listAssets(LUTOnlineCatalogStored stored,
                                                                   bool cachedCanonicalsOnly) const;
    // Loads the record and lists its supported assets (with a valid cached
    // look only, when asked).
    QCoro::Task<Result<std::vector<LUTOnlineCatalogAsset>>> storedAssets(bool cachedCanonicalsOnly) const;
    QFuture<Result<QMap<QString, QByteArray>>> listPreviews(LUTOnlineCatalogStored stored) const;
    // The object of an asset that a delivery concerns: its first preview
    // image or its canonical look.
    enum class ObjectKind { preview, canonical };
    // Finds the asset and either a valid cached copy or where to download it.
    QFuture<Result<Delivery>> lookUp(LUTOnlineCatalogStored stored, QString assetID, ObjectKind kind) const;
    // Verifies downloaded bytes and prepares the record that caches them.
    QFuture<Result<Delivery>> accept(LUTOnlineCatalogStored stored, Delivery delivery, QByteArray bytes,
                                     ObjectKind kind) const;
    QFuture<Result<bool>> checkFresh(LUTOnlineCatalogStored stored, LUTOnlineCatalogPayload payload) const;
    // Loads the record and delivers an object, from the cache or downloaded,
    // verified and written back.
    QCoro::Task<Result<Delivery>> deliver(QString assetID, ObjectKind kind) const;

    std::shared_ptr<const State> state_;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace framewell
