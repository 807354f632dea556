// Stored forms of the catalog records: one JSON object per record keyed by
// field name. Bytes are standard padded Base64; the date of a stored record
// is seconds since 2001-01-01 00:00:00 UTC.
#include "imaging/catalog/LUTOnlineCatalogAsset.h"
#include "imaging/catalog/LUTOnlineCatalogIdentity.h"
#include "imaging/catalog/LUTOnlineCatalogObject.h"
#include "imaging/catalog/LUTOnlineCatalogStored.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <utility>

namespace framewell {

namespace {

using Code = DecodeError::Code;

// Reads the fields of one object, remembering the first failure.
class FieldReader {
public:
    explicit FieldReader(const QJsonObject& object) : object_(object) {}

    const std::optional<DecodeError>& error() const { return error_; }

    // The value under `key`; undefined (and a failure when `required`) when
    // the key is missing or an earlier field failed.
    QJsonValue take(const char* key, bool required = true) {
        if (error_) {
            return QJsonValue(QJsonValue::Undefined);
        }
        const auto it = object_.constFind(QLatin1StringView(key));
        if (it == object_.constEnd()) {
            if (required) {
                fail(Code::missingKey, key);
            }
            return QJsonValue(QJsonValue::Undefined);
        }
        return it.value();
    }

    void fail(Code code, const char* key) {
        if (!error_) {
            error_ = DecodeError{code, QString::fromLatin1(key)};
        }
    }

    void text(const char* key, QString& out) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isString()) {
            return fail(Code::wrongType, key);
        }
        out = value.toString();
    }

    // A whole number that a double holds exactly.
    void integer(const char* key, qint64& out) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) {
            return;
        }
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number ||
            std::fabs(number) > 9'007'199'254'740'991.0) {
            return fail(Code::wrongType, key);
        }
        out = static_cast<qint64>(number);
    }

    void number(const char* key, double& out) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isDouble()) {
            return fail(Code::wrongType, key);
        }
        out = value.toDouble();
    }

    void bytes(const char* key, QByteArray& out) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) {
            return;
        }
        const auto decoded = decodeBase64(value);
        if (!decoded) {
            return fail(value.isString() ? Code::invalidValue : Code::wrongType, key);
        }
        out = *decoded;
    }

    template <typename V, typename Convert>
    void dictionary(const char* key, QMap<QString, V>& out, Convert convert) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isObject()) {
            return fail(Code::wrongType, key);
        }
        QMap<QString, V> result;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            std::optional<V> converted = convert(it.value());
            if (!converted) {
                return fail(Code::invalidValue, key);
            }
            result.insert(it.key(), std::move(*converted));
        }
        out = std::move(result);
    }

    void textDictionary(const char* key, QMap<QString, QString>& out) {
        dictionary(key, out, [](const QJsonValue& v) -> std::optional<QString> {
            return v.isString() ? std::optional(v.toString()) : std::nullopt;
        });
    }

    void bytesDictionary(const char* key, QMap<QString, QByteArray>& out) {
        dictionary(key, out, decodeBase64);
    }

    template <typename T>
    void record(const char* key, T& out) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isObject()) {
            return fail(Code::wrongType, key);
        }
        auto decoded = T::fromJson(value.toObject());
        if (!decoded) {
            return fail(Code::invalidValue, key);
        }
        out = std::move(*decoded);
    }

    static std::optional<QByteArray> decodeBase64(const QJsonValue& value) {
        if (!value.isString()) {
            return std::nullopt;
        }
        auto decoded =
            QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return std::nullopt;
        }
        return std::move(decoded.decoded);
    }

private:
    const QJsonObject& object_;
    std::optional<DecodeError> error_;
};

template <typename T>
std::expected<T, DecodeError> finish(const FieldReader& reader, T&& value) {
    if (reader.error()) {
        return std::unexpected(*reader.error());
    }
    return std::forward<T>(value);
}

