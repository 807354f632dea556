#include "platform/json/JsonValue.h"

#include "platform/json/JsonArray.h"
#include "platform/json/JsonObject.h"

namespace framewell::platform {

JsonValue JsonValue::fromBool(bool value) { return JsonValue(std::in_place_type<bool>, value); }

JsonValue JsonValue::fromInteger(qint64 value) { return JsonValue(std::in_place_type<qint64>, value); }

JsonValue JsonValue::fromDouble(double value) { return JsonValue(std::in_place_type<double>, value); }

JsonValue JsonValue::fromString(QString value) {
    return JsonValue(std::in_place_type<QString>, std::move(value));
}

JsonValue JsonValue::fromArray(JsonArray value) {
    return JsonValue(std::in_place_type<std::shared_ptr<const JsonArray>>,
                     std::make_shared<const JsonArray>(std::move(value)));
}

JsonValue JsonValue::fromObject(JsonObject value) {
    return JsonValue(std::in_place_type<std::shared_ptr<const JsonObject>>,
                     std::make_shared<const JsonObject>(std::move(value)));
}

double JsonValue::toDouble() const {
    if (isInteger()) {
        return static_cast<double>(std::get<qint64>(storage_));
    }
    return isDouble() ? std::get<double>(storage_) : 0.0;
}

const QString& JsonValue::toString() const {
    static const QString empty;
    return isString() ? std::get<QString>(storage_) : empty;
}

const JsonArray& JsonValue::toArray() const {
    static const JsonArray empty;
    return isArray() ? *std::get<std::shared_ptr<const JsonArray>>(storage_) : empty;
}

const JsonObject& JsonValue::toObject() const {
    static const JsonObject empty;
    return isObject() ? *std::get<std::shared_ptr<const JsonObject>>(storage_) : empty;
}

bool JsonValue::operator==(const JsonValue& other) const {
    if (type() != other.type()) {
        return false;
    }
    switch (type()) {
    case Type::array:
        return toArray() == other.toArray();
    case Type::object:
        return toObject() == other.toObject();
    case Type::null:
    case Type::boolean:
    case Type::integer:
    case Type::floating:
    case Type::string:
        break;
    }
    // Same alternative: the values themselves.
    return storage_ == other.storage_;
}

}  // namespace framewell::platform
