#include "imaging/enhancement/EnhancementProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace framewell {
namespace {

EnhancementProfile enabledProfile(EnhancementPreset preset = EnhancementPreset::custom) {
    EnhancementProfile profile;
    profile.enabled = true;
    profile.preset = preset;
    return profile;
}

struct ValidityCase {
    const char* name;
    std::function<void(EnhancementProfile&)> change;
    bool valid;
};

void PrintTo(const ValidityCase& c, std::ostream* os) { *os << c.name; }

class EnhancementProfileValidityTest : public testing::TestWithParam<ValidityCase> {};

TEST_P(EnhancementProfileValidityTest, JudgesTheWholeProfile) {
    EnhancementProfile profile;
    GetParam().change(profile);
    EXPECT_EQ(profile.isValid(), GetParam().valid);
}

const float nan = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, EnhancementProfileValidityTest,
    testing::Values(
        ValidityCase{"Default", [](EnhancementProfile&) {}, true},
        ValidityCase{"EnabledWithPresetOff", [](EnhancementProfile& p) { p.enabled = true; }, false},
        ValidityCase{"DisabledWithPreset", [](EnhancementProfile& p) { p.preset = EnhancementPreset::custom; }, false},
        ValidityCase{"EnabledWithPreset",
                     [](EnhancementProfile& p) {
                         p.enabled = true;
                         p.preset = EnhancementPreset::lowLatency;
                     },
                     true},
        ValidityCase{"RectWidthExactlyMinimum",
                     [](EnhancementProfile& p) { p.customExclusionRect = NormalizedRect{0.1, 0.1, 0.01, 0.2}; },
                     false},
        ValidityCase{"RectSlightlyLeftOfOrigin",
                     [](EnhancementProfile& p) { p.customExclusionRect = NormalizedRect{-0.001, 0.1, 0.5, 0.2}; },
                     true},
        ValidityCase{"RectTooFarLeft",
                     [](EnhancementProfile& p) { p.customExclusionRect = NormalizedRect{-0.002, 0.1, 0.5, 0.2}; },
                     false},
        ValidityCase{"RectRightEdgeAtSlack",
                     [](EnhancementProfile& p) { p.customExclusionRect = NormalizedRect{0.0, 0.1, 1.001, 0.2}; },
                     true},
        ValidityCase{"RectRightEdgeBeyondSlack",
                     [](EnhancementProfile& p) { p.customExclusionRect = NormalizedRect{0.0, 0.1, 1.01, 0.2}; },
                     false},
        ValidityCase{"RectCheckedWithZoneOff",
                     [](EnhancementProfile& p) {
                         p.exclusionZone = EnhancementExclusionZone::off;
                         p.customExclusionRect = NormalizedRect{0.5, 0.1, 0.01, 0.2};
                     },
                     false},
        ValidityCase{"RectNotFinite",
                     [](EnhancementProfile& p) {
                         p.customExclusionRect = NormalizedRect{std::nan(""), 0.1, 0.2, 0.2};
                     },
                     false},
        ValidityCase{"ThreeCleanLayers",
                     [](EnhancementProfile& p) { p.cleanLayers = {{}, {}, {}}; },
                     true},
        ValidityCase{"FourCleanLayers",
                     [](EnhancementProfile& p) { p.cleanLayers = {{}, {}, {}, {}}; },
                     false},
        ValidityCase{"LayerWeightAboveOne",
                     [](EnhancementProfile& p) { p.cleanLayers = {{0.1F, 0.1F, 1.01F, 0.0F}}; },
                     false},
        ValidityCase{"RotationMinusOne", [](EnhancementProfile& p) { p.rotationQuarterTurns = -1; }, false},
        ValidityCase{"RotationThree", [](EnhancementProfile& p) { p.rotationQuarterTurns = 3; }, true},
        ValidityCase{"RotationFour", [](EnhancementProfile& p) { p.rotationQuarterTurns = 4; }, false},
        ValidityCase{"NegativeZeroStrength", [](EnhancementProfile& p) { p.clean.denoise = -0.0F; }, true},
        ValidityCase{"NegativeStrength", [](EnhancementProfile& p) { p.clean.deband = -0.01F; }, false},
        ValidityCase{"SecondPassCheckedWhenOff",
                     [](EnhancementProfile& p) { p.secondPassDetail.detail.sharpness = 1.5F; }, false},
        ValidityCase{"PictureCheckedWhenOff", [](EnhancementProfile& p) { p.picture.hueShift = 0.26F; }, false},
        ValidityCase{"StrengthMixTwo", [](EnhancementProfile& p) { p.picture.strengthMix = 2.0F; }, true},
        ValidityCase{"AutoAmountNaN", [](EnhancementProfile& p) { p.picture.autoAmount = nan; }, false},
        ValidityCase{"MotionToleranceLow", [](EnhancementProfile& p) { p.frameGenTuning.motionTolerance = 0.09F; },
                     false},
        ValidityCase{"PeakHeadroomHigh", [](EnhancementProfile& p) { p.hdrTuning.peakHeadroom = 8.01F; }, false},
        ValidityCase{"FeatherHigh", [](EnhancementProfile& p) { p.exclusionFeather = 0.081F; }, false},
        ValidityCase{"SplitLow", [](EnhancementProfile& p) { p.splitPosition = 0.09F; }, false},
        ValidityCase{"Wave2NeverInvalidates", [](EnhancementProfile& p) { p.wave2.fgMultiplier = 5; }, true}),
    [](const testing::TestParamInfo<ValidityCase>& info) { return info.param.name; });

