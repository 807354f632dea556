#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace framewell::platform;
using namespace std::chrono_literals;

TEST(VirtualClock, MovesOnlyWhenAdvanced) {
    VirtualClock clock;
    const auto wall = clock.wallNow();
    const auto mono = clock.monotonicNow();
    EXPECT_EQ(clock.wallNow(), wall);
    clock.advance(1500ms);
    EXPECT_EQ(clock.wallNow() - wall, 1500ms);
    EXPECT_EQ(clock.monotonicNow() - mono, 1500ms);
    clock.advance(-5s);
    EXPECT_EQ(clock.monotonicNow() - mono, 1500ms);
}

TEST(VirtualClock, WallTimeCanJumpWithoutMovingMonotonic) {
    VirtualClock clock;
    const auto mono = clock.monotonicNow();
    clock.setWallTime(WallTime{} + 24h);
    EXPECT_EQ(clock.wallNow(), WallTime{} + 24h);
    EXPECT_EQ(clock.monotonicNow(), mono);
    EXPECT_EQ(clock.currentDateTimeUtc().toString(Qt::ISODateWithMs), QStringLiteral("1970-01-02T00:00:00.000Z"));
}

TEST(SystemClock, MonotonicNeverGoesBack) {
    auto& clock = Clock::system();
    const auto a = clock.monotonicNow();
    const auto b = clock.monotonicNow();
    EXPECT_LE(a, b);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::hours>(b.time_since_epoch()),
              std::chrono::duration_cast<std::chrono::hours>(std::chrono::steady_clock::now().time_since_epoch()));
}
