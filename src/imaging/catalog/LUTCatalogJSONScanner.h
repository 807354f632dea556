#pragma once

#include "imaging/catalog/LUTOnlineCatalogFailure.h"
#include "platform/json/JsonValue.h"

#include <QByteArrayView>

#include <expected>

namespace framewell {

// The strict reading every catalog document passes before any field is
// looked at. A document that two JSON parsers could read differently
// (duplicate keys, trailing bytes) or that costs more than its limits is
// refused before anything is built from it.
class LUTCatalogJSONScanner {
public:
    // Limits of the three catalog documents.
    static constexpr qsizetype envelopeMaximumBytes = 16'384;
    static constexpr qsizetype payloadMaximumBytes = 8'192;
    static constexpr qsizetype manifestMaximumBytes = 1'048'576;
    static constexpr qsizetype envelopeMaximumValues = 4'096;
    static constexpr qsizetype payloadMaximumValues = 4'096;
    static constexpr qsizetype manifestMaximumValues = 100'000;
    // Values at this depth are read, values below it are not.
    static constexpr int maximumDepth = 24;

    // The document's top-level object or array. Refusals of the document's
    // shape are `invalid` with "JSON size", "JSON bounds" (too deep, too many
    // values), "JSON syntax", "JSON literal", "JSON string", "duplicate JSON
    // key" or "JSON trailing bytes"; a bad token (an unknown literal, a bad
    // escape, a control character, invalid UTF-8) or a top-level scalar is
    // the JSON reader's own error.
    static std::expected<platform::JsonValue, LUTOnlineCatalogFailure> parse(QByteArrayView document,
                                                                           qsizetype maximumBytes,
                                                                           qsizetype maximumValues);
};

}  // namespace framewell
