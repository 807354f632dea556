#pragma once

#include "platform/DecodeError.h"

#include <QJsonObject>
#include <QString>

#include <expected>

namespace framewell {

// A reference to one immutable file published by the catalog service.
struct LUTOnlineCatalogObject {
    // SHA-256 of the file's bytes, 64 lower-case hexadecimal digits.
    QString sha256;
    // Exact size of the file in bytes, at least 1.
    qint64 byteSize = 0;
    // The file's path below a download origin:
    // "lut/" + role + "/" + sha256 + "/asset." + extension.
    QString immutableObjectKey;

    // The three keys "sha256", "byteSize", "immutableObjectKey"; all required.
    QJsonObject toJson() const;
    static std::expected<LUTOnlineCatalogObject, DecodeError> fromJson(const QJsonObject& json);

    bool operator==(const LUTOnlineCatalogObject&) const = default;
};

}  // namespace framewell
