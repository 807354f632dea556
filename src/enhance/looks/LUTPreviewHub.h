#pragma once

#include "capture/preview/LUTPreviewHubPort.h"
#include "capture/preview/LUTPreviewTarget.h"
#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTOutputEffectCache.h"
#include "imaging/looks/LUTPreviewConfiguration.h"
#include "platform/media/SampleBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace framewell {

class LUTLiveFaceTracker;

namespace platform {
class NotificationCenter;
class UserDefaults;
}  // namespace platform

// The one meeting point between everything that changes how the live
// single-source preview is processed (the look, preview sharpening and
// anti-aliasing, the enhancement profile) and the preview surfaces that
// show it. It folds them into one immutable configuration, pushes every
// new one to the registered surfaces, and hands each captured frame to the
// face tracker and to every surface while a configuration is active.
//
// Any thread. The hub never calls out while holding its lock: effect
// lookups run before it, the face tracker, settings, the colour-style
// notice and the surfaces after it, with a copy of what was published.
class LUTPreviewHub final : public LUTPreviewHubPort {
public:
    static constexpr const char* fxaaKey = "preview.fxaa.v1";
    static constexpr const char* casKey = "preview.cas.v1";
    static constexpr const char* colorStyleActiveNotification = "ravik.v21.enhancement.color-style-active";
    static constexpr const char* killSwitchVariable = "RAVIK_V21_VIDEO_ENHANCEMENT";

    // Whether the compute kernel of that name can run.
    using KernelAvailability = std::function<bool(std::string_view kernel)>;

    struct Services {
        platform::UserDefaults& defaults;
        platform::NotificationCenter& notifications;
        // Null: no face tracking (the look's skin smoothing works on no faces).
        LUTLiveFaceTracker* faceTracker = nullptr;
        // Null: every kernel of the compute layer's image library is there.
        KernelAvailability kernelAvailable;
    };

    // Restores FXAA and CAS from the settings; no notice, no target yet.
    explicit LUTPreviewHub(Services services);
    ~LUTPreviewHub() override;
    LUTPreviewHub(const LUTPreviewHub&) = delete;
    LUTPreviewHub& operator=(const LUTPreviewHub&) = delete;

    // The process's hub, made by start() or, failing that, on first use with
    // the standard settings, the default notification centre and the shared
    // face tracker. Lives until the process ends.
    static LUTPreviewHub& shared();
    // Makes the process's hub with `services` (once; later calls return the
    // existing hub) and installs it as capture's hub port.
    static LUTPreviewHub& start(Services services);

    // False when enabling while the FXAA kernel is missing; nothing
    // changes then. Enabling switches CAS off.
    bool setFXAAEnabled(bool enabled);
    // False for an amount that is not finite or outside 0...1, or non-zero
    // while the CAS kernel is missing; nothing changes then. An amount
    // above 0 switches FXAA off.
    bool setCASStrength(float amount);
    bool fxaaEnabled() const;
    float casStrength() const;
    void setEnhancementProfile(const EnhancementProfile& profile);

    // LUTPreviewHubPort.
    void submit(const platform::SampleBuffer& sample) override;
    void registerTarget(const std::shared_ptr<LUTPreviewTarget>& target) override;
    void unregisterTarget(const LUTPreviewTarget* target) override;
    std::optional<LUTPreviewConfiguration> activeConfiguration() const override;
    void setLUT(const LUTCanonical& look, float strength) override;
    void clearLUT() override;

    LUTOutputEffectCache& effects() { return effects_; }

    // The most surfaces a frame is handed to; later registrations still get
    // configurations but no frames.
    static constexpr std::size_t maximumFrameTargets = 8;

private:
    struct Publication {
        std::optional<LUTPreviewConfiguration> configuration;
        std::uint64_t number = 0;
        std::vector<std::shared_ptr<LUTPreviewTarget>> targets;
    };

    bool kernelAvailable(std::string_view kernel) const;
    void restore();
    // Under lock_.
    LUTPreviewConfiguration buildLocked(std::shared_ptr<const LUTCoreImageEffect> effect, float strength) const;
    Publication publishLocked(std::optional<LUTPreviewConfiguration> configuration, bool prune);
    void postNotice(const Publication& publication) const;
    static void deliver(const Publication& publication);

    Services services_;
    LUTOutputEffectCache effects_;

    mutable std::mutex lock_;  // guards everything below
    std::vector<std::weak_ptr<LUTPreviewTarget>> targets_;
    std::optional<LUTPreviewConfiguration> activeConfiguration_;
    // Numbers every publication, so that a surface that hears of two racing
    // ones can keep the newer.
    std::uint64_t publication_ = 0;
    EnhancementProfile enhancementProfile_;
    bool fxaa_ = false;
    float cas_ = 0.0F;
};

}  // namespace framewell
