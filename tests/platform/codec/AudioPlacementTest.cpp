#include "platform/codec/AudioPlacement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using framewell::platform::AudioPlacement;

namespace {

struct Buffer {
    std::int64_t start;
    std::int64_t frames;
    // Expected placement.
    std::int64_t silence;
    std::int64_t trim;
    std::int64_t placedAt;
    std::int64_t kept;
};

// Buffers of 480 frames (10 ms at 48 kHz) against a tolerance of 960 (20 ms).
TEST(AudioPlacement, PlacesEachBufferAtItsOwnTime) {
    const struct {
        const char* name;
        std::vector<Buffer> buffers;
        std::int64_t end;  // where the written sound ends afterwards
    } cases[] = {
        {"back to back", {{0, 480, 0, 0, 0, 480}, {480, 480, 0, 0, 480, 480}}, 960},
        {"jitter within the tolerance is laid back to back",
         {{0, 480, 0, 0, 0, 480}, {480 + 900, 480, 0, 0, 480, 480}, {960 - 950, 480, 0, 0, 960, 480}},
         1440},
        {"a gap beyond the tolerance becomes silence",
         {{0, 480, 0, 0, 0, 480}, {480 + 2400, 480, 2400, 0, 2880, 480}},
         3360},
        {"the first buffer starts late: silence from zero", {{4800, 480, 4800, 0, 4800, 480}}, 5280},
        {"the first buffer starts a little late: laid at zero", {{500, 480, 0, 0, 0, 480}}, 480},
        {"an overlap beyond the tolerance is trimmed",
         {{0, 4800, 0, 0, 0, 4800}, {4800 - 2000, 4800, 0, 2000, 4800, 2800}},
         7600},
        {"a buffer wholly covered by written sound is left out",
         {{0, 4800, 0, 0, 0, 4800}, {1000, 480, 0, 480, 4800, 0}, {4800, 480, 0, 0, 4800, 480}},
         5280},
        {"sound before zero is cut off", {{-300, 480, 0, 300, 0, 180}, {180, 480, 0, 0, 180, 480}}, 660},
        {"a buffer wholly before zero is left out without silence",
         {{-960, 480, 0, 480, 0, 0}, {0, 480, 0, 0, 0, 480}},
         480},
        {"before zero and then late", {{-100, 480, 0, 100, 0, 380}, {380 + 1000, 480, 1000, 0, 1380, 480}}, 1860},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioPlacement placement(960);
        for (std::size_t i = 0; i < c.buffers.size(); ++i) {
            SCOPED_TRACE(i);
            const Buffer& b = c.buffers[i];
            const AudioPlacement::Placement placed = placement.place(b.start, b.frames);
            EXPECT_EQ(placed.silenceFrames, b.silence);
            EXPECT_EQ(placed.trimFrames, b.trim);
            EXPECT_EQ(placed.startFrame, b.placedAt);
            EXPECT_EQ(placed.keptFrames, b.kept);
            // Every frame of the buffer is either written or counted as trimmed.
            EXPECT_EQ(placed.keptFrames + placed.trimFrames, b.frames);
        }
        EXPECT_EQ(placement.writtenEnd(), c.end);
    }
}

TEST(AudioPlacement, DriftWithinTheToleranceIsCorrectedOnceItExceedsIt) {
    // A source clock 1 % slow: each 480-frame buffer arrives stamped 485
    // frames after the last. Laid back to back the sound falls behind until
    // the gap passes the tolerance, then silence realigns it.
    AudioPlacement placement(960);
    std::int64_t silence = 0;
    for (int i = 0; i < 400; ++i) {
        const auto placed = placement.place(std::int64_t(i) * 485, 480);
        silence += placed.silenceFrames;
        EXPECT_LE(std::int64_t(i) * 485 - placed.startFrame, 960) << i;
        EXPECT_GE(std::int64_t(i) * 485 - placed.startFrame, 0) << i;
    }
    EXPECT_EQ(placement.writtenEnd(), std::int64_t(400) * 480 + silence);
    EXPECT_GT(silence, 0);
}

}  // namespace
