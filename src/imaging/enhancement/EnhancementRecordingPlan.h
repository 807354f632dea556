#pragma once

#include "imaging/enhancement/OutputFrameSource.h"

#include <QSize>

#include <optional>

namespace framewell {

// What a processed recording takes and produces.
namespace EnhancementRecordingPlan {

// Which frames a processed recording takes: the same choice that recordings,
// replays and screenshots store.
using Source = OutputFrameSource;

// The size and rate of a processed recording.
struct Output {
    int width = 0;
    int height = 0;
    int fps = 0;
    bool includesGeneratedFrames = false;

    friend bool operator==(const Output&, const Output&) = default;
};

}  // namespace EnhancementRecordingPlan

// `width`×`height` with the short side brought down to `limit` (never up),
// both sides even and at least 2; unchanged without a positive limit or a
// positive size. Caps recording and replay-buffer sizes.
QSize capShortSideEven(int width, int height, std::optional<int> limit);

}  // namespace framewell
