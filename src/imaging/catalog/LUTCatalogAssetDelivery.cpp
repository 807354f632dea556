#include "imaging/catalog/LUTCatalogAssetDelivery.h"

#include "imaging/catalog/LUTCatalogDigest.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace framewell {

QString LUTCatalogAssetDelivery::previewOrigin(const QUrl& manifestURL) {
    return manifestURL.scheme() + QStringLiteral("://") + manifestURL.host();
}

std::optional<QString> LUTCatalogAssetDelivery::canonicalOrigin(const QUrl& manifestURL) {
    if (!manifestURL.isValid()) {
        return std::nullopt;
    }
    QUrl origin = manifestURL;
    origin.setPath(QString());
    origin.setQuery(QString());
    origin.setFragment(QString());
    const QString text = origin.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QUrl> LUTCatalogAssetDelivery::objectURL(const QString& origin, const QString& immutableObjectKey,
                                                       const std::array<QString, 2>& downloadOrigins) {
    if (origin.isEmpty() ||
        std::find(downloadOrigins.begin(), downloadOrigins.end(), origin) == downloadOrigins.end()) {
        return std::nullopt;
    }
    const QUrl url(origin + QLatin1Char('/') + immutableObjectKey, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

bool LUTCatalogAssetDelivery::isValidCachedPreview(QByteArrayView bytes, const LUTOnlineCatalogAsset& asset) {
    if (asset.previews.empty()) {
        return false;
    }
    const LUTOnlineCatalogObject& preview = asset.previews.front();
    return bytes.size() == preview.byteSize && sha256Hex(bytes) == preview.sha256;
}

std::optional<QMap<QString, QByteArray>> LUTCatalogAssetDelivery::withinBudget(
    QMap<QString, QByteArray> cached, const QString& assetId, const QByteArray& bytes, qint64 budget,
    const std::vector<LUTOnlineCatalogAsset>& catalog) {
    if (bytes.size() > budget) {
        return std::nullopt;
    }
    cached.insert(assetId, bytes);
    qint64 total = 0;
    for (const QByteArray& entry : std::as_const(cached)) {
        total += entry.size();
    }
    if (total <= budget) {
        return cached;
    }
    // Assets that left the catalog rank after every listed one.
    QHash<QString, qsizetype> position;
    for (qsizetype index = 0; index < qsizetype(catalog.size()); ++index) {
        position.insert(catalog[size_t(index)].assetId, index);
    }
    QStringList others = cached.keys();
    others.removeAll(assetId);
    const auto rank = [&position](const QString& id) {
        return position.value(id, std::numeric_limits<qsizetype>::max());
    };
    std::stable_sort(others.begin(), others.end(),
                     [&rank](const QString& a, const QString& b) { return rank(a) > rank(b); });
    for (const QString& id : std::as_const(others)) {
        if (total <= budget) {
            break;
        }
        total -= cached.take(id).size();
    }
    return cached;
}

}  // namespace framewell
