// The picture sizes planned for an enhanced frame, and the processed
// recording's vocabulary that sits beside them.
#include "imaging/enhancement/EnhancementRecordingPlan.h"
#include "imaging/enhancement/SpatialResolutionPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace framewell;

namespace {

using Mode = SpatialResolutionMode;
using Dual = DualPassSRMode;

constexpr double standardScale = SpatialResolutionPlan::standardMaximumScale;
constexpr std::int64_t standardBudget = SpatialResolutionPlan::standardPixelBudget;

struct Inputs {
    SpatialPreviewExtent source;
    SpatialPreviewExtent target;
    Mode mode = Mode::autoViewport;
    Dual dual = Dual::off;
    bool fill = false;
    double maximumScale = standardScale;
    std::int64_t budget = standardBudget;
};

std::optional<SpatialResolutionPlan> make(const Inputs& in) {
    return SpatialResolutionPlan::make(in.source.width, in.source.height, in.target.width, in.target.height, in.mode,
                                       in.fill, in.maximumScale, in.dual, in.budget);
}

SpatialResolutionPlan expectedPlan(SpatialPreviewExtent source, std::optional<SpatialPreviewExtent> intermediate,
                                   SpatialPreviewExtent working, SpatialPreviewExtent output, Mode mode, int passes,
                                   bool downsampled, bool clamped) {
    return {source, intermediate, working, output, mode, passes > 0, passes, downsampled, clamped};
}

TEST(SpatialResolutionPlanTest, PlansPassesWithinTheScaleLimitAndBudget) {
    struct Case {
        const char* name;
        Inputs in;
        SpatialResolutionPlan expected;
    };
    const Case cases[] = {
        {"oneExactPass", {{1920, 1080}, {3840, 2160}},
         expectedPlan({1920, 1080}, {}, {3840, 2160}, {3840, 2160}, Mode::autoViewport, 1, false, false)},
        {"smallViewportUpscalesNothing", {{1920, 1080}, {1280, 720}},
         expectedPlan({1920, 1080}, {}, {1920, 1080}, {1280, 720}, Mode::autoViewport, 0, true, false)},
        {"cascadeThroughTheFirstCandidate", {{1280, 720}, {3840, 2160}, Mode::target4K, Dual::autoCascade},
         expectedPlan({1280, 720}, SpatialPreviewExtent{2560, 1440}, {3840, 2160}, {3840, 2160}, Mode::target4K, 2,
                      false, false)},
        {"singlePassFallsShortOfTheTarget", {{1280, 720}, {3840, 2160}, Mode::target4K, Dual::off},
         expectedPlan({1280, 720}, {}, {2560, 1440}, {2560, 1440}, Mode::target4K, 1, false, true)},
        // 1.3 is below the smallest scale worth two passes.
        {"forcedTwoStageBelowItsThreshold", {{1000, 1000}, {1300, 1300}, Mode::autoViewport, Dual::forcedTwoStage},
         expectedPlan({1000, 1000}, {}, {1300, 1300}, {1300, 1300}, Mode::autoViewport, 1, false, false)},
        {"forcedTwoStageThroughTheSquareRoot", {{1000, 1000}, {1600, 1600}, Mode::autoViewport, Dual::forcedTwoStage},
         expectedPlan({1000, 1000}, SpatialPreviewExtent{1264, 1264}, {1600, 1600}, {1600, 1600}, Mode::autoViewport,
                      2, false, false)},
        {"supersampleShownAtTheSourceSize", {{1920, 1080}, {1920, 1080}, Mode::supersample2x},
         expectedPlan({1920, 1080}, {}, {3840, 2160}, {1920, 1080}, Mode::supersample2x, 1, true, false)},
        {"target1440pInALargerViewport", {{1280, 720}, {3840, 2160}, Mode::target1440p},
         expectedPlan({1280, 720}, {}, {2560, 1440}, {2560, 1440}, Mode::target1440p, 1, false, false)},
        {"nativeCleanKeepsTheSource", {{1920, 1080}, {3840, 2160}, Mode::nativeClean},
         expectedPlan({1920, 1080}, {}, {1920, 1080}, {1920, 1080}, Mode::nativeClean, 0, false, false)},
        // 1003 ÷ 1000 × 1000 falls just short of 1003 in floating point.
        {"viewportSizeComesBackWhole", {{1000, 1000}, {1003, 1003}},
         expectedPlan({1000, 1000}, {}, {1003, 1003}, {1003, 1003}, Mode::autoViewport, 1, false, false)},
        // Filling a portrait area with a landscape picture takes the larger scale.
        {"fillTakesTheLargerScale", {{1920, 1080}, {1920, 2160}, Mode::autoViewport, Dual::off, true},
         expectedPlan({1920, 1080}, {}, {3840, 2160}, {3840, 2160}, Mode::autoViewport, 1, false, false)},
    };
    for (const Case& c : cases) {
        const auto plan = make(c.in);
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(*plan, c.expected) << c.name << ": working " << plan->working.width << "x" << plan->working.height
                                     << " output " << plan->output.width << "x" << plan->output.height << " passes "
                                     << plan->srPassCount;
    }
}

TEST(SpatialResolutionPlanTest, RefusesWhatNoPlanSatisfies) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Inputs in;
    };
    const Case cases[] = {
        {"nativeCleanOverTheBudget", {{4096, 2160}, {3840, 2160}, Mode::nativeClean}},
        {"zeroSide", {{0, 1080}, {3840, 2160}}},
        {"negativeTarget", {{1920, 1080}, {-1, 2160}}},
        {"sideOver8192", {{8193, 1080}, {3840, 2160}}},
        {"targetOver8192", {{1920, 1080}, {8193, 2160}}},
        {"scaleLimitNotFinite", {{1920, 1080}, {3840, 2160}, Mode::autoViewport, Dual::off, false, nan}},
        {"scaleLimitBelowOne", {{1920, 1080}, {3840, 2160}, Mode::autoViewport, Dual::off, false, 0.99}},
        {"noBudget", {{1920, 1080}, {3840, 2160}, Mode::autoViewport, Dual::off, false, standardScale, 0}},
        // The budget leaves no room to enlarge.
        {"budgetAtTheSource", {{3840, 2160}, {7680, 4320}, Mode::autoViewport, Dual::off, false, standardScale,
                               standardBudget}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(make(c.in)) << c.name;
    }
    // 8192 itself is a usable side.
    EXPECT_TRUE(make({{8192, 1080}, {8192, 1080}, Mode::nativeClean, Dual::off, false, standardScale, 8192 * 1080}));
}

