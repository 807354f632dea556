#include "platform/media/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace framewell::platform;

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

TEST(MediaTime, ComparesExactlyAcrossTimescales) {
    struct Case {
        MediaTime a;
        MediaTime b;
        std::strong_ordering expected;
    };
    const Case cases[] = {
        {{1, 30}, {1000, 30000}, std::strong_ordering::equal},
        {{1001, 30000}, {1, 30}, std::strong_ordering::greater},
        {{-1, 2}, {-500, 1000}, std::strong_ordering::equal},
        {{-1, 3}, {0, 1}, std::strong_ordering::less},
        // Cross products beyond 64 bits still compare exactly.
        {{int64Max, int32Max}, {int64Max - 1, int32Max}, std::strong_ordering::greater},
        {{int64Max, int32Max}, {int64Max, int32Max - 1}, std::strong_ordering::less},
        {{int64Max, 1}, {int64Max, 1}, std::strong_ordering::equal},
        // Invalid times equal each other and sit below every valid time.
        {MediaTime::invalid(), {0, 0}, std::strong_ordering::equal},
        {MediaTime::invalid(), {std::numeric_limits<std::int64_t>::min(), 1}, std::strong_ordering::less},
        {{5, 1}, {7, -3}, std::strong_ordering::greater},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.value << "/" << c.a.timescale << " vs " << c.b.value << "/" << c.b.timescale);
        EXPECT_TRUE((c.a <=> c.b) == c.expected);
        EXPECT_TRUE((c.b <=> c.a) == 0 <=> (c.a <=> c.b));
        EXPECT_EQ(c.a == c.b, c.expected == std::strong_ordering::equal);
    }
}

TEST(MediaTime, FromSecondsRoundsToTheNearestUnit) {
    struct Case {
        double seconds;
        std::int32_t timescale;
        MediaTime expected;
        bool valid;
    };
    const Case cases[] = {
        {1.5, 600, {900, 600}, true},
        {1.0 / 30.0, 30000, {1000, 30000}, true},
        {0.0004, 1000, {0, 1000}, true},
        {0.0006, 1000, {1, 1000}, true},
        {-0.0006, 1000, {-1, 1000}, true},
        {0.5, 1, {1, 1}, true},  // halves round away from zero
        {std::nan(""), 600, {}, false},
        {INFINITY, 600, {}, false},
        {1.0, 0, {}, false},
        {1e30, 1'000'000'000, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " @ " << c.timescale);
        const MediaTime t = MediaTime::fromSeconds(c.seconds, c.timescale);
        EXPECT_EQ(t.isValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(t.value, c.expected.value);
            EXPECT_EQ(t.timescale, c.expected.timescale);
        }
    }
}

TEST(MediaTime, ArithmeticUsesTheFinerTimescaleAndPropagatesInvalid) {
    struct Case {
        MediaTime a;
        MediaTime b;
        MediaTime sum;
        MediaTime difference;
    };
    const Case cases[] = {
        {{1, 30}, {1, 60}, {3, 60}, {1, 60}},
        {{1, 1}, {1, 3}, {4, 3}, {2, 3}},
        // 1/3 s has no exact value at 1000: the result is rounded once.
        {{1, 3}, {1, 1000}, {334, 1000}, {332, 1000}},
        {{0, 1}, {-1001, 30000}, {-1001, 30000}, {1001, 30000}},
        {{5, 1}, MediaTime::invalid(), {}, {}},
        {{int64Max, 1}, {1, 1}, {}, {int64Max - 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.value << "/" << c.a.timescale << " and " << c.b.value << "/" << c.b.timescale);
        const MediaTime sum = c.a + c.b;
        const MediaTime difference = c.a - c.b;
        EXPECT_EQ(sum.value, c.sum.value);
        EXPECT_EQ(sum.timescale, c.sum.timescale);
        EXPECT_EQ(difference.value, c.difference.value);
        EXPECT_EQ(difference.timescale, c.difference.timescale);
    }
}

TEST(MediaTime, ConvertsBetweenTimescalesRoundingToNearest) {
    struct Case {
        MediaTime time;
        std::int32_t timescale;
        MediaTime expected;
    };
    const Case cases[] = {
        {{1001, 30000}, 1000, {33, 1000}},
        {{-1, 3}, 2, {-1, 2}},
        {{int64Max, int32Max}, int32Max, {int64Max, int32Max}},
        {{int64Max, 1}, 1000, {}},  // does not fit
        {MediaTime::invalid(), 1000, {}},
        {{1, 1}, 0, {}},
    };
    for (const auto& c : cases) {
        const MediaTime converted = c.time.convertedTo(c.timescale);
        EXPECT_EQ(converted.value, c.expected.value);
        EXPECT_EQ(converted.timescale, c.expected.timescale);
    }
    const MediaTime threeHalves{3, 2};
    EXPECT_DOUBLE_EQ(threeHalves.seconds(), 1.5);
    EXPECT_EQ(MediaTime::invalid().seconds(), 0.0);
}
