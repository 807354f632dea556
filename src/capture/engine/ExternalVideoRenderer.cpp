#include "capture/engine/ExternalVideoRenderer.h"

#include "platform/SerialQueue.h"

#include <atomic>

namespace framewell {

// Placeholder until the timed renderer lands: frames go straight to the layer.
struct ExternalVideoRenderer::Impl {
    std::shared_ptr<platform::SerialQueue> renderQueue;
    std::shared_ptr<platform::SampleBufferDisplayLayer> layer;
    std::atomic<bool> accepts{false};
    QUuid identity = QUuid::createUuid();
};

std::shared_ptr<ExternalVideoRenderer> ExternalVideoRenderer::make(std::shared_ptr<platform::SerialQueue> renderQueue,
                                                                   const platform::Clock& clock) {
    return std::shared_ptr<ExternalVideoRenderer>(new ExternalVideoRenderer(std::move(renderQueue), clock));
}

ExternalVideoRenderer::ExternalVideoRenderer(std::shared_ptr<platform::SerialQueue> renderQueue,
                                             const platform::Clock& clock)
    : impl_(std::make_unique<Impl>()) {
    impl_->renderQueue = std::move(renderQueue);
    impl_->layer = std::make_shared<platform::SampleBufferDisplayLayer>(clock);
}

ExternalVideoRenderer::~ExternalVideoRenderer() = default;

void ExternalVideoRenderer::enqueue(const platform::SampleBuffer& sample, double) {
    if (impl_->accepts.load()) {
        platform::SampleBuffer shown = sample;
        shown.displayImmediately = true;
        impl_->layer->enqueue(shown);
    }
}

void ExternalVideoRenderer::setAcceptsFrames(bool accepts, bool resetPresentation) {
    impl_->accepts.store(accepts);
    if (resetPresentation || !accepts) {
        impl_->layer->flushAndRemoveImage();
    }
}

bool ExternalVideoRenderer::acceptsFrames() const {
    return impl_->accepts.load();
}

const std::shared_ptr<platform::SampleBufferDisplayLayer>& ExternalVideoRenderer::layer() const {
    return impl_->layer;
}

const QUuid& ExternalVideoRenderer::effectsIdentity() const {
    return impl_->identity;
}

}  // namespace framewell
