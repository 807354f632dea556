#pragma once

#include "imaging/catalog/LUTOnlineCatalogError.h"
#include "imaging/looks/LUTCanonicalError.h"
#include "platform/Ed25519PublicKey.h"
#include "platform/json/JsonReadError.h"

#include <QString>

#include <variant>

namespace framewell {

// What a catalog check fails with: the catalog's own refusal, or the error of
// the piece it relied on (the JSON reader, the Ed25519 key, the canonical
// look decoder), passed on as that piece reported it. Callers treat every
// alternative alike: the document or object is refused.
using LUTOnlineCatalogFailure =
    std::variant<LUTOnlineCatalogError, platform::JsonReadError, platform::Ed25519PublicKey::Error, LUTCanonicalError>;

// For the log: "catalog: JSON syntax", "JSON reader: duplicate key at byte 14".
QString describeCatalogFailure(const LUTOnlineCatalogFailure& failure);

}  // namespace framewell
