#pragma once

#include "imaging/catalog/LUTOnlineCatalogAsset.h"
#include "imaging/catalog/LUTOnlineCatalogError.h"
#include "imaging/catalog/LUTOnlineCatalogFailure.h"
#include "imaging/catalog/LUTOnlineCatalogObject.h"
#include "imaging/catalog/LUTOnlineCatalogPayload.h"
#include "imaging/catalog/LUTOnlineCatalogSnapshot.h"
#include "imaging/looks/LUTCanonical.h"
#include "platform/json/JsonValue.h"

#include <QByteArrayView>
#include <QHash>
#include <QMap>
#include <QString>

#include <expected>

namespace framewell {

// What a catalog object is to its look; it fixes the object's key, its
// members and its largest size.
enum class LUTCatalogObjectRole { source, canonical, preview };

// Largest byte sizes by role: a .cube source, a canonical look of dimension
// 64 (36 + 12 * 64^3 bytes), a JPEG preview.
inline constexpr qint64 catalogLargestSource = 16'777'216;
inline constexpr qint64 catalogLargestCanonical = 3'145'764;
inline constexpr qint64 catalogLargestPreview = 2'097'152;

// The objects of one manifest by key: a key names one role and content, so
// every object listed under it again must be the same.
using LUTCatalogObjectRegister = QHash<QString, LUTOnlineCatalogObject>;

// Checks manifest bytes against the verified payload that names them (exact
// size and SHA-256 before anything is parsed) and turns them into the
// catalog snapshot, or refuses the whole manifest at its first fault.
std::expected<LUTOnlineCatalogSnapshot, LUTOnlineCatalogFailure> verifyCatalogManifest(
    QByteArrayView manifest, const LUTOnlineCatalogPayload& payload);

// An object reference of `role` no larger than `maximumBytes`: its digest,
// size and key ("lut/<role>/<sha256>/asset.<extension>"), and for a canonical
// object the format "RVLUT1". A preview's "sceneId" is left to the caller.
std::expected<LUTOnlineCatalogObject, LUTOnlineCatalogError> catalogObjectReference(const platform::JsonValue* value,
                                                                                    LUTCatalogObjectRole role,
                                                                                    qint64 maximumBytes);

// Adds `object` under its key, or refuses with "object equivocation" when a
// different object is registered there.
std::expected<void, LUTOnlineCatalogError> registerCatalogObject(const LUTOnlineCatalogObject& object,
                                                                 LUTCatalogObjectRegister& objects);

// Texts by the language keys "en", "zh", "zh-Hant", "ja" (exactly those),
// each a label of at most `maximumLength`.
std::expected<QMap<QString, QString>, LUTOnlineCatalogError> catalogLocalizedText(const platform::JsonValue* value,
                                                                                  qsizetype maximumLength);

// The look in canonical bytes (downloaded or cached) when they are exactly
// the asset's canonical object and decode to its dimension.
std::expected<LUTCanonical, LUTOnlineCatalogFailure> verifyCanonicalObject(QByteArrayView bytes,
                                                                           const LUTOnlineCatalogAsset& asset);

}  // namespace framewell
