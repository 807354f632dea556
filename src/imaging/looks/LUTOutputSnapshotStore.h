#pragma once

#include "imaging/looks/LUTOutputSelection.h"

#include <mutex>
#include <optional>

namespace framewell {

// Hands the committed look from the main thread to the threads that write
// media. One process-wide instance; its only writer is the look
// controller's commit. Readers copy the selection out under the lock and
// use the copy after releasing it, so this lock is never held together with
// a timeline's.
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
