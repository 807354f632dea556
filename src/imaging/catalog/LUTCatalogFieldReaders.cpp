#include "imaging/catalog/LUTCatalogFieldReaders.h"

#include "platform/Base64.h"
#include "platform/UtcTimestamp.h"

#include <algorithm>

namespace framewell {

namespace {

std::unexpected<LUTOnlineCatalogError> refuse(const char* reason) {
    return std::unexpected(LUTOnlineCatalogError::invalid(QString::fromLatin1(reason)));
}

// Tab, the Unicode space separators and the line breaks: what may not
// surround a label.
bool isEdgeSpace(char32_t scalar) {
    if (scalar == 0x09 || (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 ||
        scalar == 0x2029) {
        return true;
    }
    return QChar::category(scalar) == QChar::Separator_Space;
}

// Control characters and the bidirectional embedding, override and isolate
// controls: what may appear nowhere in a label.
bool isForbidden(char32_t scalar) {
    return scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F) || (scalar >= 0x202A && scalar <= 0x202E) ||
           (scalar >= 0x2066 && scalar <= 0x2069);
}

}  // namespace

std::expected<const platform::JsonObject*, LUTOnlineCatalogError> catalogObjectFields(
    const platform::JsonValue* value, std::initializer_list<QStringView> expected) {
    if (value == nullptr || !value->isObject() || !value->toObject().hasExactKeys(expected)) {
        return refuse("object fields");
    }
    return &value->toObject();
}

std::expected<qint64, LUTOnlineCatalogError> catalogInteger(const platform::JsonValue* value, qint64 maximum) {
    if (value == nullptr || !value->isInteger()) {
        return refuse("integer");
    }
    const auto number = static_cast<double>(value->toInteger());
    if (number < 1.0 || number > static_cast<double>(maximum)) {
        return refuse("integer");
    }
    return value->toInteger();
}

std::expected<QByteArray, LUTOnlineCatalogError> catalogBase64(const platform::JsonValue* value,
                                                               qsizetype maximumBytes) {
    if (value == nullptr || !value->isString()) {
        return refuse("base64");
    }
    // Bound the text before decoding it.
    const QByteArray text = value->toString().toUtf8();
    if (text.size() > 4 * ((maximumBytes + 2) / 3)) {
        return refuse("base64");
    }
    auto bytes = platform::Base64::decodeCanonical(text);
    if (!bytes || bytes->isEmpty() || bytes->size() > maximumBytes) {
        return refuse("base64");
    }
    return std::move(*bytes);
}

std::expected<QString, LUTOnlineCatalogError> catalogSHA256(const platform::JsonValue* value) {
    if (value == nullptr || !value->isString()) {
        return refuse("SHA-256");
    }
    const QString& text = value->toString();
    const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
                         return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
                     });
    if (!hex) {
        return refuse("SHA-256");
    }
    return text;
}

std::expected<QString, LUTOnlineCatalogError> catalogLabel(const platform::JsonValue* value,
                                                           qsizetype maximumLength) {
    if (value == nullptr || !value->isString()) {
        return refuse("label");
    }
    const QString& text = value->toString();
    if (text.isEmpty() || text.size() > maximumLength) {
        return refuse("label");
    }
    // Every white space, line break and forbidden character lies in the
    // basic plane, so UTF-16 units can be checked one by one (a surrogate is
    // none of them).
    if (isEdgeSpace(text.front().unicode()) || isEdgeSpace(text.back().unicode()) ||
        std::any_of(text.begin(), text.end(), [](QChar unit) { return isForbidden(unit.unicode()); })) {
        return refuse("label");
    }
    return text;
}

std::expected<platform::WallTime, LUTOnlineCatalogError> catalogTimestamp(const platform::JsonValue* value) {
    if (value == nullptr || !value->isString()) {
        return refuse("timestamp");
    }
    const auto time = platform::UtcTimestamp::parse(value->toString());
    if (!time) {
        return refuse("timestamp");
    }
    return *time;
}

bool isCatalogText(const platform::JsonValue* value, QStringView expected) {
    return value != nullptr && value->isString() && value->toString() == expected;
}

}  // namespace framewell
