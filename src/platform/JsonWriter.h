#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <expected>

namespace framewell::platform {

// Turns a JSON object or array into text, refusing any non-finite number:
// QJsonDocument would write NaN and infinity as null, silently changing what
// a reader gets back. Keys come out sorted.
class JsonWriter {
public:
    enum class Format { compact, indented };
    enum class Error { nonFiniteNumber };

    static std::expected<QByteArray, Error> write(const QJsonObject& object, Format format = Format::compact);
    static std::expected<QByteArray, Error> write(const QJsonArray& array, Format format = Format::compact);

    // True when no number inside `value`, at any depth, is NaN or infinite.
    static bool isFinite(const QJsonValue& value);
};

}  // namespace framewell::platform
