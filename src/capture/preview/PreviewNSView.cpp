#include "capture/preview/PreviewNSView.h"

#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "capture/engine/ExternalVideoRenderer.h"
#include "capture/preview/EnhancementStatusReporter.h"
#include "capture/preview/LUTPreviewHubPort.h"
#include "capture/preview/LUTPreviewTarget.h"
#include "capture/preview/PreviewRendererSurface.h"
#include "capture/preview/SpatialPreviewLayerRenderer.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/display/CaptureVideoPreviewLayer.h"
#include "platform/display/SampleBufferDisplayView.h"

#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

namespace framewell {
namespace {

using platform::SampleBufferDisplayLayer;
using platform::SampleBufferDisplayView;
using platform::VideoGravity;

// Processed frames older than this no longer count as flowing.
constexpr double cleanBusStaleSeconds = 0.15;
constexpr auto cleanBusStaleCheckInterval = std::chrono::milliseconds(150);
constexpr std::int32_t hostTimescale = 1'000'000'000;

// Retired capture preview layers are detached from their sessions here, so
// a session's teardown never holds up the main thread. Never destroyed.
platform::SerialQueue& previewLayerTeardownQueue() {
    static platform::SerialQueue* const queue =
        new platform::SerialQueue(QStringLiteral("ravik.capture.preview-layer-teardown"));
    return *queue;
}

// The clean-bus bookkeeping, shared with the bus handler (bus thread) and
// the clean-bus queue.
struct CleanBusState {
    std::mutex lock;  // guards the four fields below
    bool active = false;
    bool shown = false;
    double lastFrameAt = 0;
    bool tapInstalled = false;
};

void placeLayerView(QWidget& view, const QRect& bounds) {
    if (view.geometry() != bounds) {
        view.setGeometry(bounds);
    }
}

SampleBufferDisplayView* makeLayerView(std::shared_ptr<SampleBufferDisplayLayer> layer, QWidget* parent,
                                       VideoGravity gravity) {
    auto* view = new SampleBufferDisplayView(std::move(layer), parent);
    // Presses reach the preview view itself, which routes them.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setVideoGravity(gravity);
    view->setGeometry(parent->rect());
    return view;
}

}  // namespace

struct PreviewNSView::Impl {
    // The view as the LUT preview hub and deferred work see it: held by
    // shared pointer so that they can hold it weakly, while the view itself
    // is an ordinary widget. `view` is only dereferenced on the main thread.
    struct Target final : LUTPreviewTarget, std::enable_shared_from_this<Target> {
        QPointer<PreviewNSView> view;
        platform::Scheduler* scheduler = nullptr;
        mutable std::mutex rendererLock;  // guards renderer (read per frame by the hub)
        std::shared_ptr<AppleEffectPreviewRenderer> renderer;

        // Main thread: the newest publication applied so far.
        std::uint64_t newestPublication = 0;

        void apply(const std::optional<LUTPreviewConfiguration>& configuration, std::uint64_t publication) override {
            if (!platform::isMainThread()) {
                scheduler->post([weak = weak_from_this(), configuration, publication] {
                    if (const auto self = weak.lock()) {
                        self->apply(configuration, publication);
                    }
                });
                return;
            }
            // Racing publications may arrive out of order; an older one
            // would take the view back to a configuration already replaced.
            if (publication < newestPublication) {
                return;
            }
            newestPublication = publication;
            route(configuration);
        }
        void refreshLayerRouting(const std::optional<LUTPreviewConfiguration>& configuration) {
            if (platform::isMainThread()) {
                route(configuration);
                return;
            }
            scheduler->post([weak = weak_from_this(), configuration] {
                if (const auto self = weak.lock()) {
                    self->route(configuration);
                }
            });
        }
        void route(const std::optional<LUTPreviewConfiguration>& configuration) {
            if (PreviewNSView* target = view.data()) {
                target->impl_->routeLayers(configuration);
            }
        }
        void enqueuePreviewSample(const platform::SampleBuffer& sample) override {
            if (const std::shared_ptr<AppleEffectPreviewRenderer> current = currentPreviewRenderer()) {
                current->enqueue(sample);
            }
        }
        std::shared_ptr<AppleEffectPreviewRenderer> currentPreviewRenderer() const {
            const std::lock_guard guard(rendererLock);
            return renderer;
        }
        // Runs `work` with the view on the main thread while the view lives.
        template <typename Work>
        static void postToView(const std::weak_ptr<Target>& weak, platform::Scheduler& scheduler, Work work) {
            scheduler.post([weak, work = std::move(work)]() mutable {
                if (const auto self = weak.lock()) {
                    if (PreviewNSView* target = self->view.data()) {
                        work(*target->impl_);
                    }
                }
            });
        }
    };

