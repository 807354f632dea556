#include "capture/engine/ExternalVideoRenderer.h"

#include "app/FileLogger.h"
#include "capture/engine/MacExternalPreviewEffects.h"
#include "capture/engine/MacPreviewEffectsFailureLatch.h"
#include "capture/engine/MacPreviewGenerationDrainState.h"
#include "capture/engine/PhoneSourcePreviewDeliveryBuffer.h"
#include "capture/preview/LUTPreviewHubPort.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"

#include <cmath>
#include <mutex>
#include <tuple>

namespace framewell {

namespace {

using platform::MediaTime;

constexpr const char* effectsFailedNotification = "RavikLink.PreviewEffectsFailed";
constexpr double retryDelaySeconds = 1.0 / 120.0;
constexpr double lateThresholdSeconds = 1.0 / 60.0;
constexpr double reanchorWindowSeconds = 0.1;
constexpr double delayChangeThresholdSeconds = 0.001;
constexpr double maximumFrameDurationSeconds = 0.25;
constexpr double statisticsWindowSeconds = 5.0;
constexpr std::int32_t computedTimescale = 1'000'000;
constexpr MediaTime defaultFrameDuration{1, 60};

double mediaSeconds(const platform::Clock& clock) {
    return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
}

// A span is acceptable as a frame's duration when it is positive and at most
// a quarter second (anything else is a gap or a jump, not a frame).
bool isFrameSpan(double seconds) { return seconds > 0.0 && seconds <= maximumFrameDurationSeconds; }

// The duration the layer shows a frame for: its own when plausible, else the
// step from the previous frame, else one 60 Hz frame.
MediaTime frameDuration(MediaTime own, MediaTime frameTime, MediaTime previousTime) {
    if (own.isValid() && isFrameSpan(own.seconds())) {
        return own.convertedTo(computedTimescale);
    }
    if (frameTime.isValid() && previousTime.isValid()) {
        const MediaTime step = frameTime - previousTime;
        if (step.isValid() && isFrameSpan(step.seconds())) {
            return MediaTime::fromSeconds(step.seconds(), computedTimescale);
        }
    }
    return defaultFrameDuration;
}

}  // namespace

struct ExternalVideoRenderer::Impl {
    // One frame on its way through the mailbox and the pending queue.
    struct Frame {
        platform::SampleBuffer sample;
        double delaySeconds = 0;
        std::uint64_t generation = 0;
    };

    struct DisplayRetryState {
        std::uint64_t generation = 0;
        bool isScheduled = false;
    };

    Impl(std::shared_ptr<platform::SerialQueue> renderQueue, Options given)
        : queue(std::move(renderQueue)), options(std::move(given)),
          clock(options.clock != nullptr ? *options.clock : platform::Clock::system()),
          logger(options.logger != nullptr ? *options.logger : FileLogger::shared()),
          layer(std::make_shared<platform::SampleBufferDisplayLayer>(clock)) {}

    double now() const { return mediaSeconds(clock); }

    // -- render queue --
    MacExternalPreviewEffects previewEffects;
    MacPreviewEffectsFailureLatch effectsFailureLatch;
    bool effectsFailed = false;
    const QUuid effectsIdentity = QUuid::createUuid();

    std::shared_ptr<platform::SerialQueue> queue;
    const Options options;
    const platform::Clock& clock;
    FileLogger& logger;
    const std::shared_ptr<platform::SampleBufferDisplayLayer> layer;

    std::int64_t totalEnqueuedFrames = 0;
    MediaTime lastDisplayTime;
    MediaTime lastDuration;

    // -- mailboxLock --
    mutable std::mutex mailboxLock;
    std::uint64_t presentationGeneration = 0;
    PhoneSourcePreviewDeliveryBuffer<Frame> mailbox;
    bool acceptsFrames = false;
    MacPreviewGenerationDrainState mailboxDrainState;

