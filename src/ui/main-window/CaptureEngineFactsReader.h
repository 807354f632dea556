#pragma once

#include "ui/main-window/CaptureEngineFacts.h"

namespace framewell {

class PreviewSessionStore;

// Copies what the main window reads of the capture engine; main thread.
CaptureEngineFacts readCaptureEngineFacts(const PreviewSessionStore& store);

}  // namespace framewell
