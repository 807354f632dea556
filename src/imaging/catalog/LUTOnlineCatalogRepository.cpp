#include "imaging/catalog/LUTOnlineCatalogRepository.h"

#include "imaging/catalog/LUTCatalogAssetDelivery.h"
#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTCatalogEnvelopeVerification.h"
#include "imaging/catalog/LUTCatalogJSONScanner.h"
#include "imaging/catalog/LUTCatalogManifestVerification.h"
#include "imaging/catalog/LUTOnlineCatalogIdentity.h"
#include "platform/Base64.h"
#include "platform/SerialQueue.h"
#include "platform/json/JsonObject.h"

#include <QPromise>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <utility>

namespace framewell {

namespace {

using Error = LUTOnlineCatalogRepositoryError;
using Case = LUTOnlineCatalogError::Case;

constexpr qint64 envelopeMaximumBytes = 16'384;

std::unexpected<Error> refuse(LUTOnlineCatalogFailure failure) { return std::unexpected(Error(std::move(failure))); }
std::unexpected<Error> refuse(Case kind) { return refuse(LUTOnlineCatalogError::of(kind)); }
std::unexpected<Error> refuse(const char* reason) {
    return refuse(LUTOnlineCatalogError::invalid(QString::fromLatin1(reason)));
}
std::unexpected<Error> passOn(LUTOnlineCatalogAdapterError error) { return std::unexpected(Error(std::move(error))); }
std::unexpected<Error> passOn(platform::JsonWriter::Error error) {
    return passOn(LUTOnlineCatalogAdapterError(LUTOnlineDiskStoreError(error)));
}

bool isClockRollback(const LUTOnlineCatalogFailure& failure) {
    const auto* error = std::get_if<LUTOnlineCatalogError>(&failure);
    return error != nullptr && *error == LUTOnlineCatalogError::invalid(QStringLiteral("clock rollback"));
}

// Whether the load failed on a stored record that does not decode, with the
// digest of its bytes to replace it by.
bool isUndecodable(const LUTOnlineCatalogAdapters::LoadResult& loaded) {
    if (loaded.record || !loaded.undecodableStorageSha256) {
        return false;
    }
    const auto* storage = std::get_if<LUTOnlineDiskStoreError>(&loaded.record.error());
    return storage != nullptr && std::holds_alternative<DecodeError>(*storage);
}

// Runs `work` on `queue`; the result comes back to the awaiting thread.
template <typename T, typename Work>
QFuture<T> runOn(platform::SerialQueue& queue, Work work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    queue.async([promise, work = std::move(work)]() mutable {
        promise->addResult(T{work()});
        promise->finish();
    });
    return future;
}

// What can still be read from the payload of an envelope that no longer
// verifies: its revision and manifest digest, unchecked.
struct UnverifiedPayload {
    qint64 revision = 0;
    QString manifestSha256;
};

std::optional<UnverifiedPayload> readUnverifiedPayload(const QByteArray& envelope) {
    const auto document = LUTCatalogJSONScanner::parse(envelope, LUTCatalogJSONScanner::envelopeMaximumBytes,
                                                       LUTCatalogJSONScanner::envelopeMaximumValues);
    if (!document || !document->isObject()) {
        return std::nullopt;
    }
    const platform::JsonValue* encoded = document->toObject().value(u"payloadBase64");
    if (encoded == nullptr || !encoded->isString()) {
        return std::nullopt;
    }
    const auto payloadBytes = platform::Base64::decodeCanonical(encoded->toString().toLatin1());
    if (!payloadBytes) {
        return std::nullopt;
    }
    const auto payload = LUTCatalogJSONScanner::parse(*payloadBytes, LUTCatalogJSONScanner::payloadMaximumBytes,
                                                      LUTCatalogJSONScanner::payloadMaximumValues);
    if (!payload || !payload->isObject()) {
        return std::nullopt;
    }
    const platform::JsonValue* revision = payload->toObject().value(u"catalogRevision");
    if (revision == nullptr || !revision->isInteger() || revision->toInteger() < 0) {
        return std::nullopt;
    }
    const platform::JsonValue* digest = payload->toObject().value(u"manifestSha256");
    return UnverifiedPayload{revision->toInteger(),
                             digest != nullptr && digest->isString() ? digest->toString() : QString()};
}

const LUTOnlineCatalogAsset* findAsset(const LUTOnlineCatalogSnapshot& snapshot, const QString& assetID) {
    for (const LUTOnlineCatalogAsset& asset : snapshot.assets) {
        if (asset.assetId == assetID) {
            return &asset;
        }
    }
    return nullptr;
}

}  // namespace

struct LUTOnlineCatalogRepository::State {
    LUTOnlineCatalogPolicy policy;
    LUTOnlineCatalogAdapters adapters;
    QUrl envelopeURL;
    std::array<QString, 2> downloadOrigins;

