#include "imaging/enhancement/SpatialPreviewDegradationLadder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace framewell {

// Failure messages name the level.
inline void PrintTo(SpatialPreviewDegradationLadder::Level level, std::ostream* out) {
    *out << SpatialPreviewDegradationLadder::logLabel(level);
}

namespace {

using Ladder = SpatialPreviewDegradationLadder;
using Level = Ladder::Level;

constexpr Ladder::Allowed all{true, true, true};

TEST(BudgetDegradationLadder, LevelsHaveRawValuesAndLogLabels) {
    const struct {
        std::int64_t raw;
        std::optional<Level> level;
        const char* label;
    } cases[] = {
        {0, Level::full, "full"},
        {1, Level::singlePassSR, "single_pass_sr"},
        {2, Level::nativeResolution, "native_resolution"},
        {3, Level::frameGenOff, "frame_gen_off"},
        {4, Level::paused, "paused"},
        {-1, std::nullopt, ""},
        {5, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(Ladder::levelFromRawValue(c.raw), c.level);
        if (c.level) {
            EXPECT_EQ(Ladder::rawValue(*c.level), c.raw);
            EXPECT_EQ(std::string(Ladder::logLabel(*c.level)), c.label);
        }
    }
    EXPECT_LT(Level::nativeResolution, Level::frameGenOff);
}

TEST(BudgetDegradationLadder, StepsDownToTheNextPermittedLevel) {
    const struct {
        const char* name;
        std::vector<Ladder::Allowed> steps;
        std::vector<Level> trail;
    } cases[] = {
        {"all permitted: one level per step", {all, all, all, all},
         {Level::singlePassSR, Level::nativeResolution, Level::frameGenOff, Level::paused}},
        {"only frame generation off: straight there", {{false, false, true}}, {Level::frameGenOff}},
        {"nothing offered: paused", {{false, false, false}}, {Level::paused}},
        {"native resolution skipped on the way", {all, {false, false, true}}, {Level::singlePassSR, Level::frameGenOff}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ladder ladder;
        double now = 100.0;
        for (const auto& allowed : c.steps) {
            now += 1.0;
            const Level reached = ladder.stepDown(allowed, now);
            EXPECT_EQ(reached, ladder.trail().back());
        }
        EXPECT_EQ(ladder.trail(), c.trail);
        EXPECT_EQ(ladder.stepDownHistory(), c.trail);
        EXPECT_EQ(ladder.level(), c.trail.back());
        EXPECT_EQ(ladder.recoveryEligibleAt(), now + 5.0);
        EXPECT_EQ(ladder.recoveryAttempts(), 0);
    }

    // At paused nothing changes, not even the cooldown.
    Ladder ladder;
    ladder.stepDown({false, false, false}, 1.0);
    const Ladder before = ladder;
    EXPECT_EQ(ladder.stepDown(all, 2.0), Level::paused);
    EXPECT_EQ(ladder, before);
    EXPECT_TRUE(ladder.isPaused());
}

TEST(BudgetDegradationLadder, RecoversOneStepPerCooldownAlongTheTrail) {
    Ladder ladder;
    ladder.stepDown(all, 0.0);
    ladder.stepDown({false, false, true}, 10.0);  // to frame generation off, skipping native resolution
    EXPECT_EQ(ladder.level(), Level::frameGenOff);

    EXPECT_FALSE(ladder.tryRecover(11.0));
    EXPECT_FALSE(ladder.tryRecover(14.999));
    EXPECT_TRUE(ladder.tryRecover(15.0));
    EXPECT_EQ(ladder.level(), Level::singlePassSR);
    EXPECT_EQ(ladder.recoveryEligibleAt(), 20.0);
    EXPECT_TRUE(ladder.tryRecover(20.0));
    EXPECT_EQ(ladder.level(), Level::full);
    EXPECT_TRUE(ladder.trail().empty());
    EXPECT_FALSE(ladder.tryRecover(100.0));  // nothing to recover at full
    EXPECT_EQ(ladder.stepDownHistory(), (std::vector{Level::singlePassSR, Level::frameGenOff}));
}

TEST(BudgetDegradationLadder, LimitsRecoveriesFromLevelsOtherThanPausedUntilReset) {
    Ladder ladder;
    double now = 0.0;
    for (int i = 0; i < 3; ++i) {
        ladder.stepDown(all, now);
        now += 5.0;
        EXPECT_TRUE(ladder.tryRecover(now)) << i;
    }
    EXPECT_EQ(ladder.recoveryAttempts(), 3);
    ladder.stepDown(all, now);
    now += 5.0;
    EXPECT_FALSE(ladder.tryRecover(now));
    EXPECT_EQ(ladder.level(), Level::singlePassSR);

    // From paused the climb is not limited and not counted.
    ladder.stepDown({false, false, false}, now);
    now += 5.0;
    EXPECT_TRUE(ladder.tryRecover(now));
    EXPECT_EQ(ladder.level(), Level::singlePassSR);
    EXPECT_EQ(ladder.recoveryAttempts(), 3);

    ladder.reset();
    EXPECT_EQ(ladder, Ladder());
    ladder.stepDown(all, now);
    EXPECT_TRUE(ladder.tryRecover(now + 5.0));
}

}  // namespace
}  // namespace framewell
