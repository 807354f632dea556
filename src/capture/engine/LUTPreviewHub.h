#pragma once

#include "imaging/enhancement/EnhancementProfile.h"
#include "platform/media/SampleBuffer.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell {

// A look the live preview applies: a LUT named by its identity text, or a
// baked table (`dimension`³ RGB entries, red fastest) that stands alone.
struct LUTPreviewLook {
    QString identity;
    int dimension = 0;
    std::vector<float> table;  // empty unless baked

    friend bool operator==(const LUTPreviewLook&, const LUTPreviewLook&) = default;
};

// The live preview configuration: the look and its strength, sharpening,
// anti-aliasing and the enhancement profile.
struct LUTPreviewConfiguration {
    std::shared_ptr<const LUTPreviewLook> effect;
    float strength = 0.0F;  // 0...1
    float cas = 0.0F;       // sharpening
    bool fxaa = false;      // anti-aliasing
    EnhancementProfile enhancementProfile;

    bool hasLook() const { return effect != nullptr && strength > 0.0F; }
};

class AppleEffectPreviewRenderer;

// A preview surface that follows the live configuration. The hub calls
// refreshLayerRouting on any thread whenever the configuration changes, and
// hands each captured frame to the surface's current renderer.
class LUTPreviewTarget {
public:
    virtual ~LUTPreviewTarget() = default;
    virtual void refreshLayerRouting(const std::optional<LUTPreviewConfiguration>& configuration) = 0;
    // The renderer that draws the surface's processed preview; null when
    // none runs. Read per frame from the capture path.
    virtual std::shared_ptr<AppleEffectPreviewRenderer> currentPreviewRenderer() const = 0;
};

// The one live preview configuration of the process and the surfaces that
// follow it. Thread-safe.
class LUTPreviewHub {
public:
    static LUTPreviewHub& shared();

    // Adds `target` (held weakly; a second registration replaces the first)
    // and applies the active configuration to it at once.
    void registerTarget(const std::shared_ptr<LUTPreviewTarget>& target);
    void unregisterTarget(const LUTPreviewTarget* target);

    std::optional<LUTPreviewConfiguration> activeConfiguration() const;
    // Installs or removes the look (strength clamped to 0...1); main thread.
    void setLUT(std::shared_ptr<const LUTPreviewLook> look, float strength);
    void clearLUT();
    // Sharpening, anti-aliasing and the enhancement profile; an invalid
    // profile is never used, the default profile takes its place.
    void setSharpening(float cas);
    void setAntiAliasing(bool fxaa);
    void setEnhancementProfile(const EnhancementProfile& profile);

    // Per-frame entry of the live preview: hands `sample` to every live
    // target's current renderer; returns at once.
    void submit(const platform::SampleBuffer& sample);

private:
    void publish(std::unique_lock<std::mutex> lock);

    mutable std::mutex lock_;
    std::vector<std::weak_ptr<LUTPreviewTarget>> targets_;
    std::optional<LUTPreviewConfiguration> activeConfiguration_;
};

// A renderer that a preview view hosts to draw the enhanced or looked
// picture: the enhancement renderer, or the look-only renderer.
class AppleEffectPreviewRenderer {
public:
    virtual ~AppleEffectPreviewRenderer() = default;
    virtual bool isEnhancementRenderer() const = 0;
    virtual void setOnFirstFrame(std::function<void()> callback) = 0;
    virtual void setOnNativeFallback(std::function<void()> callback) = 0;
    virtual bool needsRebuild(const LUTPreviewConfiguration& configuration) const = 0;
    virtual void apply(const LUTPreviewConfiguration& configuration) = 0;
    virtual void setAspectFill(bool fill) = 0;
    virtual void setPresentationEnabled(bool enabled) = 0;
    virtual void setPrimaryProducer(bool primary) = 0;
    virtual void reset() = 0;
    virtual void stop() = 0;
    // One captured frame to draw (any thread).
    virtual void render(const platform::SampleBuffer& sample) = 0;
};

}  // namespace framewell
