#include "imaging/catalog/LUTCatalogEnvelopeVerification.h"

#include "imaging/catalog/LUTCatalogFieldReaders.h"
#include "imaging/catalog/LUTCatalogJSONScanner.h"
#include "platform/Ed25519PublicKey.h"

#include <QUrl>

namespace framewell {

namespace {

using platform::JsonValue;

// The longest window between publication and expiry: seven days.
constexpr std::chrono::seconds longestValidity{604'800};
constexpr qint64 largestManifest = 1'048'576;

std::unexpected<LUTOnlineCatalogFailure> refuse(const char* reason) {
    return std::unexpected(LUTOnlineCatalogFailure(LUTOnlineCatalogError::invalid(QString::fromLatin1(reason))));
}

std::unexpected<LUTOnlineCatalogFailure> refuse(LUTOnlineCatalogError error) {
    return std::unexpected(LUTOnlineCatalogFailure(std::move(error)));
}

// The manifest's address for `revision` on one of the download origins,
// exactly as the service writes it; none when `text` is anything else.
std::optional<QUrl> manifestURL(const JsonValue* value, qint64 revision, const std::array<QString, 2>& origins) {
    if (value == nullptr || !value->isString()) {
        return std::nullopt;
    }
    const QString& text = value->toString();
    const QString path = QStringLiteral("/lut/catalog/%1/manifest.json").arg(revision);
    // An unset origin serves nothing (the bare path must not match it).
    const bool onOrigin = std::any_of(origins.begin(), origins.end(), [&](const QString& origin) {
        return !origin.isEmpty() && text == origin + path;
    });
    if (!onOrigin) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.toString(QUrl::FullyEncoded) != text) {
        return std::nullopt;
    }
    return url;
}

}  // namespace

std::expected<LUTOnlineCatalogPayload, LUTOnlineCatalogFailure> verifyCatalogEnvelope(
    QByteArrayView envelope, const LUTOnlineCatalogPolicy& policy, platform::WallTime at, qint64 minimumRevision,
    const std::array<QString, 2>& downloadOrigins) {
    if (policy.publicKeys.isEmpty()) {
        return refuse(LUTOnlineCatalogError::of(LUTOnlineCatalogError::Case::keyNotConfigured));
    }
    const auto document = LUTCatalogJSONScanner::parse(envelope, LUTCatalogJSONScanner::envelopeMaximumBytes,
                                                       LUTCatalogJSONScanner::envelopeMaximumValues);
    if (!document) {
        return std::unexpected(document.error());
    }
    const auto fields =
        catalogObjectFields(&*document, {u"schemaVersion", u"keyId", u"payloadBase64", u"signatureBase64"});
    if (!fields) {
        return refuse(fields.error());
    }
    const platform::JsonObject& object = **fields;
    const auto schemaVersion = catalogInteger(object.value(u"schemaVersion"), catalogMaximumInteger);
    if (!schemaVersion) {
        return refuse(schemaVersion.error());
    }
    if (*schemaVersion != 2) {
        return refuse("unknown key or envelope version");
    }
    const JsonValue* keyId = object.value(u"keyId");
    const auto key = keyId->isString() ? policy.publicKeys.constFind(keyId->toString()) : policy.publicKeys.cend();
    if (key == policy.publicKeys.cend() || key->size() != platform::Ed25519PublicKey::keyLength) {
        return refuse("unknown key or envelope version");
    }
    const auto payloadBytes = catalogBase64(object.value(u"payloadBase64"), LUTCatalogJSONScanner::payloadMaximumBytes);
    if (!payloadBytes) {
        return refuse(payloadBytes.error());
    }
    const auto signature = catalogBase64(object.value(u"signatureBase64"), platform::Ed25519PublicKey::signatureLength);
    if (!signature) {
        return refuse(signature.error());
    }
    const auto publicKey = platform::Ed25519PublicKey::fromRaw(*key);
    if (!publicKey) {
        return std::unexpected(LUTOnlineCatalogFailure(publicKey.error()));
    }
    if (signature->size() != platform::Ed25519PublicKey::signatureLength ||
        !publicKey->verify(catalogSigningContext().toByteArray() + *payloadBytes, *signature)) {
        return refuse("signature");
    }

    const auto payloadDocument = LUTCatalogJSONScanner::parse(*payloadBytes, LUTCatalogJSONScanner::payloadMaximumBytes,
                                                              LUTCatalogJSONScanner::payloadMaximumValues);
    if (!payloadDocument) {
        return std::unexpected(payloadDocument.error());
    }
    const auto payloadFields =
        catalogObjectFields(&*payloadDocument, {u"catalogId", u"channel", u"catalogRevision", u"publishedAt",
                                                u"validUntil", u"manifestUrl", u"manifestSha256", u"manifestByteSize"});
    if (!payloadFields) {
        return refuse(payloadFields.error());
    }
    const platform::JsonObject& payload = **payloadFields;
    if (!isCatalogText(payload.value(u"catalogId"), catalogIdentifier) ||
        !isCatalogText(payload.value(u"channel"), policy.channel)) {
        return refuse("catalog identity");
    }
    const auto revision = catalogInteger(payload.value(u"catalogRevision"), catalogMaximumInteger);
    if (!revision) {
        return refuse(revision.error());
    }
    if (*revision < minimumRevision) {
        return refuse(LUTOnlineCatalogError::of(LUTOnlineCatalogError::Case::rollback));
    }
    const auto publishedAt = catalogTimestamp(payload.value(u"publishedAt"));
    if (!publishedAt) {
        return refuse(publishedAt.error());
    }
    const auto validUntil = catalogTimestamp(payload.value(u"validUntil"));
    if (!validUntil) {
        return refuse(validUntil.error());
    }
    if (!(*publishedAt <= at && *validUntil > at && *validUntil > *publishedAt &&
          *validUntil - *publishedAt <= longestValidity)) {
        return refuse("catalog validity");
    }
    auto url = manifestURL(payload.value(u"manifestUrl"), *revision, downloadOrigins);
    if (!url) {
        return refuse("manifest URL");
    }
    auto manifestSha256 = catalogSHA256(payload.value(u"manifestSha256"));
    if (!manifestSha256) {
        return refuse(manifestSha256.error());
    }
    const auto manifestByteSize = catalogInteger(payload.value(u"manifestByteSize"), largestManifest);
    if (!manifestByteSize) {
        return refuse(manifestByteSize.error());
    }
    return LUTOnlineCatalogPayload{policy.channel,    *revision,        *publishedAt, *validUntil, std::move(*url),
                                   std::move(*manifestSha256), *manifestByteSize};
}

}  // namespace framewell
