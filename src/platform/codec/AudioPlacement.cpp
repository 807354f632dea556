#include "platform/codec/AudioPlacement.h"

#include <algorithm>

namespace framewell::platform {

AudioPlacement::AudioPlacement(std::int64_t toleranceFrames) : tolerance_(std::max<std::int64_t>(0, toleranceFrames)) {}

AudioPlacement::Placement AudioPlacement::place(std::int64_t startFrame, std::int64_t frameCount) {
    Placement placed;
    std::int64_t count = std::max<std::int64_t>(0, frameCount);
    if (startFrame < 0) {
        // Before the track's zero: never part of the movie, whatever the tolerance.
        const std::int64_t cut = std::min(count, -startFrame);
        placed.trimFrames += cut;
        count -= cut;
        startFrame += cut;
    }
    const std::int64_t gap = startFrame - writtenEnd_;
    if (count > 0 && gap > tolerance_) {
        placed.silenceFrames = gap;
    } else if (count > 0 && gap < -tolerance_) {
        const std::int64_t cut = std::min(count, -gap);
        placed.trimFrames += cut;
        count -= cut;
    }
    placed.startFrame = writtenEnd_ + placed.silenceFrames;
    placed.keptFrames = count;
    writtenEnd_ = placed.startFrame + count;
    return placed;
}

}  // namespace framewell::platform
