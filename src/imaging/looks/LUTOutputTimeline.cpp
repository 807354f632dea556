#include "imaging/looks/LUTOutputTimeline.h"

#include <cmath>
#include <utility>

namespace framewell {

LUTOutputTimeline::LUTOutputTimeline(std::optional<LUTOutputSelection> selection) {
    moments_.push_back(LUTOutputMoment{0.0, std::move(selection)});
}

void LUTOutputTimeline::record(const std::optional<LUTOutputSelection>& selection, double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) {
        return;
    }
    std::lock_guard guard(lock_);
    if (moments_.empty()) {
        if (selection) {
            moments_.push_back(LUTOutputMoment{seconds > 0.0 ? seconds : 0.0, selection});  // −0 as 0
        }
        return;
    }
    LUTOutputMoment& last = moments_.back();
    if (last.selection == selection) {
        return;
    }
    // Time never runs backwards: a change reported at or before the last
    // change overwrites it.
    if (!(seconds > last.seconds)) {
        last.selection = selection;
        return;
    }
    moments_.push_back(LUTOutputMoment{seconds, selection});
}

std::vector<LUTOutputMoment> LUTOutputTimeline::moments() const {
    std::lock_guard guard(lock_);
    return moments_;
}

LUTOutputRecipe LUTOutputTimeline::recipe() const {
    LUTOutputRecipe recipe;
    recipe.timeline = moments();
    if (!recipe.timeline.empty()) {
        recipe.selection = recipe.timeline.front().selection;
    }
    return recipe;
}

}  // namespace framewell
