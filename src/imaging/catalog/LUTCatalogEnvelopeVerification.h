#pragma once

#include "imaging/catalog/LUTCatalogSettings.h"
#include "imaging/catalog/LUTOnlineCatalogFailure.h"
#include "imaging/catalog/LUTOnlineCatalogPayload.h"
#include "imaging/catalog/LUTOnlineCatalogPolicy.h"
#include "platform/Clock.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <expected>

namespace framewell {

// The catalog identifier every payload and manifest names.
inline constexpr QStringView catalogIdentifier = u"ravik.lut.online.v2";

// Turns the bytes of a signed catalog envelope into its verified payload, or
// refuses them. The payload is parsed only after its Ed25519 signature (over
// the signing context followed by the payload bytes) verified under a key the
// policy trusts, so an unsigned payload is never read. `at` is the time the
// validity window is judged at (a fresh download's clock reading, or when a
// cached record was accepted); revisions below `minimumRevision` are
// `rollback`. The manifest must lie on one of `downloadOrigins`. Pure: no
// state, no file or network access.
std::expected<LUTOnlineCatalogPayload, LUTOnlineCatalogFailure> verifyCatalogEnvelope(
    QByteArrayView envelope, const LUTOnlineCatalogPolicy& policy, platform::WallTime at, qint64 minimumRevision,
    const std::array<QString, 2>& downloadOrigins = catalogDownloadOrigins());

}  // namespace framewell
