#pragma once

#include "imaging/looks/LUTOutputSelection.h"

#include <optional>

namespace framewell {

// A look change on an output's media timeline: from `seconds` on, this look
// (none: the unprocessed picture).
struct LUTOutputMoment {
    double seconds = 0.0;
    std::optional<LUTOutputSelection> selection;

    friend bool operator==(const LUTOutputMoment&, const LUTOutputMoment&) = default;
};

}  // namespace framewell
