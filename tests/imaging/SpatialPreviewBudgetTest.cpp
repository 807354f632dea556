#include "imaging/enhancement/SpatialPreviewBudget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace framewell {
namespace {

constexpr double limit = 10.0;
constexpr double slow = 12.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Frame {
    std::optional<double> ms;
    bool completed = true;
};

std::vector<Frame> repeat(int count, std::optional<double> ms) { return std::vector<Frame>(count, Frame{ms}); }

std::vector<Frame> concat(std::initializer_list<std::vector<Frame>> parts) {
    std::vector<Frame> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(SpatialPreviewBudget, TripsOnASlowRunWithAHighMeanOrAFailedFrame) {
    const struct {
        const char* name;
        std::vector<Frame> frames;
        std::optional<SpatialPreviewBypass> reason;
        std::uint64_t observations;
        int slowFrames;
    } cases[] = {
        {"eight slow warm-up samples never trip", repeat(8, 50.0), std::nullopt, 8, 0},
        {"three slow samples after warm-up, mean above the limit", concat({repeat(8, 50.0), repeat(3, slow)}),
         SpatialPreviewBypass::overBudget, 11, 3},
        {"three slow samples, mean of the window below the limit",
         concat({repeat(8, 1.0), repeat(57, 1.0), repeat(3, slow)}), std::nullopt, 68, 3},
        {"two slow samples are not a run", concat({repeat(8, 1.0), repeat(2, slow)}), std::nullopt, 10, 2},
        {"a fast sample restarts the run",
         concat({repeat(8, 1.0), repeat(2, slow), repeat(1, 5.0), repeat(2, slow)}), std::nullopt, 13, 2},
        {"a sample exactly at the limit is not slow", concat({repeat(8, 1.0), repeat(3, limit)}), std::nullopt, 11, 0},
        {"a failed frame trips at once, also in warm-up", {Frame{std::nullopt, false}},
         SpatialPreviewBypass::gpuFailure, 0, 0},
        {"unusable samples change nothing", {Frame{0.0}, Frame{-1.0}, Frame{nan}, Frame{inf}, Frame{std::nullopt}},
         std::nullopt, 0, 0},
        {"a tripped budget ignores later frames", concat({{Frame{1.0, false}}, repeat(20, slow)}),
         SpatialPreviewBypass::gpuFailure, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialPreviewBudget budget(limit, 8, 3);
        for (const auto& frame : c.frames) {
            budget.record(frame.ms, frame.completed);
        }
        EXPECT_EQ(budget.reason(), c.reason);
        EXPECT_EQ(budget.observations(), c.observations);
        EXPECT_EQ(budget.slowFrames(), c.slowFrames);
    }
}

TEST(SpatialPreviewBudget, OnlyALimitChangeAboveATolerancePutsTheSlowRunBack) {
    const struct {
        double raiseBy;
        std::optional<SpatialPreviewBypass> reasonAfterThirdSlow;
    } cases[] = {
        {0.0005, SpatialPreviewBypass::overBudget},
        {0.01, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raiseBy);
        SpatialPreviewBudget budget(limit, 0, 3);
        budget.record(slow, true);
        budget.record(slow, true);
        budget.setMaximumMilliseconds(limit + c.raiseBy);
        EXPECT_DOUBLE_EQ(budget.maximumMilliseconds(), c.reasonAfterThirdSlow ? limit : limit + c.raiseBy);
        budget.record(slow, true);
        EXPECT_EQ(budget.reason(), c.reasonAfterThirdSlow);
        EXPECT_EQ(budget.samples().size(), 3u);
    }
}

TEST(SpatialPreviewBudget, ALimitThatIsNotAPositiveNumberHoldsItOverBudget) {
    const struct {
        const char* name;
        int warmup;
        int trip;
        double limit;
        std::optional<SpatialPreviewBypass> reason;
        int expectedWarmup;
        int expectedTrip;
    } cases[] = {
        {"usable limit", 8, 3, 11.5, std::nullopt, 8, 3},
        {"counts below their floors", -2, 0, 11.5, std::nullopt, 0, 1},
        {"zero limit", 8, 3, 0.0, SpatialPreviewBypass::overBudget, 8, 3},
        {"negative limit", 8, 3, -1.0, SpatialPreviewBypass::overBudget, 8, 3},
        {"limit not a number", 8, 3, nan, SpatialPreviewBypass::overBudget, 8, 3},
        {"infinite limit", 8, 3, inf, SpatialPreviewBypass::overBudget, 8, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialPreviewBudget budget(c.limit, c.warmup, c.trip);
        EXPECT_EQ(budget.reason(), c.reason);
        EXPECT_EQ(budget.warmupFrames(), c.expectedWarmup);
        EXPECT_EQ(budget.slowFramesToTrip(), c.expectedTrip);
        budget.reset();
        EXPECT_EQ(budget.reason(), c.reason);

        // A bad limit set later trips a healthy budget; a usable one does not
        // clear the trip, only a reset does.
        SpatialPreviewBudget healthy(11.5, 8, 3);
        healthy.setMaximumMilliseconds(c.limit);
        EXPECT_EQ(healthy.reason(), c.reason);
        healthy.setMaximumMilliseconds(15.0);
        EXPECT_EQ(healthy.reason(), c.reason);
        EXPECT_DOUBLE_EQ(healthy.maximumMilliseconds(), 15.0);
        healthy.reset();
        EXPECT_EQ(healthy.reason(), std::nullopt);
    }
}

TEST(SpatialPreviewBudget, TheLimitInForceIsAtLeast11AndAHalfMilliseconds) {
    const struct {
        double profileBudget;
        bool consumer;
        double limit;
    } cases[] = {
        {0.0, false, 11.5}, {2.5, false, 11.5}, {8.0, false, 11.5}, {0.0, true, 15.0},
        {2.5, true, 15.0},  {8.0, true, 15.0},  {20.0, false, 20.0}, {20.0, true, 23.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profileBudget << " consumer " << c.consumer);
        EXPECT_DOUBLE_EQ(SpatialPreviewBudget::limitInForce(c.profileBudget, c.consumer), c.limit);
    }
}

TEST(SpatialPreviewBudget, KeepsTheLatestSixtySamplesAndTheirTotal) {
    SpatialPreviewBudget budget(1000.0, 0, 3);
    for (int i = 1; i <= 61; ++i) {
        budget.record(double(i), true);
    }
    const auto samples = budget.samples().toVector();
    ASSERT_EQ(samples.size(), 60u);
    EXPECT_EQ(samples.front(), 2.0);
    EXPECT_EQ(samples.back(), 61.0);
    EXPECT_DOUBLE_EQ(budget.sampleMillisecondsTotal(), std::accumulate(samples.begin(), samples.end(), 0.0));

    budget.reset();
    EXPECT_TRUE(budget.samples().empty());
    EXPECT_EQ(budget.sampleMillisecondsTotal(), 0.0);
    EXPECT_EQ(budget.observations(), 0u);
}

TEST(SpatialPreviewBudget, SnapshotGivesTheNearestRank95thPercentileAndTheWarmupLeft) {
    const struct {
        const char* name;
        int warmup;
        std::vector<double> samples;
        std::optional<double> p95;
        int warmupRemaining;
    } cases[] = {
        {"twenty samples: the 19th smallest",
         0,
         {7, 20, 3, 15, 1, 19, 12, 5, 18, 9, 2, 14, 11, 6, 17, 4, 16, 8, 13, 10},
         19.0,
         0},
        {"one sample: that sample", 0, {4.5}, 4.5, 0},
        {"none", 0, {}, std::nullopt, 0},
        {"in warm-up", 8, {1, 2, 3}, std::nullopt, 5},
        {"warm-up over", 2, {9, 1, 2}, 2.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialPreviewBudget budget(1000.0, c.warmup, 3);
        for (double ms : c.samples) {
            budget.record(ms, true);
        }
        const auto snapshot = budget.snapshot();
        EXPECT_EQ(snapshot.p95Milliseconds, c.p95);
        EXPECT_EQ(snapshot.warmupRemaining, c.warmupRemaining);
        EXPECT_EQ(snapshot.observations, c.samples.size());
        EXPECT_EQ(snapshot.reason, std::nullopt);
    }
}

}  // namespace
}  // namespace framewell
