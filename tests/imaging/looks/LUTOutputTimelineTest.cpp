#include "imaging/looks/LUTOutputRecipe.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "imaging/looks/LUTOutputTimeline.h"

#include "support/CanonicalLooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace framewell {
namespace {

using Moments = std::vector<LUTOutputMoment>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Looks told apart by name; the same name gives an equal look.
LUTOutputSelection look(char name, float strength = 1.0F) {
    return LUTOutputSelection{test::liftedLook(float(name - 'a' + 1) * 0.01F), strength};
}

LUTOutputRecipe recipeWith(Moments moments) {
    LUTOutputRecipe recipe;
    recipe.selection = moments.empty() ? std::nullopt : moments.front().selection;
    recipe.timeline = std::move(moments);
    return recipe;
}

TEST(LUTOutputSelectionTest, EqualityAndStrengthsThatAreNotNumbers) {
    EXPECT_EQ(look('a'), look('a')) << "separately decoded equal looks";
    EXPECT_NE(look('a'), look('b'));
    EXPECT_NE(look('a', 0.5F), look('a', 0.6F));
    // A NaN or infinite strength becomes 0 as the selection is made, so it
    // compares equal to itself and counts as no processing.
    for (const float strength : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()}) {
        const LUTOutputSelection made = look('a', strength);
        EXPECT_EQ(made.strength, 0.0F) << strength;
        EXPECT_EQ(made, made);
        EXPECT_FALSE(made.appliesLook());
    }
}

