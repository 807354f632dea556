#pragma once

#include "platform/Clock.h"
#include "platform/WorkItem.h"
#include "platform/display/SampleBufferDisplayLayer.h"
#include "platform/media/SampleBuffer.h"

#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>

namespace framewell {

class FileLogger;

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

    // What the renderer runs on; every empty field takes the production
    // default, so tests replace only what they drive by hand.
    struct Options {
        const platform::Clock* clock = nullptr;  // Clock::system()
        FileLogger* logger = nullptr;            // FileLogger::shared()
        // Runs a task on the main thread (Scheduler::currentMain()).
        std::function<void(std::function<void()>)> postToMain;
        // Runs a task on the render queue after a delay (the queue's own
        // asyncAfter); the display retry goes through it.
        std::function<platform::WorkItem(platform::Duration, std::function<void()>)> runOnRenderQueueAfter;
        // False simulates a timebase that cannot be created: frames are then
        // shown untimed.
        bool createsTimebase = true;
    };
    static std::shared_ptr<ExternalVideoRenderer> make(std::shared_ptr<platform::SerialQueue> renderQueue,
                                                       Options options);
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
    // Its view is gone: the door closes for good and the mailbox empties.
    // Queues no render step, since nothing will be shown any more and the
    // main queue it would report to may be gone too.
    void closeForGood();

    // The display layer the preview view shows as its external layer.
    const std::shared_ptr<platform::SampleBufferDisplayLayer>& layer() const;
    // Identifies this renderer in "RavikLink.PreviewEffectsFailed" posts.
    const QUuid& effectsIdentity() const;

    // The render queue's counters, read on that queue (waits for the work
    // queued before; must not be called while holding a lock the render
    // queue takes).
    struct Statistics {
        std::uint64_t presentationGeneration = 0;
        std::int64_t totalEnqueuedFrames = 0;  // handed to the layer with new timing
        int windowEnqueuedFrames = 0;          // current statistics window
        int windowLateFrames = 0;
        int windowBackpressureDrops = 0;
        std::size_t pendingFrames = 0;
        int previewEffectsAttempts = 0;
        bool effectsFailed = false;
        bool enabled = false;
        // Timing of the last frame handed to the layer with new timing.
        platform::MediaTime lastDisplayTime;
        platform::MediaTime lastDuration;
    };
    Statistics statistics() const;

private:
    struct Impl;
    ExternalVideoRenderer(std::shared_ptr<platform::SerialQueue> renderQueue, Options options);
    std::unique_ptr<Impl> impl_;
};

}  // namespace framewell
