#pragma once

#include "capture/RecordingFrameRateLimit.h"
#include "capture/RecordingResolutionLimit.h"

#include <QSize>

#include <cstdint>
#include <limits>
#include <optional>

namespace framewell {

// Thins a recording's frames down to a frame-rate limit: frames fall into
// cells of one interval (a quarter interval early still counts for the next
// cell) and only the first frame of each cell is kept. A frame earlier than
// the last kept one (time went backwards) is kept and restarts the cells.
struct RecordingFrameDecimator {
    std::optional<double> interval;  // seconds between kept frames; none keeps everything
    std::optional<std::int64_t> lastCell;
    double lastPTS = -std::numeric_limits<double>::infinity();
    int kept = 0;
    int dropped = 0;

    static RecordingFrameDecimator forRate(double framesPerSecond) {
        RecordingFrameDecimator decimator;
        decimator.interval = 1.0 / framesPerSecond;
        return decimator;
    }
    // `seconds` since the recording's start.
    bool shouldKeep(double seconds);
};

// The recording size under a resolution limit: the short side brought down
// to 1080 or 720 (never up), both sides even and at least 2.
QSize limitedRecordingSize(int width, int height, RecordingResolutionLimit limit);
bool hasRecordingOutputLimits(RecordingResolutionLimit resolution, RecordingFrameRateLimit frameRate);

}  // namespace framewell