    explicit Impl(PreviewNSView& owner)
        : q(owner), scheduler(&platform::Scheduler::main()), clock(&scheduler->clock()) {}

    PreviewNSView& q;
    platform::Scheduler* scheduler;
    const platform::Clock* clock;
    ProcessedFrameBus* bus = &ProcessedFrameBus::shared();

    std::shared_ptr<platform::CaptureVideoPreviewLayer> previewLayer;
    SampleBufferDisplayView* previewView = nullptr;
    LayerRetirementHandler retirementHandler;

    std::shared_ptr<Target> target = std::make_shared<Target>();
    SampleBufferDisplayView* rendererView = nullptr;
    RendererFactory rendererFactory = &SpatialPreviewLayerRenderer::makeRenderer;

    std::shared_ptr<ExternalVideoRenderer> externalRenderer;
    SampleBufferDisplayView* externalView = nullptr;

    std::shared_ptr<CleanBusState> cleanBus = std::make_shared<CleanBusState>();
    std::shared_ptr<platform::SerialQueue> cleanBusQueue =
        std::make_shared<platform::SerialQueue>(QStringLiteral("ravik.capture.clean-bus-display"));
    std::shared_ptr<SampleBufferDisplayLayer> cleanBusLayer = std::make_shared<SampleBufferDisplayLayer>();
    SampleBufferDisplayView* cleanBusView = nullptr;
    platform::WorkItem staleTimer;
    bool staleTimerRunning = false;

    bool isPrimaryProducer = true;
    bool usesProcessedBusOutput = false;
    TouchHandler touchHandler;
    std::function<void()> blockedHandler;
    bool controlEnabled = false;
    ExternalPreviewControlRoute route = ExternalPreviewControlRoute::phoneSource;
    bool presentationActive = true;
    bool mirrored = false;

    double now() const { return CaptureDiagnosticRecorder::mediaSeconds(clock->monotonicNow()); }
    bool externalHidden() const { return externalView->isHidden(); }
    bool hasSession() const { return previewLayer->session() != nullptr; }
    bool rendererLayerVisible() const { return rendererView != nullptr && !rendererView->isHidden(); }
    std::shared_ptr<AppleEffectPreviewRenderer> renderer() const { return target->currentPreviewRenderer(); }

    // The capture preview is hidden exactly when the clean-bus layer shows.
    void previewFollowsCleanBus() { previewView->setHidden(!cleanBusView->isHidden()); }

    void hideRendererLayer() {
        if (rendererView) {
            rendererView->hide();
        }
    }

    void removeRenderer() {
        std::shared_ptr<AppleEffectPreviewRenderer> removed;
        {
            const std::lock_guard guard(target->rendererLock);
            removed = std::exchange(target->renderer, nullptr);
        }
        if (removed) {
            removed->stop();
        }
        delete std::exchange(rendererView, nullptr);
    }

    void updateCursor() {
        if (!externalHidden() && controlEnabled) {
            q.setCursor(Qt::OpenHandCursor);
        } else {
            q.unsetCursor();
        }
    }

    void layoutLayers() {
        const QRect bounds = q.rect();
        placeLayerView(*previewView, bounds);
        placeLayerView(*externalView, bounds);
        placeLayerView(*cleanBusView, bounds);
        layoutRenderer();
    }

