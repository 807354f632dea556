#include "imaging/catalog/LUTOnlineCatalogRuntime.h"

#include "support/TaskRunner.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

namespace framewell {
namespace {

LUTOnlineCatalogStored makeRecord(const QByteArray& envelope) {
    LUTOnlineCatalogStored record;
    record.envelope = envelope;
    record.manifest = QByteArray("manifest");
    record.acceptedAt = platform::WallTime(std::chrono::seconds(1'767'225'600));
    record.canonicalByAssetID = {{QStringLiteral("look.a"), QByteArray("RVLUT1 a")}};
    return record;
}

TEST(LUTOnlineCatalogRuntimeTest, StoreClosuresOutliveTheirCreatorAndReachTheFolder) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("LUTOnline/preview"));
    auto store = std::make_shared<const LUTOnlineDiskStore>(folder);
    auto transport = std::make_shared<const LUTOnlineHTTPTransport>();
    const LUTOnlineCatalogAdapters adapters = LUTOnlineCatalogRuntime::adapters(transport, store);
    // Only the adapters keep the store and the transport now.
    store.reset();
    transport.reset();

    const auto empty = test::runTask(adapters.load());
    ASSERT_TRUE(empty && empty->record);
    EXPECT_FALSE(empty->record->has_value());

    const auto written = test::runTask(adapters.compareAndSwap(makeRecord("first"), std::nullopt));
    ASSERT_TRUE(written && written->written);
    EXPECT_TRUE(*written->written);
    const auto refused = test::runTask(adapters.compareAndSwap(makeRecord("second"), std::nullopt));
    ASSERT_TRUE(refused && refused->written);
    EXPECT_FALSE(*refused->written) << "a record is stored, none expected";

    // A second store on the same folder sees what the adapters wrote.
    const LUTOnlineDiskStore other(folder);
    const auto loaded = test::runTask(other.load());
    ASSERT_TRUE(loaded && loaded->record && loaded->record->has_value());
    EXPECT_EQ((*loaded->record)->envelope, QByteArray("first"));
}

TEST(LUTOnlineCatalogRuntimeTest, FailuresComeBackAsTheirOwnErrors) {
    test::TempDir dir;
    // A folder that cannot be created: its parent is a file.
    const QString blocked = dir.file(QStringLiteral("file"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const LUTOnlineCatalogAdapters adapters = LUTOnlineCatalogRuntime::adapters(
        std::make_shared<const LUTOnlineHTTPTransport>(),
        std::make_shared<const LUTOnlineDiskStore>(blocked + QStringLiteral("/LUTOnline")));

    // Refused before any connection: not https.
    const auto fetched = test::runTask(adapters.get(QUrl(QStringLiteral("http://127.0.0.1/lut/a")), 1024));
    ASSERT_TRUE(fetched);
    ASSERT_FALSE(fetched->body);
    const auto* transportError = std::get_if<LUTOnlineHTTPTransportError>(&fetched->body.error());
    ASSERT_NE(transportError, nullptr);
    const auto* runtime = std::get_if<LUTOnlineRuntimeError>(transportError);
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(*runtime, LUTOnlineRuntimeError::invalidResponse);

    const auto loaded = test::runTask(adapters.load());
    ASSERT_TRUE(loaded);
    ASSERT_FALSE(loaded->record);
    EXPECT_NE(std::get_if<LUTOnlineDiskStoreError>(&loaded->record.error()), nullptr);
}

TEST(LUTOnlineCatalogRuntimeTest, NowIsTheSystemClock) {
    const LUTOnlineCatalogAdapters adapters = LUTOnlineCatalogRuntime::adapters(
        std::make_shared<const LUTOnlineHTTPTransport>(), std::make_shared<const LUTOnlineDiskStore>(QString()));
    const platform::WallTime before = std::chrono::system_clock::now();
    const platform::WallTime now = adapters.now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, std::chrono::system_clock::now());
}

TEST(LUTOnlineCatalogRuntimeTest, DefaultRepositoryKeepsThePolicyAndCreatesNothing) {
    LUTOnlineCatalogPolicy policy = LUTOnlineCatalogPolicy::fromBundle();
    // A channel of its own, so no real cache folder is touched.
    policy.channel = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString folder = policy.cacheFolder();
    const std::unique_ptr<LUTOnlineCatalogRepository> repository = LUTOnlineCatalogRuntime::makeDefault(policy);
    ASSERT_NE(repository, nullptr);
    EXPECT_EQ(repository->policy(), policy);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the store makes its folder on first use";
}

}  // namespace
}  // namespace framewell
