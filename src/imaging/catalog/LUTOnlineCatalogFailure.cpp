#include "imaging/catalog/LUTOnlineCatalogFailure.h"

namespace framewell {

namespace {

struct Describe {
    QString operator()(const LUTOnlineCatalogError& error) const {
        return QStringLiteral("catalog: %1").arg(error.describe());
    }
    QString operator()(const platform::JsonReadError& error) const {
        return QStringLiteral("JSON reader: %1").arg(error.describe());
    }
    QString operator()(platform::Ed25519PublicKey::Error /*error*/) const {
        return QStringLiteral("Ed25519: key refused");
    }
    QString operator()(const LUTCanonicalError& error) const {
        return QStringLiteral("canonical look: error %1").arg(static_cast<int>(error.kind));
    }
};

}  // namespace

QString describeCatalogFailure(const LUTOnlineCatalogFailure& failure) { return std::visit(Describe{}, failure); }

}  // namespace framewell