    // The renderer's layer follows the bounds; Qt scales it to the screen's
    // pixel ratio itself. A renderer that draws at the view's size learns
    // its size in device pixels.
    void layoutRenderer() {
        if (rendererView) {
            placeLayerView(*rendererView, q.rect());
        }
        if (auto* const surface = dynamic_cast<PreviewRendererSurface*>(renderer().get())) {
            surface->setDrawableSize(q.size() * q.devicePixelRatioF());
        }
    }

    void retire(std::shared_ptr<platform::CaptureVideoPreviewLayer> old) {
        if (retirementHandler) {
            retirementHandler(std::move(old));
            return;
        }
        previewLayerTeardownQueue().async([old = std::move(old)] { old->setSession(nullptr); });
    }

    void setSession(std::shared_ptr<platform::CaptureSession> session) {
        if (previewLayer->session() == session) {
            return;
        }
        auto fresh = std::make_shared<platform::CaptureVideoPreviewLayer>();
        auto* freshView = makeLayerView(fresh->layer(), &q, previewView->videoGravity());
        freshView->setMirrored(previewView->isMirrored());
        fresh->setSession(session);
        freshView->stackUnder(previewView);
        freshView->show();
        std::shared_ptr<platform::CaptureVideoPreviewLayer> old = std::exchange(previewLayer, std::move(fresh));
        delete std::exchange(previewView, freshView);

        if (const auto current = renderer()) {
            if (session) {
                hideRendererLayer();
                previewFollowsCleanBus();
                if (presentationActive && externalHidden()) {
                    current->resetForNewSession();
                } else {
                    current->setPresentationEnabled(false);
                }
            } else if (current->isSpatialEnhancer()) {
                hideRendererLayer();
                current->setPresentationEnabled(false);
            }
        }
        refreshCleanBusState();
        retire(std::move(old));
    }

    void setUsesExternalVideo(bool show) {
        if (!externalHidden() == show) {
            return;
        }
        const auto current = renderer();
        if (show) {
            externalView->show();
            hideRendererLayer();
            previewView->hide();
            if (current) {
                current->setPresentationEnabled(false);
            }
            externalRenderer->setAcceptsFrames(presentationActive, false);
        } else {
            externalView->hide();
            if (current) {
                if (presentationActive && hasSession()) {
                    current->resetForNewSession();
                } else {
                    current->setPresentationEnabled(false);
                }
                hideRendererLayer();
            }
            previewFollowsCleanBus();
            externalRenderer->setAcceptsFrames(false, false);
        }
        placeLayerView(*externalView, q.rect());
        refreshCleanBusState();
        updateCursor();
    }

    void setPresentationActive(bool active) {
        if (presentationActive == active) {
            return;
        }
        presentationActive = active;
        externalRenderer->setAcceptsFrames(active && !externalHidden(), false);
        if (const auto current = renderer()) {
            current->setPresentationEnabled(active && externalHidden() && hasSession());
            if (!active) {
                hideRendererLayer();
            } else if (externalHidden()) {
                // The renderer shows itself again with its next first frame.
                hideRendererLayer();
                previewFollowsCleanBus();
            }
        }
        refreshCleanBusState();
    }

    void routeLayers(const std::optional<LUTPreviewConfiguration>& configuration) {
        const bool enhancementOnly = configuration && configuration->asksOnlyForEnhancement();
        if (usesProcessedBusOutput) {
            if (enhancementOnly) {
                // Another view's enhancement renderer produces the picture;
                // this one shows its processed frames.
                removeRenderer();
                if (externalHidden()) {
                    previewFollowsCleanBus();
                }
                refreshCleanBusState();
                return;
            }
            deactivateCleanBus(true);
        }
        const bool needed = configuration && configuration->asksForProcessing();
        if (!needed) {
            removeRenderer();
            if (externalHidden()) {
                previewFollowsCleanBus();
            }
            return;
        }
        const bool aspectFill = previewView->videoGravity() == VideoGravity::resizeAspectFill;
        if (const auto current = renderer(); current && current->isSpatialEnhancer() == enhancementOnly) {
            if (current->requiresPipelineRebuild(*configuration)) {
                hideRendererLayer();
                if (externalHidden()) {
                    previewFollowsCleanBus();
                }
            }
            current->setPrimaryProducer(isPrimaryProducer);
            current->update(*configuration);
            current->setAspectFill(aspectFill);
            return;
        }
        removeRenderer();
        if (externalHidden()) {
            previewFollowsCleanBus();
        }
        std::shared_ptr<AppleEffectPreviewRenderer> made =
            rendererFactory ? rendererFactory(*configuration, isPrimaryProducer) : nullptr;
        if (!made) {
            previewFollowsCleanBus();
            if (isPrimaryProducer && enhancementOnly) {
                if (EnhancementStatusReporter* const reporter = EnhancementStatusReporter::installed()) {
                    reporter->postRendererStatus(
                        EnhancementRendererStatus::bypass(SpatialPreviewBypass::resourceCreationFailed));
                }
            }
            return;
        }
        installRenderer(made, aspectFill);
    }

