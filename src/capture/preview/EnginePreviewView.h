#pragma once

#include "capture/preview/CameraPreviewView.h"

namespace framewell {

class PreviewSessionStore;

// The main window's preview: a CameraPreviewView that follows `store`'s
// session (and its phone source), registered with the engine as the primary
// preview once it is ready. `store` must outlive the view. Main thread.
CameraPreviewView* makeEnginePreviewView(PreviewSessionStore& store, QWidget* parent = nullptr);

}  // namespace framewell