TEST(EnhancementProfileTest, DefaultIsValidDisabledAndInert) {
    const EnhancementProfile& profile = EnhancementProfile::defaultProfile();
    EXPECT_TRUE(profile.isValid());
    EXPECT_FALSE(profile.enabled);
    EXPECT_TRUE(profile.effectiveCleanLayers().isEmpty());
    EXPECT_FALSE(profile.hasActiveProcessing());
    EXPECT_EQ(profile.gpuBudgetMilliseconds(), 0.0);
    EXPECT_TRUE(profile.activeStageLabels(true, 2, true, true, true, true).isEmpty());
    EXPECT_EQ(&profile, &EnhancementProfile::defaultProfile());
}

struct RectCase {
    std::optional<NormalizedRect> custom;
    EnhancementExclusionZone zone;
    std::optional<NormalizedRect> expected;
};

TEST(EnhancementProfileTest, ResolvesTheExclusionRectangle) {
    using Zone = EnhancementExclusionZone;
    const RectCase cases[] = {
        {NormalizedRect{-0.001, 0.2, 0.5, 0.3}, Zone::bottomLeftMinimap, NormalizedRect{0.0, 0.2, 0.5, 0.3}},
        {NormalizedRect{0.0, 0.0, 1.001, 0.3}, Zone::bottomLeftMinimap, NormalizedRect{0.0, 0.0, 0.96, 0.3}},
        {NormalizedRect{0.5, 0.5, 0.02, 0.3}, Zone::topLeftMinimap, NormalizedRect{0.5, 0.5, 0.04, 0.3}},
        {NormalizedRect{0.5, 0.1, -0.99, 0.3}, Zone::topLeftMinimap, NormalizedRect{0.04, 0.1, 0.96, 0.3}},
        {NormalizedRect{0.2, 0.2, 0.3, 0.3}, Zone::off, std::nullopt},
        {std::nullopt, Zone::off, std::nullopt},
        {std::nullopt, Zone::bottomLeftMinimap, NormalizedRect{0.015, 0.7, 0.215, 0.275}},
        {std::nullopt, Zone::topLeftMinimap, NormalizedRect{0.015, 0.025, 0.215, 0.275}},
        {std::nullopt, Zone::topRightMinimap, NormalizedRect{0.77, 0.025, 0.215, 0.275}},
        {std::nullopt, Zone::bottomSubtitleBar, NormalizedRect{0.12, 0.82, 0.76, 0.15}},
    };
    for (const RectCase& c : cases) {
        EnhancementProfile profile;
        profile.customExclusionRect = c.custom;
        profile.exclusionZone = c.zone;
        const std::optional<NormalizedRect> resolved = profile.resolvedExclusionRect();
        ASSERT_EQ(resolved.has_value(), c.expected.has_value()) << rawValue(c.zone).toStdString();
        if (resolved) {
            EXPECT_NEAR(resolved->x, c.expected->x, 1e-12);
            EXPECT_NEAR(resolved->y, c.expected->y, 1e-12);
            EXPECT_NEAR(resolved->width, c.expected->width, 1e-12);
            EXPECT_NEAR(resolved->height, c.expected->height, 1e-12);
        }
    }
}

