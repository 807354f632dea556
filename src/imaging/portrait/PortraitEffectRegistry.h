#pragma once

#include "imaging/portrait/PortraitEffect.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace framewell {

// Portrait effects by class name. The director looks an effect up by the
// exact name it knows; a name nobody registered means there is no portrait
// runtime. Factories are registered once at start; lookups may come from
// any thread.
class PortraitEffectRegistry {
public:
    using Factory = std::function<std::unique_ptr<PortraitEffect>()>;

    // The application's registry, created on first use.
    static PortraitEffectRegistry& shared();

    // Registers (or replaces) the factory under `name`; an empty name or
    // factory is ignored.
    void registerFactory(const QString& name, Factory factory);
    bool contains(const QString& name) const;
    // A new effect from the factory registered under exactly `name`
    // (case-sensitive); nothing when there is none or it made none.
    std::unique_ptr<PortraitEffect> make(const QString& name) const;

private:
    mutable std::mutex lock_;
    std::map<QString, Factory> factories_;
};

}  // namespace framewell