TEST(SpatialResolutionPlanTest, WorkingMemoryCountsEveryPlannedSize) {
    const auto twoPasses = make({{1280, 720}, {3840, 2160}, Mode::target4K, Dual::autoCascade});
    ASSERT_TRUE(twoPasses);
    const double pixels = 1280.0 * 720 + 2560.0 * 1440 + 3840.0 * 2160 + 3840.0 * 2160;
    EXPECT_DOUBLE_EQ(twoPasses->estimatedWorkingMemoryMiB(), 4 * pixels / 1048576);

    // Without upscaling the working size is the source and is not counted twice.
    const auto none = make({{1920, 1080}, {1280, 720}});
    ASSERT_TRUE(none);
    EXPECT_DOUBLE_EQ(none->estimatedWorkingMemoryMiB(), 4 * (1920.0 * 1080 + 1280.0 * 720) / 1048576);
}

TEST(SpatialResolutionPlanTest, RecordingSourceReadsOnlyItsRawValues) {
    using Source = EnhancementRecordingPlan::Source;
    for (const Source source : {Source::raw, Source::processed, Source::matchPreview}) {
        EXPECT_EQ(fromRawValue<Source>(rawValue(source)), source);
    }
    EXPECT_EQ(fromRawValue<Source>(u"processed"), Source::processed);
    EXPECT_EQ(fromRawValue<Source>(u"match_preview"), Source::matchPreview);
    EXPECT_EQ(fromRawValue<Source>(u"processedSourceSize"), std::nullopt);
    EXPECT_EQ(fromRawValue<Source>(u"matchPreview"), std::nullopt);
}

}  // namespace
