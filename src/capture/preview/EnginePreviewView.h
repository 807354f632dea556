#pragma once

#include "capture/preview/CameraPreviewView.h"

namespace framewell {

class PreviewSessionStore;

// The main window's preview: a CameraPreviewView that follows `store`'s
// session (and its phone source), registered with the engine once it is
// ready, as the primary preview unless `primary` is false (a second view of
// the same picture). `store` must outlive the view. Main thread.
CameraPreviewView* makeEnginePreviewView(PreviewSessionStore& store, QWidget* parent = nullptr, bool primary = true);

}  // namespace framewell
