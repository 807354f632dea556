#include "capture/engine/LUTOutputRecipe.h"

#include <algorithm>

namespace framewell {

namespace {

bool hasStrength(const std::optional<LUTOutputSelection>& selection) {
    return selection && selection->strength > 0.0F;
}

}  // namespace

bool LUTOutputRecipe::requiresProcessing() const {
    return hasStrength(selection) ||
           std::any_of(timeline.begin(), timeline.end(), [](const LUTOutputMoment& m) { return hasStrength(m.selection); });
}

std::optional<LUTOutputSelection> LUTOutputRecipe::selectionAt(double seconds) const {
    if (timeline.empty()) {
        return selection;
    }
    // The first moment after `seconds`; the one before it is in force.
    const auto after = std::upper_bound(timeline.begin(), timeline.end(), seconds,
                                        [](double t, const LUTOutputMoment& m) { return t < m.seconds; });
    return after == timeline.begin() ? timeline.front().selection : std::prev(after)->selection;
}

LUTOutputRecipe LUTOutputRecipe::trimmed(double start, double duration) const {
    LUTOutputRecipe result;
    result.selection = selectionAt(start);
    // The look in force at the start opens the trimmed timeline; without it
    // the frames before the first later change would take that change's look.
    if (!timeline.empty()) {
        result.timeline.push_back(LUTOutputMoment{0.0, result.selection});
    }
    for (const LUTOutputMoment& moment : timeline) {
        if (moment.seconds > start && moment.seconds < start + duration) {
            result.timeline.push_back(LUTOutputMoment{moment.seconds - start, moment.selection});
        }
    }
    return result;
}

}  // namespace framewell