QJsonObject textsJson(const QMap<QString, QString>& texts) {
    QJsonObject object;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

QJsonObject bytesJson(const QMap<QString, QByteArray>& files) {
    QJsonObject object;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        object.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    }
    return object;
}

QString base64Text(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

}  // namespace

QJsonObject LUTOnlineCatalogObject::toJson() const {
    return QJsonObject{{QStringLiteral("sha256"), sha256},
                       {QStringLiteral("byteSize"), static_cast<double>(byteSize)},
                       {QStringLiteral("immutableObjectKey"), immutableObjectKey}};
}

std::expected<LUTOnlineCatalogObject, DecodeError> LUTOnlineCatalogObject::fromJson(const QJsonObject& json) {
    FieldReader reader(json);
    LUTOnlineCatalogObject object;
    reader.text("sha256", object.sha256);
    reader.integer("byteSize", object.byteSize);
    reader.text("immutableObjectKey", object.immutableObjectKey);
    return finish(reader, std::move(object));
}

QJsonObject LUTOnlineCatalogAsset::toJson() const {
    QJsonArray previewArray;
    for (const LUTOnlineCatalogObject& preview : previews) {
        previewArray.append(preview.toJson());
    }
    return QJsonObject{
        {QStringLiteral("assetId"), assetId},
        {QStringLiteral("revision"), static_cast<double>(revision)},
        {QStringLiteral("category"), category},
        {QStringLiteral("accessTier"), accessTier},
        {QStringLiteral("dimension"), static_cast<double>(dimension)},
        {QStringLiteral("localizedTitle"), textsJson(localizedTitle)},
        {QStringLiteral("localizedGoal"), textsJson(localizedGoal)},
        {QStringLiteral("inputColorSpace"), inputColorSpace},
        {QStringLiteral("defaultStrength"), defaultStrength},
        {QStringLiteral("minimumClientVersions"), textsJson(minimumClientVersions)},
        {QStringLiteral("source"), source.toJson()},
        {QStringLiteral("canonical"), canonical.toJson()},
        {QStringLiteral("previews"), previewArray},
        {QStringLiteral("sourceOwner"), sourceOwner},
        {QStringLiteral("license"), license},
    };
}

std::expected<LUTOnlineCatalogAsset, DecodeError> LUTOnlineCatalogAsset::fromJson(const QJsonObject& json) {
    FieldReader reader(json);
    LUTOnlineCatalogAsset asset;
    reader.text("assetId", asset.assetId);
    reader.integer("revision", asset.revision);
    reader.text("category", asset.category);
    reader.text("accessTier", asset.accessTier);
    reader.integer("dimension", asset.dimension);
    reader.textDictionary("localizedTitle", asset.localizedTitle);
    reader.textDictionary("localizedGoal", asset.localizedGoal);
    reader.text("inputColorSpace", asset.inputColorSpace);
    reader.number("defaultStrength", asset.defaultStrength);
    reader.textDictionary("minimumClientVersions", asset.minimumClientVersions);
    reader.record("source", asset.source);
    reader.record("canonical", asset.canonical);
    const QJsonValue previews = reader.take("previews");
    if (!previews.isUndefined()) {
        if (!previews.isArray()) {
            reader.fail(Code::wrongType, "previews");
        }
        for (const QJsonValue& entry : previews.toArray()) {
            auto preview = entry.isObject() ? LUTOnlineCatalogObject::fromJson(entry.toObject())
                                            : std::unexpected(DecodeError{Code::wrongType, {}});
            if (!preview) {
                reader.fail(Code::invalidValue, "previews");
                break;
            }
            asset.previews.push_back(std::move(*preview));
        }
    }
    reader.text("sourceOwner", asset.sourceOwner);
    reader.text("license", asset.license);
    return finish(reader, std::move(asset));
}

