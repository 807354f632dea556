#pragma once

#include "capture/engine/ReplayRingWriter.h"

namespace framewell {

// The replay ring's segments as QuickTime movies: one header at the end (no
// fragments), H.264 or HEVC at the ring's size and bit rate with a key frame
// at least every 60 frames, AAC at 48 kHz, stereo, 192 kbit/s, tuned for
// real-time encoding.
class MovieReplayRingWriter final : public ReplayRingWriter {
public:
    std::expected<std::unique_ptr<ReplaySegmentWriter>, ReplayWriterStartFailure> makeSegmentWriter(
        const ReplayWriterStart& request) override;
};

}  // namespace framewell