    void installRenderer(const std::shared_ptr<AppleEffectPreviewRenderer>& made, bool aspectFill) {
        std::shared_ptr<SampleBufferDisplayLayer> layer;
        if (const auto* surface = dynamic_cast<const PreviewRendererSurface*>(made.get())) {
            layer = surface->displayLayer();
        }
        if (!layer) {
            layer = std::make_shared<SampleBufferDisplayLayer>();
        }
        rendererView = makeLayerView(std::move(layer), &q, previewView->videoGravity());
        rendererView->hide();
        made->setAspectFill(aspectFill);
        rendererView->setMirrored(mirrored);
        made->setPresentationEnabled(presentationActive && externalHidden() && hasSession());
        const std::weak_ptr<Target> weakTarget = target;
        const std::weak_ptr<AppleEffectPreviewRenderer> weakRenderer = made;
        platform::Scheduler* main = scheduler;
        made->onFirstFrame([weakTarget, weakRenderer, main] {
            Target::postToView(weakTarget, *main,
                               [weakRenderer](Impl& impl) { impl.rendererDidPresentFirstFrame(weakRenderer); });
        });
        made->onNativeFallback([weakTarget, weakRenderer, main] {
            Target::postToView(weakTarget, *main,
                               [weakRenderer](Impl& impl) { impl.rendererDidFallBackToNative(weakRenderer); });
        });
        rendererView->stackUnder(externalView);
        {
            const std::lock_guard guard(target->rendererLock);
            target->renderer = made;
        }
        layoutRenderer();
    }

    bool isCurrentRenderer(const std::weak_ptr<AppleEffectPreviewRenderer>& weakRenderer) const {
        const auto candidate = weakRenderer.lock();
        return candidate && candidate == renderer();
    }

    void rendererDidPresentFirstFrame(const std::weak_ptr<AppleEffectPreviewRenderer>& weakRenderer) {
        if (!isCurrentRenderer(weakRenderer) || !presentationActive || !externalHidden() || !hasSession() ||
            !cleanBusView->isHidden()) {
            return;
        }
        rendererView->show();
        previewView->hide();
    }

    void rendererDidFallBackToNative(const std::weak_ptr<AppleEffectPreviewRenderer>& weakRenderer) {
        if (!isCurrentRenderer(weakRenderer) || !presentationActive || !externalHidden() || !hasSession()) {
            return;
        }
        hideRendererLayer();
        previewFollowsCleanBus();
    }

    void setUsesProcessedBusOutput(bool uses) {
        if (usesProcessedBusOutput == uses) {
            return;
        }
        usesProcessedBusOutput = uses;
        if (!uses) {
            deactivateCleanBus(false);
            return;
        }
        // Once a view shows the bus it never produces for it again.
        isPrimaryProducer = false;
        const auto current = renderer();
        if (current) {
            current->setPrimaryProducer(false);
        }
        if (current && current->isSpatialEnhancer()) {
            removeRenderer();
        }
        refreshCleanBusState();
    }

