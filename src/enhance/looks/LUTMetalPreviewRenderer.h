#pragma once

#include "capture/preview/AppleEffectPreviewRenderer.h"
#include "capture/preview/PreviewRendererSurface.h"
#include "enhance/looks/LUTPreviewDrawableSurface.h"
#include "imaging/enhancement/EnhancementImage.h"
#include "imaging/looks/LUTPreviewConfiguration.h"
#include "platform/Clock.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>

namespace framewell {

class LUTLiveFaceTracker;

namespace platform::compute {
class ComputeDevice;
}

// Where a picture of `extent` lands in a `drawable` of that size: scaled
// uniformly to fit inside it (or, filling, to cover it) and centred.
EnhancementRect lookPreviewPlacement(const EnhancementRect& extent, QSize drawable, bool fill);

// Draws the live single-source preview with the current look, preview
// sharpening and preview anti-aliasing, on the compute device, into a
// display layer of its own. Frames come from the capture path through the
// hub: at most 30 a second are taken and only the newest waits, in a
// one-frame mailbox; a render thread of the renderer's own draws them, so
// the capture path never decodes, renders or waits. Frames dropped at the
// door or replaced in the mailbox are counted.
class LUTMetalPreviewRenderer final : public AppleEffectPreviewRenderer, public PreviewRendererSurface {
public:
    // Runs a job on the main thread.
    using MainPoster = std::function<void(std::function<void()>)>;

    struct Services {
        std::shared_ptr<platform::compute::ComputeDevice> device;
        // Null: the renderer's own display layer.
        std::shared_ptr<LUTPreviewDrawableSurface> surface;
        const platform::Clock* clock = &platform::Clock::system();
        // Null: no faces for skin smoothing. Shared because the render
        // thread may still be finishing a frame after the renderer is gone.
        std::shared_ptr<LUTLiveFaceTracker> faceTracker;
        // Null: the main scheduler.
        MainPoster postToMain;
        // False: nothing renders until renderPending() is called (tests
        // drive the renderer step by step on their own thread).
        bool renderThread = true;
    };

    // None for a configuration that asks for no processing, without a
    // device, or when the device cannot build the kernels.
    static std::shared_ptr<LUTMetalPreviewRenderer> make(const LUTPreviewConfiguration& configuration,
                                                         Services services);
    ~LUTMetalPreviewRenderer() override;

    // AppleEffectPreviewRenderer.
    bool isSpatialEnhancer() const override { return false; }
    void onFirstFrame(std::function<void()> callback) override;
    // This renderer never falls back; the callback is dropped.
    void onNativeFallback(std::function<void()> callback) override;
    bool requiresPipelineRebuild(const LUTPreviewConfiguration&) const override { return false; }
    void update(const LUTPreviewConfiguration& configuration) override;
    void setAspectFill(bool fill) override;
    void setPresentationEnabled(bool enabled) override;
    void setPrimaryProducer(bool) override {}
    void resetForNewSession() override;
    void stop() override;
    void enqueue(const platform::SampleBuffer& sample) override;

    // PreviewRendererSurface.
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const override;

    struct Counters {
        std::uint64_t accepted = 0;   // taken into the mailbox
        std::uint64_t paced = 0;      // dropped at the door, over 30 a second
        std::uint64_t replaced = 0;   // waiting and overtaken by a newer one
        std::uint64_t presented = 0;  // shown
        std::uint64_t skipped = 0;    // taken but not drawn (no drawable, no image, ...)
    };
    Counters counters() const;
    std::uint64_t presentationGeneration() const;

    // Without a render thread: draws what waits in the mailbox on the
    // calling thread and waits for the device to finish it.
    void renderPending();

    struct Core;

private:
    explicit LUTMetalPreviewRenderer(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
};

}  // namespace framewell
