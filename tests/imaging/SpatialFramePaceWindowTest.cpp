#include "imaging/enhancement/SpatialFramePaceWindow.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace framewell {
namespace {

TEST(FramePaceWindow, OneLowNeedsThirteenPresents) {
    const struct {
        int presents;
        std::optional<double> low1;
    } cases[] = {{13, 60.0}, {12, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.presents);
        SpatialFramePaceWindow window;
        for (int i = 0; i < c.presents; ++i) {
            window.record(1, 2.0, 50.0 + i / 60.0);
        }
        const auto snapshot = window.snapshot(50.0 + (c.presents - 1) / 60.0);
        EXPECT_EQ(snapshot.presentCount, c.presents);
        EXPECT_NEAR(snapshot.submittedFPS, 60.0, 1e-6);
        ASSERT_EQ(snapshot.low1PercentFPS.has_value(), c.low1.has_value());
        if (c.low1) {
            EXPECT_NEAR(*snapshot.low1PercentFPS, *c.low1, 1e-6);
        }
    }
}

TEST(FramePaceWindow, OneLowIsTheSlowestPercentOfIntervals) {
    SpatialFramePaceWindow window;
    double t = 0.0;
    for (int i = 0; i < 13; ++i) {
        t += i == 6 ? 0.1 : 0.02;  // one hitch among twelve intervals
        window.record(1, std::nullopt, t);
    }
    const auto snapshot = window.snapshot(t);
    ASSERT_TRUE(snapshot.low1PercentFPS);
    EXPECT_NEAR(*snapshot.low1PercentFPS, 10.0, 1e-9);
    EXPECT_EQ(snapshot.gpuMeanMilliseconds, std::nullopt);
    EXPECT_EQ(snapshot.gpuP95Milliseconds, std::nullopt);
}

TEST(FramePaceWindow, KeepsRisingPresentsOfItsEpochWithinAgeAndLength) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    SpatialFramePaceWindow window(10.0, 5, 7);
    window.record(7, 1.0, 1.0);
    window.record(7, 9.0, 1.0);  // same time: ignored with its GPU time
    window.record(7, 9.0, 0.5);  // earlier: ignored
    window.record(6, 9.0, 2.0);  // other epoch
    window.record(7, 9.0, nan);
    window.record(7, -1.0, 3.0);  // present kept, negative GPU time not
    window.record(7, nan, 4.0);
    window.record(7, 2.0, 5.0);
    EXPECT_EQ(window.presents().toVector(), (std::vector{1.0, 3.0, 4.0, 5.0}));
    EXPECT_EQ(window.gpuSamples().toVector(), (std::vector<SpatialGpuSample>{{1.0, 1.0}, {5.0, 2.0}}));

    window.record(7, 3.0, 6.0);
    window.record(7, 4.0, 7.0);  // sixth present: the oldest gives way
    EXPECT_EQ(window.presents().toVector(), (std::vector{3.0, 4.0, 5.0, 6.0, 7.0}));
    EXPECT_EQ(window.gpuSamples().size(), 4u);

    // Ten seconds on, the entries before 5.0 s are gone; an entry exactly at
    // the age limit stays.
    const auto snapshot = window.snapshot(15.0);
    EXPECT_EQ(window.presents().toVector(), (std::vector{5.0, 6.0, 7.0}));
    EXPECT_EQ(snapshot.presentCount, 3);
    EXPECT_DOUBLE_EQ(snapshot.submittedFPS, 1.0);
    EXPECT_EQ(snapshot.low1PercentFPS, std::nullopt);
    EXPECT_DOUBLE_EQ(*snapshot.gpuMeanMilliseconds, 3.0);
    EXPECT_DOUBLE_EQ(*snapshot.gpuP95Milliseconds, 4.0);
    EXPECT_EQ(snapshot.epoch, 7u);

    // A time that is not a number leaves the window as it is.
    EXPECT_EQ(window.snapshot(nan).presentCount, 3);
    window.record(7, 1.0, 30.0);
    EXPECT_EQ(window.presents().toVector(), (std::vector{30.0}));

    window.reset(8);
    EXPECT_TRUE(window.presents().empty());
    EXPECT_TRUE(window.gpuSamples().empty());
    window.record(7, 1.0, 40.0);
    EXPECT_TRUE(window.presents().empty());
    window.record(8, 1.0, 40.0);
    EXPECT_EQ(window.snapshot(40.0), (SpatialPaceSnapshot{8, 1, 0.0, std::nullopt, 1.0, 1.0}));
}

}  // namespace
}  // namespace framewell
