#pragma once

#include "imaging/looks/LUTOutputMoment.h"
#include "imaging/looks/LUTOutputSelection.h"

#include <optional>
#include <vector>

namespace framewell {

// Everything a re-render of one recording, replay buffer or clip needs: the
// look at the start of the media and the changes after it. An empty recipe
// has no look and no timeline.
struct LUTOutputRecipe {
    std::optional<LUTOutputSelection> selection;  // the look at the start; the only one without a timeline
    std::vector<LUTOutputMoment> timeline;        // ascending seconds

    // The recipe of media that begins now with `selection`: that look, and
    // a timeline holding it at 0 s.
    static LUTOutputRecipe startingWith(std::optional<LUTOutputSelection> selection);

    // True when rendering can change any pixel: the starting look or the
    // look of any moment has a strength above 0 (0 and NaN never count).
    bool requiresProcessing() const;
    // The look in force at `seconds`: the recipe's own look without a
    // timeline, else the last moment at or before `seconds`, the first
    // moment's before every moment (a NaN time too).
    std::optional<LUTOutputSelection> selectionAt(double seconds) const;
    // The window [start, start + duration) re-based to 0: the look in force
    // at the start, as the first moment too, then the moments strictly
    // inside the window. A moment at exactly the start is the starting
    // look; one at exactly the end belongs to the media after the window.
    // Without a timeline, the recipe unchanged.
    LUTOutputRecipe trimmed(double start, double duration) const;

    friend bool operator==(const LUTOutputRecipe&, const LUTOutputRecipe&) = default;
};

}  // namespace framewell
