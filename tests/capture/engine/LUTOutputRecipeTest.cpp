#include "capture/engine/LUTOutputRecipe.h"
#include "capture/engine/LUTOutputTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace framewell {
namespace {

LUTOutputSelection look(const char* name, float strength = 1.0F) {
    return LUTOutputSelection{QString::fromLatin1(name), strength};
}

LUTOutputRecipe recipeWith(std::vector<LUTOutputMoment> moments) {
    LUTOutputRecipe recipe;
    recipe.selection = moments.empty() ? std::nullopt : moments.front().selection;
    recipe.timeline = std::move(moments);
    return recipe;
}

TEST(LUTOutputRecipeTest, ProcessingIsNeededOnlyForALookAboveZeroStrengthAnywhere) {
    EXPECT_FALSE(LUTOutputRecipe{}.requiresProcessing());
    EXPECT_FALSE(LUTOutputRecipe::startingWith(look("warm", 0.0F)).requiresProcessing());
    EXPECT_TRUE(LUTOutputRecipe::startingWith(look("warm", 0.2F)).requiresProcessing());
    // Plain at the start, a look later on.
    EXPECT_TRUE(recipeWith({{0.0, std::nullopt}, {4.0, look("warm")}}).requiresProcessing());
}

TEST(LUTOutputRecipeTest, TheLookInForceIsTheLastChangeAtOrBeforeTheTime) {
    LUTOutputRecipe own;
    own.selection = look("own");
    EXPECT_EQ(own.selectionAt(99.0), look("own"));  // no timeline: the recipe's own look

    const LUTOutputRecipe recipe = recipeWith({{1.0, look("a")}, {2.0, std::nullopt}, {5.0, look("c")}});
    const struct {
        double at;
        std::optional<LUTOutputSelection> expected;
    } cases[] = {
        {0.5, look("a")},  // before every change: the first
        {1.0, look("a")}, {1.99, look("a")}, {2.0, std::nullopt}, {4.99, std::nullopt}, {5.0, look("c")},
        {60.0, look("c")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recipe.selectionAt(c.at), c.expected) << c.at;
    }
}

TEST(LUTOutputRecipeTest, TrimmedRecipeOpensWithTheLookInForceAtTheCut) {
    const LUTOutputRecipe recipe =
        recipeWith({{0.0, look("a")}, {3.0, look("b")}, {6.0, std::nullopt}, {9.0, look("c")}, {12.0, look("d")}});
    const LUTOutputRecipe trimmed = recipe.trimmed(4.0, 8.0);  // [4, 12)
    EXPECT_EQ(trimmed.selection, look("b"));
    const std::vector<LUTOutputMoment> expected{{0.0, look("b")}, {2.0, std::nullopt}, {5.0, look("c")}};
    EXPECT_EQ(trimmed.timeline, expected);
    // A frame 1 s into the clip still carries the look that was live then.
    EXPECT_EQ(trimmed.selectionAt(1.0), look("b"));
    EXPECT_FALSE(LUTOutputRecipe{}.trimmed(2.0, 5.0).requiresProcessing());
}

TEST(LUTOutputTimelineTest, RecordsOnlyChangesAndNeverGoesBackInTime) {
    LUTOutputTimeline timeline(look("a"));
    timeline.record(look("a"), 1.0);  // unchanged
    timeline.record(look("b"), 2.0);
    timeline.record(look("b", 0.5F), 1.5);  // another strength, stamped earlier: kept at 2.0
    timeline.record(std::nullopt, -1.0);
    timeline.record(std::nullopt, std::numeric_limits<double>::quiet_NaN());
    timeline.record(std::nullopt, 3.0);
    const std::vector<LUTOutputMoment> expected{
        {0.0, look("a")}, {2.0, look("b")}, {2.0, look("b", 0.5F)}, {3.0, std::nullopt}};
    EXPECT_EQ(timeline.moments(), expected);
    const LUTOutputRecipe recipe = timeline.recipe();
    EXPECT_EQ(recipe.selection, look("a"));
    EXPECT_EQ(recipe.timeline, expected);

    LUTOutputTimeline empty;
    empty.record(std::nullopt, 4.0);  // the first moment is always taken
    EXPECT_EQ(empty.moments(), (std::vector<LUTOutputMoment>{{4.0, std::nullopt}}));
}

}  // namespace
}  // namespace framewell
