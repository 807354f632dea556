#include "imaging/catalog/LUTOnlineRuntimeError.h"

namespace framewell {

QString describe(LUTOnlineRuntimeError error) {
    switch (error) {
    case LUTOnlineRuntimeError::notPublished: return QStringLiteral("notPublished");
    case LUTOnlineRuntimeError::invalidResponse: return QStringLiteral("invalidResponse");
    case LUTOnlineRuntimeError::storageUnavailable: return QStringLiteral("storageUnavailable");
    }
    return QStringLiteral("invalidResponse");
}

}  // namespace framewell
