#pragma once

#include <atomic>

namespace framewell {

// Whether the committed enhancement profile is on, readable from any thread
// without a lock. The enhancement controller sets it whenever it commits a
// profile or switches its master switch.
inline std::atomic<bool>& enhancementEnabledFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace framewell
