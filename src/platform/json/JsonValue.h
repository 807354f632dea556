#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <variant>

namespace framewell::platform {

class JsonArray;
class JsonObject;

// One value of a document read by JsonReader: null, a boolean, an integer, a
// floating-point number, a text, an array or an object. Unlike QJsonValue it
// keeps an integer written without fraction or exponent apart from other
// numbers. Arrays and objects are immutable and shared: copies are cheap.
class JsonValue {
public:
    enum class Type { null, boolean, integer, floating, string, array, object };

    JsonValue() = default;
    static JsonValue fromBool(bool value);
    static JsonValue fromInteger(qint64 value);
    static JsonValue fromDouble(double value);
    static JsonValue fromString(QString value);
    static JsonValue fromArray(JsonArray value);
    static JsonValue fromObject(JsonObject value);

    Type type() const { return static_cast<Type>(storage_.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    // A number written without fraction or exponent that fits 64 bits.
    bool isInteger() const { return type() == Type::integer; }
    // Any other number (always finite).
    bool isDouble() const { return type() == Type::floating; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return type() == Type::string; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }

    // The value when it has that type; false, 0, an empty text, array or
    // object otherwise. toDouble also converts an integer.
    bool toBool() const { return isBool() && std::get<bool>(storage_); }
    qint64 toInteger() const { return isInteger() ? std::get<qint64>(storage_) : 0; }
    double toDouble() const;
    const QString& toString() const;
    const JsonArray& toArray() const;
    const JsonObject& toObject() const;

    bool operator==(const JsonValue& other) const;

private:
    // One alternative per type, in the order of Type.
    using Storage = std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<const JsonArray>,
                                 std::shared_ptr<const JsonObject>>;
    // Built in place: moving a whole variant that can hold a QString makes
    // GCC's optimiser see the inactive alternative's members as read.
    template <typename T, typename... Args>
    explicit JsonValue(std::in_place_type_t<T> type, Args&&... args) : storage_(type, std::forward<Args>(args)...) {}

    Storage storage_;
};

}  // namespace framewell::platform
