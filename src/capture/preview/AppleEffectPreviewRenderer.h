#pragma once

#include "imaging/looks/LUTPreviewConfiguration.h"
#include "platform/media/SampleBuffer.h"

#include <functional>

namespace framewell {

// A renderer that a preview view hosts to draw the processed picture: the
// GPU enhancement renderer or the look renderer. The view drives it from
// the main thread; enqueue comes from the capture path on any thread and
// returns at once.
class AppleEffectPreviewRenderer {
public:
    virtual ~AppleEffectPreviewRenderer() = default;

    // True only for the GPU enhancement renderer.
    virtual bool isSpatialEnhancer() const = 0;
    // Called (any thread) once the first frame of a presentation has been
    // shown.
    virtual void onFirstFrame(std::function<void()> callback) = 0;
    // Called (any thread) when the renderer falls back to native rendering.
    virtual void onNativeFallback(std::function<void()> callback) = 0;
    // Whether `configuration` cannot run on the renderer's current pipeline.
    virtual bool requiresPipelineRebuild(const LUTPreviewConfiguration& configuration) const = 0;
    // Applies `configuration` from the next rendered frame on.
    virtual void update(const LUTPreviewConfiguration& configuration) = 0;
    virtual void setAspectFill(bool fill) = 0;
    virtual void setPresentationEnabled(bool enabled) = 0;
    // Whether this preview feeds the processed-frame bus.
    virtual void setPrimaryProducer(bool primary) = 0;
    // Starts presenting afresh for a new capture session.
    virtual void resetForNewSession() = 0;
    // Ends rendering for good.
    virtual void stop() = 0;
    // One captured frame to draw.
    virtual void enqueue(const platform::SampleBuffer& sample) = 0;
};

}  // namespace framewell