    std::expected<LUTOnlineCatalogSnapshot, LUTOnlineCatalogFailure> verifyStored(
        const LUTOnlineCatalogStored& stored) const {
        if (stored.acceptedAt > adapters.now()) {
            return std::unexpected(LUTOnlineCatalogError::invalid(QStringLiteral("clock rollback")));
        }
        const auto payload = verifyCatalogEnvelope(stored.envelope, policy, stored.acceptedAt, 0, downloadOrigins);
        if (!payload) {
            return std::unexpected(payload.error());
        }
        return verifyCatalogManifest(stored.manifest, *payload);
    }

    std::expected<void, LUTOnlineCatalogFailure> requireFresh(const LUTOnlineCatalogPayload& payload,
                                                              const LUTOnlineCatalogStored& stored) const {
        const platform::WallTime now = adapters.now();
        if (now < stored.acceptedAt || !(payload.validUntil > now)) {
            return std::unexpected(LUTOnlineCatalogError::invalid(QStringLiteral("catalog expired or clock rollback")));
        }
        return {};
    }

    bool isCurrent(const LUTOnlineCatalogPayload& payload) const { return payload.validUntil > adapters.now(); }

    // The verified asset `assetID` of a current stored catalog, else
    // `assetUnavailable` (or the verification's failure).
    std::expected<std::pair<LUTOnlineCatalogSnapshot, LUTOnlineCatalogAsset>, Error> lookUp(
        const LUTOnlineCatalogStored& stored, const QString& assetID) const {
        auto snapshot = verifyStored(stored);
        if (!snapshot) {
            return refuse(snapshot.error());
        }
        if (!isCurrent(snapshot->payload)) {
            return refuse(Case::assetUnavailable);
        }
        const LUTOnlineCatalogAsset* asset = findAsset(*snapshot, assetID);
        if (asset == nullptr) {
            return refuse(Case::assetUnavailable);
        }
        LUTOnlineCatalogAsset found = *asset;
        return std::pair{std::move(*snapshot), std::move(found)};
    }
};

struct LUTOnlineCatalogRepository::RefreshStart {
    std::optional<LUTOnlineCatalogSnapshot> old;
    qint64 minimumRevision = 0;
    std::optional<LUTOnlineCatalogIdentity> expected;
    platform::WallTime fetchStartedAt;
};

struct LUTOnlineCatalogRepository::Prepared {
    LUTOnlineCatalogStored record;
    LUTOnlineCatalogSnapshot snapshot;
};

struct LUTOnlineCatalogRepository::Delivery {
    LUTOnlineCatalogPayload payload;
    std::vector<LUTOnlineCatalogAsset> catalog;
    QString assetID;
    // The object's bytes: a valid cached copy, or once downloaded and checked.
    std::optional<QByteArray> bytes;
    std::optional<LUTCanonical> look;
    QUrl url;
    qint64 maximum = 0;
    // The record to write, with what it replaces; none when the object is
    // delivered without being cached.
    std::optional<LUTOnlineCatalogStored> record;
    std::optional<LUTOnlineCatalogIdentity> expected;
};

LUTOnlineCatalogRepository::LUTOnlineCatalogRepository(LUTOnlineCatalogPolicy policy,
                                                       LUTOnlineCatalogAdapters adapters)
    : LUTOnlineCatalogRepository(std::move(policy), std::move(adapters), catalogEnvelopeURL(),
                                 catalogDownloadOrigins()) {}

LUTOnlineCatalogRepository::LUTOnlineCatalogRepository(LUTOnlineCatalogPolicy policy,
                                                       LUTOnlineCatalogAdapters adapters, QUrl envelopeURL,
                                                       std::array<QString, 2> downloadOrigins)
    : state_(std::make_shared<const State>(
          State{std::move(policy), std::move(adapters), std::move(envelopeURL), std::move(downloadOrigins)})),
      queue_(std::make_unique<platform::SerialQueue>(QStringLiteral("ravik.lut.catalog.repository"))) {}

LUTOnlineCatalogRepository::~LUTOnlineCatalogRepository() = default;

const LUTOnlineCatalogPolicy& LUTOnlineCatalogRepository::policy() const { return state_->policy; }

std::expected<LUTOnlineCatalogSnapshot, LUTOnlineCatalogFailure> LUTOnlineCatalogRepository::verifyStored(
    const LUTOnlineCatalogStored& stored) const {
    return state_->verifyStored(stored);
}

std::expected<void, LUTOnlineCatalogFailure> LUTOnlineCatalogRepository::requireFresh(
    const LUTOnlineCatalogPayload& payload, const LUTOnlineCatalogStored& stored) const {
    return state_->requireFresh(payload, stored);
}

// The queue work is built outside the coroutines: GCC 12 mishandles lambdas
// with captures built inside a coroutine body.

QFuture<LUTOnlineCatalogRepository::Result<LUTOnlineCatalogRepository::RefreshStart>>
LUTOnlineCatalogRepository::startRefresh(std::optional<LUTOnlineCatalogStored> stored) const {
    return runOn<Result<RefreshStart>>(
        *queue_, [state = state_, stored = std::move(stored)]() -> std::expected<RefreshStart, Error> {
            RefreshStart start;
            if (stored) {
                auto old = state->verifyStored(*stored);
                if (old) {
                    const auto expected = LUTOnlineCatalogIdentity::of(old->payload, *stored);
                    if (!expected) {
                        return passOn(expected.error());
                    }
                    start.minimumRevision = old->payload.catalogRevision;
                    start.expected = *expected;
                    start.old = std::move(*old);
                } else if (isClockRollback(old.error())) {
                    return refuse(old.error());
                } else {
                    // A record that no longer verifies (its signing key was
                    // withdrawn, say) would block every refresh for good. It
                    // is replaced as if nothing were stored, except that its
                    // revision, where still readable, bounds a rollback, and
                    // the write still replaces exactly the file that was read.
                    const auto unverified = readUnverifiedPayload(stored->envelope);
                    QString storageSha256;
                    if (stored->loadedStorageSha256) {
                        storageSha256 = *stored->loadedStorageSha256;
                    } else {
                        const auto encoding = stored->storageEncoding();
                        if (!encoding) {
                            return passOn(encoding.error());
                        }
                        storageSha256 = sha256Hex(*encoding);
                    }
                    start.minimumRevision = unverified ? unverified->revision : 0;
                    start.expected = LUTOnlineCatalogIdentity{
                        start.minimumRevision, unverified ? unverified->manifestSha256 : QString(), storageSha256};
                }
            }
            start.fetchStartedAt = state->adapters.now();
            return start;
        });
}

QFuture<LUTOnlineCatalogRepository::Result<LUTOnlineCatalogPayload>> LUTOnlineCatalogRepository::checkEnvelope(
    QByteArray envelope, qint64 minimumRevision, platform::WallTime at) const {
    return runOn<Result<LUTOnlineCatalogPayload>>(
        *queue_,
        [state = state_, envelope = std::move(envelope), minimumRevision,
         at]() -> std::expected<LUTOnlineCatalogPayload, Error> {
            auto payload = verifyCatalogEnvelope(envelope, state->policy, at, minimumRevision, state->downloadOrigins);
            if (!payload) {
                return refuse(payload.error());
            }
            return std::move(*payload);
        });
}

QFuture<LUTOnlineCatalogRepository::Result<LUTOnlineCatalogRepository::Prepared>>
LUTOnlineCatalogRepository::prepareRecord(std::optional<LUTOnlineCatalogStored> stored, RefreshStart start,
                                          QByteArray envelope, QByteArray manifest,
                                          LUTOnlineCatalogPayload payload) const {
    return runOn<Result<Prepared>>(
        *queue_,
        [state = state_, stored = std::move(stored), start = std::move(start), envelope = std::move(envelope),
         manifest = std::move(manifest), payload = std::move(payload)]() -> std::expected<Prepared, Error> {
            auto snapshot = verifyCatalogManifest(manifest, payload);
            if (!snapshot) {
                return refuse(snapshot.error());
            }
            if (start.old) {
                const LUTOnlineCatalogPayload& old = start.old->payload;
                if (old.catalogRevision == snapshot->payload.catalogRevision &&
                    old.manifestSha256 != snapshot->payload.manifestSha256) {
                    return refuse(Case::equivocation);
                }
                for (auto revoked = start.old->revokedAssetRevisions.cbegin();
                     revoked != start.old->revokedAssetRevisions.cend(); ++revoked) {
                    const QSet<qint64> stillRevoked = snapshot->revokedAssetRevisions.value(revoked.key());
                    if (!stillRevoked.contains(revoked.value())) {
                        return refuse(Case::revokedRevisionRemoved);
                    }
                }
            }
            QMap<QString, QByteArray> canonicals;
            QMap<QString, QByteArray> previews;
            if (stored) {
                const QMap<QString, QByteArray> storedPreviews =
                    stored->previewsByAssetID.value_or(QMap<QString, QByteArray>());
                for (const LUTOnlineCatalogAsset& asset : snapshot->assets) {
                    const auto canonical = stored->canonicalByAssetID.constFind(asset.assetId);
                    if (asset.isSupported(state->policy) && canonical != stored->canonicalByAssetID.cend() &&
                        verifyCanonicalObject(*canonical, asset)) {
                        canonicals.insert(asset.assetId, *canonical);
                    }
                    const auto preview = storedPreviews.constFind(asset.assetId);
                    if (preview != storedPreviews.cend() &&
                        LUTCatalogAssetDelivery::isValidCachedPreview(*preview, asset)) {
                        previews.insert(asset.assetId, *preview);
                    }
                }
            }
            const platform::WallTime acceptedAt = state->adapters.now();
            if (acceptedAt < start.fetchStartedAt) {
                return refuse("clock rollback");
            }
            const auto again =
                verifyCatalogEnvelope(envelope, state->policy, acceptedAt, start.minimumRevision,
                                      state->downloadOrigins);
            if (!again) {
                return refuse(again.error());
            }
            LUTOnlineCatalogStored record;
            record.envelope = envelope;
            record.manifest = manifest;
            record.acceptedAt = acceptedAt;
            record.canonicalByAssetID = std::move(canonicals);
            record.previewsByAssetID = std::move(previews);
            return Prepared{std::move(record), std::move(*snapshot)};
        });
}

QFuture<LUTOnlineCatalogRepository::Result<std::vector<LUTOnlineCatalogAsset>>>
LUTOnlineCatalogRepository::listAssets(LUTOnlineCatalogStored stored, bool cachedCanonicalsOnly) const {
    return runOn<Result<std::vector<LUTOnlineCatalogAsset>>>(
        *queue_, [state = state_, stored = std::move(stored),
                  cachedCanonicalsOnly]() -> std::expected<std::vector<LUTOnlineCatalogAsset>, Error> {
            auto snapshot = state->verifyStored(stored);
            if (!snapshot) {
                return refuse(snapshot.error());
            }
            if (!state->isCurrent(snapshot->payload)) {
                return refuse("catalog expired");
            }
            std::vector<LUTOnlineCatalogAsset> assets;
            for (LUTOnlineCatalogAsset& asset : snapshot->assets) {
                if (!asset.isSupported(state->policy)) {
                    continue;
                }
                if (cachedCanonicalsOnly) {
                    const auto cached = stored.canonicalByAssetID.constFind(asset.assetId);
                    if (cached == stored.canonicalByAssetID.cend() || !verifyCanonicalObject(*cached, asset)) {
                        continue;
                    }
                }
                assets.push_back(std::move(asset));
            }
            return assets;
        });
}

QFuture<LUTOnlineCatalogRepository::Result<QMap<QString, QByteArray>>> LUTOnlineCatalogRepository::listPreviews(
    LUTOnlineCatalogStored stored) const {
    return runOn<Result<QMap<QString, QByteArray>>>(
        *queue_, [state = state_, stored = std::move(stored)]() -> std::expected<QMap<QString, QByteArray>, Error> {
            const auto snapshot = state->verifyStored(stored);
            if (!snapshot) {
                return refuse(snapshot.error());
            }
            QMap<QString, QByteArray> previews;
            if (!state->isCurrent(snapshot->payload) || !stored.previewsByAssetID) {
                return previews;
            }
            for (const LUTOnlineCatalogAsset& asset : snapshot->assets) {
                const auto cached = stored.previewsByAssetID->constFind(asset.assetId);
                if (cached != stored.previewsByAssetID->cend() &&
                    LUTCatalogAssetDelivery::isValidCachedPreview(*cached, asset)) {
                    previews.insert(asset.assetId, *cached);
                }
            }
            return previews;
        });
}

QFuture<LUTOnlineCatalogRepository::Result<LUTOnlineCatalogRepository::Delivery>> LUTOnlineCatalogRepository::lookUp(
    LUTOnlineCatalogStored stored, QString assetID, ObjectKind kind) const {
    return runOn<Result<Delivery>>(*queue_, [state = state_, stored = std::move(stored), assetID = std::move(assetID),
                                             kind]() -> std::expected<Delivery, Error> {
        auto found = state->lookUp(stored, assetID);
        if (!found) {
            return std::unexpected(found.error());
        }
        auto& [snapshot, asset] = *found;
        const bool canonical = kind == ObjectKind::canonical;
        if (canonical && !asset.isSupported(state->policy)) {
            return refuse(Case::unsupportedClient);
        }
        if (!canonical && asset.previews.empty()) {
            return refuse(Case::assetUnavailable);
        }
        Delivery delivery;
        delivery.payload = snapshot.payload;
        delivery.catalog = std::move(snapshot.assets);
        delivery.assetID = assetID;
        const QMap<QString, QByteArray> cache =
            canonical ? stored.canonicalByAssetID : stored.previewsByAssetID.value_or(QMap<QString, QByteArray>());
        const auto cached = cache.constFind(assetID);
        if (cached != cache.cend()) {
            if (canonical) {
                // A cached look that no longer matches is refused, not
                // fetched again: the next refresh drops it.
                auto look = verifyCanonicalObject(*cached, asset);
                if (!look) {
                    return refuse(look.error());
                }
                delivery.look = std::move(*look);
            }
            // A cached preview that no longer matches is fetched again.
            if (canonical || LUTCatalogAssetDelivery::isValidCachedPreview(*cached, asset)) {
                if (auto fresh = state->requireFresh(delivery.payload, stored); !fresh) {
                    return refuse(fresh.error());
                }
                delivery.bytes = *cached;
                return delivery;
            }
        }
        const LUTOnlineCatalogObject& object = canonical ? asset.canonical : asset.previews.front();
        const auto origin = canonical ? LUTCatalogAssetDelivery::canonicalOrigin(delivery.payload.manifestURL)
                                      : LUTCatalogAssetDelivery::previewOrigin(delivery.payload.manifestURL);
        const auto url =
            origin ? LUTCatalogAssetDelivery::objectURL(*origin, object.immutableObjectKey, state->downloadOrigins)
                   : std::nullopt;
        if (!url) {
            return refuse(canonical ? "canonical URL" : "preview URL");
        }
        delivery.url = *url;
        delivery.maximum = object.byteSize;
        return delivery;
    });
}

QFuture<LUTOnlineCatalogRepository::Result<LUTOnlineCatalogRepository::Delivery>> LUTOnlineCatalogRepository::accept(
    LUTOnlineCatalogStored stored, Delivery delivery, QByteArray bytes, ObjectKind kind) const {
    return runOn<Result<Delivery>>(*queue_, [state = state_, stored = std::move(stored), delivery = std::move(delivery),
                                             bytes = std::move(bytes),
                                             kind]() mutable -> std::expected<Delivery, Error> {
        const auto asset = std::find_if(delivery.catalog.cbegin(), delivery.catalog.cend(),
                                        [&](const LUTOnlineCatalogAsset& a) { return a.assetId == delivery.assetID; });
        if (asset == delivery.catalog.cend()) {
            return refuse(Case::assetUnavailable);
        }
        const bool canonical = kind == ObjectKind::canonical;
        if (canonical) {
            auto look = verifyCanonicalObject(bytes, *asset);
            if (!look) {
                return refuse(look.error());
            }
            delivery.look = std::move(*look);
        } else if (!LUTCatalogAssetDelivery::isValidCachedPreview(bytes, *asset)) {
            return refuse("preview hash");
        }
        if (auto fresh = state->requireFresh(delivery.payload, stored); !fresh) {
            return refuse(fresh.error());
        }
        const auto fitted = LUTCatalogAssetDelivery::withinBudget(
            canonical ? stored.canonicalByAssetID : stored.previewsByAssetID.value_or(QMap<QString, QByteArray>()),
            delivery.assetID, bytes,
            canonical ? LUTCatalogAssetDelivery::cacheBudget : LUTCatalogAssetDelivery::previewBudget,
            delivery.catalog);
        if (fitted) {
            const auto expected = LUTOnlineCatalogIdentity::of(delivery.payload, stored);
            if (!expected) {
                return passOn(expected.error());
            }
            LUTOnlineCatalogStored record = stored;
            if (canonical) {
                record.canonicalByAssetID = *fitted;
            } else {
                record.previewsByAssetID = *fitted;
            }
            record.loadedStorageSha256.reset();
            delivery.record = std::move(record);
            delivery.expected = *expected;
        }
        delivery.bytes = std::move(bytes);
        return std::move(delivery);
    });
}

QFuture<LUTOnlineCatalogRepository::Result<bool>> LUTOnlineCatalogRepository::checkFresh(
    LUTOnlineCatalogStored stored, LUTOnlineCatalogPayload payload) const {
    return runOn<Result<bool>>(*queue_, [state = state_, stored = std::move(stored),
                                         payload = std::move(payload)]() -> std::expected<bool, Error> {
        if (auto fresh = state->requireFresh(payload, stored); !fresh) {
            return refuse(fresh.error());
        }
        return true;
    });
}

QCoro::Task<LUTOnlineCatalogRepository::Result<LUTOnlineCatalogSnapshot>> LUTOnlineCatalogRepository::refresh()
    const {
    const std::shared_ptr<const State> state = state_;
    if (state->policy.envelopeURL != state->envelopeURL) {
        co_return Result<LUTOnlineCatalogSnapshot>{refuse("envelope URL")};
    }
    LUTOnlineCatalogAdapters::LoadResult loaded = co_await state->adapters.load();
    if (!loaded.record && !isUndecodable(loaded)) {
        co_return Result<LUTOnlineCatalogSnapshot>{passOn(loaded.record.error())};
    }
    const std::optional<LUTOnlineCatalogStored> stored =
        loaded.record ? std::move(*loaded.record) : std::optional<LUTOnlineCatalogStored>();
    Result<RefreshStart> start = co_await startRefresh(stored);
    if (!start.value) {
        co_return Result<LUTOnlineCatalogSnapshot>{std::unexpected(start.value.error())};
    }
    if (!loaded.record) {
        // A record that no longer decodes would block every refresh for good.
        // It counts as nothing stored, with no revision to bound a rollback,
        // and the write still replaces exactly the bytes that were read.
        start.value->expected = LUTOnlineCatalogIdentity{0, QString(), *loaded.undecodableStorageSha256};
    }
    LUTOnlineCatalogAdapters::GetResult envelope =
        co_await state->adapters.get(state->policy.envelopeURL, envelopeMaximumBytes);
    if (!envelope.body) {
        co_return Result<LUTOnlineCatalogSnapshot>{passOn(envelope.body.error())};
    }
    Result<LUTOnlineCatalogPayload> payload =
        co_await checkEnvelope(*envelope.body, start.value->minimumRevision, start.value->fetchStartedAt);
    if (!payload.value) {
        co_return Result<LUTOnlineCatalogSnapshot>{std::unexpected(payload.value.error())};
    }
    LUTOnlineCatalogAdapters::GetResult manifest =
        co_await state->adapters.get(payload.value->manifestURL, payload.value->manifestByteSize);
    if (!manifest.body) {
        co_return Result<LUTOnlineCatalogSnapshot>{passOn(manifest.body.error())};
    }
    Result<Prepared> prepared =
        co_await prepareRecord(stored, *start.value, *envelope.body, *manifest.body, *payload.value);
    if (!prepared.value) {
        co_return Result<LUTOnlineCatalogSnapshot>{std::unexpected(prepared.value.error())};
    }
    LUTOnlineCatalogAdapters::SwapResult swapped =
        co_await state->adapters.compareAndSwap(prepared.value->record, start.value->expected);
    if (!swapped.written) {
        co_return Result<LUTOnlineCatalogSnapshot>{passOn(swapped.written.error())};
    }
    if (!*swapped.written) {
        co_return Result<LUTOnlineCatalogSnapshot>{refuse(Case::concurrentUpdate)};
    }
    co_return Result<LUTOnlineCatalogSnapshot>{std::move(prepared.value->snapshot)};
}

QCoro::Task<LUTOnlineCatalogRepository::Result<std::vector<LUTOnlineCatalogAsset>>>
LUTOnlineCatalogRepository::storedAssets(bool cachedCanonicalsOnly) const {
    const std::shared_ptr<const State> state = state_;
    LUTOnlineCatalogAdapters::LoadResult loaded = co_await state->adapters.load();
    if (!loaded.record) {
        co_return Result<std::vector<LUTOnlineCatalogAsset>>{passOn(loaded.record.error())};
    }
    if (!*loaded.record) {
        co_return Result<std::vector<LUTOnlineCatalogAsset>>{std::vector<LUTOnlineCatalogAsset>()};
    }
    co_return co_await listAssets(std::move(**loaded.record), cachedCanonicalsOnly);
}

QCoro::Task<LUTOnlineCatalogRepository::Result<std::vector<LUTOnlineCatalogAsset>>>
LUTOnlineCatalogRepository::cachedAssets() const {
    return storedAssets(false);
}

QCoro::Task<LUTOnlineCatalogRepository::Result<std::vector<LUTOnlineCatalogAsset>>>
LUTOnlineCatalogRepository::cachedCanonicalAssets() const {
    return storedAssets(true);
}

QCoro::Task<LUTOnlineCatalogRepository::Result<QMap<QString, QByteArray>>>
LUTOnlineCatalogRepository::cachedPreviews() const {
    const std::shared_ptr<const State> state = state_;
    LUTOnlineCatalogAdapters::LoadResult loaded = co_await state->adapters.load();
    if (!loaded.record) {
        co_return Result<QMap<QString, QByteArray>>{passOn(loaded.record.error())};
    }
    if (!*loaded.record) {
        co_return Result<QMap<QString, QByteArray>>{QMap<QString, QByteArray>()};
    }
    co_return co_await listPreviews(std::move(**loaded.record));
}

QCoro::Task<LUTOnlineCatalogRepository::Result<LUTOnlineCatalogRepository::Delivery>>
LUTOnlineCatalogRepository::deliver(QString assetID, ObjectKind kind) const {
    const std::shared_ptr<const State> state = state_;
    LUTOnlineCatalogAdapters::LoadResult loaded = co_await state->adapters.load();
    if (!loaded.record) {
        co_return Result<Delivery>{passOn(loaded.record.error())};
    }
    if (!*loaded.record) {
        co_return Result<Delivery>{refuse(Case::assetUnavailable)};
    }
    const LUTOnlineCatalogStored stored = std::move(**loaded.record);
    Result<Delivery> looked = co_await lookUp(stored, std::move(assetID), kind);
    if (!looked.value || looked.value->bytes) {
        co_return looked;
    }
    LUTOnlineCatalogAdapters::GetResult downloaded =
        co_await state->adapters.get(looked.value->url, looked.value->maximum);
    if (!downloaded.body) {
        co_return Result<Delivery>{passOn(downloaded.body.error())};
    }
    Result<Delivery> accepted = co_await accept(stored, std::move(*looked.value), std::move(*downloaded.body), kind);
    if (!accepted.value) {
        co_return accepted;
    }
    // An object too large to cache even alone is delivered without a write.
    if (accepted.value->record) {
        LUTOnlineCatalogAdapters::SwapResult swapped =
            co_await state->adapters.compareAndSwap(*accepted.value->record, accepted.value->expected);
        if (!swapped.written) {
            co_return Result<Delivery>{passOn(swapped.written.error())};
        }
        if (!*swapped.written) {
            co_return Result<Delivery>{refuse(Case::concurrentUpdate)};
        }
    }
    Result<bool> fresh = co_await checkFresh(stored, accepted.value->payload);
    if (!fresh.value) {
        co_return Result<Delivery>{std::unexpected(fresh.value.error())};
    }
    co_return accepted;
}

QCoro::Task<LUTOnlineCatalogRepository::Result<QByteArray>> LUTOnlineCatalogRepository::previewData(
    QString assetID) const {
    Result<Delivery> delivered = co_await deliver(std::move(assetID), ObjectKind::preview);
    if (!delivered.value) {
        co_return Result<QByteArray>{std::unexpected(delivered.value.error())};
    }
    co_return Result<QByteArray>{std::move(*delivered.value->bytes)};
}

QCoro::Task<LUTOnlineCatalogRepository::Result<LUTCanonical>> LUTOnlineCatalogRepository::canonical(
    QString assetID) const {
    Result<Delivery> delivered = co_await deliver(std::move(assetID), ObjectKind::canonical);
    if (!delivered.value) {
        co_return Result<LUTCanonical>{std::unexpected(delivered.value.error())};
    }
    co_return Result<LUTCanonical>{std::move(*delivered.value->look)};
}

}  // namespace framewell
