// The catalog repository end to end: a signed catalog served over real HTTPS
// on 127.0.0.1:443 (python3's http.server with a leaf of a test CA made by
// `openssl req`), fetched through the real transport into a real disk store;
// then a second process of this binary reads the stored record back with the
// server gone. Every wait is bounded; nothing asserts on how long anything
// took.
#include "imaging/catalog/LUTOnlineCatalogRuntime.h"
#include "imaging/catalog/LUTOnlineCatalogTestWorld.h"

#include "LoopbackHttpsPeer.h"

#include <QCoreApplication>
#include <QSslCertificate>

#include <gtest/gtest.h>

#include <memory>

using namespace framewell;
using namespace std::chrono_literals;

namespace {

const QUrl envelopeURL(QStringLiteral("https://localhost/api/v1/lut/catalog/current"));
const std::array<QString, 2> origins{QStringLiteral("https://localhost"), QStringLiteral("https://127.0.0.1")};
const QString assetID = QStringLiteral("warm-film");

// What the parent tells the reading process, by environment.
const char* const recordFolderVariable = "RAVIK_CATALOG_RECORD_FOLDER";
const char* const publicKeyVariable = "RAVIK_CATALOG_PUBLIC_KEY";

LUTOnlineCatalogPolicy policyTrusting(const QByteArray& rawPublicKey) {
    LUTOnlineCatalogPolicy policy;
    policy.publicKeys.insert(QStringLiteral("release-1"), rawPublicKey);
    policy.channel = QStringLiteral("stable");
    policy.clientVersion = QStringLiteral("1.4.0");
    policy.envelopeURL = envelopeURL;
    return policy;
}

// A repository over the real transport and a disk store in `folder`.
std::unique_ptr<LUTOnlineCatalogRepository> realRepository(const LUTOnlineCatalogPolicy& policy, const QString& folder,
                                                           const QList<QSslCertificate>& trusted) {
    auto transport = std::make_shared<const LUTOnlineHTTPTransport>(
        envelopeURL, QStringList(origins.begin(), origins.end()), trusted);
    auto store = std::make_shared<const LUTOnlineDiskStore>(folder);
    return std::make_unique<LUTOnlineCatalogRepository>(
        policy, LUTOnlineCatalogRuntime::adapters(std::move(transport), std::move(store)), envelopeURL, origins);
}

std::string describe(const LUTOnlineCatalogRepositoryError& error) {
    if (const auto refusal = test::catalogErrorOf(error)) {
        return refusal->describe().toStdString();
    }
    return "another failure";
}

// The line the reading process prints for a cached object.
QByteArray cachedLine(const char* kind, const QByteArray& bytes) {
    return QStringLiteral("cached %1 %2 %3\n").arg(QLatin1String(kind), assetID, sha256Hex(bytes)).toUtf8();
}

class LUTOnlineCatalogEndToEndPeerTest : public test::CatalogRepositoryFixture {
protected:
    void SetUp() override {
        CatalogRepositoryFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        const auto python = test::findTool(QStringLiteral("python3"));
        RAVIK_REQUIRE_PEER_TOOLS(python.has_value(), "python3");
        python_ = *python;
        ASSERT_TRUE(test::makeIdentity(*openssl_, keys_, QStringLiteral("ca"), QStringLiteral("/CN=Ravik Test CA"), {},
                                       nullptr, authority_));
        ASSERT_TRUE(test::makeIdentity(*openssl_, keys_, QStringLiteral("leaf"), QStringLiteral("/CN=localhost"),
                                       QStringLiteral("DNS:localhost,IP:127.0.0.1"), &authority_, leaf_));
        trusted_ = test::certificatesIn(authority_.certificate);
        ASSERT_EQ(trusted_.size(), 1);
    }

    void put(const QString& path, const QByteArray& bytes) { test::writeFileUnder(served_.path(), path, bytes); }

    // Publishes a catalog of `look`, signed now and valid for a day, with its
    // preview and canonical objects on the first origin. The signed payload
    // names the manifest's URL, so it is built here for this server's hosts.
    void publish(const test::CatalogTestLook& look) {
        const qint64 revision = 7;
        const auto publishedAt =
            std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) - 1h;
        QJsonObject manifestJson = test::catalogManifestJson(QJsonArray{look.json()}, {});
        manifestJson["catalogRevision"] = revision;
        const QByteArray manifest = *platform::JsonWriter::write(manifestJson);
        const QString manifestPath = QStringLiteral("lut/catalog/%1/manifest.json").arg(revision);
        const QJsonObject payloadJson{
            {"catalogId", "ravik.lut.online.v2"},
            {"channel", "stable"},
            {"catalogRevision", revision},
            {"publishedAt", *platform::UtcTimestamp::format(publishedAt)},
            {"validUntil", *platform::UtcTimestamp::format(publishedAt + 24h)},
            {"manifestUrl", origins[0] + "/" + manifestPath},
            {"manifestSha256", sha256Hex(manifest)},
            {"manifestByteSize", manifest.size()},
        };
        const QByteArray payload = *platform::JsonWriter::write(payloadJson);
        const QByteArray signature = signer_->sign(catalogSigningContext().toByteArray() + payload);
        const QJsonObject envelope{{"schemaVersion", 2},
                                   {"keyId", "release-1"},
                                   {"payloadBase64", QString::fromLatin1(payload.toBase64())},
                                   {"signatureBase64", QString::fromLatin1(signature.toBase64())}};
        put(QStringLiteral("api/v1/lut/catalog/current"), *platform::JsonWriter::write(envelope));
        put(manifestPath, manifest);
        put("lut/canonical/" + sha256Hex(look.canonical) + "/asset.rvlut", look.canonical);
        put("lut/preview/" + sha256Hex(look.preview) + "/asset.jpg", look.preview);
    }

