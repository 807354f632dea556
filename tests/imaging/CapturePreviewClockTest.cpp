#include "imaging/enhancement/CapturePreviewClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace framewell {
namespace {

constexpr double frame = 1.0 / 30.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Frame {
    std::uint64_t sequence;
    double driverPts;
    double receivedAt;
};

// Frames 1..count of a healthy 30 fps source: driver times from 10 s,
// arrivals from 500 s.
std::vector<Frame> steady(int count) {
    std::vector<Frame> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({std::uint64_t(i + 1), 10.0 + i * frame, 500.0 + i * frame});
    }
    return out;
}

std::vector<Frame> then(std::vector<Frame> frames, std::initializer_list<Frame> more) {
    frames.insert(frames.end(), more);
    return frames;
}

TEST(PreviewFrameClock, PassesHealthyDriverTimesAndSynthesisesImplausibleOnes) {
    const double last = 10.0 + 2 * frame;
    const double arrival = 500.0 + 3 * frame;
    const struct {
        const char* name;
        std::vector<Frame> frames;
        PreviewClockStamp stamp;  // of the last frame
        std::uint64_t synthesized;
    } cases[] = {
        {"first frame", {{1, 10.0, 500.0}}, {false, false, 10.0}, 0},
        {"first frame without a driver time", {{1, nan, 500.0}}, {true, true, 500.0}, 1},
        {"steady 30 fps", steady(3), {false, false, last}, 0},
        {"repeated driver time", then(steady(3), {{4, last, arrival}}), {true, true, last + frame}, 1},
        {"driver jumps by a second", then(steady(3), {{4, last + 1.0, arrival}}), {true, true, last + frame}, 1},
        {"driver step of 0.4 ms", then(steady(3), {{4, last + 0.0004, arrival}}), {true, true, last + frame}, 1},
        {"no driver time", then(steady(3), {{4, nan, arrival}}), {true, true, last + frame}, 1},
        {"arrival 2 s later, plausible driver time", then(steady(3), {{4, last + 2.0, arrival + 2.0 - frame}}),
         {false, false, last + 2.0}, 0},
        {"arrival 2 s later, stalled driver time", then(steady(3), {{4, last, arrival + 2.0 - frame}}),
         {false, false, last}, 0},
        {"arrival 0.5 ms later, stalled driver time", then(steady(3), {{4, last, arrival - frame + 0.0005}}),
         {false, false, last}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturePreviewClock clock;
        PreviewClockStamp stamp;
        for (const auto& f : c.frames) {
            stamp = clock.advance(1, f.sequence, f.driverPts, f.receivedAt);
        }
        EXPECT_EQ(stamp.stabilized, c.stamp.stabilized);
        EXPECT_EQ(stamp.synthesized, c.stamp.synthesized);
        EXPECT_NEAR(stamp.presentationTime, c.stamp.presentationTime, 1e-9);
        EXPECT_EQ(clock.synthesizedFrames(), c.synthesized);
    }
}

TEST(PreviewFrameClock, LeavesStabilisingModeAfterEightHealthyFrames) {
    CapturePreviewClock clock;
    for (const auto& f : steady(3)) {
        clock.advance(1, f.sequence, f.driverPts, f.receivedAt);
    }
    EXPECT_NEAR(clock.emaArrivalDelta(), frame, 1e-9);
    const double repeated = 10.0 + 2 * frame;
    const auto synthesized = clock.advance(1, 4, repeated, 500.0 + 3 * frame);
    EXPECT_TRUE(synthesized.stabilized && synthesized.synthesized);
    EXPECT_NEAR(synthesized.presentationTime, repeated + frame, 1e-9);

    double effective = synthesized.presentationTime;
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(i);
        const auto stamp = clock.advance(1, std::uint64_t(4 + i), repeated + i * frame, 500.0 + (3 + i) * frame);
        effective += frame;  // continued from the effective timeline by the driver's step
        EXPECT_EQ(stamp.stabilized, i < 8);
        EXPECT_FALSE(stamp.synthesized);
        EXPECT_NEAR(stamp.presentationTime, effective, 1e-9);
    }
    EXPECT_FALSE(clock.fallbackActive());
    EXPECT_EQ(clock.consecutiveHealthy(), 0u);
    EXPECT_EQ(clock.synthesizedFrames(), 1u);
}

TEST(PreviewFrameClock, RejectsFramesThatDoNotMoveForwardWithoutTouchingTheHistory) {
    const struct {
        const char* name;
        std::uint64_t last;
        std::uint64_t sequence;
        double receivedAt;
    } cases[] = {
        {"sequence 5 after 5", 5, 5, 600.0},
        {"sequence 5 after 7", 7, 5, 600.0},
        {"arrival earlier than the last", 5, 8, 499.0},
        {"arrival not a number", 5, 8, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturePreviewClock clock;
        clock.advance(1, c.last - 1, 10.0, 500.0 - frame);
        clock.advance(1, c.last, nan, 500.0);  // leaves the clock stabilising
        const CapturePreviewClock before = clock;
        const auto stamp = clock.advance(1, c.sequence, 42.0, c.receivedAt);
        EXPECT_EQ(stamp, (PreviewClockStamp{true, false, 42.0}));
        EXPECT_EQ(clock, before);
    }
}

TEST(PreviewFrameClock, ANewEpochStartsAFreshHistory) {
    CapturePreviewClock clock;
    clock.reset(3);
    EXPECT_TRUE(clock.hasEpoch());
    clock.advance(3, 1, 10.0, 500.0);
    clock.advance(3, 2, nan, 500.0 + frame);
    ASSERT_TRUE(clock.fallbackActive());

    // A frame of another epoch is a first frame, whatever its sequence.
    EXPECT_EQ(clock.advance(4, 1, 20.0, 400.0), (PreviewClockStamp{false, false, 20.0}));
    EXPECT_EQ(clock.epoch(), 4u);
    EXPECT_EQ(clock.synthesizedFrames(), 0u);
    EXPECT_EQ(clock.emaArrivalDelta(), 0.0);

    // Epoch 0 is not a set epoch: the next frame of epoch 0 clears the
    // history once more, then the epoch counts as set.
    clock.reset(0);
    EXPECT_FALSE(clock.hasEpoch());
    EXPECT_EQ(clock.lastSequence(), std::nullopt);
    clock.advance(0, 9, 30.0, 700.0);
    EXPECT_TRUE(clock.hasEpoch());
    EXPECT_EQ(clock.lastSequence(), 9u);
    EXPECT_EQ(clock.advance(0, 10, 30.0 + frame, 700.0 + frame), (PreviewClockStamp{false, false, 30.0 + frame}));
}

}  // namespace
}  // namespace framewell
