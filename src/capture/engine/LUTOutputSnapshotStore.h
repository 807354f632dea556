#pragma once

#include "capture/engine/LUTOutputSelection.h"

#include <mutex>
#include <optional>

namespace framewell {

// The look of the live output as the writers see it: the LUT engine sets it
// when the user picks a look or changes its strength; recorders read it per
// frame from their sample queues.
class LUTOutputSnapshotStore {
public:
    static LUTOutputSnapshotStore& shared();

    std::optional<LUTOutputSelection> selection() const {
        std::lock_guard guard(lock_);
        return selection_;
    }
    void setSelection(std::optional<LUTOutputSelection> selection) {
        std::lock_guard guard(lock_);
        selection_ = std::move(selection);
    }

private:
    mutable std::mutex lock_;
    std::optional<LUTOutputSelection> selection_;
};

}  // namespace framewell
