#include "imaging/looks/LUTOutputEffectCache.h"

namespace framewell {

std::shared_ptr<const LUTCoreImageEffect> LUTOutputEffectCache::find(const LUTCanonical& canonical) const {
    for (const auto& [key, effect] : entries_) {
        if (key == canonical) {
            return effect;
        }
    }
    return nullptr;
}

std::shared_ptr<const LUTCoreImageEffect> LUTOutputEffectCache::effect(const LUTCanonical& canonical) {
    {
        std::lock_guard guard(lock_);
        if (auto cached = find(canonical)) {
            return cached;
        }
    }
    auto built = std::make_shared<const LUTCoreImageEffect>(canonical);
    std::lock_guard guard(lock_);
    if (auto cached = find(canonical)) {
        return cached;
    }
    if (entries_.size() >= capacity) {
        entries_.erase(entries_.begin());
    }
    entries_.emplace_back(canonical, built);
    return built;
}

std::size_t LUTOutputEffectCache::size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

}  // namespace framewell