    // -- render queue --
    bool enabled = false;
    std::shared_ptr<platform::Timebase> externalVideoTimebase;
    double externalDisplayMetricsStart = 0;
    int externalDisplayEnqueuedFrames = 0;
    int externalDisplayLateFrames = 0;
    int externalDisplayBackpressureDrops = 0;
    MediaTime externalVideoSourceOrigin;
    MediaTime externalVideoLastSourcePTS;
    MediaTime externalVideoHostOrigin;
    double externalVideoDelaySeconds = 0;
    PhoneSourcePreviewDeliveryBuffer<Frame> pendingExternalVideoSamples;
    DisplayRetryState externalDisplayRetryState;
    platform::WorkItem externalDisplayRetryWorkItem;

    std::weak_ptr<ExternalVideoRenderer> owner;

    void postToMain(std::function<void()> task) const {
        if (options.postToMain) {
            options.postToMain(std::move(task));
        } else if (platform::Scheduler* main = platform::Scheduler::currentMain()) {
            main->post(std::move(task));
        }
    }

    platform::WorkItem runAfter(double seconds, std::function<void()> task) const {
        const auto delay = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
        if (options.runOnRenderQueueAfter) {
            return options.runOnRenderQueueAfter(delay, std::move(task));
        }
        return queue->asyncAfter(delay, std::move(task));
    }

    // Queues `step` on the render queue for a renderer that may be gone by then.
    void onRenderQueue(std::function<void(Impl&)> step) const {
        queue->async([weak = owner, step = std::move(step)] {
            if (const std::shared_ptr<ExternalVideoRenderer> self = weak.lock()) {
                step(*self->impl_);
            }
        });
    }

    bool layerNeedsFlush() const {
        return layer->status() == platform::SampleBufferDisplayLayer::Status::failed ||
               layer->requiresFlushToResumeDecoding();
    }

    bool isCurrent(std::uint64_t generation) const {
        std::lock_guard guard(mailboxLock);
        return acceptsFrames && generation == presentationGeneration;
    }

    void restartStatisticsWindow() {
        externalDisplayMetricsStart = now();
        externalDisplayEnqueuedFrames = 0;
        externalDisplayLateFrames = 0;
        externalDisplayBackpressureDrops = 0;
    }

    void clearTimingAnchors() {
        externalVideoSourceOrigin = MediaTime::invalid();
        externalVideoLastSourcePTS = MediaTime::invalid();
        externalVideoHostOrigin = MediaTime::invalid();
    }

    void applyEnabled(bool accepts, bool resetPresentation) {
        if (enabled == accepts && !resetPresentation) {
            return;
        }
        if (resetPresentation) {
            previewEffects.faceTracker.reset();
            previewEffects.dropPool();
            effectsFailureLatch.clear();
        }
        enabled = accepts;
        effectsFailed = false;
        std::uint64_t generation = 0;
        {
            std::lock_guard guard(mailboxLock);
            generation = presentationGeneration;
        }
        reportEffectsFailure(generation, false);
        resetDisplayState(resetPresentation || !accepts);
    }

    void resetDisplayState(bool flushDisplayedImage) {
        restartStatisticsWindow();
        pendingExternalVideoSamples.clear();
        ++externalDisplayRetryState.generation;
        externalDisplayRetryState.isScheduled = false;
        externalDisplayRetryWorkItem.cancel();
        externalDisplayRetryWorkItem = {};
        clearTimingAnchors();
        externalVideoDelaySeconds = 0;
        if (flushDisplayedImage) {
            layer->flushAndRemoveImage();
        }
    }

    void drainMailbox(std::uint64_t generation) {
        std::vector<Frame> fresh;
        int stale = 0;
        {
            std::lock_guard guard(mailboxLock);
            if (mailboxDrainState.scheduledGeneration == generation) {
                mailboxDrainState.scheduledGeneration.reset();
            }
            if (generation != presentationGeneration) {
                return;
            }
            std::tie(fresh, stale) = mailbox.takeFresh(now());
        }
        if (!enabled) {
            return;
        }
        if (layerNeedsFlush()) {
            layer->flush();
            resetDisplayState(false);
        }
        externalDisplayBackpressureDrops += stale;
        for (Frame& frame : fresh) {
            if (pendingExternalVideoSamples.append(std::move(frame), now())) {
                ++externalDisplayBackpressureDrops;
            }
        }
        pumpPendingSamples();
    }