TEST(LUTOutputTimelineTest, RecordTable) {
    struct Case {
        const char* name;
        Moments start;
        std::optional<LUTOutputSelection> selection;
        double at;
        Moments expected;
    };
    const Moments ab{{0.0, look('a')}, {5.0, look('b')}};
    const std::vector<Case> cases = {
        {"same look later", ab, look('b'), 9.0, ab},
        {"same look earlier", ab, look('b'), 1.0, ab},
        {"new look later appends", ab, look('c'), 7.0, {{0.0, look('a')}, {5.0, look('b')}, {7.0, look('c')}}},
        {"equal time overwrites", ab, look('c'), 5.0, {{0.0, look('a')}, {5.0, look('c')}}},
        {"earlier time overwrites, keeps the time", ab, std::nullopt, 2.0, {{0.0, look('a')}, {5.0, std::nullopt}}},
        {"another strength is another look", ab, look('b', 0.5F), 6.0,
         {{0.0, look('a')}, {5.0, look('b')}, {6.0, look('b', 0.5F)}}},
        {"NaN time", ab, look('c'), nan, ab},
        {"+inf time", ab, look('c'), inf, ab},
        {"-inf time", ab, look('c'), -inf, ab},
        {"negative time", ab, look('c'), -0.5, ab},
        {"absent first look adds nothing", {}, std::nullopt, 3.0, {}},
        {"present first look", {}, look('a'), 3.0, {{3.0, look('a')}}},
        {"first look at -0 is at 0", {}, look('a'), -0.0, {{0.0, look('a')}}},
        {"NaN strength made 0 repeats nothing", {{0.0, look('a', 0.0F)}},
         look('a', std::numeric_limits<float>::quiet_NaN()), 1.0, {{0.0, look('a', 0.0F)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LUTOutputTimeline timeline;
        for (const LUTOutputMoment& moment : c.start) {
            timeline.record(moment.selection, moment.seconds);
        }
        ASSERT_EQ(timeline.moments(), c.start);
        timeline.record(c.selection, c.at);
        const Moments moments = timeline.moments();
        EXPECT_EQ(moments, c.expected);
        if (!moments.empty()) {
            EXPECT_FALSE(std::signbit(moments.front().seconds));
        }
    }
}

TEST(LUTOutputTimelineTest, ATimelineStartsWithItsLookAndReadsIntoARecipe) {
    LUTOutputTimeline timeline(look('a'));
    timeline.record(look('b'), 2.0);
    const LUTOutputRecipe recipe = timeline.recipe();
    EXPECT_EQ(recipe.selection, look('a'));
    EXPECT_EQ(recipe.timeline, (Moments{{0.0, look('a')}, {2.0, look('b')}}));

    LUTOutputTimeline plain(std::nullopt);
    EXPECT_EQ(plain.recipe(), recipeWith({{0.0, std::nullopt}}));
    EXPECT_EQ(LUTOutputTimeline().recipe(), LUTOutputRecipe{});
}

TEST(LUTOutputRecipeTest, ProcessingIsNeededOnlyForALookAboveZeroStrengthAnywhere) {
    const struct {
        const char* name;
        LUTOutputRecipe recipe;
        bool expected;
    } cases[] = {
        {"empty", LUTOutputRecipe{}, false},
        {"strength 0 only", recipeWith({{0.0, look('a', 0.0F)}, {3.0, look('b', 0.0F)}}), false},
        {"NaN strength only", LUTOutputRecipe::startingWith(look('a', std::numeric_limits<float>::quiet_NaN())), false},
        {"starting look", LUTOutputRecipe::startingWith(look('a', 0.2F)), true},
        {"one late moment at 0.01", recipeWith({{0.0, std::nullopt}, {4.0, look('a', 0.0F)}, {9.0, look('b', 0.01F)}}),
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.recipe.requiresProcessing(), c.expected) << c.name;
    }
}

TEST(LUTOutputRecipeTest, TheLookInForceIsTheLastMomentAtOrBeforeTheTime) {
    LUTOutputRecipe own;
    own.selection = look('z');
    EXPECT_EQ(own.selectionAt(99.0), look('z'));  // no timeline: the recipe's own look

    const LUTOutputRecipe recipe = recipeWith({{1.0, look('a')}, {2.0, std::nullopt}, {5.0, look('c')}});
    const struct {
        double at;
        std::optional<LUTOutputSelection> expected;
    } cases[] = {
        {0.5, look('a')},  {nan, look('a')},  // before every moment: the first
        {1.0, look('a')},  {1.99, look('a')}, {2.0, std::nullopt}, {4.99, std::nullopt},
        {5.0, look('c')},  {60.0, look('c')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recipe.selectionAt(c.at), c.expected) << c.at;
    }
}

TEST(LUTOutputRecipeTest, TrimmedTable) {
    const LUTOutputRecipe zeroFiveTen = recipeWith({{0.0, look('a')}, {5.0, look('b')}, {10.0, look('c')}});
    LUTOutputRecipe withoutTimeline;
    withoutTimeline.selection = look('z');
    const struct {
        const char* name;
        LUTOutputRecipe recipe;
        double start;
        double duration;
        LUTOutputRecipe expected;
    } cases[] = {
        // Neither the moment at the start nor the one at the end is copied.
        {"0/5/10 s cut at 5 for 5", zeroFiveTen, 5.0, 5.0, recipeWith({{0.0, look('b')}})},
        {"0/5/10 s cut at 4 for 8", zeroFiveTen, 4.0, 8.0, recipeWith({{0.0, look('a')}, {1.0, look('b')}, {6.0, look('c')}})},
        {"0/5/10 s cut at 11", zeroFiveTen, 11.0, 3.0, recipeWith({{0.0, look('c')}})},
        {"no timeline", withoutTimeline, 2.0, 5.0, withoutTimeline},
        {"empty", LUTOutputRecipe{}, 2.0, 5.0, LUTOutputRecipe{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LUTOutputRecipe trimmed = c.recipe.trimmed(c.start, c.duration);
        EXPECT_EQ(trimmed, c.expected);
    }
}

TEST(LUTOutputSnapshotStoreTest, ReadersGetACopyOfTheCommittedLook) {
    LUTOutputSnapshotStore& store = LUTOutputSnapshotStore::shared();
    EXPECT_EQ(&store, &LUTOutputSnapshotStore::shared());
    store.setSelection(look('a', 0.6F));
    const std::optional<LUTOutputSelection> copy = store.selection();
    store.setSelection(std::nullopt);
    EXPECT_EQ(copy, look('a', 0.6F));
    EXPECT_EQ(store.selection(), std::nullopt);
}

}  // namespace
}  // namespace framewell
