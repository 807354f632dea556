// The preview views' side of a phone source: which views and renderers the
// engine knows, how each accepted phone frame reaches every live renderer,
// when the picture counts as live, and how a press, drag or release on the
// phone picture goes back to the phone (Android control socket or iOS
// remote control).

#include "capture/engine/PreviewSessionStore.h"

#include "capture/engine/AndroidControlMessage.h"
#include "capture/engine/ExternalVideoRenderer.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <utility>

namespace framewell {

namespace {

const QString phoneSourceDeliveryCategory = QStringLiteral("PhoneSource");
constexpr double displayDeliveryLogIntervalSeconds = 5.0;

}  // namespace

// ---- Registration ----

void PreviewSessionStore::registerPreviewView(PreviewNSView* view, bool primary) {
    platform::assertMainThread();
    if (!view) {
        return;
    }
    if (primary) {
        previewView_ = view;
    }
    std::erase_if(previewViews_, [](const QPointer<PreviewNSView>& held) { return held.isNull(); });
    if (std::none_of(previewViews_.begin(), previewViews_.end(),
                     [view](const QPointer<PreviewNSView>& held) { return held.data() == view; })) {
        previewViews_.emplace_back(view);
    }

    const std::shared_ptr<ExternalVideoRenderer>& renderer = view->externalRenderer();
    {
        std::lock_guard video(externalVideoSourceLock_);
        std::erase_if(externalRenderers_, [&renderer](const std::weak_ptr<ExternalVideoRenderer>& held) {
            const std::shared_ptr<ExternalVideoRenderer> live = held.lock();
            return !live || live == renderer;
        });
        externalRenderers_.push_back(renderer);
    }

    view->setExternalTouchHandler(
        [store = QPointer<PreviewSessionStore>(this), weakView = QPointer<PreviewNSView>(view)](std::uint8_t action,
                                                                                              QPointF point) {
            routePreviewPointer(action, store, weakView, point);
        });
    view->setUsesExternalVideo(isExternalVideoSourceActive_.load());
}

void PreviewSessionStore::setPreviewControlRoutes(std::shared_ptr<PhoneSourceCoordinator> phoneSource,
                                                  std::shared_ptr<IOSRemoteControlManager> iosRemoteControl) {
    platform::assertMainThread();
    if (phoneSource) {
        phoneSource_ = std::move(phoneSource);
    }
    if (iosRemoteControl) {
        iosRemoteControl_ = std::move(iosRemoteControl);
    }
}

PhoneSourceCoordinator& PreviewSessionStore::phoneSource() {
    if (!phoneSource_) {
        phoneSource_ = std::make_shared<UnavailablePhoneSourceCoordinator>();
    }
    return *phoneSource_;
}

// ---- Delivery ----

void PreviewSessionStore::deliverExternalFrameToRenderers(const platform::SampleBuffer& sample,
                                                          std::uint64_t generation, double previewDelaySeconds) {
    std::optional<double> submitFPS;
    int openRenderers = 0;
    bool newGeneration = false;
    {
        // Submitting under the lock orders every frame before a generation
        // change, so a reset's or black hold's flush is the last thing shown.
        // The renderers only fill their mailboxes here; they never wait.
        std::lock_guard video(externalVideoSourceLock_);
        if (!isExternalVideoSourceActive_.load() || generation != externalVideoSourceGeneration_) {
            return;
        }
        std::erase_if(externalRenderers_,
                      [](const std::weak_ptr<ExternalVideoRenderer>& held) { return held.expired(); });
        for (const std::weak_ptr<ExternalVideoRenderer>& weakRenderer : externalRenderers_) {
            if (const std::shared_ptr<ExternalVideoRenderer> renderer = weakRenderer.lock()) {
                renderer->enqueue(sample, previewDelaySeconds);
            }
        }
        const double at = now();
        if (externalPreviewMetricsGeneration_ != generation) {
            externalPreviewMetricsGeneration_ = generation;
            externalPreviewMetricsStart_ = at;
            externalPreviewSubmittedFrames_ = 0;
            newGeneration = true;
        }
        ++externalPreviewSubmittedFrames_;
        const double elapsed = at - externalPreviewMetricsStart_;
        if (elapsed >= displayDeliveryLogIntervalSeconds) {
            submitFPS = externalPreviewSubmittedFrames_ / elapsed;
            // Renderers of hidden or closed-off views take nothing: only
            // open doors count.
            for (const std::weak_ptr<ExternalVideoRenderer>& weakRenderer : externalRenderers_) {
                const std::shared_ptr<ExternalVideoRenderer> renderer = weakRenderer.lock();
                openRenderers += renderer && renderer->acceptsFrames() ? 1 : 0;
            }
            externalPreviewMetricsStart_ = at;
            externalPreviewSubmittedFrames_ = 0;
        }
    }
    if (submitFPS) {
        logInfo(phoneSourceDeliveryCategory,
                QString::asprintf("[RavikLinkDisplayDelivery] submitFPS=%.1f renderers=%d queue=dedicated",
                                  *submitFPS, openRenderers));
    }
    if (newGeneration) {
        post([this, generation] { markExternalPictureLive(generation); });
    }
}

void PreviewSessionStore::markExternalPictureLive(std::uint64_t generation) {
    platform::assertMainThread();
    bool current = false;
    {
        std::lock_guard video(externalVideoSourceLock_);
        current = isExternalVideoSourceActive_.load() && externalVideoSourceGeneration_ == generation;
    }
    if (!current) {
        return;
    }
    // The source's first picture: it is live, no longer starting, and the
    // stall and sleep watches may judge it from now on.
    timing_.hasLoggedFirstVideoFrame = true;
    publish(hasLiveFrame_, true);
    publish(isInitializing_, false);
}

// ---- Pointer on the phone picture ----

void PreviewSessionStore::routePreviewPointer(std::uint8_t action, const QPointer<PreviewSessionStore>& store,
                                              const QPointer<PreviewNSView>& view, QPointF point) {
    PreviewSessionStore* engine = store.data();
    PreviewNSView* preview = view.data();
    if (!engine || !preview) {
        return;
    }
    platform::assertMainThread();
    const bool iosRoute = preview->externalControlRoute() == ExternalPreviewControlRoute::iosRemoteControl &&
                          engine->iosRemoteControl_->isManualControlAvailable();
    PhoneSourceCoordinator& coordinator = engine->phoneSource();
    if (!iosRoute && !coordinator.isUSBControlAvailable()) {
        return;
    }
    const std::optional<QSize> picture = engine->actualResolution_;
    if (!picture || picture->width() <= 0 || picture->height() <= 0) {
        return;
    }
    const std::int32_t videoWidth = picture->width();
    const std::int32_t videoHeight = picture->height();
    const std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel = videoPixelPoint(
        preview->videoGravity(), point.x(), point.y(), preview->bounds(), double(videoWidth), double(videoHeight));
    if (!pixel) {
        return;
    }

    if (iosRoute) {
        engine->iosRemoteControl_->handlePreviewPointer(action, videoWidth, videoHeight,
                                                        double(pixel->first) / double(videoWidth),
                                                        double(pixel->second) / double(videoHeight));
        return;
    }

    // While the AI drives the phone, or control is being handed over, the
    // person's pointer does nothing.
    if (coordinator.androidControlOwner().kind != PhoneSourceCoordinator::AndroidControlOwner::Kind::manual) {
        return;
    }
    if (const std::function<void()> onHumanControl = coordinator.onHumanControl()) {
        onHumanControl();
    }
    const std::shared_ptr<AndroidUSBPhoneSource> control = coordinator.currentAndroidControlSource();
    if (!control) {
        return;
    }
    std::optional<AndroidControlDisplayGeometry> geometry;
    {
        std::lock_guard lifecycle(control->lifecycleLock());
        geometry = control->controlOnlyDisplayGeometry();
    }
    if (const std::optional<QByteArray> message = androidTouchMessageForVideoPixel(
            action, pixel->first, pixel->second, videoWidth, videoHeight, geometry)) {
        control->sendControlMessage(*message);
    }
}

}  // namespace framewell
