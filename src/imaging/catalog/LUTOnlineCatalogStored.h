#pragma once

#include "platform/Clock.h"
#include "platform/DecodeError.h"
#include "platform/JsonWriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <expected>
#include <optional>

namespace framewell {

// The catalog record of the disk cache: the documents exactly as downloaded
// (verified again at every use), when they were accepted, and the look files
// cached so far.
struct LUTOnlineCatalogStored {
    QByteArray envelope;
    QByteArray manifest;
    // The clock reading at which the record was accepted.
    platform::WallTime acceptedAt;
    // Canonical look files by asset id.
    QMap<QString, QByteArray> canonicalByAssetID;
    // First preview images by asset id; absent when never set.
    std::optional<QMap<QString, QByteArray>> previewsByAssetID;
    // SHA-256 (64 lower-case hexadecimal digits) of the bytes this record was
    // read from; set by the disk store after reading, never stored.
    std::optional<QString> loadedStorageSha256;

    // Keys "envelope", "manifest", "acceptedAt", "canonicalByAssetID" and,
    // when present, "previewsByAssetID". Bytes are standard padded Base64,
    // `acceptedAt` seconds since 2001-01-01 00:00:00 UTC.
    QJsonObject toJson() const;
    // Requires the first four keys; a missing or null "previewsByAssetID" is
    // absent. `loadedStorageSha256` stays absent.
    static std::expected<LUTOnlineCatalogStored, DecodeError> fromJson(const QJsonObject& json);

    // The bytes the disk store writes for this record: compact JSON, keys
    // sorted at every level.
    std::expected<QByteArray, platform::JsonWriter::Error> storageEncoding() const;
    // Reads the bytes of a stored record (any JSON layout).
    static std::expected<LUTOnlineCatalogStored, DecodeError> fromStorage(QByteArrayView bytes);
    // The same, letting go of `bytes` once they are parsed, so a large
    // record's file and its decoded objects are not held at once.
    static std::expected<LUTOnlineCatalogStored, DecodeError> fromStorage(QByteArray&& bytes);

    // The reference date of `acceptedAt`: 2001-01-01 00:00:00 UTC.
    static constexpr std::chrono::seconds referenceEpoch{978'307'200};

    bool operator==(const LUTOnlineCatalogStored&) const = default;
};

}  // namespace framewell
