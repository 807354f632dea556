#include "imaging/catalog/LUTOnlineCatalogError.h"

namespace framewell {

QString LUTOnlineCatalogError::describe() const {
    switch (kind) {
    case Case::invalid:
        return reason;
    case Case::keyNotConfigured:
        return QStringLiteral("key not configured");
    case Case::rollback:
        return QStringLiteral("rollback");
    case Case::equivocation:
        return QStringLiteral("equivocation");
    case Case::unsupportedClient:
        return QStringLiteral("unsupported client");
    case Case::assetUnavailable:
        return QStringLiteral("asset unavailable");
    case Case::concurrentUpdate:
        return QStringLiteral("concurrent update");
    case Case::revokedRevisionRemoved:
        return QStringLiteral("revoked revision removed");
    }
    return reason;
}

}  // namespace framewell
