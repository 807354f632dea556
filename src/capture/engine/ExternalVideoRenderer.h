#pragma once

#include "platform/Clock.h"
#include "platform/display/SampleBufferDisplayLayer.h"
#include "platform/media/SampleBuffer.h"

#include <QUuid>

#include <cstdint>
#include <memory>

namespace framewell {

namespace platform {
class SerialQueue;
}

// Shows decoded phone and link frames inside one preview view. Frames pass
// a small time-stamped mailbox (any thread) and a pending queue on the
// renderer's own serial render queue, stale ones are dropped, the live
// preview effects are applied when a look or sharpening is on, and each
// frame is re-stamped onto the host clock so that it shows a requested
// delay after it arrived, keeping the source's own frame spacing.
//
// `enqueue` and `setAcceptsFrames` may be called from any thread and never
// wait for the render queue. Work queued for a renderer that is gone does
// nothing.
class ExternalVideoRenderer : public std::enable_shared_from_this<ExternalVideoRenderer> {
public:
    // A renderer presenting on `renderQueue` ("ravik.link.video-render").
    static std::shared_ptr<ExternalVideoRenderer> make(std::shared_ptr<platform::SerialQueue> renderQueue,
                                                       const platform::Clock& clock = platform::Clock::system());
    ~ExternalVideoRenderer();
    ExternalVideoRenderer(const ExternalVideoRenderer&) = delete;
    ExternalVideoRenderer& operator=(const ExternalVideoRenderer&) = delete;

    // One decoded frame, to be displayed `delaySeconds` after its arrival.
    void enqueue(const platform::SampleBuffer& sample, double delaySeconds);
    // Opens or closes the renderer; `resetPresentation` forces a new
    // generation and a full reset even when the state does not change.
    void setAcceptsFrames(bool accepts, bool resetPresentation);
    // Whether the renderer's door is open (read under its mailbox lock).
    bool acceptsFrames() const;

    // The display layer the preview view shows as its external layer.
    const std::shared_ptr<platform::SampleBufferDisplayLayer>& layer() const;
    // Identifies this renderer in "RavikLink.PreviewEffectsFailed" posts.
    const QUuid& effectsIdentity() const;

private:
    struct Impl;
    ExternalVideoRenderer(std::shared_ptr<platform::SerialQueue> renderQueue, const platform::Clock& clock);
    std::unique_ptr<Impl> impl_;
};

}  // namespace framewell