    void startServer() {
        ASSERT_TRUE(server_.start(python_,
                                  {QStringLiteral(RAVIK_PEER_SCRIPT_DIR "/catalog_https_server.py"), leaf_.certificate,
                                   leaf_.key, log(), served_.path()},
                                  "ready"))
            << server_.output().toStdString();
    }

    QString log() const { return keys_.file(QStringLiteral("requests.log")); }

    // The requests the server answered, "<host> <path>" each.
    QStringList contacted() const {
        return QString::fromUtf8(test::contentOf(log())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString python_;
    test::TempDir keys_;
    test::TempDir served_;
    test::TempDir cache_;
    test::Identity authority_;
    test::Identity leaf_;
    QList<QSslCertificate> trusted_;
    test::PeerProcess server_;
};

TEST_F(LUTOnlineCatalogEndToEndPeerTest, DownloadsReachTheDiskAndAnotherProcessReadsThemBack) {
    const test::CatalogTestLook look = test::CatalogTestLook::make(assetID, 3);
    publish(look);
    startServer();
    const LUTOnlineCatalogPolicy policy = policyTrusting(signer_->rawPublicKey());
    const auto repository = realRepository(policy, cache_.path(), trusted_);

    const auto refreshed = test::runTask(repository->refresh());
    ASSERT_TRUE(refreshed);
    ASSERT_TRUE(refreshed->value) << describe(refreshed->value.error());
    const auto preview = test::runTask(repository->previewData(assetID));
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->value) << describe(preview->value.error());
    EXPECT_EQ(*preview->value, look.preview);
    const auto canonical = test::runTask(repository->canonical(assetID));
    ASSERT_TRUE(canonical);
    ASSERT_TRUE(canonical->value) << describe(canonical->value.error());
    EXPECT_EQ(canonical->value->encoded(), look.canonical);

    const QString manifest = QStringLiteral("localhost /lut/catalog/7/manifest.json");
    EXPECT_EQ(contacted(),
              (QStringList{QStringLiteral("localhost /api/v1/lut/catalog/current"), manifest,
                           "localhost /lut/preview/" + sha256Hex(look.preview) + "/asset.jpg",
                           "localhost /lut/canonical/" + sha256Hex(look.canonical) + "/asset.rvlut"}))
        << contacted().join('\n').toStdString();

    // With the server gone, only the disk can answer the second process.
    server_.stop();
    QProcessEnvironment environment;
    environment.insert(QString::fromLatin1(recordFolderVariable), cache_.path());
    environment.insert(QString::fromLatin1(publicKeyVariable), QString::fromLatin1(signer_->rawPublicKey().toHex()));
    const test::ToolRun reader = test::runTool(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=StoredCatalogRecordReader.DISABLED_PrintsTheCachedObjects"),
         QStringLiteral("--gtest_also_run_disabled_tests")},
        environment);
    ASSERT_TRUE(reader.finished) << reader.err.toStdString();
    EXPECT_EQ(reader.exitCode, 0) << reader.out.toStdString();
    EXPECT_TRUE(reader.out.contains(cachedLine("preview", look.preview))) << reader.out.toStdString();
    EXPECT_TRUE(reader.out.contains(cachedLine("canonical", look.canonical))) << reader.out.toStdString();
}

// The second process of the test above: run by it, never on its own.
TEST(StoredCatalogRecordReader, DISABLED_PrintsTheCachedObjects) {
    const QString folder = qEnvironmentVariable(recordFolderVariable);
    const QByteArray publicKey = QByteArray::fromHex(qgetenv(publicKeyVariable));
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_EQ(publicKey.size(), 32);
    const auto repository = realRepository(policyTrusting(publicKey), folder, {});

    const auto previews = test::runTask(repository->cachedPreviews());
    ASSERT_TRUE(previews);
    ASSERT_TRUE(previews->value) << describe(previews->value.error());
    ASSERT_TRUE(previews->value->contains(assetID));
    const auto assets = test::runTask(repository->cachedCanonicalAssets());
    ASSERT_TRUE(assets);
    ASSERT_TRUE(assets->value) << describe(assets->value.error());
    ASSERT_EQ(assets->value->size(), 1U);
    EXPECT_EQ(assets->value->front().assetId, assetID);
    // Nothing is served any more: the look comes from the stored record.
    const auto canonical = test::runTask(repository->canonical(assetID));
    ASSERT_TRUE(canonical);
    ASSERT_TRUE(canonical->value) << describe(canonical->value.error());
    std::fputs(cachedLine("preview", previews->value->value(assetID)).constData(), stdout);
    std::fputs(cachedLine("canonical", canonical->value->encoded()).constData(), stdout);
    std::fflush(stdout);
}

}  // namespace
