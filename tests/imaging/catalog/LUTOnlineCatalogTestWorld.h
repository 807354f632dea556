#pragma once

// The world around a catalog repository in tests: a catalog service whose
// envelopes are signed by Ed25519 keys of `openssl genpkey` (signatures by
// `openssl pkeyutl -sign -rawin`), an in-memory disk cache that compares
// storage digests as the real one does, and a clock set by hand.

#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTCatalogSettings.h"
#include "imaging/catalog/LUTOnlineCatalogAdapters.h"
#include "imaging/catalog/LUTOnlineCatalogPolicy.h"
#include "imaging/catalog/LUTOnlineCatalogRepository.h"
#include "platform/Clock.h"
#include "platform/JsonWriter.h"
#include "platform/UtcTimestamp.h"

#include "support/CanonicalLooks.h"
#include "support/FileFixtures.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include "LUTCatalogManifestSamples.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace framewell::test {

inline const std::array<QString, 2> catalogTestOrigins{QStringLiteral("https://cdn-a.example"),
                                                       QStringLiteral("https://cdn-b.example")};
inline const QUrl catalogTestEnvelopeURL(QStringLiteral("https://catalog.example/api/v1/lut/catalog/current"));
inline const platform::WallTime catalogTestPublishedAt{std::chrono::seconds(1'767'225'600)};  // 2026-01-01

// An Ed25519 key pair in the hands of openssl.
class CatalogSigner {
public:
    CatalogSigner(QString openssl, const QString& name) : openssl_(std::move(openssl)), key_(dir_.file(name + ".pem")) {
        const ToolRun made = runTool(openssl_, {"genpkey", "-algorithm", "ED25519", "-out", key_});
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
        const QString publicKey = dir_.file(name + ".pub.der");
        const ToolRun exported =
            runTool(openssl_, {"pkey", "-in", key_, "-pubout", "-outform", "DER", "-out", publicKey});
        EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        // The DER form ends with the 32 bytes of the raw key.
        rawPublicKey_ = contentOf(publicKey).right(32);
    }

    const QByteArray& rawPublicKey() const { return rawPublicKey_; }

    QByteArray sign(const QByteArray& message) const {
        const QString in = dir_.file("message.bin");
        const QString out = dir_.file("signature.bin");
        writeFile(in, message);
        const ToolRun signed_ =
            runTool(openssl_, {"pkeyutl", "-sign", "-rawin", "-inkey", key_, "-in", in, "-out", out});
        EXPECT_EQ(signed_.exitCode, 0) << signed_.err.toStdString();
        return contentOf(out);
    }

private:
    QString openssl_;
    TempDir dir_;
    QString key_;
    QByteArray rawPublicKey_;
};

// One look of the test catalog with its object bytes: a canonical look of
// dimension 33 and a 2,000-byte preview, told apart by `seed`.
struct CatalogTestLook {
    QString assetId;
    QByteArray canonical;
    QByteArray preview;

    static CatalogTestLook make(const QString& assetId, int seed) {
        const float lift = 0.01F * float(seed);
        const QByteArray canonical =
            canonicalLook(33, [lift](float r, float g, float b) { return LUTCanonical::Color{r + lift, g, b}; })
                .encoded();
        QByteArray preview(2'000, char(seed));
        preview.prepend("\xff\xd8");
        preview.truncate(2'000);
        return {assetId, canonical, preview};
    }

    QJsonObject json(const QString& minimumMacos = QStringLiteral("1.4.0")) const {
        QJsonObject asset = catalogAssetJson({assetId, sha256Hex(canonical), QString(64, u'1'), sha256Hex(preview)});
        QJsonObject minimums = asset["minimumClientVersions"].toObject();
        minimums["macos"] = minimumMacos;
        asset["minimumClientVersions"] = minimums;
        return asset;
    }
};

// What one published catalog says.
struct CatalogEdition {
    qint64 revision = 7;
    QJsonArray assets;
    QJsonArray revocations;
    platform::WallTime publishedAt = catalogTestPublishedAt;
    std::chrono::seconds validity = std::chrono::hours(24);
};

inline QJsonObject revocation(const QString& assetId, qint64 revision) {
    return {{"assetId", assetId}, {"revision", revision}};
}

// The catalog service, the disk cache and the clock behind the adapters.
// Must outlive every repository using its adapters.
class CatalogTestWorld {
public:
    platform::VirtualClock clock{catalogTestPublishedAt + std::chrono::hours(1)};
    QMap<QUrl, QByteArray> published;
    QList<QUrl> requested;
    // The stored record's bytes, none when nothing is stored.
    std::optional<QByteArray> storedBytes;
    int writes = 0;
    // Runs after each download, before its bytes are handed over.
    std::function<void(const QUrl&)> afterGet;

    LUTOnlineCatalogAdapters adapters() {
        LUTOnlineCatalogAdapters adapters;
        adapters.get = [this](QUrl url, qint64 maximum) { return get(std::move(url), maximum); };
        adapters.load = [this] { return load(); };
        adapters.compareAndSwap = [this](LUTOnlineCatalogStored record,
                                         std::optional<LUTOnlineCatalogIdentity> expected) {
            return compareAndSwap(std::move(record), std::move(expected));
        };
        adapters.now = [this] { return clock.wallNow(); };
        return adapters;
    }

    // Publishes an edition signed by `signer` at the envelope URL and its
    // manifest on the first origin.
    void publish(const CatalogSigner& signer, const CatalogEdition& edition) {
        QJsonObject manifestJson = catalogManifestJson(edition.assets, edition.revocations);
        manifestJson["catalogRevision"] = edition.revision;
        const QByteArray manifest = *platform::JsonWriter::write(manifestJson);
        const QString manifestURL =
            catalogTestOrigins[0] + QStringLiteral("/lut/catalog/%1/manifest.json").arg(edition.revision);
        const QJsonObject payloadJson{
            {"catalogId", "ravik.lut.online.v2"},
            {"channel", "stable"},
            {"catalogRevision", edition.revision},
            {"publishedAt", *platform::UtcTimestamp::format(edition.publishedAt)},
            {"validUntil", *platform::UtcTimestamp::format(edition.publishedAt + edition.validity)},
            {"manifestUrl", manifestURL},
            {"manifestSha256", sha256Hex(manifest)},
            {"manifestByteSize", manifest.size()},
        };
        const QByteArray payload = *platform::JsonWriter::write(payloadJson);
        const QByteArray signature = signer.sign(catalogSigningContext().toByteArray() + payload);
        const QJsonObject envelope{{"schemaVersion", 2},
                                   {"keyId", "release-1"},
                                   {"payloadBase64", QString::fromLatin1(payload.toBase64())},
                                   {"signatureBase64", QString::fromLatin1(signature.toBase64())}};
        published[catalogTestEnvelopeURL] = *platform::JsonWriter::write(envelope);
        published[QUrl(manifestURL)] = manifest;
    }

    // Serves a look's objects on the first origin.
    void serve(const CatalogTestLook& look) {
        const QString origin = catalogTestOrigins[0];
        published[QUrl(origin + "/lut/canonical/" + sha256Hex(look.canonical) + "/asset.rvlut")] = look.canonical;
        published[QUrl(origin + "/lut/preview/" + sha256Hex(look.preview) + "/asset.jpg")] = look.preview;
    }

    std::optional<LUTOnlineCatalogStored> stored() const {
        if (!storedBytes) {
            return std::nullopt;
        }
        auto record = LUTOnlineCatalogStored::fromStorage(*storedBytes);
        EXPECT_TRUE(record.has_value());
        return record ? std::optional(*record) : std::nullopt;
    }

    void store(const LUTOnlineCatalogStored& record) { storedBytes = *record.storageEncoding(); }

    // Holds every download until openGate().
    void closeGate() {
        gate_ = std::make_shared<QPromise<void>>();
        gate_->start();
    }
    void openGate() {
        gate_->finish();
        gate_.reset();
    }

private:
    QCoro::Task<LUTOnlineCatalogAdapters::GetResult> get(QUrl url, qint64 maximum) {
        requested.append(url);
        if (gate_) {
            QFuture<void> opened = gate_->future();
            co_await opened;
        }
        if (afterGet) {
            afterGet(url);
        }
        const auto body = published.constFind(url);
        if (body == published.cend() || body->size() > maximum) {
            const LUTOnlineHTTPTransportError refused(LUTOnlineRuntimeError::invalidResponse);
            co_return LUTOnlineCatalogAdapters::GetResult{std::unexpected(LUTOnlineCatalogAdapterError(refused))};
        }
        co_return LUTOnlineCatalogAdapters::GetResult{*body};
    }

    QCoro::Task<LUTOnlineCatalogAdapters::LoadResult> load() {
        if (!storedBytes) {
            co_return LUTOnlineCatalogAdapters::LoadResult{std::nullopt, std::nullopt};
        }
        auto record = LUTOnlineCatalogStored::fromStorage(*storedBytes);
        if (!record) {
            const LUTOnlineDiskStoreError undecodable(record.error());
            co_return LUTOnlineCatalogAdapters::LoadResult{std::unexpected(LUTOnlineCatalogAdapterError(undecodable)),
                                                           sha256Hex(*storedBytes)};
        }
        record->loadedStorageSha256 = sha256Hex(*storedBytes);
        co_return LUTOnlineCatalogAdapters::LoadResult{std::move(*record), std::nullopt};
    }

    QCoro::Task<LUTOnlineCatalogAdapters::SwapResult> compareAndSwap(LUTOnlineCatalogStored record,
                                                                     std::optional<LUTOnlineCatalogIdentity> expected) {
        const bool current = expected ? storedBytes && sha256Hex(*storedBytes) == expected->storageSha256
                                      : !storedBytes.has_value();
        if (current) {
            store(record);
            ++writes;
        }
        co_return LUTOnlineCatalogAdapters::SwapResult{current};
    }

    std::shared_ptr<QPromise<void>> gate_;
};

// The catalog case of a repository error, none for any other error.
inline std::optional<LUTOnlineCatalogError> catalogErrorOf(const LUTOnlineCatalogRepositoryError& error) {
    const auto* failure = std::get_if<LUTOnlineCatalogFailure>(&error);
    const auto* catalog = failure != nullptr ? std::get_if<LUTOnlineCatalogError>(failure) : nullptr;
    return catalog != nullptr ? std::optional(*catalog) : std::nullopt;
}

inline LUTOnlineCatalogError catalogInvalid(const char* reason) {
    return LUTOnlineCatalogError::invalid(QString::fromLatin1(reason));
}

inline LUTOnlineCatalogError catalogCase(LUTOnlineCatalogError::Case kind) { return LUTOnlineCatalogError::of(kind); }

// The error of an outcome, as a catalog error; none when it succeeded or
// failed otherwise.
template <typename T>
std::optional<LUTOnlineCatalogError> refusalOf(const std::optional<LUTOnlineCatalogRepository::Result<T>>& outcome) {
    if (!outcome || outcome->value) {
        return std::nullopt;
    }
    return catalogErrorOf(outcome->value.error());
}

// Sets up a signer, a world and a repository trusting the signer.
class CatalogRepositoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        openssl_ = findTool(QStringLiteral("openssl"));
        RAVIK_REQUIRE_PEER_TOOLS(openssl_.has_value(), "openssl");
        signer_.emplace(*openssl_, QStringLiteral("release"));
        repository_ = makeRepository(policyFor(*signer_));
    }

    LUTOnlineCatalogPolicy policyFor(const CatalogSigner& signer, const QString& clientVersion = "1.4.0") const {
        LUTOnlineCatalogPolicy policy;
        policy.publicKeys.insert(QStringLiteral("release-1"), signer.rawPublicKey());
        policy.channel = QStringLiteral("stable");
        policy.clientVersion = clientVersion;
        policy.envelopeURL = catalogTestEnvelopeURL;
        return policy;
    }

    std::unique_ptr<LUTOnlineCatalogRepository> makeRepository(const LUTOnlineCatalogPolicy& policy) {
        return std::make_unique<LUTOnlineCatalogRepository>(policy, world_.adapters(), catalogTestEnvelopeURL,
                                                            catalogTestOrigins);
    }

    // Publishes `edition` and refreshes; gives the outcome.
    std::optional<LUTOnlineCatalogRepository::Result<LUTOnlineCatalogSnapshot>> publishAndRefresh(
        const CatalogEdition& edition, const LUTOnlineCatalogRepository* repository = nullptr) {
        world_.publish(*signer_, edition);
        return runTask((repository != nullptr ? repository : repository_.get())->refresh());
    }

    std::optional<QString> openssl_;
    std::optional<CatalogSigner> signer_;
    CatalogTestWorld world_;
    std::unique_ptr<LUTOnlineCatalogRepository> repository_;
};

}  // namespace framewell::test