    void pumpPendingSamples() {
        if (!enabled) {
            return;
        }
        if (layerNeedsFlush()) {
            layer->flush();
            clearTimingAnchors();
        }
        while (!pendingExternalVideoSamples.empty() && layer->isReadyForMoreMediaData()) {
            auto [next, stale] = pendingExternalVideoSamples.popNext(now());
            externalDisplayBackpressureDrops += stale;
            if (!next) {
                break;
            }
            if (!isCurrent(next->generation)) {
                continue;
            }
            auto [shown, failed] = applyPreviewEffects(*next);
            {
                std::lock_guard guard(mailboxLock);
                if (next->generation != presentationGeneration) {
                    continue;
                }
            }
            if (failed != effectsFailed) {
                effectsFailed = failed;
                reportEffectsFailure(next->generation, failed);
            }
            enqueueWithHostTiming(shown, next->delaySeconds);
        }
        if (!pendingExternalVideoSamples.empty()) {
            scheduleDisplayRetry();
        }
    }

    void dropEffectsState() {
        previewEffects.faceTracker.setEnabled(false);
        previewEffects.dropPool();
    }

    // The frame to show and whether the effects failed for it.
    std::pair<platform::SampleBuffer, bool> applyPreviewEffects(const Frame& frame) {
        LUTPreviewHubPort* const hub = LUTPreviewHubPort::installed();
        const std::optional<LUTPreviewConfiguration> configuration =
            hub ? hub->activeConfiguration() : std::nullopt;
        const bool needed =
            configuration && (configuration->cas > 0.0F || configuration->fxaa || configuration->hasLook());
        if (!needed) {
            effectsFailureLatch.clear();
            dropEffectsState();
            return {frame.sample, false};
        }
        const auto key = MacPreviewEffectsConfigurationKey::make(frame.generation, *configuration);
        if (effectsFailureLatch.shouldAttempt(key)) {
            if (std::optional<platform::SampleBuffer> processed = previewEffects.apply(frame.sample, *configuration)) {
                return {std::move(*processed), false};
            }
            effectsFailureLatch.recordFailure(key);
        }
        dropEffectsState();
        return {frame.sample, true};
    }

    void reportEffectsFailure(std::uint64_t generation, bool failed) const {
        postToMain([weak = owner, generation, failed] {
            const std::shared_ptr<ExternalVideoRenderer> self = weak.lock();
            if (!self) {
                return;
            }
            {
                std::lock_guard guard(self->impl_->mailboxLock);
                if (generation != self->impl_->presentationGeneration || (failed && !self->impl_->acceptsFrames)) {
                    return;
                }
            }
            platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(effectsFailedNotification),
                                                               self->impl_->effectsIdentity,
                                                               QVariantMap{{QStringLiteral("failed"), failed}});
        });
    }

