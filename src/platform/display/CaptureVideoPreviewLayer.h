#pragma once

#include "platform/display/SampleBufferDisplayLayer.h"

#include <memory>
#include <mutex>

namespace framewell::platform {

class CaptureSession;

// The plain preview of a capture session: a display layer that the session
// feeds with every video frame it routes. Binding to another session (or to
// none) detaches the layer from the previous one. Thread-safe; detaching may
// run off the main thread so a session's teardown never blocks the UI.
class CaptureVideoPreviewLayer {
public:
    explicit CaptureVideoPreviewLayer(std::shared_ptr<SampleBufferDisplayLayer> layer =
                                          std::make_shared<SampleBufferDisplayLayer>());
    ~CaptureVideoPreviewLayer();
    CaptureVideoPreviewLayer(const CaptureVideoPreviewLayer&) = delete;
    CaptureVideoPreviewLayer& operator=(const CaptureVideoPreviewLayer&) = delete;

    void setSession(std::shared_ptr<CaptureSession> session);
    std::shared_ptr<CaptureSession> session() const;
    const std::shared_ptr<SampleBufferDisplayLayer>& layer() const { return layer_; }

private:
    const std::shared_ptr<SampleBufferDisplayLayer> layer_;
    mutable std::mutex lock_;  // guards session_
    std::shared_ptr<CaptureSession> session_;
};

}  // namespace framewell::platform
