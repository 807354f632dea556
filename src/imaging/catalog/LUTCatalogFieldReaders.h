#pragma once

#include "imaging/catalog/LUTOnlineCatalogError.h"
#include "platform/Clock.h"
#include "platform/json/JsonObject.h"
#include "platform/json/JsonValue.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <expected>
#include <initializer_list>

namespace framewell {

// Typed readers of the fields of a strictly parsed catalog document. Each
// takes the value found under a key, or null when the key is absent (which
// always fails), and gives the typed value or `invalid` with its fixed text.

// The largest integer a catalog field may hold: 2^53 - 1.
inline constexpr qint64 catalogMaximumInteger = 9'007'199'254'740'991;

// A JSON object whose keys are exactly `expected`; else "object fields".
std::expected<const platform::JsonObject*, LUTOnlineCatalogError> catalogObjectFields(
    const platform::JsonValue* value, std::initializer_list<QStringView> expected);

// An integer written as one (not a boolean, no fraction or exponent) from 1
// to `maximum`; else "integer".
std::expected<qint64, LUTOnlineCatalogError> catalogInteger(const platform::JsonValue* value, qint64 maximum);

// Canonical standard Base64 text of 1 to `maximumBytes` bytes; else "base64".
std::expected<QByteArray, LUTOnlineCatalogError> catalogBase64(const platform::JsonValue* value,
                                                               qsizetype maximumBytes);

// Exactly 64 lower-case hexadecimal digits; else "SHA-256".
std::expected<QString, LUTOnlineCatalogError> catalogSHA256(const platform::JsonValue* value);

// A display or identifier text: not empty, at most `maximumLength` UTF-16
// units, no leading or trailing white space or line break, no control
// character and no bidirectional embedding, override or isolate control;
// else "label".
std::expected<QString, LUTOnlineCatalogError> catalogLabel(const platform::JsonValue* value,
                                                           qsizetype maximumLength);

// A UTC time written "2025-01-01T00:00:00Z" that names an existing second;
// else "timestamp".
std::expected<platform::WallTime, LUTOnlineCatalogError> catalogTimestamp(const platform::JsonValue* value);

// Whether `value` is a JSON text equal to `expected`.
bool isCatalogText(const platform::JsonValue* value, QStringView expected);

}  // namespace framewell
