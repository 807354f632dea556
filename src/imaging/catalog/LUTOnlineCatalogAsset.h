#pragma once

#include "imaging/catalog/LUTOnlineCatalogLanguage.h"
#include "imaging/catalog/LUTOnlineCatalogObject.h"
#include "platform/DecodeError.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <expected>
#include <vector>

namespace framewell {

struct LUTOnlineCatalogPolicy;

// One look of the online catalog as accepted from a verified manifest. The
// value rules are the manifest verifier's; this is the plain record.
struct LUTOnlineCatalogAsset {
    // Stable identifier, unique within a manifest.
    QString assetId;
    // 1 to 2^53 - 1.
    qint64 revision = 0;
    // "starter", "game", "live_commerce", "ecommerce" or "creative".
    QString category;
    // One of the catalog's two tier identifiers; kept, otherwise unused.
    QString accessTier;
    // Lattice size of the look: 16, 17, 32, 33 or 64.
    qint64 dimension = 0;
    // Texts by language key "en", "zh", "zh-Hant", "ja".
    QMap<QString, QString> localizedTitle;
    QMap<QString, QString> localizedGoal;
    // Always "rec709-srgb-display-referred-sdr".
    QString inputColorSpace;
    // 0.0 to 1.0.
    double defaultStrength = 0.0;
    // Lowest client version ("1.4.0") by platform key "android", "windows",
    // "macos", "ipados".
    QMap<QString, QString> minimumClientVersions;
    LUTOnlineCatalogObject source;
    LUTOnlineCatalogObject canonical;
    // 1 to 16 preview images in manifest order; the first is the one shown.
    std::vector<LUTOnlineCatalogObject> previews;
    QString sourceOwner;
    QString license;

    // Whether this client may use the look: the policy's client version is at
    // least the minimum listed for the policy's platform, compared number by
    // number. A missing or malformed version makes the look unsupported.
    bool isSupported(const LUTOnlineCatalogPolicy& policy) const;

    // The entry of a localised map (`localizedTitle`, `localizedGoal`) for
    // the user's language, else the English one, else empty text.
    static QString localizedText(const QMap<QString, QString>& texts);
    static QString localizedText(const QMap<QString, QString>& texts, LUTOnlineCatalogLanguage language);

    // The fifteen field names as keys; all required when decoding.
    QJsonObject toJson() const;
    static std::expected<LUTOnlineCatalogAsset, DecodeError> fromJson(const QJsonObject& json);

    bool operator==(const LUTOnlineCatalogAsset&) const = default;
};

}  // namespace framewell