    void refreshCleanBusState() {
        const bool wanted = usesProcessedBusOutput && presentationActive && externalHidden() && hasSession();
        if (!wanted) {
            deactivateCleanBus(false);
            return;
        }
        bool wasInstalled = false;
        {
            const std::lock_guard guard(cleanBus->lock);
            cleanBus->active = true;
            wasInstalled = std::exchange(cleanBus->tapInstalled, true);
        }
        if (!wasInstalled) {
            // One registration per consumer: this replaces another view's.
            bus->registerTap(ProcessedFrameTap{ProcessedFrameConsumer::externalDisplay, 0, 0, 0, false},
                             makeProcessedFrameHandler());
        }
        if (!staleTimerRunning) {
            staleTimerRunning = true;
            const std::weak_ptr<Target> weakTarget = target;
            staleTimer = scheduler->repeat(cleanBusStaleCheckInterval, [weakTarget] {
                if (const auto self = weakTarget.lock()) {
                    if (PreviewNSView* view = self->view.data()) {
                        view->impl_->checkCleanBusStale();
                    }
                }
            });
        }
    }

    void deactivateCleanBus(bool keepTap) {
        bool wasInstalled = false;
        {
            const std::lock_guard guard(cleanBus->lock);
            cleanBus->shown = false;
            cleanBus->lastFrameAt = 0;
            if (!keepTap) {
                cleanBus->active = false;
                wasInstalled = std::exchange(cleanBus->tapInstalled, false);
            }
        }
        if (!keepTap) {
            staleTimer.cancel();
            staleTimerRunning = false;
            if (wasInstalled) {
                bus->unregister(ProcessedFrameConsumer::externalDisplay);
            }
        }
        cleanBusView->hide();
        cleanBusQueue->async([layer = cleanBusLayer] { layer->flushAndRemoveImage(); });
        if (externalHidden()) {
            previewView->setHidden(rendererLayerVisible());
        }
    }

    void checkCleanBusStale() {
        bool stale = false;
        {
            const std::lock_guard guard(cleanBus->lock);
            stale = cleanBus->active && cleanBus->shown && (now() - cleanBus->lastFrameAt) > cleanBusStaleSeconds;
        }
        if (stale) {
            // The tap stays: the next processed frame shows the layer again.
            deactivateCleanBus(true);
        }
    }

    void revealCleanBus() {
        bool stillShown = false;
        {
            const std::lock_guard guard(cleanBus->lock);
            stillShown = cleanBus->active && cleanBus->shown;
        }
        if (!stillShown || !presentationActive || !externalHidden() || !hasSession()) {
            return;
        }
        cleanBusView->show();
        cleanBusView->raise();
        previewView->hide();
    }

    // Runs on the bus's publishing thread; holds nothing of the view strongly.
    ProcessedFrameBus::Handler makeProcessedFrameHandler() {
        return [state = std::weak_ptr<CleanBusState>(cleanBus), queue = std::weak_ptr<platform::SerialQueue>(cleanBusQueue),
                layer = std::weak_ptr<SampleBufferDisplayLayer>(cleanBusLayer),
                weakTarget = std::weak_ptr<Target>(target), main = scheduler,
                clock = clock](const ProcessedFrame& frame) {
            const auto sharedState = state.lock();
            const auto sharedQueue = queue.lock();
            const auto sharedLayer = layer.lock();
            if (!sharedState || !sharedQueue || !sharedLayer) {
                return;
            }
            const double arrival = CaptureDiagnosticRecorder::mediaSeconds(clock->monotonicNow());
            bool wasShown = false;
            {
                const std::lock_guard guard(sharedState->lock);
                if (!sharedState->active) {
                    return;
                }
                sharedState->lastFrameAt = arrival;
                wasShown = std::exchange(sharedState->shown, true);
            }
            std::optional<platform::SampleBuffer> sample =
                makeReadySampleBuffer(frame.pixelBuffer, platform::MediaTime::fromSeconds(arrival, hostTimescale),
                                      platform::MediaTime::fromSeconds(1.0 / 60.0, hostTimescale));
            if (!sample) {
                return;
            }
            sample->displayImmediately = true;
            sharedQueue->async([sharedState, sharedLayer, sample = std::move(*sample)] {
                {
                    const std::lock_guard guard(sharedState->lock);
                    if (!sharedState->active) {
                        return;
                    }
                }
                if (sharedLayer->status() == SampleBufferDisplayLayer::Status::failed ||
                    sharedLayer->requiresFlushToResumeDecoding()) {
                    sharedLayer->flush();
                }
                if (sharedLayer->isReadyForMoreMediaData()) {
                    sharedLayer->enqueue(sample);
                }
            });
            if (!wasShown) {
                Target::postToView(weakTarget, *main, [](Impl& impl) { impl.revealCleanBus(); });
            }
        };
    }