TEST(EnhancementProfileTest, KeepsOnlyEffectiveCleanLayers) {
    EnhancementProfile profile;
    profile.clean.fxaa = true;
    profile.clean.denoise = 0.0001F;
    EXPECT_TRUE(profile.effectiveCleanLayers().isEmpty()) << "fxaa and threshold strengths make no layer";

    profile.clean.deband = 0.3F;
    const EnhancementCleanLayerSettings single{0.0001F, 0.3F, 1.0F, 0.0F};
    EXPECT_EQ(profile.effectiveCleanLayers(), QList<EnhancementCleanLayerSettings>{single});

    const EnhancementCleanLayerSettings kept{0.2F, 0.0F, 0.5F, 0.0F};
    profile.cleanLayers = {{0.5F, 0.5F, 0.0001F, 0.5F}, kept, {0.0F, 0.0F, 1.0F, 0.0001F}};
    EXPECT_EQ(profile.effectiveCleanLayers(), QList<EnhancementCleanLayerSettings>{kept});
    EXPECT_EQ(profile.effectiveCleanLayerCount(), 1);
}

TEST(EnhancementProfileTest, PlacesAntiAliasing) {
    struct Case {
        bool fxaa;
        EnhancementAAPlacement placement;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {false, EnhancementAAPlacement::off, false, false}, {true, EnhancementAAPlacement::off, true, false},
        {false, EnhancementAAPlacement::preSR, true, false}, {false, EnhancementAAPlacement::postSR, false, true},
        {false, EnhancementAAPlacement::both, true, true},   {true, EnhancementAAPlacement::postSR, true, true},
    };
    for (const Case& c : cases) {
        EnhancementProfile profile;
        profile.clean.fxaa = c.fxaa;
        profile.aaPlacement = c.placement;
        EXPECT_EQ(profile.runsAntiAliasingBeforeSR(), c.before) << rawValue(c.placement).toStdString();
        EXPECT_EQ(profile.runsAntiAliasingAfterSR(), c.after) << rawValue(c.placement).toStdString();
    }
}

TEST(EnhancementProfileTest, CountsActiveProcessing) {
    struct Case {
        const char* name;
        std::function<void(EnhancementProfile&)> change;
        bool active;
    };
    const Case cases[] = {
        {"zone without outline", [](EnhancementProfile& p) { p.exclusionZone = EnhancementExclusionZone::topLeftMinimap; },
         false},
        {"zone with outline",
         [](EnhancementProfile& p) {
             p.exclusionZone = EnhancementExclusionZone::topLeftMinimap;
             p.showExclusionOutline = true;
         },
         true},
        {"compare only", [](EnhancementProfile& p) { p.compareMode = EnhancementCompareMode::splitVertical; }, false},
        {"upscaling only", [](EnhancementProfile& p) { p.resolutionMode = SpatialResolutionMode::target4K; }, false},
        {"fxaa", [](EnhancementProfile& p) { p.clean.fxaa = true; }, true},
        {"sharpness at threshold", [](EnhancementProfile& p) { p.detail.sharpness = 0.0001F; }, false},
        {"sharpness", [](EnhancementProfile& p) { p.detail.sharpness = 0.0002F; }, true},
        {"second pass off", [](EnhancementProfile& p) { p.secondPassDetail.detail.sharpness = 0.5F; }, false},
        {"second pass on",
         [](EnhancementProfile& p) {
             p.secondPassDetail.enabled = true;
             p.secondPassDetail.detail.sharpness = 0.5F;
         },
         true},
        {"strength mix", [](EnhancementProfile& p) { p.picture.strengthMix = 0.9F; }, true},
        {"hdr proxy", [](EnhancementProfile& p) { p.hdrMode = EnhancementHDRMode::toneMapProxy; }, true},
        {"frame generation", [](EnhancementProfile& p) { p.frameGenMode = EnhancementFrameGenMode::smooth30To60; }, true},
    };
    for (const Case& c : cases) {
        EnhancementProfile profile;
        c.change(profile);
        EXPECT_EQ(profile.hasActiveProcessing(), c.active) << c.name;
    }
}

