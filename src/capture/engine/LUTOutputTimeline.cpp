#include "capture/engine/LUTOutputTimeline.h"

#include <algorithm>
#include <cmath>

namespace framewell {

LUTOutputTimeline::LUTOutputTimeline(std::optional<LUTOutputSelection> selection) {
    moments_.push_back(LUTOutputMoment{0.0, std::move(selection)});
}

void LUTOutputTimeline::record(const std::optional<LUTOutputSelection>& selection, double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return;
    }
    std::lock_guard guard(lock_);
    if (moments_.empty()) {
        moments_.push_back(LUTOutputMoment{seconds, selection});
        return;
    }
    const LUTOutputMoment& last = moments_.back();
    if (last.selection == selection) {
        return;
    }
    moments_.push_back(LUTOutputMoment{std::max(seconds, last.seconds), selection});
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