    void clearForDeviceLoss() {
        setSession(nullptr);
        deactivateCleanBus(false);
        if (const auto current = renderer()) {
            current->setPresentationEnabled(false);
            hideRendererLayer();
        }
        externalRenderer->setAcceptsFrames(false, true);
        QPalette palette = q.palette();
        palette.setColor(QPalette::Window, Qt::black);
        q.setPalette(palette);
    }

    void setVideoGravity(VideoGravity gravity) {
        if (previewView->videoGravity() == gravity && externalView->videoGravity() == gravity &&
            cleanBusView->videoGravity() == gravity) {
            return;
        }
        previewView->setVideoGravity(gravity);
        externalView->setVideoGravity(gravity);
        cleanBusView->setVideoGravity(gravity);
        if (rendererView) {
            rendererView->setVideoGravity(gravity);
        }
        if (const auto current = renderer()) {
            current->setAspectFill(gravity == VideoGravity::resizeAspectFill);
        }
        placeLayerView(*externalView, q.rect());
    }

    void setMirrored(bool mirror) {
        mirrored = mirror;
        if (previewView->isMirrored() != mirror) {
            previewView->setMirrored(mirror);
        }
        if (rendererView && rendererView->isMirrored() != mirror) {
            rendererView->setMirrored(mirror);
        }
        // Phone video and processed frames are never mirrored.
        externalView->setMirrored(false);
        cleanBusView->setMirrored(false);
    }

    // Qt's y grows downwards; the touch handler takes y upwards.
    QPointF touchPoint(const QMouseEvent& event) const {
        return {event.position().x(), double(q.height()) - event.position().y()};
    }
};

PreviewNSView::PreviewNSView(QWidget* parent) : QWidget(parent), impl_(std::make_unique<Impl>(*this)) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setFocusPolicy(Qt::ClickFocus);

    impl_->target->view = this;
    impl_->target->scheduler = impl_->scheduler;
    impl_->previewLayer = std::make_shared<platform::CaptureVideoPreviewLayer>();
    impl_->previewView = makeLayerView(impl_->previewLayer->layer(), this, VideoGravity::resizeAspect);
    impl_->externalRenderer = ExternalVideoRenderer::make(
        std::make_shared<platform::SerialQueue>(QStringLiteral("ravik.link.video-render")), *impl_->clock);
    impl_->externalView = makeLayerView(impl_->externalRenderer->layer(), this, VideoGravity::resizeAspect);
    impl_->externalView->hide();
    impl_->cleanBusView = makeLayerView(impl_->cleanBusLayer, this, VideoGravity::resizeAspect);
    impl_->cleanBusView->hide();
    impl_->cleanBusView->raise();

    // Applies the hub's active configuration at once.
    if (LUTPreviewHubPort* const hub = LUTPreviewHubPort::installed()) {
        hub->registerTarget(impl_->target);
    }
}

PreviewNSView::~PreviewNSView() {
    // Work in flight may keep the external renderer alive a little longer;
    // a view that is gone takes no more frames and counts as a closed door.
    impl_->externalRenderer->closeForGood();
    if (LUTPreviewHubPort* const hub = LUTPreviewHubPort::installed()) {
        hub->unregisterTarget(impl_->target.get());
    }
    bool wasInstalled = false;
    {
        const std::lock_guard guard(impl_->cleanBus->lock);
        impl_->cleanBus->active = false;
        wasInstalled = std::exchange(impl_->cleanBus->tapInstalled, false);
    }
    if (wasInstalled) {
        impl_->bus->unregister(ProcessedFrameConsumer::externalDisplay);
    }
    // A timer that outlived the view would find nothing to check; stop it.
    impl_->staleTimer.cancel();
    // A renderer drawing for a view that is gone only wastes the GPU.
    impl_->removeRenderer();
    impl_->retire(impl_->previewLayer);
}

