#include "capture/preview/PreviewNSView.h"

#include "capture/engine/ExternalVideoRenderer.h"
#include "platform/SerialQueue.h"

namespace framewell {

// Placeholder until the layered preview view lands.
struct PreviewNSView::Impl {
    std::shared_ptr<platform::CaptureSession> session;
    std::shared_ptr<ExternalVideoRenderer> externalRenderer;
    bool externalShown = false;
    bool presentationActive = true;
    bool controlEnabled = false;
    platform::VideoGravity gravity = platform::VideoGravity::resizeAspect;
    ExternalPreviewControlRoute route = ExternalPreviewControlRoute::phoneSource;
    TouchHandler touchHandler;
    std::function<void()> blockedHandler;
};

PreviewNSView::PreviewNSView(QWidget* parent) : QWidget(parent), impl_(std::make_unique<Impl>()) {
    impl_->externalRenderer =
        ExternalVideoRenderer::make(std::make_shared<platform::SerialQueue>(QStringLiteral("ravik.link.video-render")));
}

PreviewNSView::~PreviewNSView() = default;

void PreviewNSView::setSession(std::shared_ptr<platform::CaptureSession> session) {
    impl_->session = std::move(session);
}
std::shared_ptr<platform::CaptureSession> PreviewNSView::session() const {
    return impl_->session;
}
void PreviewNSView::setUsesExternalVideo(bool uses) {
    if (impl_->externalShown == uses) {
        return;
    }
    impl_->externalShown = uses;
    impl_->externalRenderer->setAcceptsFrames(uses && impl_->presentationActive, false);
}
bool PreviewNSView::isExternalVideoShown() const {
    return impl_->externalShown;
}
void PreviewNSView::setPresentationActive(bool active) {
    impl_->presentationActive = active;
}
bool PreviewNSView::isPresentationActive() const {
    return impl_->presentationActive;
}
void PreviewNSView::setUsesProcessedBusOutput(bool) {}
void PreviewNSView::setVideoGravity(platform::VideoGravity gravity) {
    impl_->gravity = gravity;
}
platform::VideoGravity PreviewNSView::videoGravity() const {
    return impl_->gravity;
}
void PreviewNSView::setMirrored(bool) {}
void PreviewNSView::refreshLayerRouting(const std::optional<LUTPreviewConfiguration>&) {}
void PreviewNSView::clearForDeviceLoss() {}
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
    impl_->controlEnabled = enabled;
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

QSizeF compactPreviewSize(double, double, double, double) {
    return {};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> videoPixelPoint(platform::VideoGravity, double, double,
                                                                        const QRectF&, double, double) {
    return std::nullopt;
}

}  // namespace framewell
