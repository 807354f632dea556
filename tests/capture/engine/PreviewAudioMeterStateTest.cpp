#include "capture/engine/PreviewAudioMeterState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace framewell {
namespace {

TEST(PreviewAudioMeterState, HoldStaysForItsTimeThenFallsUntilItMeetsTheLevel) {
    struct Step {
        double now;
        double left;
        double hold;
        double peakAt;
    };
    const Step steps[] = {
        {0.0, 0.9, 0.9, 0.0},
        {0.5, 0.5, 0.9, 0.0},
        {1.2, 0.5, 0.9, 0.0},  // exactly the hold time: still held
        {1.3, 0.5, 0.765, 0.0},
        {1.4, 0.5, 0.65025, 0.0},
        {1.5, 0.5, 0.5527125, 0.0},
        {1.6, 0.5, 0.5, 1.6},  // meets the level: the hold restarts here
        {1.7, 0.5, 0.5, 1.7},
        {1.8, 0.7, 0.7, 1.8},  // a louder level takes the hold at once
    };
    PreviewAudioMeterState meter;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        meter.update(s.left, 0.1, 0.0, s.now);
        EXPECT_DOUBLE_EQ(meter.leftLevel(), s.left);
        EXPECT_NEAR(meter.leftPeakHold(), s.hold, 1e-9);
        EXPECT_DOUBLE_EQ(meter.leftPeakAt(), s.peakAt);
        EXPECT_DOUBLE_EQ(meter.rightPeakHold(), 0.1);
        EXPECT_DOUBLE_EQ(meter.level(), s.left);
    }
}

TEST(PreviewAudioMeterState, ClipsFromExactlyTheThreshold) {
    struct Case {
        double peak;
        bool clipping;
    };
    const Case cases[] = {{0.5, false}, {0.985, true}, {0.9849, false}, {1.0, true}, {0.0, false}};
    PreviewAudioMeterState meter;
    double now = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        meter.update(0.2, 0.2, c.peak, now += 0.1);
        EXPECT_EQ(meter.isClipping(), c.clipping);
    }
}

TEST(PreviewAudioMeterState, LevelsOutsideTheRangeAreClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PreviewAudioMeterState meter;
    meter.update(-0.3, 1.7, nan, 1.0);
    EXPECT_EQ(meter.leftLevel(), 0.0);
    EXPECT_EQ(meter.rightLevel(), 1.0);
    EXPECT_EQ(meter.level(), 1.0);
    EXPECT_EQ(meter.rightPeakHold(), 1.0);
    EXPECT_FALSE(meter.isClipping());

    meter.update(nan, nan, 0.0, 2.0);
    EXPECT_EQ(meter.level(), 0.0);
    EXPECT_FALSE(std::isnan(meter.leftLevel()));
}

TEST(PreviewAudioMeterState, EmitsChangedOncePerUpdateThatChangesSomething) {
    PreviewAudioMeterState meter;
    QSignalSpy spy(&meter, &PreviewAudioMeterState::changed);

    meter.update(0.4, 0.6, 0.99, 1.0);
    EXPECT_EQ(spy.count(), 1);
    meter.update(0.4, 0.6, 0.99, 1.1);  // same values, hold timestamps only
    EXPECT_EQ(spy.count(), 1);

    meter.setLevel(0.3);
    EXPECT_EQ(spy.count(), 2);
    meter.setLevel(0.3);
    EXPECT_EQ(spy.count(), 2);
    // Only the overall level moves.
    EXPECT_EQ(meter.level(), 0.3);
    EXPECT_EQ(meter.leftLevel(), 0.4);
    EXPECT_EQ(meter.rightLevel(), 0.6);
    EXPECT_TRUE(meter.isClipping());
}

}  // namespace
}  // namespace framewell
