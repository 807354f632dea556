// A downloaded manifest, bound to a payload made for exactly these bytes so
// that the integrity check lets it through: it is refused as a whole, or
// every accepted look keeps the manifest's rules and survives its stored form.

#include "FuzzInput.h"

#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTCatalogManifestVerification.h"

#include <QSet>

using framewell::LUTCanonical;
using framewell::LUTOnlineCatalogAsset;
using framewell::LUTOnlineCatalogPayload;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    LUTOnlineCatalogPayload payload;
    payload.channel = QStringLiteral("stable");
    payload.catalogRevision = 7;
    payload.publishedAt = framewell::platform::WallTime(std::chrono::seconds(1'735'689'600));
    payload.validUntil = payload.publishedAt + std::chrono::hours(24);
    payload.manifestSha256 = framewell::sha256Hex(input);
    payload.manifestByteSize = input.size();
    const auto snapshot = framewell::verifyCatalogManifest(input, payload);
    if (!snapshot) {
        return 0;
    }
    fuzz::require(snapshot->payload == payload, "the snapshot carries its payload");
    fuzz::require(snapshot->assets.size() <= 1'024, "at most 1,024 looks");
    QSet<QString> ids;
    for (const LUTOnlineCatalogAsset& asset : snapshot->assets) {
        fuzz::require(!ids.contains(asset.assetId), "asset ids are unique");
        ids.insert(asset.assetId);
        fuzz::require(LUTCanonical::isSupportedDimension(asset.dimension), "a supported dimension");
        fuzz::require(asset.canonical.byteSize == LUTCanonical::encodedLength(asset.dimension),
                      "the canonical size follows the dimension");
        fuzz::require(!asset.previews.empty() && asset.previews.size() <= 16, "1 to 16 previews");
        fuzz::require(asset.defaultStrength >= 0.0 && asset.defaultStrength <= 1.0, "a strength from 0 to 1");
        const auto revoked = snapshot->revokedAssetRevisions.constFind(asset.assetId);
        fuzz::require(revoked == snapshot->revokedAssetRevisions.cend() || !revoked->contains(asset.revision),
                      "no offered revision is withdrawn");
        fuzz::require(LUTOnlineCatalogAsset::fromJson(asset.toJson()) == asset, "a look survives its stored form");
    }
    return 0;
}
