#include "platform/display/CaptureVideoPreviewLayer.h"

#include "platform/capture/CaptureSession.h"

#include <utility>

namespace framewell::platform {

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(std::shared_ptr<SampleBufferDisplayLayer> layer)
    : layer_(std::move(layer)) {}

CaptureVideoPreviewLayer::~CaptureVideoPreviewLayer() {
    // The session holds the layer weakly, so a forgotten binding costs nothing;
    // dropping it here keeps the session's list short.
    if (session_) session_->removePreviewLayer(layer_);
}

void CaptureVideoPreviewLayer::setSession(std::shared_ptr<CaptureSession> session) {
    std::shared_ptr<CaptureSession> previous;
    {
        std::lock_guard guard(lock_);
        if (session_ == session) return;
        previous = std::exchange(session_, session);
    }
    if (previous) previous->removePreviewLayer(layer_);
    if (session) {
        session->addPreviewLayer(layer_);
    } else {
        // A detached preview shows nothing rather than the last frame of a
        // session it no longer follows.
        layer_->flushAndRemoveImage();
    }
}

std::shared_ptr<CaptureSession> CaptureVideoPreviewLayer::session() const {
    std::lock_guard guard(lock_);
    return session_;
}

}  // namespace framewell::platform
