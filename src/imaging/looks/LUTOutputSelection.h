#pragma once

#include "imaging/looks/LUTCanonical.h"

#include <cmath>
#include <utility>

namespace framewell {

// One look as an output applies it: the canonical look and how strongly it
// is mixed over the unprocessed picture (0 to 1 as the look controller
// commits it). A value: copies share the look's immutable table.
struct LUTOutputSelection {
    // A strength that is not a number or infinite becomes 0: such a value
    // never compares equal to itself, so a timeline would take it for a
    // new look on every frame.
    LUTOutputSelection(LUTCanonical look, float mix)
        : canonical(std::move(look)), strength(std::isfinite(mix) ? mix : 0.0F) {}

    LUTCanonical canonical;
    float strength = 0.0F;

    // Whether rendering this selection can change a pixel.
    bool appliesLook() const { return strength > 0.0F; }

    // The canonicals equal in every field and the strengths equal as floats.
    friend bool operator==(const LUTOutputSelection&, const LUTOutputSelection&) = default;
};

}  // namespace framewell
