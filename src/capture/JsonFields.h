#pragma once

#include "platform/DecodeError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cmath>
#include <expected>

// Readers for required fields of the capture records' JSON forms. Each fails
// with the key at fault: missingKey when absent, wrongType when the JSON type
// differs, invalidValue when the type fits but the value does not.
namespace framewell::jsonfields {

inline std::expected<QJsonValue, DecodeError> required(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        return std::unexpected(DecodeError{DecodeError::Code::missingKey, key});
    }
    return it.value();
}

inline DecodeError wrongType(const QString& key) { return DecodeError{DecodeError::Code::wrongType, key}; }
inline DecodeError invalidValue(const QString& key) { return DecodeError{DecodeError::Code::invalidValue, key}; }

inline std::expected<QString, DecodeError> string(const QJsonObject& object, const QString& key) {
    const auto v = required(object, key);
    if (!v) {
        return std::unexpected(v.error());
    }
    if (!v->isString()) {
        return std::unexpected(wrongType(key));
    }
    return v->toString();
}

inline std::expected<bool, DecodeError> boolean(const QJsonObject& object, const QString& key) {
    const auto v = required(object, key);
    if (!v) {
        return std::unexpected(v.error());
    }
    if (!v->isBool()) {
        return std::unexpected(wrongType(key));
    }
    return v->toBool();
}

inline std::expected<double, DecodeError> number(const QJsonObject& object, const QString& key) {
    const auto v = required(object, key);
    if (!v) {
        return std::unexpected(v.error());
    }
    if (!v->isDouble()) {
        return std::unexpected(wrongType(key));
    }
    if (!std::isfinite(v->toDouble())) {
        return std::unexpected(invalidValue(key));
    }
    return v->toDouble();
}

// A whole number that fits an int; 2.5 or 1e12 is invalid, not rounded.
inline std::expected<int, DecodeError> integer(const QJsonObject& object, const QString& key) {
    const auto d = number(object, key);
    if (!d) {
        return std::unexpected(d.error());
    }
    if (*d != std::trunc(*d) || *d < -2147483648.0 || *d > 2147483647.0) {
        return std::unexpected(invalidValue(key));
    }
    return static_cast<int>(*d);
}

// Hyphenated text form only ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", either
// case); braces or other spellings are invalid.
inline std::expected<QUuid, DecodeError> uuid(const QJsonObject& object, const QString& key) {
    const auto text = string(object, key);
    if (!text) {
        return std::unexpected(text.error());
    }
    const QUuid id = QUuid::fromString(*text);
    const bool plainForm = text->size() == 36 && !text->startsWith(QLatin1Char('{'));
    if (!plainForm || (id.isNull() && *text != QUuid().toString(QUuid::WithoutBraces))) {
        return std::unexpected(invalidValue(key));
    }
    return id;
}

inline std::expected<QStringList, DecodeError> stringList(const QJsonObject& object, const QString& key) {
    const auto v = required(object, key);
    if (!v) {
        return std::unexpected(v.error());
    }
    if (!v->isArray()) {
        return std::unexpected(wrongType(key));
    }
    QStringList list;
    for (const QJsonValue& element : v->toArray()) {
        if (!element.isString()) {
            return std::unexpected(wrongType(key));
        }
        list.append(element.toString());
    }
    return list;
}

// Upper-case hyphenated text, the form the stored lists have always used.
inline QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace framewell::jsonfields