    void enqueueWithHostTiming(const platform::SampleBuffer& frame, double delaySeconds) {
        const MediaTime frameTime = frame.presentationTime;
        const double hostNowSeconds = externalVideoTimebase ? externalVideoTimebase->time() : 0.0;
        const MediaTime hostNow = MediaTime::fromSeconds(hostNowSeconds, computedTimescale);
        if (!externalVideoTimebase || !frameTime.isValid() || !hostNow.isValid()) {
            layer->enqueue(frame);
            return;
        }
        const double delay = std::isfinite(delaySeconds) && delaySeconds >= 0 ? delaySeconds : 0.0;
        const MediaTime previousSourceTime = externalVideoLastSourcePTS;

        bool anchored = false;
        if (!externalVideoSourceOrigin.isValid() ||
            std::abs(delay - externalVideoDelaySeconds) > delayChangeThresholdSeconds) {
            externalVideoSourceOrigin = frameTime;
            externalVideoLastSourcePTS = MediaTime::invalid();
            externalVideoHostOrigin = MediaTime::fromSeconds(hostNowSeconds + delay, computedTimescale);
            externalVideoDelaySeconds = delay;
            anchored = true;
        }

        MediaTime displayTime = externalVideoHostOrigin + (frameTime - externalVideoSourceOrigin);
        const bool broken = !externalVideoSourceOrigin.isValid() || !displayTime.isValid();
        const bool jumped = externalVideoLastSourcePTS.isValid() &&
                            (frameTime < externalVideoLastSourcePTS ||
                             displayTime.seconds() < hostNowSeconds - reanchorWindowSeconds ||
                             displayTime.seconds() > hostNowSeconds + reanchorWindowSeconds + delay);
        if (broken || jumped) {
            layer->flush();  // the displayed picture stays until the new anchor's first frame
            externalVideoSourceOrigin = frameTime;
            externalVideoHostOrigin = MediaTime::fromSeconds(hostNowSeconds + delay, computedTimescale);
            displayTime = externalVideoHostOrigin;
        }

        const MediaTime duration =
            frameDuration(frame.duration, frameTime, anchored ? MediaTime::invalid() : previousSourceTime);
        externalVideoLastSourcePTS = frameTime;

        platform::SampleBuffer timed = frame;
        timed.presentationTime = displayTime;
        timed.duration = duration;
        timed.displayImmediately = false;  // shown at its display time, not on arrival
        layer->enqueue(timed);
        lastDisplayTime = displayTime;
        lastDuration = duration;
        ++totalEnqueuedFrames;
        ++externalDisplayEnqueuedFrames;
        if (hostNowSeconds - displayTime.seconds() > lateThresholdSeconds) {
            ++externalDisplayLateFrames;
        }

        const double current = now();
        const double elapsed = current - externalDisplayMetricsStart;
        if (elapsed >= statisticsWindowSeconds) {
            logger.log(QStringLiteral("I"), QStringLiteral("PhoneSource"),
                       QString::asprintf("[RavikLinkDisplayLayer] enqueueFPS=%.1f lateOverOneFrame=%d "
                                         "backpressureDrops=%d",
                                         double(externalDisplayEnqueuedFrames) / elapsed,
                                         externalDisplayLateFrames, externalDisplayBackpressureDrops));
            restartStatisticsWindow();
        }
    }

    void scheduleDisplayRetry() {
        if (externalDisplayRetryState.isScheduled) {
            return;
        }
        externalDisplayRetryState.isScheduled = true;
        const std::uint64_t generation = externalDisplayRetryState.generation;
        externalDisplayRetryWorkItem = runAfter(retryDelaySeconds, [weak = owner, generation] {
            const std::shared_ptr<ExternalVideoRenderer> self = weak.lock();
            if (!self) {
                return;
            }
            Impl& impl = *self->impl_;
            if (!impl.externalDisplayRetryState.isScheduled || impl.externalDisplayRetryState.generation != generation) {
                return;
            }
            impl.externalDisplayRetryState.isScheduled = false;
            impl.externalDisplayRetryWorkItem = {};
            impl.pumpPendingSamples();
        });
    }
};

std::shared_ptr<ExternalVideoRenderer> ExternalVideoRenderer::make(std::shared_ptr<platform::SerialQueue> renderQueue,
                                                                   const platform::Clock& clock) {
    Options options;
    options.clock = &clock;
    return make(std::move(renderQueue), std::move(options));
}

std::shared_ptr<ExternalVideoRenderer> ExternalVideoRenderer::make(std::shared_ptr<platform::SerialQueue> renderQueue,
                                                                   Options options) {
    std::shared_ptr<ExternalVideoRenderer> renderer(
        new ExternalVideoRenderer(std::move(renderQueue), std::move(options)));
    renderer->impl_->owner = renderer;
    return renderer;
}

