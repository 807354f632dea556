#include "platform/UserDefaults.h"

#include "platform/AppFolders.h"
#include "platform/FileOps.h"
#include "platform/SerialQueue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtDebug>

#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>

namespace framewell::platform {

namespace {

constexpr int formatVersion = 1;
// Integers beyond this lose precision as JSON numbers (IEEE doubles); they
// are written as decimal strings instead.
constexpr qint64 largestExactInteger = qint64{1} << 53;

template <typename T>
std::optional<T> typed(const std::optional<DefaultsValue>& found) {
    if (!found) {
        return std::nullopt;
    }
    if (const T* value = std::get_if<T>(&found->value)) {
        return *value;
    }
    return std::nullopt;
}

// Equality for change detection: unlike ==, a NaN equals a NaN (setting it
// again is no change) and 0.0 differs from -0.0 (the file would differ).
bool sameValue(const DefaultsValue& a, const DefaultsValue& b) {
    if (a.value.index() != b.value.index()) {
        return false;
    }
    return std::visit(
        [&b](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            const T& right = std::get<T>(b.value);
            if constexpr (std::is_same_v<T, double>) {
                if (std::isnan(left) || std::isnan(right)) {
                    return std::isnan(left) && std::isnan(right);
                }
                return left == right && std::signbit(left) == std::signbit(right);
            } else if constexpr (std::is_same_v<T, DefaultsArray>) {
                if (left.size() != right.size()) {
                    return false;
                }
                for (qsizetype i = 0; i < left.size(); ++i) {
                    if (!sameValue(left[i], right[i])) {
                        return false;
                    }
                }
                return true;
            } else if constexpr (std::is_same_v<T, DefaultsDictionary>) {
                if (left.size() != right.size()) {
                    return false;
                }
                for (auto l = left.cbegin(), r = right.cbegin(); l != left.cend(); ++l, ++r) {
                    if (l.key() != r.key() || !sameValue(l.value(), r.value())) {
                        return false;
                    }
                }
                return true;
            } else {
                return left == right;
            }
        },
        a.value);
}

// ---- file form ------------------------------------------------------------

QJsonObject encodeValue(const DefaultsValue& value);

QJsonValue encodePayload(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return v;
            } else if constexpr (std::is_same_v<T, qint64>) {
                if (v >= -largestExactInteger && v <= largestExactInteger) {
                    return QJsonValue(v);
                }
                return QString::number(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // QJsonDocument would write a non-finite number as null.
                if (std::isnan(v)) {
                    return QStringLiteral("nan");
                }
                if (std::isinf(v)) {
                    return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
                }
                return v;
            } else if constexpr (std::is_same_v<T, QString>) {
                return v;
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                return QString::fromLatin1(v.toBase64());
            } else if constexpr (std::is_same_v<T, QDateTime>) {
                // An invalid date is written as "" and read back as invalid.
                return v.isValid() ? v.toUTC().toString(Qt::ISODateWithMs) : QString();
            } else if constexpr (std::is_same_v<T, DefaultsArray>) {
                QJsonArray array;
                for (const DefaultsValue& element : v) {
                    array.append(encodeValue(element));
                }
                return array;
            } else {
                static_assert(std::is_same_v<T, DefaultsDictionary>);
                QJsonObject object;
                for (auto it = v.cbegin(); it != v.cend(); ++it) {
                    object.insert(it.key(), encodeValue(it.value()));
                }
                return object;
            }
        },
        value.value);
}

QString typeName(const DefaultsValue& value) {
    static const char* const names[] = {"bool", "integer", "double", "string", "bytes", "date", "array", "dictionary"};
    static_assert(std::size(names) == std::variant_size_v<DefaultsValue::Storage>);
    return QString::fromLatin1(names[value.value.index()]);
}

QJsonObject encodeValue(const DefaultsValue& value) {
    return QJsonObject{{QStringLiteral("type"), typeName(value)}, {QStringLiteral("value"), encodePayload(value)}};
}

struct Decoded {
    enum class Status { ok, unknownType, malformed };
    Status status = Status::malformed;
    DefaultsValue value;
};

Decoded malformed() { return Decoded{}; }
Decoded decoded(DefaultsValue value) { return Decoded{Decoded::Status::ok, std::move(value)}; }

