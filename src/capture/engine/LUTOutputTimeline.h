#pragma once

#include "capture/engine/LUTOutputRecipe.h"

#include <mutex>
#include <optional>
#include <vector>

namespace framewell {

// The looks that were live while one output file was written, recorded by
// the writer as frames go out. Thread-safe: writers record on their sample
// queues, the recording's end reads the moments.
class LUTOutputTimeline {
public:
    LUTOutputTimeline() = default;
    // A timeline whose first moment is `selection` at 0 s.
    explicit LUTOutputTimeline(std::optional<LUTOutputSelection> selection);

    // Adds a moment when `selection` differs from the last one, at the later
    // of `seconds` and the last moment's time; a negative or non-finite time
    // is ignored. The first moment is always added.
    void record(const std::optional<LUTOutputSelection>& selection, double seconds);
    std::vector<LUTOutputMoment> moments() const;
    // The recipe of the file: the first moment's look and every moment.
    LUTOutputRecipe recipe() const;

private:
    mutable std::mutex lock_;
    std::vector<LUTOutputMoment> moments_;
};

}  // namespace framewell
