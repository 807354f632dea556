#include "imaging/looks/LUTOutputRecipe.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace framewell {

namespace {

bool hasStrength(const std::optional<LUTOutputSelection>& selection) {
    return selection && selection->appliesLook();
}

}  // namespace

LUTOutputRecipe LUTOutputRecipe::startingWith(std::optional<LUTOutputSelection> selection) {
    LUTOutputRecipe recipe;
    recipe.selection = selection;
    recipe.timeline.push_back(LUTOutputMoment{0.0, std::move(selection)});
    return recipe;
}

bool LUTOutputRecipe::requiresProcessing() const {
    return hasStrength(selection) ||
           std::any_of(timeline.begin(), timeline.end(), [](const LUTOutputMoment& m) { return hasStrength(m.selection); });
}

std::optional<LUTOutputSelection> LUTOutputRecipe::selectionAt(double seconds) const {
    if (timeline.empty()) {
        return selection;
    }
    // The count of leading moments at or before `seconds`; a NaN time is
    // earlier than every moment.
    std::size_t lo = 0;
    std::size_t hi = timeline.size();
    while (lo < hi) {
        const std::size_t middle = lo + (hi - lo) / 2;
        if (seconds >= timeline[middle].seconds) {
            lo = middle + 1;
        } else {
            hi = middle;
        }
    }
    return timeline[std::max<std::size_t>(lo, 1) - 1].selection;
}

LUTOutputRecipe LUTOutputRecipe::trimmed(double start, double duration) const {
    if (timeline.empty()) {
        return *this;
    }
    LUTOutputRecipe result;
    result.selection = selectionAt(start);
    const double end = start + duration;
    // The look in force at the start opens the window; without it the
    // frames before the first later change would take that change's look.
    result.timeline.push_back(LUTOutputMoment{0.0, result.selection});
    for (const LUTOutputMoment& moment : timeline) {
        if (start < moment.seconds && moment.seconds < end) {
            result.timeline.push_back(LUTOutputMoment{moment.seconds - start, moment.selection});
        }
    }
    return result;
}

}  // namespace framewell