TEST(EnhancementProfileTest, GpuBudgetFollowsPresetAndFrameGeneration) {
    EnhancementProfile lowLatency = enabledProfile(EnhancementPreset::lowLatency);
    EXPECT_EQ(lowLatency.gpuBudgetMilliseconds(), 2.5);
    lowLatency.frameGenMode = EnhancementFrameGenMode::smooth30To60;
    EXPECT_EQ(lowLatency.gpuBudgetMilliseconds(), 8.0);
    EXPECT_EQ(enabledProfile(EnhancementPreset::streamClean).gpuBudgetMilliseconds(), 8.0);
    EnhancementProfile disabled = lowLatency;
    disabled.enabled = false;
    EXPECT_EQ(disabled.gpuBudgetMilliseconds(), 0.0);
}

TEST(EnhancementProfileTest, PictureActivity) {
    struct Case {
        const char* name;
        std::function<void(EnhancementPictureControl&)> change;
        bool active;
    };
    const Case cases[] = {
        {"mix just off one", [](EnhancementPictureControl& c) { c.strengthMix = 1.00005F; }, false},
        {"mix 0.9 while disabled", [](EnhancementPictureControl& c) { c.strengthMix = 0.9F; }, true},
        {"disabled", [](EnhancementPictureControl&) {}, false},
        {"automatic", [](EnhancementPictureControl& c) { c.enabled = true; }, true},
        {"automatic at threshold",
         [](EnhancementPictureControl& c) {
             c.enabled = true;
             c.autoAmount = 0.0001F;
         },
         false},
        {"manual all zero",
         [](EnhancementPictureControl& c) {
             c = EnhancementPictureControl{true, false, 0.6F, 1.0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
         },
         false},
        {"manual negative hue",
         [](EnhancementPictureControl& c) {
             c = EnhancementPictureControl{true, false, 0.6F, 1.0F, 0, 0, 0, 0, 0, -0.01F, 0, 0, 0, 0};
         },
         true},
    };
    for (const Case& c : cases) {
        EnhancementPictureControl control;
        c.change(control);
        EXPECT_EQ(control.isActive(), c.active) << c.name;
    }
}

TEST(EnhancementProfileTest, ResolvesPictureValues) {
    EnhancementPictureControl control;
    EXPECT_EQ(control.resolvedParameters(EnhancementPreset::streamClean), ResolvedPictureParameters{});

    control.enabled = true;
    control.autoAmount = 1.5F;
    EXPECT_EQ(control.resolvedParameters(EnhancementPreset::streamClean),
              (ResolvedPictureParameters{0.06F, 0.45F, 0.14F, 0.06F, 0.70F, 0.0F, 0.45F, 0.30F, 0.40F, 0.35F}));
    control.autoAmount = 0.5F;
    EXPECT_EQ(control.resolvedParameters(EnhancementPreset::supersampleAA),
              (ResolvedPictureParameters{0.5F * 0.02F, 0.5F * 0.35F, 0.5F * 0.08F, 0.5F * 0.04F, 0.5F * 0.65F, 0.0F,
                                         0.5F * 0.35F, 0.5F * 0.25F, 0.5F * 0.32F, 0.5F * 0.25F}));
    EXPECT_EQ(control.resolvedParameters(EnhancementPreset::lowLatency).neutralBalance, 0.5F * 0.38F);
    control.autoAmount = nan;
    EXPECT_EQ(control.resolvedParameters(EnhancementPreset::custom), ResolvedPictureParameters{});

    control.automatic = false;
    control.hueShift = 0.2F;
    EXPECT_EQ(control.resolvedParameters(EnhancementPreset::custom),
              (ResolvedPictureParameters{0.0F, 0.35F, 0.12F, 0.08F, 0.5F, 0.2F, 0.35F, 0.25F, 0.3F, 0.25F}));
}

TEST(EnhancementProfileTest, FrameGenTuningClamps) {
    struct Case {
        float strength;
        float tolerance;
        float weight;
        float effectiveTolerance;
    };
    const Case cases[] = {
        {1.0F, 0.18F, 0.5F, 0.18F},
        {2.0F, 0.05F, 0.5F, 0.1F},
        {-1.0F, 0.9F, 0.0F, 0.5F},
        {nan, nan, 0.0F, 0.18F},
        {0.5F, 0.3F, 0.25F, 0.3F},
    };
    for (const Case& c : cases) {
        const EnhancementFrameGenTuning tuning{c.strength, c.tolerance};
        EXPECT_EQ(tuning.blendWeight(), c.weight);
        EXPECT_EQ(tuning.effectiveMotionTolerance(), c.effectiveTolerance);
    }
}

TEST(EnhancementProfileTest, ComparesStageChains) {
    EnhancementProfile base = enabledProfile();
    base.detail.sharpness = 0.4F;
    base.clean.denoise = 0.2F;

    struct Case {
        const char* name;
        std::function<void(EnhancementProfile&)> change;
        bool same;
    };
    const Case cases[] = {
        {"strengths only",
         [](EnhancementProfile& p) {
             p.detail.sharpness = 0.9F;
             p.clean.denoise = 0.7F;
             p.picture.clarity = 0.4F;
             p.compareMode = EnhancementCompareMode::residualHeat;
             p.wave2.srTargetTier = Wave2SRTargetTier::t6k;
         },
         true},
        {"second pass on with sharpness 0", [](EnhancementProfile& p) { p.secondPassDetail.enabled = true; }, true},
        {"second pass on with sharpness 0.3",
         [](EnhancementProfile& p) {
             p.secondPassDetail.enabled = true;
             p.secondPassDetail.detail.sharpness = 0.3F;
         },
         false},
        {"sharpness off", [](EnhancementProfile& p) { p.detail.sharpness = 0.0F; }, false},
        {"another layer count", [](EnhancementProfile& p) { p.clean.denoise = 0.0F; }, false},
        {"rotation", [](EnhancementProfile& p) { p.rotationQuarterTurns = 1; }, false},
        {"resolution", [](EnhancementProfile& p) { p.resolutionMode = SpatialResolutionMode::target4K; }, false},
        {"post AA", [](EnhancementProfile& p) { p.aaPlacement = EnhancementAAPlacement::postSR; }, false},
        {"disabled", [](EnhancementProfile& p) { p = EnhancementProfile{}; }, false},
    };
    for (const Case& c : cases) {
        EnhancementProfile other = base;
        c.change(other);
        EXPECT_EQ(base.hasSameStageChain(other), c.same) << c.name;
        EXPECT_EQ(other.hasSameStageChain(base), c.same) << c.name;
    }
    EnhancementProfile disabled;
    disabled.detail.sharpness = 0.9F;
    EXPECT_TRUE(EnhancementProfile{}.hasSameStageChain(disabled));
}

TEST(EnhancementProfileTest, ListsActiveStagesInOrder) {
    struct Facts {
        bool upscaler = false;
        std::int64_t passes = 1;
        bool supersampled = false;
        bool hdr = false;
        bool look = false;
        bool blending = false;
    };
    struct Case {
        const char* name;
        std::function<void(EnhancementProfile&)> change;
        Facts facts;
        QStringList labels;
    };
    const Case cases[] = {
        {"everything",
         [](EnhancementProfile& p) {
             p.clean = {0.3F, 0.2F, true, 0.4F};
             p.aaPlacement = EnhancementAAPlacement::both;
             p.detail.sharpness = 0.5F;
             p.picture.enabled = true;
             p.exclusionZone = EnhancementExclusionZone::bottomSubtitleBar;
             p.frameGenMode = EnhancementFrameGenMode::smooth30To60;
             p.compareMode = EnhancementCompareMode::residualHeat;
         },
         {true, 1, true, true, true, true},
         {QString::fromUtf8("HDR\xE2\x86\x92SDR"), "Denoise", "Deband", "Chroma NR", "Pre-FXAA", "MetalFX+SSAA", "CAS",
          "HUD/SkinGuard", "Post-AA", "Picture", "ZoneGuard", QString::fromUtf8("Smooth30\xE2\x86\x92" "60"),
          "LUT/Style", QString::fromUtf8("Residual\xCE\x94")}},
        {"two layers",
         [](EnhancementProfile& p) {
             p.cleanLayers = {{0.3F, 0.3F, 1.0F, 0.0F}, {0.0F, 0.0F, 0.5F, 0.4F}};
             p.compareMode = EnhancementCompareMode::splitHorizontal;
         },
         {},
         {QString::fromUtf8("Clean\xC3\x97" "2"), "Chroma NR", "SplitA/B"}},
        {"weighted away",
         [](EnhancementProfile& p) {
             p.cleanLayers = {{0.3F, 0.0002F, 0.4F, 0.0F}};
             p.compareMode = EnhancementCompareMode::original;
         },
         {},
         {"Denoise"}},
        {"dual pass uses second-pass sharpness",
         [](EnhancementProfile& p) {
             p.detail.sharpness = 0.5F;
             p.secondPassDetail = {true, {0.0F, 0.75F}};
             p.protection = {0.0F, 0.0F};
             p.frameGenMode = EnhancementFrameGenMode::smooth30To60;
         },
         {true, 2, false, false, false, false},
         {"Dual-MetalFX"}},
        {"single pass keeps first sharpness",
         [](EnhancementProfile& p) {
             p.detail.sharpness = 0.5F;
             p.secondPassDetail = {true, {0.0F, 0.75F}};
             p.protection = {0.0F, 0.0F};
         },
         {true, 1, false, false, false, false},
         {"MetalFX", "CAS"}},
        {"dual pass supersampled", [](EnhancementProfile&) {}, {true, 3, true, false, false, false},
         {"Dual-MetalFX+SSAA"}},
    };
    for (const Case& c : cases) {
        EnhancementProfile profile = enabledProfile();
        c.change(profile);
        EXPECT_EQ(profile.activeStageLabels(c.facts.upscaler, c.facts.passes, c.facts.supersampled, c.facts.hdr,
                                            c.facts.look, c.facts.blending),
                  c.labels)
            << c.name;
    }
}

TEST(EnhancementProfileTest, UpdateWave2NormalisesAndLiftsNativeClean) {
    EnhancementProfile profile = enabledProfile();
    profile.resolutionMode = SpatialResolutionMode::nativeClean;
    profile.updateWave2([](Wave2EnhancementSettings& w) {
        w.srTargetTier = Wave2SRTargetTier::t4k;
        w.fgMultiplier = 5;
    });
    EXPECT_EQ(profile.resolutionMode, SpatialResolutionMode::target4K);
    EXPECT_EQ(profile.wave2.fgMultiplier, 2);
    profile.updateWave2([](Wave2EnhancementSettings& w) { w.srTargetTier = Wave2SRTargetTier::automatic; });
    EXPECT_EQ(profile.resolutionMode, SpatialResolutionMode::target4K);

    EnhancementProfile viewport = enabledProfile();
    viewport.updateWave2([](Wave2EnhancementSettings& w) { w.srTargetTier = Wave2SRTargetTier::t6k; });
    EXPECT_EQ(viewport.resolutionMode, SpatialResolutionMode::autoViewport);
}

}  // namespace
}  // namespace framewell
