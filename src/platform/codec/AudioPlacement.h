#pragma once

#include <cstdint>

namespace framewell::platform {

// Places timed audio buffers on a written sound track that starts at frame
// zero, one buffer after the other, each at its own presentation time. All
// numbers are PCM frames at the track's rate.
//
// A buffer that starts further than the tolerance after where the written
// sound ends gets silence before it (the first buffer too, from zero); one
// that starts further than the tolerance before that end loses the frames
// that overlap what is written; sound before zero is cut off; a start within
// the tolerance (clock jitter) is laid back to back with what is written.
// Trimmed frames are always the buffer's leading frames.
//
// Threads: a plain value; one owner at a time.
class AudioPlacement {
public:
    struct Placement {
        std::int64_t silenceFrames = 0;  // to write before the buffer
        std::int64_t trimFrames = 0;     // leading frames of the buffer to leave out
        std::int64_t startFrame = 0;     // where the kept frames start on the track
        std::int64_t keptFrames = 0;     // frames of the buffer written
    };

    explicit AudioPlacement(std::int64_t toleranceFrames = 0);

    // Where a buffer of `frameCount` frames meant for `startFrame` goes; the
    // written end moves past it.
    Placement place(std::int64_t startFrame, std::int64_t frameCount);

    // Where the written sound ends (the next buffer's back-to-back place).
    std::int64_t writtenEnd() const { return writtenEnd_; }
    std::int64_t toleranceFrames() const { return tolerance_; }

private:
    std::int64_t tolerance_ = 0;
    std::int64_t writtenEnd_ = 0;
};

}  // namespace framewell::platform