void PreviewNSView::setSession(std::shared_ptr<platform::CaptureSession> session) {
    impl_->setSession(std::move(session));
}
std::shared_ptr<platform::CaptureSession> PreviewNSView::session() const {
    return impl_->previewLayer->session();
}
void PreviewNSView::setUsesExternalVideo(bool uses) {
    impl_->setUsesExternalVideo(uses);
}
bool PreviewNSView::isExternalVideoShown() const {
    return !impl_->externalHidden();
}
void PreviewNSView::setPresentationActive(bool active) {
    impl_->setPresentationActive(active);
}
bool PreviewNSView::isPresentationActive() const {
    return impl_->presentationActive;
}
void PreviewNSView::setUsesProcessedBusOutput(bool uses) {
    impl_->setUsesProcessedBusOutput(uses);
}
void PreviewNSView::setVideoGravity(platform::VideoGravity gravity) {
    impl_->setVideoGravity(gravity);
}
platform::VideoGravity PreviewNSView::videoGravity() const {
    return impl_->externalView->videoGravity();
}
void PreviewNSView::setMirrored(bool mirrored) {
    impl_->setMirrored(mirrored);
}
void PreviewNSView::refreshLayerRouting(const std::optional<LUTPreviewConfiguration>& configuration) {
    // Off the main thread the target re-posts itself.
    impl_->target->refreshLayerRouting(configuration);
}
void PreviewNSView::clearForDeviceLoss() {
    impl_->clearForDeviceLoss();
}
const std::shared_ptr<ExternalVideoRenderer>& PreviewNSView::externalRenderer() const {
    return impl_->externalRenderer;
}
void PreviewNSView::setExternalTouchHandler(TouchHandler handler) {
    impl_->touchHandler = std::move(handler);
}
void PreviewNSView::setExternalControlBlockedHandler(std::function<void()> handler) {
    impl_->blockedHandler = std::move(handler);
}
void PreviewNSView::setExternalControlEnabled(bool enabled) {
    if (impl_->controlEnabled == enabled) {
        return;
    }
    impl_->controlEnabled = enabled;
    impl_->updateCursor();
}
bool PreviewNSView::isExternalControlEnabled() const {
    return impl_->controlEnabled;
}
void PreviewNSView::setExternalControlRoute(ExternalPreviewControlRoute route) {
    impl_->route = route;
}
ExternalPreviewControlRoute PreviewNSView::externalControlRoute() const {
    return impl_->route;
}
void PreviewNSView::setSessionLayerRetirementHandler(LayerRetirementHandler handler) {
    impl_->retirementHandler = std::move(handler);
}
void PreviewNSView::setRendererFactory(RendererFactory factory) {
    impl_->rendererFactory = std::move(factory);
}
bool PreviewNSView::isCapturePreviewVisible() const {
    return !impl_->previewView->isHidden();
}
bool PreviewNSView::isRendererLayerVisible() const {
    return impl_->rendererLayerVisible();
}
bool PreviewNSView::isCleanBusLayerVisible() const {
    return !impl_->cleanBusView->isHidden();
}
bool PreviewNSView::isMirrored() const {
    return impl_->mirrored;
}
bool PreviewNSView::isPrimaryProducer() const {
    return impl_->isPrimaryProducer;
}
bool PreviewNSView::usesProcessedBusOutput() const {
    return impl_->usesProcessedBusOutput;
}
std::shared_ptr<AppleEffectPreviewRenderer> PreviewNSView::currentPreviewRenderer() const {
    return impl_->renderer();
}
const std::shared_ptr<platform::CaptureVideoPreviewLayer>& PreviewNSView::capturePreviewLayer() const {
    return impl_->previewLayer;
}
const std::shared_ptr<platform::SampleBufferDisplayLayer>& PreviewNSView::cleanBusDisplayLayer() const {
    return impl_->cleanBusLayer;
}
void PreviewNSView::waitForCleanBusQueue() const {
    impl_->cleanBusQueue->sync([] {});
}

