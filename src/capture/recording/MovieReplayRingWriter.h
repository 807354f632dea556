#pragma once

#include "capture/engine/ReplayRingWriter.h"

#include <functional>

namespace framewell {

// The replay ring's segments as QuickTime movies: one header at the end (no
// fragments), H.264 or HEVC at the ring's size and bit rate with a key frame
// at least every 60 frames, AAC at 48 kHz, stereo, 192 kbit/s, tuned for
// real-time encoding. Each segment encodes on its writer's own thread.
class MovieReplayRingWriter final : public ReplayRingWriter {
public:
    // `beforeVideoEncode`: a test seam that runs on the encode thread before
    // every video frame (a slow encoder).
    explicit MovieReplayRingWriter(std::function<void()> beforeVideoEncode = {});

    std::expected<std::unique_ptr<ReplaySegmentWriter>, ReplayWriterStartFailure> makeSegmentWriter(
        const ReplayWriterStart& request) override;

private:
    std::function<void()> beforeVideoEncode_;
};

}  // namespace framewell
