#pragma once

#include "imaging/looks/LUTCubePayload.h"
#include "imaging/looks/LUTCubeValidationError.h"

#include <QByteArrayView>

#include <expected>

namespace framewell {

// Reads a 3-D .cube file the user imports into canonical look data, or
// refuses it with a category. The grammar is deliberately narrow: a 3-D
// lattice only, the directives TITLE, LUT_3D_SIZE, DOMAIN_MIN and DOMAIN_MAX,
// plain decimal numbers, and hard limits on size, line length and line
// count that are checked in one pass over the bytes before any text is
// built. A pure function: no state, no files, no locale; any thread.
class LUTCubeParser {
public:
    static constexpr qsizetype largestInput = 16'777'216;
    static constexpr qsizetype longestLine = 4096;
    static constexpr qsizetype mostLines = 300'000;

    static std::expected<LUTCubePayload, LUTCubeValidationError> parse(QByteArrayView bytes);
};

}  // namespace framewell