// A JSON number with an integral value, exactly.
std::optional<qint64> integralNumber(const QJsonValue& json) {
    if (!json.isDouble()) {
        return std::nullopt;
    }
    // toInteger() falls back to its argument when the number is not integral
    // or out of range; two different fallbacks tell that apart from a real 0 or 1.
    const qint64 first = json.toInteger(0);
    if (first != json.toInteger(1)) {
        return std::nullopt;
    }
    return first;
}

Decoded decodeValue(const QJsonValue& json);

Decoded decodePayload(const QString& type, const QJsonValue& payload) {
    if (type == QLatin1String("bool")) {
        return payload.isBool() ? decoded(payload.toBool()) : malformed();
    }
    if (type == QLatin1String("integer")) {
        if (payload.isString()) {
            bool ok = false;
            const qint64 number = payload.toString().toLongLong(&ok);
            return ok ? decoded(number) : malformed();
        }
        const auto number = integralNumber(payload);
        return number ? decoded(*number) : malformed();
    }
    if (type == QLatin1String("double")) {
        if (payload.isDouble()) {
            return decoded(payload.toDouble());
        }
        const QString text = payload.toString();
        if (text == QLatin1String("nan")) {
            return decoded(std::numeric_limits<double>::quiet_NaN());
        }
        if (text == QLatin1String("inf")) {
            return decoded(std::numeric_limits<double>::infinity());
        }
        if (text == QLatin1String("-inf")) {
            return decoded(-std::numeric_limits<double>::infinity());
        }
        return malformed();
    }
    if (type == QLatin1String("string")) {
        return payload.isString() ? decoded(payload.toString()) : malformed();
    }
    if (type == QLatin1String("bytes")) {
        if (!payload.isString()) {
            return malformed();
        }
        auto bytes = QByteArray::fromBase64Encoding(payload.toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        return bytes ? decoded(std::move(*bytes)) : malformed();
    }
    if (type == QLatin1String("date")) {
        if (!payload.isString()) {
            return malformed();
        }
        const QString text = payload.toString();
        if (text.isEmpty()) {
            return decoded(QDateTime());
        }
        const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
        return date.isValid() ? decoded(date.toUTC()) : malformed();
    }
    if (type == QLatin1String("array")) {
        if (!payload.isArray()) {
            return malformed();
        }
        DefaultsArray array;
        for (const QJsonValue& element : payload.toArray()) {
            Decoded item = decodeValue(element);
            if (item.status == Decoded::Status::malformed) {
                return malformed();
            }
            if (item.status == Decoded::Status::ok) {
                array.append(std::move(item.value));
            }
        }
        return decoded(std::move(array));
    }
    if (type == QLatin1String("dictionary")) {
        if (!payload.isObject()) {
            return malformed();
        }
        DefaultsDictionary dictionary;
        const QJsonObject object = payload.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            Decoded item = decodeValue(it.value());
            if (item.status == Decoded::Status::malformed) {
                return malformed();
            }
            if (item.status == Decoded::Status::ok) {
                dictionary.insert(it.key(), std::move(item.value));
            }
        }
        return decoded(std::move(dictionary));
    }
    // Written by a newer version: left out rather than failing the whole file.
    return Decoded{Decoded::Status::unknownType, {}};
}

Decoded decodeValue(const QJsonValue& json) {
    if (!json.isObject()) {
        return malformed();
    }
    const QJsonObject object = json.toObject();
    const QJsonValue type = object.value(QLatin1String("type"));
    if (!type.isString() || !object.contains(QLatin1String("value"))) {
        return malformed();
    }
    return decodePayload(type.toString(), object.value(QLatin1String("value")));
}

}  // namespace

// ---- store ----------------------------------------------------------------

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(QString filePath) : filePath_(std::move(filePath)) {
    auto bytes = files::readAll(filePath_);
    std::optional<DefaultsDictionary> loaded;
    if (bytes) {
        loaded = decode(*bytes);
    }
    if (loaded) {
        values_ = std::move(*loaded);
    } else if (bytes || bytes.error().code != FileError::Code::notFound) {
        // Keep what cannot be read beside the store instead of overwriting it
        // with the next change. When a kept copy is already there, this one is
        // not kept.
        if (auto kept = files::renameNoReplace(filePath_, filePath_ + QStringLiteral(".corrupt")); !kept) {
            qWarning("UserDefaults: could not keep the unreadable store aside: %s",
                     qUtf8Printable(kept.error().describe()));
        }
    }
    writer_ = std::make_unique<SerialQueue>(QStringLiteral("com.ravik.defaults"));
}

