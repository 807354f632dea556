#pragma once

#include "imaging/catalog/LUTOnlineCatalogAsset.h"
#include "imaging/catalog/LUTOnlineCatalogPayload.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <vector>

namespace framewell {

// A fully verified catalog: the signed payload, the looks of its manifest in
// manifest order, and the revisions the service has withdrawn, by asset id.
struct LUTOnlineCatalogSnapshot {
    LUTOnlineCatalogPayload payload;
    std::vector<LUTOnlineCatalogAsset> assets;
    QMap<QString, QSet<qint64>> revokedAssetRevisions;

    bool operator==(const LUTOnlineCatalogSnapshot&) const = default;
};

}  // namespace framewell
