#pragma once

#include "capture/preview/PreviewNSView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace framewell {

// The preview as the main window's views embed it: holds one PreviewNSView
// and pushes its settings into it on every update. Main thread.
class CameraPreviewView : public QWidget {
public:
    struct Settings {
        std::shared_ptr<platform::CaptureSession> session;
        // While the engine swaps sessions the view keeps the one it shows.
        bool sessionLifecycleTransitioning = false;
        PreviewNSView::LayerRetirementHandler sessionLayerRetirementHandler;
        bool usesExternalVideo = false;
        bool isPresentationActive = true;
        bool allowsExternalControl = false;
        ExternalPreviewControlRoute externalControlRoute = ExternalPreviewControlRoute::phoneSource;
        std::function<void()> onExternalControlBlocked;
        bool usesProcessedBusOutput = false;
        bool isMirrored = false;
        platform::VideoGravity videoGravity = platform::VideoGravity::resizeAspect;
    };

    // Creates the preview view, applies `settings`, and hands the view to
    // `onViewReady` from the main queue once the current work is done.
    explicit CameraPreviewView(const Settings& settings, std::function<void(PreviewNSView*)> onViewReady = {},
                               QWidget* parent = nullptr);
    // Leaves the processed presentation and stops presenting; the preview
    // view then retires its session's layer.
    ~CameraPreviewView() override;

    using QWidget::update;
    // Pushes `settings` into the preview view.
    void update(const Settings& settings);
    // Leaves the processed presentation, stops presenting and lets go of the
    // session. Later updates bring the view back.
    void dismantle();

    PreviewNSView* previewView() const { return view_; }

private:
    PreviewNSView* view_ = nullptr;
    bool dismantled_ = false;
};

}  // namespace framewell
