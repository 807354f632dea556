#include "imaging/portrait/PortraitEffectRegistry.h"

namespace framewell {

PortraitEffectRegistry& PortraitEffectRegistry::shared() {
    static PortraitEffectRegistry registry;
    return registry;
}

void PortraitEffectRegistry::registerFactory(const QString& name, Factory factory) {
    if (name.isEmpty() || !factory) {
        return;
    }
    std::lock_guard guard(lock_);
    factories_[name] = std::move(factory);
}

bool PortraitEffectRegistry::contains(const QString& name) const {
    std::lock_guard guard(lock_);
    return factories_.contains(name);
}

std::unique_ptr<PortraitEffect> PortraitEffectRegistry::make(const QString& name) const {
    Factory factory;
    {
        std::lock_guard guard(lock_);
        const auto found = factories_.find(name);
        if (found == factories_.end()) {
            return nullptr;
        }
        factory = found->second;
    }
    // Outside the lock: a factory may itself look names up.
    return factory();
}

}  // namespace framewell
