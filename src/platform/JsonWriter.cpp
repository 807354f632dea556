#include "platform/JsonWriter.h"

#include <QJsonDocument>

#include <cmath>
#include <vector>

namespace framewell::platform {

namespace {

QJsonDocument::JsonFormat documentFormat(JsonWriter::Format format) {
    return format == JsonWriter::Format::indented ? QJsonDocument::Indented : QJsonDocument::Compact;
}

}  // namespace

bool JsonWriter::isFinite(const QJsonValue& value) {
    // An explicit stack rather than recursion: objects can be nested as deep
    // as a caller built them.
    std::vector<QJsonValue> pending{value};
    while (!pending.empty()) {
        const QJsonValue current = std::move(pending.back());
        pending.pop_back();
        if (current.isDouble()) {
            if (!std::isfinite(current.toDouble())) {
                return false;
            }
        } else if (current.isObject()) {
            const QJsonObject object = current.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                pending.push_back(it.value());
            }
        } else if (current.isArray()) {
            const QJsonArray array = current.toArray();
            for (const QJsonValue& element : array) {
                pending.push_back(element);
            }
        }
    }
    return true;
}

std::expected<QByteArray, JsonWriter::Error> JsonWriter::write(const QJsonObject& object, Format format) {
    if (!isFinite(object)) {
        return std::unexpected(Error::nonFiniteNumber);
    }
    return QJsonDocument(object).toJson(documentFormat(format));
}

std::expected<QByteArray, JsonWriter::Error> JsonWriter::write(const QJsonArray& array, Format format) {
    if (!isFinite(array)) {
        return std::unexpected(Error::nonFiniteNumber);
    }
    return QJsonDocument(array).toJson(documentFormat(format));
}

}  // namespace framewell::platform
