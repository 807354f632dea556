#include "imaging/catalog/LUTOnlineCatalogPolicy.h"

#include "app/BuildInfo.h"
#include "imaging/catalog/LUTCatalogSettings.h"
#include "platform/Base64.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace framewell {
namespace {

// A distinct 32-byte key for each index.
QByteArray rawKey(int index) { return QByteArray(32, static_cast<char>(index + 1)); }

QByteArray keyEntry(const QByteArray& keyId, const QByteArray& base64) {
    return "{\"keyId\":\"" + keyId + "\",\"publicKeyRawBase64\":\"" + base64 + "\"}";
}

QByteArray validEntry(int index) {
    return keyEntry("key-" + QByteArray::number(index), platform::Base64::encode(rawKey(index)));
}

QByteArray entries(int count) {
    QByteArrayList list;
    for (int i = 0; i < count; ++i) {
        list.append(validEntry(i));
    }
    return list.join(',');
}

QByteArray document(const QByteArray& channel, const QByteArray& keys, const QByteArray& schemaVersion = "1") {
    return "{\"schemaVersion\":" + schemaVersion + ",\"channel\":" + channel + ",\"keys\":[" + keys + "]}";
}

// `base` with an ignored top-level text grown until the document has exactly
// `size` bytes.
QByteArray paddedTo(const QByteArray& base, qsizetype size) {
    QByteArray padded = base;
    padded.chop(1);
    padded += ",\"note\":\"\"}";
    const qsizetype missing = size - padded.size();
    padded.insert(padded.size() - 2, QByteArray(missing, 'x'));
    return padded;
}

TEST(LUTOnlineCatalogPolicyTest, TrustedKeysDocumentGivesAllKeysOrNone) {
    const QByteArray longId(101, 'k');
    const QByteArray key0 = platform::Base64::encode(rawKey(0));
    const QByteArray key1 = platform::Base64::encode(rawKey(1));
    struct Case {
        const char* name;
        QByteArray document;
        int keys;
        const char* channel;
    };
    const Case cases[] = {
        {"sixteen keys", document("\"beta\"", entries(16)), 16, "beta"},
        {"seventeen keys", document("\"beta\"", entries(17)), 0, "preview"},
        {"duplicate keyId", document("\"stable\"", validEntry(0) + ',' + keyEntry("key-0", key1)), 0, "stable"},
        {"4096 bytes", paddedTo(document("\"stable\"", entries(2)), 4096), 2, "stable"},
        {"4097 bytes", paddedTo(document("\"stable\"", entries(2)), 4097), 0, "preview"},
        {"no keys", document("\"stable\"", ""), 0, "stable"},
        {"schemaVersion 2", document("\"stable\"", entries(1), "2"), 0, "preview"},
        {"schemaVersion 1.0", document("\"stable\"", entries(1), "1.0"), 0, "preview"},
        {"schemaVersion missing", "{\"channel\":\"stable\",\"keys\":[" + entries(1) + "]}", 0, "preview"},
        {"capital channel", document("\"Stable\"", entries(1)), 0, "preview"},
        {"unknown channel", document("\"nightly\"", entries(1)), 0, "preview"},
        {"channel not text", document("1", entries(1)), 0, "preview"},
        {"keys missing", "{\"schemaVersion\":1,\"channel\":\"stable\"}", 0, "preview"},
        {"keys not an array", "{\"schemaVersion\":1,\"channel\":\"stable\",\"keys\":{}}", 0, "preview"},
        {"entry not an object", document("\"stable\"", validEntry(0) + ",\"key\""), 0, "preview"},
        {"empty entry", document("\"stable\"", validEntry(0) + ",{}"), 0, "stable"},
        {"padding missing", document("\"stable\"", keyEntry("a", key0.chopped(1))), 0, "stable"},
        {"line break", document("\"stable\"", keyEntry("a", key0.left(20) + "\\n" + key0.mid(20))), 0, "stable"},
        {"31 bytes", document("\"stable\"", keyEntry("a", platform::Base64::encode(QByteArray(31, 'a')))), 0, "stable"},
        {"33 bytes", document("\"stable\"", keyEntry("a", platform::Base64::encode(QByteArray(33, 'a')))), 0, "stable"},
        {"keyId of 100", document("\"stable\"", keyEntry(longId.chopped(1), key0)), 1, "stable"},
        {"keyId of 101", document("\"stable\"", keyEntry(longId, key0)), 0, "stable"},
        {"empty keyId", document("\"stable\"", keyEntry("", key0)), 0, "stable"},
        {"later entry bad", document("\"stable\"", entries(3) + ',' + keyEntry("", key0)), 0, "stable"},
        {"duplicate top-level key", "{\"schemaVersion\":1,\"schemaVersion\":1,\"channel\":\"stable\",\"keys\":[]}", 0,
         "preview"},
        {"not JSON", "schemaVersion=1", 0, "preview"},
        {"top-level array", "[" + entries(1) + "]", 0, "preview"},
        {"empty", "", 0, "preview"},
    };
    ASSERT_EQ(cases[3].document.size(), 4096);
    ASSERT_EQ(cases[4].document.size(), 4097);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LUTOnlineCatalogPolicy policy = LUTOnlineCatalogPolicy::fromTrustedKeys(c.document, "1.2.3");
        EXPECT_EQ(policy.publicKeys.size(), c.keys);
        EXPECT_EQ(policy.channel, QLatin1String(c.channel));
        EXPECT_EQ(policy.platform, "macos");
        EXPECT_EQ(policy.clientVersion, "1.2.3");
        EXPECT_EQ(policy.envelopeURL, catalogEnvelopeURL());
    }
}

