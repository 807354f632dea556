#pragma once

#include "platform/DecodeError.h"
#include "platform/RawValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>

namespace framewell {

// Reads the keys of one stored enhancement record. The first failure is kept
// and later reads do nothing, so a record reads all its keys in a row and
// checks `error` once. A JSON null counts as a missing key.
class StoredFieldReader {
public:
    enum class Presence { required, optional };

    explicit StoredFieldReader(const QJsonObject& object) : object_(object) {}

    const std::optional<DecodeError>& error() const { return error_; }

    // `value` when every read succeeded, else the first failure.
    template <typename T>
    std::expected<T, DecodeError> result(T value) const {
        if (error_) {
            return std::unexpected(*error_);
        }
        return value;
    }

    void boolean(const char* key, bool& out, Presence presence = Presence::required) {
        const QJsonValue value = take(key, presence);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isBool()) {
            return fail(DecodeError::Code::wrongType, key);
        }
        out = value.toBool();
    }

    // A JSON number rounded to single precision; numbers beyond the float
    // range do not fit.
    void number(const char* key, float& out, Presence presence = Presence::required) {
        const QJsonValue value = take(key, presence);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isDouble()) {
            return fail(DecodeError::Code::wrongType, key);
        }
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
            return fail(DecodeError::Code::invalidValue, key);
        }
        out = static_cast<float>(number);
    }

    // A JSON number without a fractional part that fits a signed 64-bit integer.
    void integer(const char* key, std::int64_t& out) {
        const QJsonValue value = take(key, Presence::required);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isDouble()) {
            return fail(DecodeError::Code::wrongType, key);
        }
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong) {
            out = variant.toLongLong();
            return;
        }
        const double number = value.toDouble();
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(number) || std::trunc(number) != number || number >= limit || number < -limit) {
            return fail(DecodeError::Code::invalidValue, key);
        }
        out = static_cast<std::int64_t>(number);
    }

    template <typename E>
    void enumeration(const char* key, E& out) {
        const QJsonValue value = take(key, Presence::required);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isString()) {
            return fail(DecodeError::Code::wrongType, key);
        }
        const std::optional<E> parsed = fromRawValue<E>(value.toString());
        if (!parsed) {
            return fail(DecodeError::Code::invalidValue, key);
        }
        out = *parsed;
    }

    // A nested record read by its own fromJson.
    template <typename T>
    void record(const char* key, T& out, Presence presence = Presence::required) {
        const QJsonValue value = take(key, presence);
        if (value.isUndefined()) {
            return;
        }
        if (!value.isObject()) {
            return fail(DecodeError::Code::wrongType, key);
        }
        std::expected<T, DecodeError> parsed = T::fromJson(value.toObject());
        if (!parsed) {
            error_ = parsed.error();
            return;
        }
        out = std::move(*parsed);
    }

    // The raw value of an optional or list-valued key, for callers that read
    // shapes of their own; undefined when missing, null or after a failure.
    QJsonValue take(const char* key, Presence presence) {
        if (error_) {
            return QJsonValue(QJsonValue::Undefined);
        }
        const QJsonValue value = object_.value(QLatin1StringView(key));
        if (value.isUndefined() || value.isNull()) {
            if (presence == Presence::required) {
                fail(DecodeError::Code::missingKey, key);
            }
            return QJsonValue(QJsonValue::Undefined);
        }
        return value;
    }

    void fail(DecodeError::Code code, const char* key) {
        if (!error_) {
            error_ = DecodeError{code, QString::fromLatin1(key)};
        }
    }

private:
    const QJsonObject& object_;
    std::optional<DecodeError> error_;
};

}  // namespace framewell
