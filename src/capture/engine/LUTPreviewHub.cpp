#include "capture/engine/LUTPreviewHub.h"

#include <algorithm>

namespace framewell {

LUTPreviewHub& LUTPreviewHub::shared() {
    static LUTPreviewHub hub;
    return hub;
}

void LUTPreviewHub::registerTarget(const std::shared_ptr<LUTPreviewTarget>& target) {
    if (!target) {
        return;
    }
    std::optional<LUTPreviewConfiguration> configuration;
    {
        std::lock_guard guard(lock_);
        std::erase_if(targets_, [&](const std::weak_ptr<LUTPreviewTarget>& held) {
            const std::shared_ptr<LUTPreviewTarget> live = held.lock();
            return !live || live == target;
        });
        targets_.push_back(target);
        configuration = activeConfiguration_;
    }
    target->refreshLayerRouting(configuration);
}

void LUTPreviewHub::unregisterTarget(const LUTPreviewTarget* target) {
    std::lock_guard guard(lock_);
    std::erase_if(targets_, [&](const std::weak_ptr<LUTPreviewTarget>& held) {
        const std::shared_ptr<LUTPreviewTarget> live = held.lock();
        return !live || live.get() == target;
    });
}

std::optional<LUTPreviewConfiguration> LUTPreviewHub::activeConfiguration() const {
    std::lock_guard guard(lock_);
    return activeConfiguration_;
}

void LUTPreviewHub::setLUT(std::shared_ptr<const LUTPreviewLook> look, float strength) {
    std::unique_lock guard(lock_);
    LUTPreviewConfiguration configuration = activeConfiguration_.value_or(LUTPreviewConfiguration{});
    configuration.effect = std::move(look);
    configuration.strength = std::clamp(strength, 0.0F, 1.0F);
    activeConfiguration_ = configuration;
    publish(std::move(guard));
}

void LUTPreviewHub::clearLUT() {
    std::unique_lock guard(lock_);
    if (!activeConfiguration_) {
        return;
    }
    activeConfiguration_->effect.reset();
    activeConfiguration_->strength = 0.0F;
    publish(std::move(guard));
}

void LUTPreviewHub::setSharpening(float cas) {
    std::unique_lock guard(lock_);
    LUTPreviewConfiguration configuration = activeConfiguration_.value_or(LUTPreviewConfiguration{});
    configuration.cas = std::max(cas, 0.0F);
    activeConfiguration_ = configuration;
    publish(std::move(guard));
}

void LUTPreviewHub::setAntiAliasing(bool fxaa) {
    std::unique_lock guard(lock_);
    LUTPreviewConfiguration configuration = activeConfiguration_.value_or(LUTPreviewConfiguration{});
    configuration.fxaa = fxaa;
    activeConfiguration_ = configuration;
    publish(std::move(guard));
}

void LUTPreviewHub::setEnhancementProfile(const EnhancementProfile& profile) {
    std::unique_lock guard(lock_);
    LUTPreviewConfiguration configuration = activeConfiguration_.value_or(LUTPreviewConfiguration{});
    configuration.enhancementProfile = profile.isValid() ? profile : EnhancementProfile::defaultProfile();
    activeConfiguration_ = configuration;
    publish(std::move(guard));
}

// Targets hear of the change outside the lock: they may read the hub again.
void LUTPreviewHub::publish(std::unique_lock<std::mutex> lock) {
    std::vector<std::shared_ptr<LUTPreviewTarget>> live;
    for (const std::weak_ptr<LUTPreviewTarget>& held : targets_) {
        if (std::shared_ptr<LUTPreviewTarget> target = held.lock()) {
            live.push_back(std::move(target));
        }
    }
    const std::optional<LUTPreviewConfiguration> configuration = activeConfiguration_;
    lock.unlock();
    for (const std::shared_ptr<LUTPreviewTarget>& target : live) {
        target->refreshLayerRouting(configuration);
    }
}

void LUTPreviewHub::submit(const platform::SampleBuffer& sample) {
    std::vector<std::shared_ptr<LUTPreviewTarget>> live;
    {
        std::lock_guard guard(lock_);
        for (const std::weak_ptr<LUTPreviewTarget>& held : targets_) {
            if (std::shared_ptr<LUTPreviewTarget> target = held.lock()) {
                live.push_back(std::move(target));
            }
        }
    }
    for (const std::shared_ptr<LUTPreviewTarget>& target : live) {
        if (const std::shared_ptr<AppleEffectPreviewRenderer> renderer = target->currentPreviewRenderer()) {
            renderer->render(sample);
        }
    }
}

}  // namespace framewell
