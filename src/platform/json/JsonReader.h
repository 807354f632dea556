#pragma once

#include "platform/json/JsonReadError.h"
#include "platform/json/JsonValue.h"

#include <QByteArrayView>

#include <expected>

namespace framewell::platform {

// A strict reader of JSON text (RFC 8259) from outside the application. It
// bounds the document's size, nesting and number of values before building
// anything, refuses duplicate object keys (compared in Unicode normalisation
// form C) and anything after the top-level value, and tells integers from
// other numbers. It reads in one forward pass with recursion bounded by the
// depth limit.
class JsonReader {
public:
    struct Limits {
        // Longest accepted document; an empty document is always refused.
        qsizetype maximumBytes = 1 << 20;
        // Deepest accepted value: the top-level value has depth 0, each array
        // element and object member value is one deeper than its container.
        int maximumDepth = 24;
        // Most values (object keys not counted) in the document.
        qsizetype maximumValues = 100'000;
    };

    enum class TopLevel {
        // The document must be an object or an array.
        container,
        // A bare number, text, true, false or null is accepted too.
        anyValue,
    };

    static std::expected<JsonValue, JsonReadError> read(QByteArrayView document, const Limits& limits,
                                                        TopLevel topLevel = TopLevel::container);
};

}  // namespace framewell::platform
