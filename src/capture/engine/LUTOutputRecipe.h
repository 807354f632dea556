#pragma once

#include "capture/engine/LUTOutputSelection.h"

#include <optional>
#include <vector>

namespace framewell {

// A look change on the output timeline: seconds since the start of the file
// and the look from then on (none: the plain picture).
struct LUTOutputMoment {
    double seconds = 0.0;
    std::optional<LUTOutputSelection> selection;

    friend bool operator==(const LUTOutputMoment&, const LUTOutputMoment&) = default;
};

// The looks one output file must carry, frozen when the file begins, so that
// the finaliser can re-render the file with the looks that were live. An
// empty recipe has no selection and an empty timeline.
struct LUTOutputRecipe {
    std::optional<LUTOutputSelection> selection;  // the look when the file began
    std::vector<LUTOutputMoment> timeline;        // ascending seconds

    // The recipe of a file that begins now with `selection`.
    static LUTOutputRecipe startingWith(std::optional<LUTOutputSelection> selection) {
        LUTOutputRecipe recipe;
        recipe.selection = selection;
        recipe.timeline.push_back(LUTOutputMoment{0.0, std::move(selection)});
        return recipe;
    }

    // True when the look, or the look of any moment, has a strength above 0.
    bool requiresProcessing() const;
    // The look in force at `seconds`: the recipe's own look with an empty
    // timeline, else the last moment at or before `seconds` (the first
    // moment's before every moment).
    std::optional<LUTOutputSelection> selectionAt(double seconds) const;
    // The part [start, start + duration): the look in force at the start (as
    // a moment at 0) and the later moments inside, re-based so that the start
    // is 0.
    LUTOutputRecipe trimmed(double start, double duration) const;

    friend bool operator==(const LUTOutputRecipe&, const LUTOutputRecipe&) = default;
};

}  // namespace framewell