UserDefaults::~UserDefaults() {
    flush();
    // Stop the writer before the state its tasks use goes away.
    writer_.reset();
}

UserDefaults& UserDefaults::standard() {
    // Destroyed at exit, which flushes the last changes.
    static UserDefaults defaults(AppFolders::current().config() + QStringLiteral("/defaults.json"));
    return defaults;
}

void UserDefaults::registerDefaults(const DefaultsDictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        registered_.insert(it.key(), it.value());
    }
}

std::optional<DefaultsValue> UserDefaults::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    // A stored value decides, even when a reader asks for another type: the
    // registered default only stands in for a key with no stored value.
    if (auto stored = values_.constFind(key); stored != values_.cend()) {
        return stored.value();
    }
    if (auto fallback = registered_.constFind(key); fallback != registered_.cend()) {
        return fallback.value();
    }
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const { return typed<bool>(value(key)); }
std::optional<qint64> UserDefaults::integerValue(const QString& key) const { return typed<qint64>(value(key)); }
std::optional<double> UserDefaults::doubleValue(const QString& key) const { return typed<double>(value(key)); }
std::optional<QString> UserDefaults::stringValue(const QString& key) const { return typed<QString>(value(key)); }
std::optional<QByteArray> UserDefaults::bytesValue(const QString& key) const { return typed<QByteArray>(value(key)); }
std::optional<QDateTime> UserDefaults::dateValue(const QString& key) const { return typed<QDateTime>(value(key)); }
std::optional<DefaultsArray> UserDefaults::arrayValue(const QString& key) const {
    return typed<DefaultsArray>(value(key));
}
std::optional<DefaultsDictionary> UserDefaults::dictionaryValue(const QString& key) const {
    return typed<DefaultsDictionary>(value(key));
}

void UserDefaults::set(const QString& key, DefaultsValue value) {
    {
        std::lock_guard lock(mutex_);
        auto stored = values_.find(key);
        if (stored != values_.end()) {
            if (sameValue(stored.value(), value)) {
                return;
            }
            stored.value() = std::move(value);
        } else {
            values_.insert(key, std::move(value));
        }
    }
    scheduleWrite();
    emit valueChanged(key);
}

void UserDefaults::remove(const QString& key) {
    {
        std::lock_guard lock(mutex_);
        if (values_.remove(key) == 0) {
            return;
        }
    }
    scheduleWrite();
    emit valueChanged(key);
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

void UserDefaults::flush() {
    if (writer_) {
        writer_->sync([] {});
    }
}

void UserDefaults::scheduleWrite() {
    if (!writer_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (writePending_) {
            return;  // the pending write will take this change with it
        }
        writePending_ = true;
    }
    writer_->async([this] {
        DefaultsDictionary snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = values_;
            // A copy of its own, taken under the lock: an implicitly shared
            // one would let the main thread's next change write in place
            // while this thread still reads it.
            snapshot.detach();
            writePending_ = false;
        }
        const qsizetype slash = filePath_.lastIndexOf(QLatin1Char('/'));
        if (slash > 0) {
            const QString folder = filePath_.left(slash);
            if (auto made = files::makePath(folder, 0700); !made) {
                qWarning("UserDefaults: could not create the settings folder: %s",
                         qUtf8Printable(made.error().describe()));
                return;
            }
        }
        if (auto written = files::atomicReplace(filePath_, encode(snapshot), 0600); !written) {
            qWarning("UserDefaults: could not write the settings: %s", qUtf8Printable(written.error().describe()));
        }
    });
}

QByteArray UserDefaults::encode(const DefaultsDictionary& values) {
    QJsonObject encoded;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        encoded.insert(it.key(), encodeValue(it.value()));
    }
    const QJsonObject root{{QStringLiteral("version"), formatVersion}, {QStringLiteral("values"), encoded}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<DefaultsDictionary> UserDefaults::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    if (integralNumber(root.value(QLatin1String("version"))) != formatVersion) {
        return std::nullopt;
    }
    const QJsonValue values = root.value(QLatin1String("values"));
    if (!values.isObject()) {
        return std::nullopt;
    }
    DefaultsDictionary result;
    const QJsonObject entries = values.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        Decoded entry = decodeValue(it.value());
        if (entry.status == Decoded::Status::malformed) {
            return std::nullopt;
        }
        if (entry.status == Decoded::Status::ok) {
            result.insert(it.key(), std::move(entry.value));
        }
    }
    return result;
}

}  // namespace framewell::platform
