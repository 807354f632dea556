#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTOnlineCatalogAsset.h"
#include "imaging/catalog/LUTOnlineCatalogIdentity.h"
#include "imaging/catalog/LUTOnlineCatalogPayload.h"
#include "imaging/catalog/LUTOnlineCatalogStored.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace framewell {
namespace {

// 2001-01-01 00:00:00 UTC, the reference date of a stored record's time.
const platform::WallTime referenceDate{std::chrono::seconds(978'307'200)};

LUTOnlineCatalogStored sampleRecord() {
    LUTOnlineCatalogStored stored;
    stored.envelope = "e";
    stored.manifest = "m";
    stored.acceptedAt = referenceDate + std::chrono::milliseconds(1'500);
    stored.canonicalByAssetID = {{"look.b", "c2"}, {"look.a", "c1"}};
    return stored;
}

TEST(LUTOnlineCatalogRecordsTest, StoredRecordWithoutPreviewsEncodesSortedCompactAndBack) {
    const LUTOnlineCatalogStored stored = sampleRecord();
    const auto encoded = stored.storageEncoding();
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, QByteArray(R"({"acceptedAt":1.5,"canonicalByAssetID":{"look.a":"YzE=","look.b":"YzI="},)"
                                   R"("envelope":"ZQ==","manifest":"bQ=="})"));
    const auto decoded = LUTOnlineCatalogStored::fromStorage(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, stored);
    EXPECT_FALSE(decoded->previewsByAssetID);
    EXPECT_FALSE(decoded->loadedStorageSha256);
}

TEST(LUTOnlineCatalogRecordsTest, StoredPreviewsRoundTripAndNullReadsAsAbsent) {
    LUTOnlineCatalogStored stored = sampleRecord();
    stored.previewsByAssetID = QMap<QString, QByteArray>{{"look.a", "jpeg"}};
    const auto encoded = stored.storageEncoding();
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(encoded->contains(R"("previewsByAssetID":{"look.a":"anBlZw=="})"));
    EXPECT_EQ(LUTOnlineCatalogStored::fromStorage(*encoded), stored);

    QJsonObject withNull = sampleRecord().toJson();
    withNull.insert("previewsByAssetID", QJsonValue::Null);
    const auto decoded = LUTOnlineCatalogStored::fromJson(withNull);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->previewsByAssetID);
}

TEST(LUTOnlineCatalogRecordsTest, StoredRecordRequiresItsFourKeys) {
    for (const char* key : {"envelope", "manifest", "acceptedAt", "canonicalByAssetID"}) {
        QJsonObject json = sampleRecord().toJson();
        json.remove(QLatin1StringView(key));
        EXPECT_EQ(LUTOnlineCatalogStored::fromJson(json),
                  std::unexpected(DecodeError{DecodeError::Code::missingKey, QString::fromLatin1(key)}))
            << key;
    }
    QJsonObject badBase64 = sampleRecord().toJson();
    badBase64.insert("envelope", "not base64!");
    EXPECT_FALSE(LUTOnlineCatalogStored::fromJson(badBase64));
}

TEST(LUTOnlineCatalogRecordsTest, IdentityUsesTheDigestAsReadElseTheEncodingsDigest) {
    LUTOnlineCatalogPayload payload;
    payload.catalogRevision = 7;
    payload.manifestSha256 = QString(64, u'a');
    LUTOnlineCatalogStored stored = sampleRecord();

    const auto fresh = LUTOnlineCatalogIdentity::of(payload, stored);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->revision, 7);
    EXPECT_EQ(fresh->manifestSha256, payload.manifestSha256);
    EXPECT_EQ(fresh->storageSha256, sha256Hex(*stored.storageEncoding()));

    stored.loadedStorageSha256 = QString(64, u'b');
    const auto loaded = LUTOnlineCatalogIdentity::of(payload, stored);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->storageSha256, QString(64, u'b'));
    EXPECT_EQ(LUTOnlineCatalogIdentity::fromJson(loaded->toJson()), *loaded);
}

TEST(LUTOnlineCatalogRecordsTest, AssetAndObjectRoundTripThroughJson) {
    LUTOnlineCatalogAsset asset;
    asset.assetId = "look.warm";
    asset.revision = 3;
    asset.category = "creative";
    asset.accessTier = "free";
    asset.dimension = 33;
    asset.localizedTitle = {{"en", "Warm"}, {"ja", "暖"}};
    asset.localizedGoal = {{"en", "Warmer skin"}};
    asset.inputColorSpace = "rec709-srgb-display-referred-sdr";
    asset.defaultStrength = 0.75;
    asset.minimumClientVersions = {{"macos", "1.4.0"}};
    asset.source = {QString(64, u'1'), 100, "lut/source/1/asset.cube"};
    asset.canonical = {QString(64, u'2'), 431'280, "lut/canonical/2/asset.rvlut"};
    asset.previews = {{QString(64, u'3'), 5, "lut/preview/3/asset.jpg"}};
    asset.sourceOwner = "Studio";
    asset.license = "CC-BY-4.0";
    const QJsonObject json = asset.toJson();
    EXPECT_EQ(json.size(), 15);
    EXPECT_EQ(LUTOnlineCatalogAsset::fromJson(json), asset);
    QJsonObject withoutLicense = json;
    withoutLicense.remove("license");
    EXPECT_EQ(LUTOnlineCatalogAsset::fromJson(withoutLicense),
              std::unexpected(DecodeError{DecodeError::Code::missingKey, "license"}));
    EXPECT_EQ(LUTOnlineCatalogObject::fromJson(asset.source.toJson()), asset.source);
}

}  // namespace
}  // namespace framewell
