#include "capture/preview/EnginePreviewView.h"

#include "capture/engine/PreviewSessionStore.h"

#include <QPointer>

namespace framewell {
namespace {

CameraPreviewView::Settings settingsFor(PreviewSessionStore& store) {
    CameraPreviewView::Settings settings;
    settings.session = store.session();
    settings.sessionLayerRetirementHandler = store.capturePreviewLayerRetirementHandler();
    settings.usesExternalVideo = store.isExternalVideoSourceActive();
    return settings;
}

}  // namespace

CameraPreviewView* makeEnginePreviewView(PreviewSessionStore& store, QWidget* parent, bool primary) {
    auto* preview = new CameraPreviewView(
        settingsFor(store), [&store, primary](PreviewNSView* view) { store.registerPreviewView(view, primary); },
        parent);
    // The engine publishes every change through changed(); the preview's
    // setters ignore what did not change.
    QObject::connect(&store, &PreviewSessionStore::changed, preview,
                     [&store, weak = QPointer<CameraPreviewView>(preview)] {
                         if (CameraPreviewView* view = weak.data()) {
                             view->update(settingsFor(store));
                         }
                     });
    return preview;
}

}  // namespace framewell
