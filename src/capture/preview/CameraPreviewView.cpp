#include "capture/preview/CameraPreviewView.h"

#include "platform/Scheduler.h"

#include <QVBoxLayout>

namespace framewell {

CameraPreviewView::CameraPreviewView(const Settings& settings, std::function<void(PreviewNSView*)> onViewReady,
                                     QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new PreviewNSView(this);
    layout->addWidget(view_);
    update(settings);
    if (onViewReady) {
        platform::Scheduler::main().post([view = QPointer<PreviewNSView>(view_), onViewReady = std::move(onViewReady)] {
            if (PreviewNSView* ready = view.data()) {
                onViewReady(ready);
            }
        });
    }
}

CameraPreviewView::~CameraPreviewView() {
    if (dismantled_) {
        return;
    }
    // The window around the preview may be going away too: leave the
    // processed presentation and stop presenting, but make no new layer;
    // the preview view retires its session's layer itself.
    if (view_->usesProcessedBusOutput()) {
        view_->setUsesProcessedBusOutput(false);
    }
    view_->setPresentationActive(false);
}

void CameraPreviewView::update(const Settings& settings) {
    dismantled_ = false;
    view_->setSessionLayerRetirementHandler(settings.sessionLayerRetirementHandler);
    view_->setUsesProcessedBusOutput(settings.usesProcessedBusOutput);
    if (!settings.sessionLifecycleTransitioning) {
        view_->setSession(settings.session);
    }
    view_->setVideoGravity(settings.videoGravity);
    view_->setPresentationActive(settings.isPresentationActive);
    view_->setUsesExternalVideo(settings.usesExternalVideo);
    view_->setExternalControlEnabled(settings.allowsExternalControl);
    view_->setExternalControlRoute(settings.externalControlRoute);
    view_->setExternalControlBlockedHandler(settings.onExternalControlBlocked);
    view_->setMirrored(settings.isMirrored);
}

void CameraPreviewView::dismantle() {
    if (dismantled_) {
        return;
    }
    dismantled_ = true;
    if (view_->usesProcessedBusOutput()) {
        // Turning it off deactivates the clean bus and removes its tap.
        view_->setUsesProcessedBusOutput(false);
    }
    view_->setPresentationActive(false);
    view_->setSession(nullptr);
}

}  // namespace framewell
