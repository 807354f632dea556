#include "imaging/catalog/LUTCatalogDigest.h"

#include "platform/Sha256Digest.h"

namespace framewell {

QString sha256Hex(QByteArrayView bytes) { return platform::Sha256Digest::of(bytes).hexString(); }

}  // namespace framewell
