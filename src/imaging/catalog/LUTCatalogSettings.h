#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <array>

namespace framewell {

// Values this build shares with the catalog service; set when the
// application is built (the RAVIK_LUT_CATALOG_* CMake settings). An empty or
// unusable URL leaves the online catalog unconfigured.

// The signed envelope's address: the service's base URL (https, a host, no
// path, port, user, query or fragment) with "/api/v1/lut/catalog/current".
// Empty when the base URL is unset or unusable. Built once.
const QUrl& catalogEnvelopeURL();

// The two origins ("https://host", no path, no trailing slash) that serve
// the manifest and every catalog object, first and second. An unset or
// unusable origin is empty text and serves nothing.
const std::array<QString, 2>& catalogDownloadOrigins();

// The bytes the envelope signature covers before the payload: a 20-character
// ASCII label naming the signature scheme and its version, then one zero
// byte. Built once.
QByteArrayView catalogSigningContext();

// Whether `text` is a usable origin: "https://host" and nothing else (no
// path, not even "/", no port, user, query or fragment), written exactly as
// it reads back.
bool isCatalogOrigin(const QString& text);

// The two access-tier identifiers an asset may carry.
const std::array<QString, 2>& catalogAccessTiers();

}  // namespace framewell
