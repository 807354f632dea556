#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTCatalogManifestSamples.h"
#include "imaging/catalog/LUTCatalogManifestVerification.h"
#include "imaging/catalog/LUTCatalogSettings.h"
#include "imaging/catalog/LUTOnlineCatalogPolicy.h"

#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace framewell {
namespace {

const platform::WallTime publishedAt{std::chrono::seconds(1'735'689'600)};  // 2025-01-01T00:00:00Z

QString digest(char c) { return QString(64, QLatin1Char(c)); }

using test::catalogObjectJson;
using test::catalogPreviewJson;

// A valid look whose canonical, source and preview digests are made of the
// characters c, c + 1 and c + 2.
QJsonObject asset(const QString& id, char c) {
    return test::catalogAssetJson({id, digest(c), digest(char(c + 1)), digest(char(c + 2))});
}

QJsonObject preview(char c, const QString& scene) { return catalogPreviewJson(digest(c), scene); }

QJsonObject validManifest() {
    return test::catalogManifestJson(QJsonArray{asset("look.warm", '1'), asset("look.cool", '5')},
                                     QJsonArray{QJsonObject{{"assetId", "look.warm"}, {"revision", 2}}});
}

QByteArray bytesOf(const QJsonObject& manifest) { return *platform::JsonWriter::write(manifest); }

LUTOnlineCatalogPayload payloadFor(const QByteArray& manifest) {
    LUTOnlineCatalogPayload payload;
    payload.channel = "stable";
    payload.catalogRevision = 7;
    payload.publishedAt = publishedAt;
    payload.validUntil = publishedAt + std::chrono::hours(24);
    payload.manifestURL = QUrl("https://cdn.example/lut/catalog/7/manifest.json");
    payload.manifestSha256 = sha256Hex(manifest);
    payload.manifestByteSize = manifest.size();
    return payload;
}

// Edits one asset entry of the manifest.
void editAsset(QJsonObject& manifest, int index, const std::function<void(QJsonObject&)>& edit) {
    QJsonArray assets = manifest["assets"].toArray();
    QJsonObject entry = assets[index].toObject();
    edit(entry);
    assets[index] = entry;
    manifest["assets"] = assets;
}

void editMember(QJsonObject& object, const QString& key, const std::function<void(QJsonObject&)>& edit) {
    QJsonObject member = object[key].toObject();
    edit(member);
    object[key] = member;
}

std::optional<LUTOnlineCatalogFailure> failureOf(const QJsonObject& manifest) {
    const QByteArray bytes = bytesOf(manifest);
    const auto snapshot = verifyCatalogManifest(bytes, payloadFor(bytes));
    return snapshot ? std::nullopt : std::optional(snapshot.error());
}

LUTOnlineCatalogFailure invalid(const char* reason) {
    return LUTOnlineCatalogError::invalid(QString::fromLatin1(reason));
}

TEST(LUTCatalogManifestVerificationTest, AcceptsAValidManifestInManifestOrder) {
    const QByteArray bytes = bytesOf(validManifest());
    const LUTOnlineCatalogPayload payload = payloadFor(bytes);
    const auto snapshot = verifyCatalogManifest(bytes, payload);
    ASSERT_TRUE(snapshot) << describeCatalogFailure(snapshot.error()).toStdString();
    EXPECT_EQ(snapshot->payload, payload);
    ASSERT_EQ(snapshot->assets.size(), 2U);
    const LUTOnlineCatalogAsset& warm = snapshot->assets[0];
    EXPECT_EQ(warm.assetId, "look.warm");
    EXPECT_EQ(snapshot->assets[1].assetId, "look.cool");
    EXPECT_EQ(warm.revision, 3);
    EXPECT_EQ(warm.dimension, 33);
    EXPECT_EQ(warm.category, "creative");
    EXPECT_EQ(warm.accessTier, catalogAccessTiers()[0]);
    EXPECT_DOUBLE_EQ(warm.defaultStrength, 0.8);
    EXPECT_EQ(warm.localizedTitle.value("zh-Hant"), "Warm");
    EXPECT_EQ(warm.localizedGoal.size(), 4);
    EXPECT_EQ(warm.minimumClientVersions.value("macos"), "1.4.0");
    EXPECT_EQ(warm.source, (LUTOnlineCatalogObject{digest('2'), 1'000, "lut/source/" + digest('2') + "/asset.cube"}));
    EXPECT_EQ(warm.canonical,
              (LUTOnlineCatalogObject{digest('1'), 431'280, "lut/canonical/" + digest('1') + "/asset.rvlut"}));
    ASSERT_EQ(warm.previews.size(), 1U);
    EXPECT_EQ(warm.previews[0].immutableObjectKey, "lut/preview/" + digest('3') + "/asset.jpg");
    EXPECT_EQ(warm.sourceOwner, "Studio");
    EXPECT_EQ(warm.license, "CC-BY-4.0");
    EXPECT_EQ(snapshot->revokedAssetRevisions, (QMap<QString, QSet<qint64>>{{"look.warm", {2}}}));
}

TEST(LUTCatalogManifestVerificationTest, RefusesBytesThatAreNotTheSignedManifestBeforeParsing) {
    const QByteArray bytes = bytesOf(validManifest());
    const LUTOnlineCatalogPayload payload = payloadFor(bytes);
    EXPECT_EQ(verifyCatalogManifest(bytes + " ", payload), std::unexpected(invalid("manifest integrity")));
    QByteArray changed = bytes;
    changed[10] = static_cast<char>(changed[10] ^ 0x20);
    EXPECT_EQ(verifyCatalogManifest(changed, payload), std::unexpected(invalid("manifest integrity")));
    // Not JSON at all, but refused on its digest, not its syntax.
    const QByteArray garbage(bytes.size(), '{');
    EXPECT_EQ(verifyCatalogManifest(garbage, payload), std::unexpected(invalid("manifest integrity")));
}

TEST(LUTCatalogManifestVerificationTest, RefusesEachBrokenRuleWithItsReason) {
    using Edit = std::function<void(QJsonObject&)>;
    const auto onAsset = [](int index, Edit edit) { return [=](QJsonObject& m) { editAsset(m, index, edit); }; };
    const auto set = [](const QString& key, const QJsonValue& value) {
        return [=](QJsonObject& o) { o[key] = value; };
    };
    QJsonArray manyAssets;
    for (int i = 0; i < 1'025; ++i) {
        manyAssets.append(QJsonObject());
    }
    QJsonArray manyRevocations;
    for (int i = 0; i < 4'097; ++i) {
        manyRevocations.append(QJsonObject());
    }
    QJsonArray seventeenPreviews;
    for (int i = 0; i < 17; ++i) {
        seventeenPreviews.append(preview('a', QStringLiteral("scene-%1").arg(i)));
    }
    struct Case {
        const char* what;
        Edit edit;
        std::optional<LUTOnlineCatalogFailure> expected;
    };
    const Case cases[] = {
        {"schema version 3", set("schemaVersion", 3), invalid("manifest identity/count")},
        {"schema version 2.5", set("schemaVersion", 2.5), invalid("integer")},
        {"another catalog", set("catalogId", "ravik.lut.online.v1"), invalid("manifest identity/count")},
        {"another channel", set("channel", "beta"), invalid("manifest identity/count")},
        {"revision one more", set("catalogRevision", 8), invalid("manifest identity/count")},
        {"extra key", set("note", "x"), invalid("object fields")},
        {"1,025 assets", set("assets", manyAssets), invalid("manifest identity/count")},
        {"4,097 revocations", set("revokedAssetRevisions", manyRevocations), invalid("manifest identity/count")},
        {"no assets, no revocations",
         [](QJsonObject& m) {
             m["assets"] = QJsonArray();
             m["revokedAssetRevisions"] = QJsonArray();
         },
         std::nullopt},
        {"duplicate asset id", onAsset(1, set("assetId", "look.warm")), invalid("asset policy")},
        {"upper-case asset id", onAsset(0, set("assetId", "Look.warm")), invalid("asset policy")},
        {"asset id with leading point", onAsset(0, set("assetId", ".look")), invalid("asset policy")},
        {"unknown category", onAsset(0, set("category", "sports")), invalid("asset policy")},
        {"unknown tier", onAsset(0, set("accessTier", "gold")), invalid("asset policy")},
        {"other colour space", onAsset(0, set("inputColorSpace", "rec2020")), invalid("asset policy")},
        {"strength true", onAsset(0, set("defaultStrength", true)), invalid("asset policy")},
        {"strength 0", onAsset(0, set("defaultStrength", 0)), std::nullopt},
        {"strength 1", onAsset(0, set("defaultStrength", 1)), std::nullopt},
        {"strength above 1", onAsset(0, set("defaultStrength", 1.0000001)), invalid("asset policy")},
        {"dimension 65", onAsset(0, set("dimension", 65)), invalid("integer")},
        {"dimension 31", onAsset(0, set("dimension", 31)), invalid("asset policy")},
        {"version 1.02.3",
         onAsset(0, [](QJsonObject& a) { editMember(a, "minimumClientVersions", [](QJsonObject& v) { v["macos"] = "1.02.3"; }); }),
         invalid("client version")},
        {"fifth platform",
         onAsset(0, [](QJsonObject& a) { editMember(a, "minimumClientVersions", [](QJsonObject& v) { v["linux"] = "1.0.0"; }); }),
         invalid("object fields")},
        {"canonical size not 431,280",
         onAsset(0, [](QJsonObject& a) { editMember(a, "canonical", [](QJsonObject& c) { c["byteSize"] = 431'281; }); }),
         invalid("canonical dimension/size")},
        {"canonical format RVLUT2",
         onAsset(0, [](QJsonObject& a) { editMember(a, "canonical", [](QJsonObject& c) { c["format"] = "RVLUT2"; }); }),
         invalid("object key or format")},
        {"canonical key of a cube",
         onAsset(0,
                 [](QJsonObject& a) {
                     editMember(a, "canonical", [](QJsonObject& c) {
                         c["immutableObjectKey"] = "lut/canonical/" + digest('1') + "/asset.cube";
                     });
                 }),
         invalid("object key or format")},
        {"canonical digest upper-case",
         onAsset(0, [](QJsonObject& a) { editMember(a, "canonical", [](QJsonObject& c) { c["sha256"] = QString(64, u'A'); }); }),
         invalid("SHA-256")},
        {"shared source, same size",
         onAsset(1, [](QJsonObject& a) {
             a["source"] = catalogObjectJson("source", digest('2'), 1'000, "cube");
             editMember(a, "redistributionApproval", [](QJsonObject& r) { r["sourceSha256"] = digest('2'); });
         }),
         std::nullopt},
        {"shared source, another size",
         onAsset(1, [](QJsonObject& a) {
             a["source"] = catalogObjectJson("source", digest('2'), 1'001, "cube");
             editMember(a, "redistributionApproval", [](QJsonObject& r) { r["sourceSha256"] = digest('2'); });
         }),
         invalid("object equivocation")},
        {"no previews", onAsset(0, set("previews", QJsonArray())), invalid("previews")},
        {"17 previews", onAsset(0, set("previews", seventeenPreviews)), invalid("previews")},
        {"repeated scene", onAsset(0, set("previews", QJsonArray{preview('a', "day"), preview('b', "day")})),
         invalid("scene")},
        {"scene with upper case", onAsset(0, set("previews", QJsonArray{preview('a', "Day")})), invalid("scene")},
        {"same scene in two assets",
         [&](QJsonObject& m) {
             editAsset(m, 0, set("previews", QJsonArray{preview('a', "day")}));
             editAsset(m, 1, set("previews", QJsonArray{preview('b', "day")}));
         },
         std::nullopt},
        {"reviewed one second after publication",
         onAsset(0, [](QJsonObject& a) {
             editMember(a, "redistributionApproval", [](QJsonObject& r) { r["reviewedAt"] = "2025-01-01T00:00:01Z"; });
         }),
         invalid("review binding")},
        {"reviewed at publication",
         onAsset(0, [](QJsonObject& a) {
             editMember(a, "redistributionApproval", [](QJsonObject& r) { r["reviewedAt"] = "2025-01-01T00:00:00Z"; });
         }),
         std::nullopt},
        {"approval of another source",
         onAsset(0, [](QJsonObject& a) {
             editMember(a, "redistributionApproval", [](QJsonObject& r) { r["sourceSha256"] = digest('9'); });
         }),
         invalid("review binding")},
        {"title with an empty text",
         onAsset(0, [](QJsonObject& a) { editMember(a, "localizedTitle", [](QJsonObject& t) { t["ja"] = ""; }); }),
         invalid("label")},
        {"goal without Japanese",
         onAsset(0, [](QJsonObject& a) { editMember(a, "localizedGoal", [](QJsonObject& t) { t.remove("ja"); }); }),
         invalid("object fields")},
        {"revoking the offered revision",
         set("revokedAssetRevisions", QJsonArray{QJsonObject{{"assetId", "look.warm"}, {"revision", 3}}}),
         invalid("revoked identity")},
        {"revoking another revision",
         set("revokedAssetRevisions", QJsonArray{QJsonObject{{"assetId", "look.warm"}, {"revision", 4}}}),
         std::nullopt},
        {"revoking twice",
         set("revokedAssetRevisions", QJsonArray{QJsonObject{{"assetId", "look.old"}, {"revision", 1}},
                                                 QJsonObject{{"assetId", "look.old"}, {"revision", 1}}}),
         invalid("revoked identity")},
    };
    for (const Case& c : cases) {
        QJsonObject manifest = validManifest();
        c.edit(manifest);
        EXPECT_EQ(failureOf(manifest), c.expected) << c.what;
    }
}

TEST(LUTCatalogManifestVerificationTest, RegisterRefusesAnotherObjectUnderAKnownKey) {
    LUTCatalogObjectRegister objects;
    const LUTOnlineCatalogObject first{digest('1'), 10, "lut/source/" + digest('1') + "/asset.cube"};
    EXPECT_TRUE(registerCatalogObject(first, objects));
    EXPECT_TRUE(registerCatalogObject(first, objects));
    LUTOnlineCatalogObject resized = first;
    resized.byteSize = 11;
    EXPECT_EQ(registerCatalogObject(resized, objects),
              std::unexpected(LUTOnlineCatalogError::invalid("object equivocation")));
    EXPECT_EQ(objects.size(), 1);
}

TEST(LUTCatalogManifestVerificationTest, SupportComparesVersionsNumberByNumber) {
    LUTOnlineCatalogAsset asset;
    asset.minimumClientVersions = {{"macos", "1.4.0"}, {"windows", "9.0.0"}};
    struct Case {
        const char* platform;
        const char* client;
        bool supported;
    };
    const Case cases[] = {
        {"macos", "1.10.0", true}, {"macos", "1.4.0", true},  {"macos", "1.3.9", false},
        {"macos", "1.4", false},   {"macos", "2.0.0", true},  {"macos", "1.4.0.1", false},
        {"android", "9.9.9", false}, {"windows", "8.99.99", false},
    };
    for (const Case& c : cases) {
        LUTOnlineCatalogPolicy policy;
        policy.platform = QString::fromLatin1(c.platform);
        policy.clientVersion = QString::fromLatin1(c.client);
        EXPECT_EQ(asset.isSupported(policy), c.supported) << c.platform << " " << c.client;
    }
}

QByteArray canonicalBytes(quint16 dimension) {
    QByteArray bytes = LUTCanonical::encodedHeader(dimension, {0, 0, 0}, {1, 1, 1});
    const int n = dimension;
    for (int i = 0; i < n * n * n; ++i) {
        LUTCanonical::appendEntry(bytes, {0.5F, 0.25F, 0.125F});
    }
    return bytes;
}

TEST(LUTCatalogManifestVerificationTest, CanonicalBytesMustBeTheAssetsObjectOfItsDimension) {
    const QByteArray bytes = canonicalBytes(16);
    LUTOnlineCatalogAsset asset;
    asset.dimension = 16;
    asset.canonical = {sha256Hex(bytes), bytes.size(), "lut/canonical/x/asset.rvlut"};
    const auto look = verifyCanonicalObject(bytes, asset);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->dimension(), 16);

    EXPECT_EQ(verifyCanonicalObject(bytes.left(bytes.size() - 1), asset),
              std::unexpected(invalid("canonical integrity")));
    LUTOnlineCatalogAsset otherDimension = asset;
    otherDimension.dimension = 17;
    EXPECT_EQ(verifyCanonicalObject(bytes, otherDimension), std::unexpected(invalid("canonical dimension")));
    // Bytes that match the object but are not canonical data: the decoder's error.
    QByteArray badMagic = bytes;
    badMagic[0] = 'X';
    LUTOnlineCatalogAsset badAsset = asset;
    badAsset.canonical.sha256 = sha256Hex(badMagic);
    const auto refused = verifyCanonicalObject(badMagic, badAsset);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::holds_alternative<LUTCanonicalError>(refused.error()));
}

}  // namespace
}  // namespace framewell
