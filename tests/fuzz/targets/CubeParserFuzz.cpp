// A .cube file the user imports: a refusal is one of the known categories;
// an accepted file gives canonical data that always decodes, of the size it
// declared, and reports the input's own byte count.

#include "FuzzInput.h"

#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTCubeParser.h"

#include <QSet>

using framewell::LUTCanonical;
using framewell::LUTCubeParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QSet<QString> categories = {
        "file_too_large", "line_too_long",   "too_many_lines",        "invalid_utf8",
        "duplicate_directive", "invalid_title", "data_before_size", "invalid_dimension",
        "unsupported_dimension", "unknown_directive", "invalid_numeric", "non_finite",
        "unsafe_magnitude", "missing_size",   "invalid_domain",        "row_count",
    };
    const QByteArray input = fuzz::bytes(data, size);
    const auto payload = LUTCubeParser::parse(input);
    if (!payload) {
        fuzz::require(categories.contains(payload.error().category), "a refusal names a known category");
        return 0;
    }
    fuzz::require(payload->sourceByteSize == input.size(), "the payload counts the whole input");
    fuzz::require(!payload->title || !payload->title->isEmpty(), "a title is never empty");
    fuzz::require(payload->canonicalData.size() == LUTCanonical::encodedLength(payload->dimension),
                  "the canonical data has the declared size");
    const auto look = LUTCanonical::decode(payload->canonicalData);
    fuzz::require(look.has_value(), "accepted .cube data always decodes");
    fuzz::require(look->dimension() == payload->dimension, "the decoded size is the declared one");
    return 0;
}
