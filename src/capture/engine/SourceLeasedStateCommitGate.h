#pragma once

#include <mutex>
#include <utility>

namespace framewell {

// Serialises commits of analysis state that belongs to one frame source
// (the highlight detector's excitement values and the identity of the source
// that produced them). A result is written only while its source still holds
// its lease; the check and the write happen under one lock, so a source that
// loses its lease cannot have a late result land after the state was reset.
//
// The lease check may take the engine's source locks, which nest inside this
// one; nothing may take this gate while holding those.
class SourceLeasedStateCommitGate {
public:
    // Calls `write()` when `stillLeased()` holds, both under the gate's lock.
    // Returns whether it wrote.
    template <typename StillLeased, typename Write>
    bool commit(StillLeased&& stillLeased, Write&& write) {
        std::lock_guard guard(lock_);
        if (!std::forward<StillLeased>(stillLeased)()) {
            return false;
        }
        std::forward<Write>(write)();
        return true;
    }

private:
    std::mutex lock_;
};

}  // namespace framewell
