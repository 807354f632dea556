#pragma once

#include "ui/main-window/CaptureOutcomeToasts.h"

#include <optional>

namespace framewell::test {

// What the engine publishes while a recording planned at `planned` runs,
// with the latest published file `url` and the last error `error`.
inline CaptureOutcomeSnapshot recordingSnapshot(const QString& planned, std::optional<QString> url = std::nullopt,
                                                QString error = {}) {
    CaptureOutcomeSnapshot state;
    state.recordingInProgress = true;
    state.lastRecordingPath = planned;
    state.lastRecordingURL = std::move(url);
    state.lastError = std::move(error);
    return state;
}

// The same once the recording is over.
inline CaptureOutcomeSnapshot endedSnapshot(CaptureOutcomeSnapshot state) {
    state.recordingInProgress = false;
    return state;
}

}  // namespace framewell::test
