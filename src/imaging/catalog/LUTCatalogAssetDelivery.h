#pragma once

#include "imaging/catalog/LUTOnlineCatalogAsset.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <vector>

namespace framewell {

// The rules by which single catalog objects are fetched and cached: where an
// object is downloaded from, which cached bytes still count, and how the
// cache maps of the stored record stay within their budgets. Pure.
class LUTCatalogAssetDelivery {
public:
    // The largest totals of cached bytes in one stored record.
    static constexpr qint64 previewBudget = 16'777'216;
    static constexpr qint64 cacheBudget = 67'108'864;

    // "scheme://host" of the manifest URL.
    static QString previewOrigin(const QUrl& manifestURL);
    // The manifest URL without path, query and fragment, as text; none when
    // it cannot be formed.
    static std::optional<QString> canonicalOrigin(const QUrl& manifestURL);
    // origin + "/" + key when the origin is one of `downloadOrigins` (exact
    // text) and the result parses as a URL.
    static std::optional<QUrl> objectURL(const QString& origin, const QString& immutableObjectKey,
                                         const std::array<QString, 2>& downloadOrigins);

    // Whether `bytes` are the asset's first preview object (size and digest).
    static bool isValidCachedPreview(QByteArrayView bytes, const LUTOnlineCatalogAsset& asset);

    // `cached` with `bytes` under `assetId`, made to fit `budget` by dropping
    // other assets' bytes: those of assets no longer in `catalog` first, then
    // the last in catalog order first. None when `bytes` alone exceed the
    // budget: the object is then not cached at all.
    static std::optional<QMap<QString, QByteArray>> withinBudget(QMap<QString, QByteArray> cached,
                                                                 const QString& assetId, const QByteArray& bytes,
                                                                 qint64 budget,
                                                                 const std::vector<LUTOnlineCatalogAsset>& catalog);
};

}  // namespace framewell
