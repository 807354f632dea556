#include "capture/engine/PreviewSessionStore.h"

#include "platform/display/CaptureVideoPreviewLayer.h"

namespace framewell {

void PreviewSessionStore::detachCapturePreviewLayer(const std::shared_ptr<platform::CaptureVideoPreviewLayer>& layer) {
    if (!layer) {
        return;
    }
    std::lock_guard graphLock(graph_.mutationLock);
    layer->setSession(nullptr);
}

PreviewNSView::LayerRetirementHandler PreviewSessionStore::capturePreviewLayerRetirementHandler() {
    // The engine drains its lifecycle queue before it goes, so the queued
    // detach may use it.
    return [this](std::shared_ptr<platform::CaptureVideoPreviewLayer> layer) {
        lifecycle_.queue()->async([this, layer = std::move(layer)] { detachCapturePreviewLayer(layer); });
    };
}

}  // namespace framewell
