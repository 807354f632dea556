#pragma once

#include "platform/DecodeError.h"
#include "platform/JsonWriter.h"

#include <QJsonObject>
#include <QString>

#include <expected>

namespace framewell {

struct LUTOnlineCatalogPayload;
struct LUTOnlineCatalogStored;

// What a compare-and-swap of the cached catalog record compares.
struct LUTOnlineCatalogIdentity {
    qint64 revision = 0;
    // 64 lower-case hexadecimal digits each.
    QString manifestSha256;
    QString storageSha256;

    // The identity of `stored` whose verified payload is `payload`: the
    // record's digest as read from disk when it was read, else the digest of
    // its storage encoding (whose failure is returned).
    static std::expected<LUTOnlineCatalogIdentity, platform::JsonWriter::Error> of(
        const LUTOnlineCatalogPayload& payload, const LUTOnlineCatalogStored& stored);

    // Keys "revision", "manifestSha256", "storageSha256"; all required.
    QJsonObject toJson() const;
    static std::expected<LUTOnlineCatalogIdentity, DecodeError> fromJson(const QJsonObject& json);

    bool operator==(const LUTOnlineCatalogIdentity&) const = default;
};

}  // namespace framewell
