#pragma once

#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTCoreImageEffect.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace framewell {

// The effects of the most recently used looks, so that callers rendering
// every frame never rebuild a cube (up to 4 MiB). Lookups are safe from
// any thread. A new effect is built outside the lock, so a lookup never
// waits for another look's construction; when two threads build the same
// look at once, the first to insert wins and both get its object.
class LUTOutputEffectCache {
public:
    static constexpr std::size_t capacity = 12;

    // The effect for `canonical` (equal in every field, floats by value),
    // cached or new. A hit does not move the entry; a miss over capacity
    // drops the oldest entry. Never fails.
    std::shared_ptr<const LUTCoreImageEffect> effect(const LUTCanonical& canonical);

    std::size_t size() const;

private:
    // Under lock_: the cached effect for `canonical`, if any.
    std::shared_ptr<const LUTCoreImageEffect> find(const LUTCanonical& canonical) const;

    mutable std::mutex lock_;
    // Oldest first.
    std::vector<std::pair<LUTCanonical, std::shared_ptr<const LUTCoreImageEffect>>> entries_;
};

}  // namespace framewell