QJsonObject LUTOnlineCatalogIdentity::toJson() const {
    return QJsonObject{{QStringLiteral("revision"), static_cast<double>(revision)},
                       {QStringLiteral("manifestSha256"), manifestSha256},
                       {QStringLiteral("storageSha256"), storageSha256}};
}

std::expected<LUTOnlineCatalogIdentity, DecodeError> LUTOnlineCatalogIdentity::fromJson(const QJsonObject& json) {
    FieldReader reader(json);
    LUTOnlineCatalogIdentity identity;
    reader.integer("revision", identity.revision);
    reader.text("manifestSha256", identity.manifestSha256);
    reader.text("storageSha256", identity.storageSha256);
    return finish(reader, std::move(identity));
}

QJsonObject LUTOnlineCatalogStored::toJson() const {
    const std::chrono::duration<double> sinceReference = acceptedAt - platform::WallTime(referenceEpoch);
    QJsonObject json{
        {QStringLiteral("envelope"), base64Text(envelope)},
        {QStringLiteral("manifest"), base64Text(manifest)},
        {QStringLiteral("acceptedAt"), sinceReference.count()},
        {QStringLiteral("canonicalByAssetID"), bytesJson(canonicalByAssetID)},
    };
    if (previewsByAssetID) {
        json.insert(QStringLiteral("previewsByAssetID"), bytesJson(*previewsByAssetID));
    }
    return json;
}

std::expected<LUTOnlineCatalogStored, DecodeError> LUTOnlineCatalogStored::fromJson(const QJsonObject& json) {
    FieldReader reader(json);
    LUTOnlineCatalogStored stored;
    reader.bytes("envelope", stored.envelope);
    reader.bytes("manifest", stored.manifest);
    double acceptedAt = 0;
    reader.number("acceptedAt", acceptedAt);
    // Far outside the clock's range a conversion would overflow.
    if (!reader.error() && !(std::fabs(acceptedAt) < 1.0e11)) {
        reader.fail(Code::invalidValue, "acceptedAt");
    }
    stored.acceptedAt = platform::WallTime(referenceEpoch) +
                        std::chrono::duration_cast<platform::WallTime::duration>(std::chrono::duration<double>(acceptedAt));
    reader.bytesDictionary("canonicalByAssetID", stored.canonicalByAssetID);
    const QJsonValue previews = reader.take("previewsByAssetID", false);
    if (!previews.isUndefined() && !previews.isNull()) {
        QMap<QString, QByteArray> byAsset;
        reader.bytesDictionary("previewsByAssetID", byAsset);
        stored.previewsByAssetID = std::move(byAsset);
    }
    return finish(reader, std::move(stored));
}

std::expected<QByteArray, platform::JsonWriter::Error> LUTOnlineCatalogStored::storageEncoding() const {
    return platform::JsonWriter::write(toJson(), platform::JsonWriter::Format::compact);
}

namespace {

// The stored record's JSON object, parsed from `bytes` (which it does not keep).
std::expected<QJsonObject, DecodeError> storedObject(const QByteArray& bytes) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::unexpected(DecodeError{Code::invalidValue, {}});
    }
    return document.object();
}

}  // namespace

std::expected<LUTOnlineCatalogStored, DecodeError> LUTOnlineCatalogStored::fromStorage(QByteArrayView bytes) {
    const auto object = storedObject(QByteArray::fromRawData(bytes.constData(), bytes.size()));
    return object ? fromJson(*object) : std::unexpected(object.error());
}

std::expected<LUTOnlineCatalogStored, DecodeError> LUTOnlineCatalogStored::fromStorage(QByteArray&& bytes) {
    // A record runs to 112 MiB: its bytes go once parsed (at the end of this
    // statement), before the objects in it are decoded.
    const auto object = storedObject(std::exchange(bytes, QByteArray()));
    return object ? fromJson(*object) : std::unexpected(object.error());
}

}  // namespace framewell