TEST(LUTOnlineCatalogPolicyTest, KeysKeepTheirIdentifiersAndBytes) {
    const LUTOnlineCatalogPolicy policy =
        LUTOnlineCatalogPolicy::fromTrustedKeys(document("\"beta\"", entries(16)), "1.0.0");
    ASSERT_EQ(policy.publicKeys.size(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(policy.publicKeys.value(QStringLiteral("key-%1").arg(i)), rawKey(i)) << i;
    }
}

TEST(LUTOnlineCatalogPolicyTest, ShippedResourceLeavesTheCatalogUnconfigured) {
    const LUTOnlineCatalogPolicy policy = LUTOnlineCatalogPolicy::fromBundle();
    // The resource is there and well formed: an empty key list, not a
    // missing file, is what leaves the catalog unconfigured.
    QFile resource(QString::fromLatin1(LUTOnlineCatalogPolicy::trustedKeysResource));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray shipped = resource.readAll();
    EXPECT_EQ(LUTOnlineCatalogPolicy::fromTrustedKeys(shipped, "1.0.0").channel, "preview");
    EXPECT_TRUE(shipped.contains("\"keys\": []")) << shipped.toStdString();
    EXPECT_TRUE(policy.publicKeys.isEmpty());
    EXPECT_EQ(policy.channel, "preview");
    EXPECT_EQ(policy.platform, "macos");
    EXPECT_EQ(policy.clientVersion, QString::fromUtf8(build::appVersion));
    EXPECT_EQ(policy.envelopeURL, catalogEnvelopeURL());
}

TEST(LUTOnlineCatalogPolicyTest, ResourceFileIsReadWholeUpToItsLimit) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray valid = document("\"beta\"", entries(2));
    struct Case {
        const char* name;
        QByteArray contents;  // null: no file
        int keys;
        const char* channel;
    };
    const Case cases[] = {
        {"absent", QByteArray(), 0, "preview"},
        {"4096 bytes", paddedTo(valid, 4096), 2, "beta"},
        {"4097 bytes", paddedTo(valid, 4097), 0, "preview"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        if (!c.contents.isNull()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.contents), c.contents.size());
        }
        const LUTOnlineCatalogPolicy policy = LUTOnlineCatalogPolicy::fromBundle(path, QString());
        EXPECT_EQ(policy.publicKeys.size(), c.keys);
        EXPECT_EQ(policy.channel, QLatin1String(c.channel));
        EXPECT_EQ(policy.clientVersion, "0.0.0");
    }
}

TEST(LUTOnlineCatalogPolicyTest, RunsOnlyWithKeysAnEnvelopeURLAndBothOrigins) {
    const std::array<QString, 2> origins{QStringLiteral("https://a.example"), QStringLiteral("https://b.example")};
    LUTOnlineCatalogPolicy configured = LUTOnlineCatalogPolicy::fromTrustedKeys(document("\"stable\"", entries(1)), "");
    configured.envelopeURL = QUrl(QStringLiteral("https://catalog.example/api/v1/lut/catalog/current"));
    EXPECT_TRUE(configured.isConfigured(origins));

    LUTOnlineCatalogPolicy withoutKeys = configured;
    withoutKeys.publicKeys.clear();
    LUTOnlineCatalogPolicy withoutURL = configured;
    withoutURL.envelopeURL = QUrl();
    EXPECT_FALSE(withoutKeys.isConfigured(origins));
    EXPECT_FALSE(withoutURL.isConfigured(origins));
    EXPECT_FALSE(configured.isConfigured({origins[0], QString()}));
    EXPECT_FALSE(configured.isConfigured({QString(), origins[1]}));
    // The shipped resource has no keys, whatever this build's settings are.
    EXPECT_FALSE(LUTOnlineCatalogPolicy::fromBundle().isConfigured());
}

TEST(LUTOnlineCatalogPolicyTest, EachChannelHasItsOwnCacheFolder) {
    struct Case {
        const char* channel;
        const char* bundleIdentifier;
        const char* folder;
    };
    const Case cases[] = {
        {"preview", "com.ravik.capture", "/data/com.ravik.capture/LUTOnline/preview"},
        {"stable", "com.ravik.capture", "/data/com.ravik.capture/LUTOnline/stable"},
        {"beta", "", "/data/RavikFramewell/LUTOnline/beta"},
    };
    for (const Case& c : cases) {
        LUTOnlineCatalogPolicy policy;
        policy.channel = QString::fromLatin1(c.channel);
        EXPECT_EQ(policy.cacheFolder(QStringLiteral("/data"), QString::fromLatin1(c.bundleIdentifier)),
                  QLatin1String(c.folder));
    }
    EXPECT_TRUE(LUTOnlineCatalogPolicy::fromBundle().cacheFolder().endsWith(QStringLiteral("/LUTOnline/preview")));
}

}  // namespace
}  // namespace framewell
