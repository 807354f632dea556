#include "imaging/enhancement/EnhancementModuleSwitches.h"
#include "imaging/enhancement/EnhancementProfile.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

// A profile with every module doing nothing.
EnhancementProfile neutralProfile() {
    return EnhancementProfile::defaultProfile().applyingModuleSwitches({});
}

TEST(EnhancementModuleSwitchesTest, DictionaryRoundTripAndMissingKeys) {
    const EnhancementModuleSwitches switches{.frameGen = true, .hdr = true, .exclusion = true};
    const auto dictionary = switches.dictionary();
    EXPECT_EQ(dictionary.keys(), QStringList({"clean", "detail", "exclusion", "frameGen", "hdr", "picture",
                                              "superResolution"}));
    EXPECT_EQ(EnhancementModuleSwitches::fromDictionary(dictionary), switches);
    EXPECT_EQ(EnhancementModuleSwitches::fromDictionary({}), EnhancementModuleSwitches{});
    EXPECT_EQ(EnhancementModuleSwitches::fromDictionary({{"clean", true}, {"sparkle", true}}),
              EnhancementModuleSwitches{.clean = true});
}

TEST(EnhancementModuleSwitchesTest, EnablingEachModuleSwitchesOnlyItOn) {
    const EnhancementProfile neutral = neutralProfile();
    ASSERT_EQ(neutral.moduleSwitches(), EnhancementModuleSwitches{});
    const QStringList ids = EnhancementModuleSwitches{}.dictionary().keys();
    ASSERT_EQ(ids.size(), 7);
    for (const QString& id : ids) {
        const EnhancementProfile enabled = neutral.enablingModule(id);
        const auto switchedOn = enabled.moduleSwitches().dictionary();
        for (auto it = switchedOn.cbegin(); it != switchedOn.cend(); ++it) {
            EXPECT_EQ(it.value(), it.key() == id) << id.toStdString() << " / " << it.key().toStdString();
        }
        // Switching the module off again gives back the neutral profile.
        EXPECT_EQ(enabled.applyingModuleSwitches({}), neutral) << id.toStdString();
        // An already-working module is left as it is.
        EXPECT_EQ(enabled.enablingModule(id), enabled) << id.toStdString();
    }
    EXPECT_EQ(neutral.enablingModule("sparkle"), neutral);
}

TEST(EnhancementModuleSwitchesTest, EnablingUsesTheNeutralStartingValues) {
    const EnhancementProfile neutral = neutralProfile();
    const EnhancementProfile clean = neutral.enablingModule("clean");
    EXPECT_EQ(clean.clean, (EnhancementCleanSettings{.denoise = 0.15F, .deband = 0.25F}));
    EXPECT_EQ(neutral.enablingModule("detail").detail.sharpness, 0.35F);
    EXPECT_EQ(neutral.enablingModule("frameGen").frameGenMode, EnhancementFrameGenMode::smooth30To60);
    EXPECT_EQ(neutral.enablingModule("superResolution").resolutionMode, SpatialResolutionMode::autoViewport);
    EXPECT_EQ(neutral.enablingModule("hdr").hdrMode, EnhancementHDRMode::toneMapProxy);
    EXPECT_EQ(neutral.enablingModule("exclusion").exclusionZone, EnhancementExclusionZone::bottomLeftMinimap);

    EnhancementProfile automaticAtZero = neutral;
    automaticAtZero.picture.automatic = true;
    automaticAtZero.picture.autoAmount = 0.0001F;
    EXPECT_EQ(automaticAtZero.enablingModule("picture").picture.autoAmount, 0.5F);
    automaticAtZero.picture.autoAmount = 0.2F;
    EXPECT_EQ(automaticAtZero.enablingModule("picture").picture.autoAmount, 0.2F);
}

TEST(EnhancementModuleSwitchesTest, StrengthMixResetOnlyWithoutPictureChangingModules) {
    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    profile.picture.strengthMix = 0.4F;
    struct Case {
        EnhancementModuleSwitches switches;
        float strengthMix;
    };
    const Case cases[] = {
        {{}, 1.0F},
        {{.frameGen = true, .exclusion = true}, 1.0F},
        {{.superResolution = true}, 0.4F},
        {{.clean = true}, 0.4F},
        {{.detail = true}, 0.4F},
        {{.hdr = true}, 0.4F},
        {{.picture = true}, 0.4F},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(profile.applyingModuleSwitches(testCase.switches).picture.strengthMix, testCase.strengthMix);
    }
    const EnhancementModuleSwitches all{true, true, true, true, true, true, true};
    EXPECT_EQ(profile.applyingModuleSwitches(all), profile);
}

}  // namespace
}  // namespace framewell
