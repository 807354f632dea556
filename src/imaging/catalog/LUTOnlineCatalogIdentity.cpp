#include "imaging/catalog/LUTOnlineCatalogIdentity.h"

#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTOnlineCatalogPayload.h"
#include "imaging/catalog/LUTOnlineCatalogStored.h"

namespace framewell {

std::expected<LUTOnlineCatalogIdentity, platform::JsonWriter::Error> LUTOnlineCatalogIdentity::of(
    const LUTOnlineCatalogPayload& payload, const LUTOnlineCatalogStored& stored) {
    LUTOnlineCatalogIdentity identity{payload.catalogRevision, payload.manifestSha256, {}};
    if (stored.loadedStorageSha256) {
        identity.storageSha256 = *stored.loadedStorageSha256;
        return identity;
    }
    const auto encoded = stored.storageEncoding();
    if (!encoded) {
        return std::unexpected(encoded.error());
    }
    identity.storageSha256 = sha256Hex(*encoded);
    return identity;
}

}  // namespace framewell