ExternalVideoRenderer::ExternalVideoRenderer(std::shared_ptr<platform::SerialQueue> renderQueue, Options options)
    : impl_(std::make_unique<Impl>(std::move(renderQueue), std::move(options))) {
    impl_->externalDisplayMetricsStart = impl_->now();
    if (impl_->options.createsTimebase) {
        auto timebase = std::make_shared<platform::Timebase>(impl_->clock);
        timebase->setTime(timebase->hostTime());
        timebase->setRate(1.0);
        impl_->externalVideoTimebase = timebase;
        impl_->layer->setControlTimebase(std::move(timebase));
    }
}

ExternalVideoRenderer::~ExternalVideoRenderer() {
    impl_->externalDisplayRetryWorkItem.cancel();
    // Listeners keep one failure state per identity: leave them clean.
    impl_->postToMain([identity = impl_->effectsIdentity] {
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(effectsFailedNotification), identity,
                                                           QVariantMap{{QStringLiteral("failed"), false}});
    });
}

void ExternalVideoRenderer::enqueue(const platform::SampleBuffer& sample, double delaySeconds) {
    std::uint64_t generation = 0;
    bool drainQueued = false;
    {
        std::lock_guard guard(impl_->mailboxLock);
        if (!impl_->acceptsFrames) {
            return;
        }
        generation = impl_->presentationGeneration;
        // A full mailbox gives up its oldest frame: that is burst smoothing,
        // not back-pressure, so it is not counted.
        impl_->mailbox.append({sample, delaySeconds, generation}, impl_->now());
        drainQueued = impl_->mailboxDrainState.scheduledGeneration == generation;
        impl_->mailboxDrainState.scheduledGeneration = generation;
    }
    if (!drainQueued) {
        impl_->onRenderQueue([generation](Impl& impl) { impl.drainMailbox(generation); });
    }
}

void ExternalVideoRenderer::setAcceptsFrames(bool accepts, bool resetPresentation) {
    std::lock_guard guard(impl_->mailboxLock);
    if (resetPresentation || accepts != impl_->acceptsFrames) {
        ++impl_->presentationGeneration;
    }
    impl_->acceptsFrames = accepts;
    impl_->mailbox.clear();
    impl_->mailboxDrainState.scheduledGeneration.reset();
    // Queued under the lock so that render-queue steps keep the call order.
    impl_->onRenderQueue([accepts, resetPresentation](Impl& impl) { impl.applyEnabled(accepts, resetPresentation); });
}

void ExternalVideoRenderer::closeForGood() {
    std::lock_guard guard(impl_->mailboxLock);
    // A new generation turns reports still on their way into no-ops.
    ++impl_->presentationGeneration;
    impl_->acceptsFrames = false;
    impl_->mailbox.clear();
    impl_->mailboxDrainState.scheduledGeneration.reset();
}

bool ExternalVideoRenderer::acceptsFrames() const {
    std::lock_guard guard(impl_->mailboxLock);
    return impl_->acceptsFrames;
}

const std::shared_ptr<platform::SampleBufferDisplayLayer>& ExternalVideoRenderer::layer() const {
    return impl_->layer;
}

const QUuid& ExternalVideoRenderer::effectsIdentity() const { return impl_->effectsIdentity; }

ExternalVideoRenderer::Statistics ExternalVideoRenderer::statistics() const {
    Statistics result;
    impl_->queue->sync([&] {
        result.totalEnqueuedFrames = impl_->totalEnqueuedFrames;
        result.windowEnqueuedFrames = impl_->externalDisplayEnqueuedFrames;
        result.windowLateFrames = impl_->externalDisplayLateFrames;
        result.windowBackpressureDrops = impl_->externalDisplayBackpressureDrops;
        result.pendingFrames = impl_->pendingExternalVideoSamples.size();
        result.previewEffectsAttempts = impl_->previewEffects.applyCount();
        result.effectsFailed = impl_->effectsFailed;
        result.enabled = impl_->enabled;
        result.lastDisplayTime = impl_->lastDisplayTime;
        result.lastDuration = impl_->lastDuration;
        std::lock_guard guard(impl_->mailboxLock);
        result.presentationGeneration = impl_->presentationGeneration;
    });
    return result;
}

}  // namespace framewell
