#pragma once

#include "platform/media/PixelBuffer.h"

#include <string>

namespace framewell::platform::testing {

// A colorimetry written out in one line, for expectation tables.
inline Colorimetry colorimetryOf(Colorimetry::Matrix matrix, Colorimetry::Transfer transfer,
                                 Colorimetry::Primaries primaries, bool fullRange) {
    Colorimetry c;
    c.matrix = matrix;
    c.transfer = transfer;
    c.primaries = primaries;
    c.fullRange = fullRange;
    return c;
}

inline std::string describe(const Colorimetry& c) {
    return "matrix " + std::to_string(int(c.matrix)) + ", transfer " + std::to_string(int(c.transfer)) +
           ", primaries " + std::to_string(int(c.primaries)) + (c.fullRange ? ", full range" : ", video range");
}

}  // namespace framewell::platform::testing