void PreviewNSView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    impl_->layoutLayers();
}

void PreviewNSView::mousePressEvent(QMouseEvent* event) {
    if (!impl_->externalHidden()) {
        if (!impl_->controlEnabled && impl_->blockedHandler) {
            impl_->blockedHandler();
            event->accept();
            return;
        }
        if (impl_->controlEnabled && impl_->touchHandler) {
            setFocus(Qt::MouseFocusReason);
            setCursor(Qt::ClosedHandCursor);
            impl_->touchHandler(0, impl_->touchPoint(*event));
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void PreviewNSView::mouseMoveEvent(QMouseEvent* event) {
    if (!impl_->externalHidden() && impl_->controlEnabled && impl_->touchHandler && event->buttons() != Qt::NoButton) {
        setCursor(Qt::ClosedHandCursor);
        impl_->touchHandler(2, impl_->touchPoint(*event));
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void PreviewNSView::mouseReleaseEvent(QMouseEvent* event) {
    if (!impl_->externalHidden() && impl_->controlEnabled && impl_->touchHandler) {
        impl_->touchHandler(1, impl_->touchPoint(*event));
        setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

QSizeF compactPreviewSize(double videoWidth, double videoHeight, double screenWidth, double screenHeight) {
    double cap = std::min(0.8 * screenWidth, 320.0);
    // Unknown sizes take a tall phone's 9 : 19.5.
    double aspect = 0.46153846153846156;
    if (std::isfinite(videoWidth) && std::isfinite(videoHeight) && videoWidth > 0 && videoHeight > 0) {
        aspect = videoWidth / videoHeight;
        if (aspect >= 1) {
            cap = std::min(0.8 * screenWidth, 480.0);
        }
    }
    const double width = std::min(0.8 * screenHeight * aspect, cap);
    return {width, width / aspect};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> videoPixelPoint(platform::VideoGravity gravity, double x,
                                                                        double y, const QRectF& rect,
                                                                        double videoWidth, double videoHeight) {
    if (!(rect.width() > 0) || !(rect.height() > 0) || !(videoWidth > 0) || !(videoHeight > 0) ||
        !std::isfinite(videoWidth) || !std::isfinite(videoHeight)) {
        return std::nullopt;
    }
    const double minX = rect.x();
    const double minY = rect.y();
    const double maxX = minX + rect.width();
    const double maxY = minY + rect.height();
    if (!(x >= minX && x <= maxX && y >= minY && y <= maxY)) {
        return std::nullopt;
    }
    double pictureMinX = minX;
    double pictureMinY = minY;
    double pictureWidth = rect.width();
    double pictureHeight = rect.height();
    if (gravity != VideoGravity::resize) {
        const double scaleX = rect.width() / videoWidth;
        const double scaleY = rect.height() / videoHeight;
        const double scale = gravity == VideoGravity::resizeAspectFill ? std::max(scaleX, scaleY) : std::min(scaleX, scaleY);
        pictureWidth = videoWidth * scale;
        pictureHeight = videoHeight * scale;
        pictureMinX = minX + (rect.width() - pictureWidth) / 2;
        pictureMinY = minY + (rect.height() - pictureHeight) / 2;
        if (gravity == VideoGravity::resizeAspect &&
            !(x >= pictureMinX && x <= pictureMinX + pictureWidth && y >= pictureMinY &&
              y <= pictureMinY + pictureHeight)) {
            return std::nullopt;
        }
    }
    const double pictureMaxY = pictureMinY + pictureHeight;
    const double px = std::clamp((x - pictureMinX) / pictureWidth * videoWidth, 0.0, std::max(videoWidth - 1, 0.0));
    // The view's y grows upwards, the video's rows downwards.
    const double py =
        std::clamp((pictureMaxY - y) / pictureHeight * videoHeight, 0.0, std::max(videoHeight - 1, 0.0));
    const auto truncated = [](double value) {
        return static_cast<std::uint32_t>(std::min(std::trunc(value), 4294967295.0));
    };
    return std::pair{truncated(px), truncated(py)};
}

}  // namespace framewell
