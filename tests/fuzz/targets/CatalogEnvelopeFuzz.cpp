// A downloaded catalog envelope: it is refused, or its payload keeps every
// promise the verifier makes (a revision, a bounded manifest on a download
// origin, a validity window of at most seven days around the verification
// time). The seeds are signed by the key below, so the payload checks are
// reached.

#include "FuzzInput.h"

#include "imaging/catalog/LUTCatalogEnvelopeVerification.h"

#include <QSet>

#include <variant>

using framewell::LUTOnlineCatalogError;
using framewell::LUTOnlineCatalogPolicy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::array<QString, 2> origins{QStringLiteral("https://cdn-a.example"),
                                                QStringLiteral("https://cdn-b.example")};
    static const LUTOnlineCatalogPolicy policy = [] {
        LUTOnlineCatalogPolicy keyed;
        keyed.channel = QStringLiteral("stable");
        keyed.publicKeys.insert(QStringLiteral("fuzz-1"),
                                QByteArray::fromHex("97864f1f559f13aa99a20ccb3c18dacb9f8c272463a448544e3e7d4b151ab2e5"));
        return keyed;
    }();
    static const QSet<QString> reasons = {
        "JSON size",       "JSON bounds",   "JSON syntax",        "JSON literal",  "JSON string",
        "duplicate JSON key", "JSON trailing bytes", "object fields", "integer",   "base64",
        "SHA-256",         "timestamp",     "unknown key or envelope version",   "signature",
        "catalog identity", "catalog validity", "manifest URL",
    };
    const framewell::platform::WallTime at{std::chrono::seconds(1'735'693'200)};  // 2025-01-01T01:00:00Z
    const auto payload = framewell::verifyCatalogEnvelope(fuzz::bytes(data, size), policy, at, 5, origins);
    if (!payload) {
        if (const auto* error = std::get_if<LUTOnlineCatalogError>(&payload.error())) {
            fuzz::require(error->kind == LUTOnlineCatalogError::Case::rollback ||
                              (error->kind == LUTOnlineCatalogError::Case::invalid && reasons.contains(error->reason)),
                          "a refused envelope names a known reason");
        }
        return 0;
    }
    fuzz::require(payload->channel == policy.channel, "the payload is for the policy's channel");
    fuzz::require(payload->catalogRevision >= 5, "no revision below the minimum");
    fuzz::require(payload->publishedAt <= at && payload->validUntil > at, "the window holds the verification time");
    fuzz::require(payload->validUntil - payload->publishedAt <= std::chrono::seconds(604'800), "at most seven days");
    fuzz::require(payload->manifestByteSize >= 1 && payload->manifestByteSize <= 1'048'576, "a bounded manifest");
    fuzz::require(payload->manifestSha256.size() == 64, "a full digest");
    const QString url = payload->manifestURL.toString(QUrl::FullyEncoded);
    fuzz::require(url == origins[0] + QStringLiteral("/lut/catalog/%1/manifest.json").arg(payload->catalogRevision) ||
                      url == origins[1] + QStringLiteral("/lut/catalog/%1/manifest.json").arg(payload->catalogRevision),
                  "the manifest lies on a download origin under its revision");
    return 0;
}
