// Catalog envelopes signed the way the catalog service signs them: Ed25519
// keys made by `openssl genpkey`, signatures made by `openssl pkeyutl -sign
// -rawin` over the signing context and the payload bytes. Each case changes
// one thing of a valid envelope and expects the verifier's verdict.
#include "imaging/catalog/LUTCatalogEnvelopeVerification.h"
#include "imaging/catalog/LUTCatalogSettings.h"

#include "platform/JsonWriter.h"
#include "platform/UtcTimestamp.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace framewell {
namespace {

const std::array<QString, 2> origins{QStringLiteral("https://cdn-a.example"), QStringLiteral("https://cdn-b.example")};
const platform::WallTime publishedAt{std::chrono::seconds(1'735'689'600)};  // 2025-01-01T00:00:00Z
const platform::WallTime verifiedAt = publishedAt + std::chrono::hours(1);

// An Ed25519 key pair in the hands of openssl.
class OpensslSigner {
public:
    OpensslSigner(QString openssl, const test::TempDir& dir, const QString& name)
        : openssl_(std::move(openssl)), dir_(dir), keyPath_(dir.file(name + ".pem")) {
        const test::ToolRun made = test::runTool(openssl_, {"genpkey", "-algorithm", "ED25519", "-out", keyPath_});
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
        const QString publicPath = dir.file(name + ".pub.der");
        const test::ToolRun exported =
            test::runTool(openssl_, {"pkey", "-in", keyPath_, "-pubout", "-outform", "DER", "-out", publicPath});
        EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        // The DER form ends with the 32 bytes of the raw key.
        rawPublicKey_ = test::contentOf(publicPath).right(32);
        EXPECT_EQ(rawPublicKey_.size(), 32);
    }

    const QByteArray& rawPublicKey() const { return rawPublicKey_; }

    QByteArray sign(const QByteArray& message) const {
        const QString in = dir_.file("message.bin");
        const QString out = dir_.file("signature.bin");
        test::writeFile(in, message);
        const test::ToolRun signed_ =
            test::runTool(openssl_, {"pkeyutl", "-sign", "-rawin", "-inkey", keyPath_, "-in", in, "-out", out});
        EXPECT_EQ(signed_.exitCode, 0) << signed_.err.toStdString();
        return test::contentOf(out);
    }

private:
    QString openssl_;
    const test::TempDir& dir_;
    QString keyPath_;
    QByteArray rawPublicKey_;
};

QString timestamp(platform::WallTime time) { return *platform::UtcTimestamp::format(time); }

QJsonObject validPayload() {
    return {
        {"catalogId", "ravik.lut.online.v2"},
        {"channel", "stable"},
        {"catalogRevision", 7},
        {"publishedAt", timestamp(publishedAt)},
        {"validUntil", timestamp(publishedAt + std::chrono::hours(24))},
        {"manifestUrl", origins[0] + "/lut/catalog/7/manifest.json"},
        {"manifestSha256", QString(64, u'c')},
        {"manifestByteSize", 5'000},
    };
}

// What one case changes; a default leaves that part valid.
struct Envelope {
    std::function<void(QJsonObject&)> editPayload;
    // Replaces the payload bytes altogether.
    std::optional<QByteArray> payloadBytes;
    // Turns the signed message into the signature placed in the envelope.
    std::function<QByteArray(const OpensslSigner&, const QByteArray& payload)> signature;
    // Changes the payload bytes after signing.
    std::function<void(QByteArray&)> tamper;
    std::function<void(QJsonObject&)> editEnvelope;
};

Envelope onPayload(std::function<void(QJsonObject&)> edit) {
    Envelope envelope;
    envelope.editPayload = std::move(edit);
    return envelope;
}

Envelope payloadOf(QByteArray bytes) {
    Envelope envelope;
    envelope.payloadBytes = std::move(bytes);
    return envelope;
}

Envelope signedWith(std::function<QByteArray(const OpensslSigner&, const QByteArray&)> signature) {
    Envelope envelope;
    envelope.signature = std::move(signature);
    return envelope;
}

Envelope tampered(std::function<void(QByteArray&)> tamper) {
    Envelope envelope;
    envelope.tamper = std::move(tamper);
    return envelope;
}

Envelope onEnvelope(std::function<void(QJsonObject&)> edit) {
    Envelope envelope;
    envelope.editEnvelope = std::move(edit);
    return envelope;
}

QByteArray build(const OpensslSigner& signer, const Envelope& changes) {
    QJsonObject payload = validPayload();
    if (changes.editPayload) {
        changes.editPayload(payload);
    }
    QByteArray payloadBytes = changes.payloadBytes.value_or(*platform::JsonWriter::write(payload));
    const QByteArray signature = changes.signature
                                     ? changes.signature(signer, payloadBytes)
                                     : signer.sign(catalogSigningContext().toByteArray() + payloadBytes);
    if (changes.tamper) {
        changes.tamper(payloadBytes);
    }
    QJsonObject envelope{{"schemaVersion", 2},
                         {"keyId", "release-1"},
                         {"payloadBase64", QString::fromLatin1(payloadBytes.toBase64())},
                         {"signatureBase64", QString::fromLatin1(signature.toBase64())}};
    if (changes.editEnvelope) {
        changes.editEnvelope(envelope);
    }
    return *platform::JsonWriter::write(envelope);
}

LUTOnlineCatalogFailure invalid(const char* reason) {
    return LUTOnlineCatalogError::invalid(QString::fromLatin1(reason));
}

class LUTCatalogEnvelopePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        openssl_ = test::findTool(QStringLiteral("openssl"));
        RAVIK_REQUIRE_PEER_TOOLS(openssl_.has_value(), "openssl");
        signer_.emplace(*openssl_, dir_, "release");
        policy_.channel = "stable";
        policy_.publicKeys.insert("release-1", signer_->rawPublicKey());
    }

    std::expected<LUTOnlineCatalogPayload, LUTOnlineCatalogFailure> verify(const QByteArray& envelope,
                                                                         qint64 minimumRevision = 0) const {
        return verifyCatalogEnvelope(envelope, policy_, verifiedAt, minimumRevision, origins);
    }

    test::TempDir dir_;
    std::optional<QString> openssl_;
    std::optional<OpensslSigner> signer_;
    LUTOnlineCatalogPolicy policy_;
};

TEST_F(LUTCatalogEnvelopePeerTest, AcceptsAValidEnvelopeAndGivesItsPayload) {
    const auto payload = verify(build(*signer_, {}));
    ASSERT_TRUE(payload) << describeCatalogFailure(payload.error()).toStdString();
    EXPECT_EQ(payload->channel, "stable");
    EXPECT_EQ(payload->catalogRevision, 7);
    EXPECT_EQ(payload->publishedAt, publishedAt);
    EXPECT_EQ(payload->validUntil, publishedAt + std::chrono::hours(24));
    EXPECT_EQ(payload->manifestURL, QUrl("https://cdn-a.example/lut/catalog/7/manifest.json"));
    EXPECT_EQ(payload->manifestSha256, QString(64, u'c'));
    EXPECT_EQ(payload->manifestByteSize, 5'000);
}

TEST_F(LUTCatalogEnvelopePeerTest, WithoutKeysNothingIsParsed) {
    LUTOnlineCatalogPolicy unkeyed = policy_;
    unkeyed.publicKeys.clear();
    const auto refused = verifyCatalogEnvelope("not JSON", unkeyed, verifiedAt, 0, origins);
    EXPECT_EQ(refused, std::unexpected(LUTOnlineCatalogFailure(
                           LUTOnlineCatalogError::of(LUTOnlineCatalogError::Case::keyNotConfigured))));
}

TEST_F(LUTCatalogEnvelopePeerTest, RefusesEachFaultWithItsReason) {
    using Payload = QJsonObject&;
    const auto setPayload = [](const char* key, const QJsonValue& value) {
        return [=](Payload p) { p[QString::fromLatin1(key)] = value; };
    };
    const auto setEnvelope = [](const char* key, const QJsonValue& value) {
        return [=](QJsonObject& e) { e[QString::fromLatin1(key)] = value; };
    };
    const auto window = [](std::chrono::seconds length) {
        return [=](Payload p) {
            p["publishedAt"] = timestamp(publishedAt);
            p["validUntil"] = timestamp(publishedAt + length);
        };
    };
    const auto signatureOf = [](qsizetype length) {
        return [=](const OpensslSigner& s, const QByteArray& payload) {
            QByteArray signature = s.sign(catalogSigningContext().toByteArray() + payload);
            return length <= signature.size() ? signature.left(length) : signature + QByteArray(length - 64, '\0');
        };
    };
    const auto manifestAt = [](const QString& url) { return [=](Payload p) { p["manifestUrl"] = url; }; };
    const OpensslSigner stranger(*openssl_, dir_, "stranger");

    struct Case {
        const char* what;
        Envelope envelope;
        std::optional<LUTOnlineCatalogFailure> expected;
    };
    const Case cases[] = {
        {"fifth member", onEnvelope(setEnvelope("note", "x")), invalid("object fields")},
        {"no key id", onEnvelope([](QJsonObject& e) { e.remove("keyId"); }), invalid("object fields")},
        {"schema version 1", onEnvelope(setEnvelope("schemaVersion", 1)), invalid("unknown key or envelope version")},
        {"schema version 3", onEnvelope(setEnvelope("schemaVersion", 3)), invalid("unknown key or envelope version")},
        {"schema version 2.5", onEnvelope(setEnvelope("schemaVersion", 2.5)), invalid("integer")},
        {"numeric key id", onEnvelope(setEnvelope("keyId", 1)), invalid("unknown key or envelope version")},
        {"unknown key id", onEnvelope(setEnvelope("keyId", "release-2")), invalid("unknown key or envelope version")},
        {"payload not Base64", onEnvelope(setEnvelope("payloadBase64", "e30")), invalid("base64")},
        {"63-byte signature", signedWith(signatureOf(63)), invalid("signature")},
        {"65-byte signature", signedWith(signatureOf(65)), invalid("base64")},
        {"signed without the context",
         signedWith([](const OpensslSigner& s, const QByteArray& payload) { return s.sign(payload); }),
         invalid("signature")},
        {"signed by another key",
         signedWith([&](const OpensslSigner&, const QByteArray& payload) {
              return stranger.sign(catalogSigningContext().toByteArray() + payload);
          }),
         invalid("signature")},
        // The first byte no longer opens an object: a parse would say so,
        // but the signature is checked first.
        {"flipped first payload byte", tampered([](QByteArray& p) { p[0] = static_cast<char>(p[0] ^ 0x01); }),
         invalid("signature")},
        {"flipped last payload byte",
         tampered([](QByteArray& p) { p[p.size() - 1] = static_cast<char>(p[p.size() - 1] ^ 0x40); }),
         invalid("signature")},
        {"signed payload that is not JSON", payloadOf(QByteArray("{")), invalid("JSON syntax")},
        {"payload with a ninth member", onPayload(setPayload("note", "x")), invalid("object fields")},
        {"another catalog", onPayload(setPayload("catalogId", "ravik.lut.online.v1")), invalid("catalog identity")},
        {"another channel", onPayload(setPayload("channel", "beta")), invalid("catalog identity")},
        {"revision 2.5", onPayload(setPayload("catalogRevision", 2.5)), invalid("integer")},
        {"fractional publication", onPayload(setPayload("publishedAt", "2025-01-01T00:00:00.000Z")),
         invalid("timestamp")},
        {"30 February", onPayload(setPayload("validUntil", "2025-02-30T00:00:00Z")), invalid("timestamp")},
        {"published at the verification time",
         onPayload([](Payload p) { p["publishedAt"] = timestamp(verifiedAt); }), std::nullopt},
        {"published after the verification time",
         onPayload([](Payload p) { p["publishedAt"] = timestamp(verifiedAt + std::chrono::seconds(1)); }),
         invalid("catalog validity")},
        {"valid until the verification time",
         onPayload([](Payload p) { p["validUntil"] = timestamp(verifiedAt); }), invalid("catalog validity")},
        {"window of 604,800 s", onPayload(window(std::chrono::seconds(604'800))), std::nullopt},
        {"window of 604,801 s", onPayload(window(std::chrono::seconds(604'801))), invalid("catalog validity")},
        {"revision written 07",
         onPayload(manifestAt(origins[0] + "/lut/catalog/07/manifest.json")), invalid("manifest URL")},
        {"trailing slash", onPayload(manifestAt(origins[0] + "/lut/catalog/7/manifest.json/")),
         invalid("manifest URL")},
        {"query", onPayload(manifestAt(origins[0] + "/lut/catalog/7/manifest.json?v=1")), invalid("manifest URL")},
        {"another host", onPayload(manifestAt("https://cdn-c.example/lut/catalog/7/manifest.json")),
         invalid("manifest URL")},
        {"another revision", onPayload(manifestAt(origins[0] + "/lut/catalog/8/manifest.json")),
         invalid("manifest URL")},
        {"path without origin", onPayload(manifestAt("/lut/catalog/7/manifest.json")), invalid("manifest URL")},
        {"second origin", onPayload(manifestAt(origins[1] + "/lut/catalog/7/manifest.json")), std::nullopt},
        {"manifest digest with line break", onPayload(setPayload("manifestSha256", QString(64, u'c') + "\n")),
         invalid("SHA-256")},
        {"manifest of 0 bytes", onPayload(setPayload("manifestByteSize", 0)), invalid("integer")},
        {"manifest of 1,048,576 bytes", onPayload(setPayload("manifestByteSize", 1'048'576)), std::nullopt},
        {"manifest of 1,048,577 bytes", onPayload(setPayload("manifestByteSize", 1'048'577)), invalid("integer")},
    };
    for (const Case& c : cases) {
        const auto result = verify(build(*signer_, c.envelope));
        EXPECT_EQ(result ? std::nullopt : std::optional(result.error()), c.expected) << c.what;
    }
}

TEST_F(LUTCatalogEnvelopePeerTest, RevisionsBelowTheMinimumAreRollback) {
    const auto withRevision = [this](int revision) {
        return build(*signer_, onPayload([=](QJsonObject& p) {
                                    p["catalogRevision"] = revision;
                                    p["manifestUrl"] = origins[0] + QStringLiteral("/lut/catalog/%1/manifest.json").arg(revision);
                                }));
    };
    EXPECT_EQ(verify(withRevision(6), 7),
              std::unexpected(LUTOnlineCatalogFailure(LUTOnlineCatalogError::of(LUTOnlineCatalogError::Case::rollback))));
    EXPECT_TRUE(verify(withRevision(7), 7));
    const auto eight = verify(withRevision(8), 7);
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->catalogRevision, 8);
}

TEST_F(LUTCatalogEnvelopePeerTest, KeysOfAnotherLengthAreNotTrusted) {
    LUTOnlineCatalogPolicy shortKey = policy_;
    shortKey.publicKeys.insert("release-1", signer_->rawPublicKey().left(31));
    EXPECT_EQ(verifyCatalogEnvelope(build(*signer_, {}), shortKey, verifiedAt, 0, origins),
              std::unexpected(invalid("unknown key or envelope version")));
}

}  // namespace
}  // namespace framewell
