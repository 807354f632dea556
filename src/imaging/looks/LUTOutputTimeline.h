#pragma once

#include "imaging/looks/LUTOutputMoment.h"
#include "imaging/looks/LUTOutputRecipe.h"

#include <mutex>
#include <optional>
#include <vector>

namespace framewell {

// The looks that were live while one recording or one run of the replay
// buffer was written: filled by the thread that writes media, read by the
// one that saves it. Every time is finite and not negative, times strictly
// increase and neighbouring moments never carry equal looks, so the list
// grows only when the look really changes.
class LUTOutputTimeline {
public:
    // An empty timeline; owners normally start with a look at 0 s.
    LUTOutputTimeline() = default;
    // A timeline whose first moment is `selection` at 0 s.
    explicit LUTOutputTimeline(std::optional<LUTOutputSelection> selection);

    // Notes that `selection` is live from `seconds` on. A NaN, infinite or
    // negative time changes nothing (−0 counts as 0); into an empty
    // timeline an absent look adds nothing. The same look as the last
    // moment's adds nothing; a change at or before the last moment's time
    // replaces that moment's look and keeps its time.
    void record(const std::optional<LUTOutputSelection>& selection, double seconds);

    // A copy of the moments so far.
    std::vector<LUTOutputMoment> moments() const;
    // The recipe of the media: the first moment's look and every moment.
    LUTOutputRecipe recipe() const;

private:
    mutable std::mutex lock_;
    std::vector<LUTOutputMoment> moments_;
};

}  // namespace framewell
