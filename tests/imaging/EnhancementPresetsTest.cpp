#include "imaging/enhancement/EnhancementProfile.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

constexpr EnhancementPreset allPresets[] = {
    EnhancementPreset::off,           EnhancementPreset::consoleCrisp, EnhancementPreset::streamClean,
    EnhancementPreset::supersampleAA, EnhancementPreset::lowLatency,   EnhancementPreset::custom,
};

TEST(EnhancementPresetsTest, OffIsTheDefault) {
    EXPECT_EQ(EnhancementProfile::forPreset(EnhancementPreset::off), EnhancementProfile::defaultProfile());
}

TEST(EnhancementPresetsTest, EveryPresetIsValidAndStable) {
    for (const EnhancementPreset preset : allPresets) {
        const EnhancementProfile profile = EnhancementProfile::forPreset(preset);
        EXPECT_TRUE(profile.isValid()) << rawValue(preset).toStdString();
        EXPECT_EQ(profile.preset, preset);
        EXPECT_EQ(profile.enabled, preset != EnhancementPreset::off);
        EXPECT_EQ(profile, EnhancementProfile::forPreset(preset));
        EXPECT_EQ(profile.wave2, Wave2EnhancementSettings{});
    }
}

TEST(EnhancementPresetsTest, PresetTable) {
    struct Row {
        EnhancementPreset preset;
        SpatialResolutionMode resolution;
        DualPassSRMode dualPass;
        bool aaBefore;
        bool aaAfter;
        float denoise;
        float deband;
        float sharpness;
        float antiRinging;
        float hud;
        float skin;
        bool pictureEnabled;
        bool automatic;
        float autoAmount;
        double budget;
    };
    using R = SpatialResolutionMode;
    using D = DualPassSRMode;
    const Row rows[] = {
        {EnhancementPreset::off, R::autoViewport, D::autoCascade, false, false, 0, 0, 0, 0.75F, 0.55F, 0.4F, false,
         true, 0.6F, 0.0},
        {EnhancementPreset::consoleCrisp, R::autoViewport, D::autoCascade, false, false, 0, 0.18F, 0.42F, 0.82F, 0.6F,
         0.35F, true, true, 0.5F, 8.0},
        {EnhancementPreset::streamClean, R::autoViewport, D::autoCascade, true, false, 0.38F, 0.45F, 0.34F, 0.85F,
         0.65F, 0.55F, true, true, 0.65F, 8.0},
        {EnhancementPreset::supersampleAA, R::supersample2x, D::autoCascade, true, true, 0.1F, 0.2F, 0.28F, 0.9F,
         0.55F, 0.4F, true, true, 0.45F, 8.0},
        {EnhancementPreset::lowLatency, R::autoViewport, D::off, false, false, 0, 0, 0, 0.75F, 0, 0, false, true, 0.6F,
         2.5},
        {EnhancementPreset::custom, R::autoViewport, D::autoCascade, false, false, 0.15F, 0.25F, 0.35F, 0.8F, 0.55F,
         0.45F, true, false, 0.6F, 8.0},
    };
    for (const Row& row : rows) {
        const EnhancementProfile p = EnhancementProfile::forPreset(row.preset);
        const std::string name = rawValue(row.preset).toStdString();
        EXPECT_EQ(p.resolutionMode, row.resolution) << name;
        EXPECT_EQ(p.dualPassMode, row.dualPass) << name;
        EXPECT_EQ(p.runsAntiAliasingBeforeSR(), row.aaBefore) << name;
        EXPECT_EQ(p.runsAntiAliasingAfterSR(), row.aaAfter) << name;
        EXPECT_EQ(p.clean.denoise, row.denoise) << name;
        EXPECT_EQ(p.clean.deband, row.deband) << name;
        EXPECT_EQ(p.detail.sharpness, row.sharpness) << name;
        EXPECT_EQ(p.detail.antiRinging, row.antiRinging) << name;
        EXPECT_EQ(p.protection.hudTextProtection, row.hud) << name;
        EXPECT_EQ(p.protection.skinProtection, row.skin) << name;
        EXPECT_EQ(p.picture.enabled, row.pictureEnabled) << name;
        EXPECT_EQ(p.picture.automatic, row.automatic) << name;
        EXPECT_EQ(p.picture.autoAmount, row.autoAmount) << name;
        EXPECT_EQ(p.gpuBudgetMilliseconds(), row.budget) << name;
    }
}

}  // namespace
}  // namespace framewell
