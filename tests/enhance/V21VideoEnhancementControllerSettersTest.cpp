#include "enhance/EnhancementControllerFixture.h"

#include "imaging/enhancement/EnhancementPresetStore.h"

#include <cmath>
#include <functional>
#include <limits>

namespace framewell {
namespace {

using Status = V21VideoEnhancementController::Status;
using Controller = V21VideoEnhancementController;

class EnhancementControllerSettersTest : public test::EnhancementControllerFixture {};

struct ClampCase {
    const char* name;
    void (Controller::*setter)(float);
    float argument;
    std::function<float(const EnhancementProfile&)> field;
    float stored;
};

TEST_F(EnhancementControllerSettersTest, ValuesAreClampedIntoTheRangesValidationAccepts) {
    const ClampCase cases[] = {
        {"split 0.95", &Controller::setSplitPosition, 0.95F, [](auto& p) { return p.splitPosition; }, 0.9F},
        {"split 0.05", &Controller::setSplitPosition, 0.05F, [](auto& p) { return p.splitPosition; }, 0.1F},
        {"headroom 10", &Controller::setHdrPeakHeadroom, 10.0F, [](auto& p) { return p.hdrTuning.peakHeadroom; }, 8.0F},
        {"headroom 1", &Controller::setHdrPeakHeadroom, 1.0F, [](auto& p) { return p.hdrTuning.peakHeadroom; }, 1.25F},
        {"feather 0.1", &Controller::setExclusionFeather, 0.1F, [](auto& p) { return p.exclusionFeather; }, 0.08F},
        {"hue -0.4", &Controller::setPictureHueShift, -0.4F, [](auto& p) { return p.picture.hueShift; }, -0.25F},
        {"mix 3", &Controller::setPictureStrengthMix, 3.0F, [](auto& p) { return p.picture.strengthMix; }, 2.0F},
        {"denoise -0.2", &Controller::setCleanDenoise, -0.2F, [](auto& p) { return p.clean.denoise; }, 0.0F},
        {"tolerance 0.9", &Controller::setFrameGenMotionTolerance, 0.9F,
         [](auto& p) { return p.frameGenTuning.motionTolerance; }, 0.5F},
        {"shadow lift -1", &Controller::setPictureShadowLift, -1.0F, [](auto& p) { return p.picture.shadowLift; },
         -0.5F},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        Controller& controller = make();
        (controller.*c.setter)(c.argument);
        EXPECT_EQ(c.field(controller.userProfile()), c.stored);
        ASSERT_TRUE(EnhancementPresetStore(defaults).load());
        EXPECT_EQ(c.field(*EnhancementPresetStore(defaults).load()), c.stored) << "persisted";
    }
}

TEST_F(EnhancementControllerSettersTest, NotANumberChangesAndPersistsNothing) {
    Controller& controller = make();
    const EnhancementProfile before = controller.userProfile();
    const auto writes = countWrites(QString(EnhancementPresetStore::storageKey));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (void (Controller::*setter)(float) : {&Controller::setSplitPosition, &Controller::setCleanDenoise,
                                              &Controller::setHdrPeakHeadroom, &Controller::setPictureHueShift}) {
        (controller.*setter)(nan);
    }
    EXPECT_EQ(controller.userProfile(), before);
    EXPECT_EQ(*writes, 0);
}

TEST_F(EnhancementControllerSettersTest, TheSameValueTwicePersistsOnceAndCommitsOnlyWhileOn) {
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "off");
        Controller& controller = running ? makeRunning() : make();
        hub.clear();
        const float sharpness = running ? 0.2F : 0.3F;
        const auto writes = countWrites(QString(EnhancementPresetStore::storageKey));
        controller.setDetailSharpness(sharpness);
        controller.setDetailSharpness(sharpness);
        EXPECT_EQ(*writes, 1);
        EXPECT_EQ(hub.size(), running ? 1U : 0U);
        EXPECT_EQ(controller.profile().detail.sharpness, running ? sharpness : 0.0F);
    }
}

TEST_F(EnhancementControllerSettersTest, AnEditSwitchesASwitchedOffUserProfileBackOn) {
    EnhancementProfile stored = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    EnhancementPresetStore(defaults).save(stored);
    Controller& controller = make();
    EnhancementProfile off = controller.userProfile();
    off.enabled = false;
    off.preset = EnhancementPreset::off;
    controller.setUserProfile(off);
    controller.setDetailSharpness(off.detail.sharpness);
    EXPECT_TRUE(controller.userProfile().enabled);
    EXPECT_EQ(controller.userProfile().preset, EnhancementPreset::streamClean);
}

TEST_F(EnhancementControllerSettersTest, TheCustomRectangleIsNormalisedAndNamesAZone) {
    Controller& controller = make();
    ASSERT_EQ(controller.userProfile().exclusionZone, EnhancementExclusionZone::off);
    controller.setCustomExclusionRect(-0.2, 0.5, 0.02, 1.5);
    ASSERT_TRUE(controller.userProfile().customExclusionRect);
    const NormalizedRect rect = *controller.userProfile().customExclusionRect;
    EXPECT_DOUBLE_EQ(rect.x, 0.0);
    EXPECT_NEAR(rect.y, 0.04, 1e-12);
    EXPECT_DOUBLE_EQ(rect.width, 0.04);
    EXPECT_DOUBLE_EQ(rect.height, 0.96);
    EXPECT_EQ(controller.userProfile().exclusionZone, EnhancementExclusionZone::bottomLeftMinimap);
    EXPECT_EQ(controller.editableExclusionRect(), rect);

    controller.selectExclusionZone(EnhancementExclusionZone::topLeftMinimap, false);
    EXPECT_FALSE(controller.userProfile().customExclusionRect);
}

TEST_F(EnhancementControllerSettersTest, CleanLayersAreAddedAndFoldedBack) {
    Controller& controller = make();
    const EnhancementCleanLayerSettings first{.denoise = 0.5F, .deband = 0.4F, .weight = 0.8F, .chromaDenoise = 0.3F};
    const EnhancementCleanLayerSettings second{.denoise = 0.5F, .deband = 0.4F, .weight = 0.6F, .chromaDenoise = 0.2F};
    controller.setCleanLayers({first, second});
    controller.addCleanLayer();
    ASSERT_EQ(controller.userProfile().cleanLayers.size(), 3);
    const EnhancementCleanLayerSettings third = controller.userProfile().cleanLayers[2];
    EXPECT_FLOAT_EQ(third.denoise, 0.35F);
    EXPECT_FLOAT_EQ(third.deband, 0.28F);
    EXPECT_EQ(third.weight, 0.5F);
    EXPECT_EQ(third.chromaDenoise, 0.0F);
    controller.addCleanLayer();
    EXPECT_EQ(controller.userProfile().cleanLayers.size(), 3) << "three is the most";

    controller.removeLastCleanLayer();
    EXPECT_EQ(controller.userProfile().cleanLayers, (QList{first, second}));
    controller.removeLastCleanLayer();
    EXPECT_TRUE(controller.userProfile().cleanLayers.isEmpty());
    EXPECT_FLOAT_EQ(controller.userProfile().clean.denoise, 0.4F);
    EXPECT_FLOAT_EQ(controller.userProfile().clean.deband, 0.32F);
    EXPECT_FLOAT_EQ(controller.userProfile().clean.chromaDenoise, 0.24F);

    EnhancementCleanLayerSettings heavy = second;
    heavy.weight = 1.5F;
    const EnhancementProfile before = controller.userProfile();
    controller.setCleanLayers({first, heavy});
    EXPECT_EQ(controller.userProfile(), before) << "values outside 0...1 do not validate";
}

TEST_F(EnhancementControllerSettersTest, RotationTakesTheLowBitsOnlyWhileRunning) {
    Controller& controller = make();
    controller.setRotation(5);
    EXPECT_EQ(controller.userProfile().rotationQuarterTurns, 0);
    controller.setMasterEnabled(true, true);
    const std::pair<std::int64_t, std::int64_t> cases[] = {{5, 1}, {-1, 3}};
    for (const auto& [argument, stored] : cases) {
        controller.setRotation(argument);
        EXPECT_EQ(controller.userProfile().rotationQuarterTurns, stored);
    }
    controller.setRotationQuarterTurns(4);
    EXPECT_EQ(controller.userProfile().rotationQuarterTurns, 3);
}

TEST_F(EnhancementControllerSettersTest, ResettingTheBudgetHandsTheDefaultThenTheEffectiveProfile) {
    Controller& controller = makeRunning();
    controller.applyActiveStages({QStringLiteral("clean")});
    controller.applyTelemetry(EnhancementLiveTelemetry{});
    controller.resetBudget();
    ASSERT_EQ(hub.size(), 2U);
    EXPECT_EQ(hub[0], EnhancementProfile::defaultProfile());
    EXPECT_EQ(hub[1], controller.effectiveProfile());
    EXPECT_EQ(controller.status(), Status::starting());
    EXPECT_TRUE(controller.activeStages().isEmpty());
    EXPECT_FALSE(controller.telemetry());

    controller.setMasterEnabled(false, true);
    hub.clear();
    controller.resetBudget();
    EXPECT_TRUE(hub.empty()) << "nothing while off";
}

TEST_F(EnhancementControllerSettersTest, AntiAliasingAndTheAdvancedSettings) {
    Controller& controller = make();
    controller.setAAPlacement(EnhancementAAPlacement::both);
    EXPECT_TRUE(controller.userProfile().clean.fxaa);
    controller.setAAPlacement(EnhancementAAPlacement::postSR);
    EXPECT_FALSE(controller.userProfile().clean.fxaa);
    controller.setAntiAliasingEnabled(false);
    controller.setAntiAliasingEnabled(true);
    EXPECT_EQ(controller.userProfile().aaPlacement, EnhancementAAPlacement::postSR);

    controller.setResolutionMode(SpatialResolutionMode::nativeClean);
    controller.updateWave2([](Wave2EnhancementSettings& w) {
        w.srTargetTier = Wave2SRTargetTier::t4k;
        w.fgMultiplier = 5;
    });
    EXPECT_EQ(controller.userProfile().resolutionMode, SpatialResolutionMode::target4K);
    EXPECT_EQ(controller.userProfile().wave2.fgMultiplier, 2);
    controller.resetWave2();
    EXPECT_EQ(controller.userProfile().wave2, EnhancementProfile::defaultProfile().wave2);
}

ResolvedPictureParameters manualPicture(const EnhancementPictureControl& picture) {
    return {picture.shadowLift,     picture.highlightProtect, picture.clarity,  picture.vibrance,
            picture.chromaKeep,     picture.hueShift,         picture.neutralBalance, picture.lumaKeep,
            picture.localCompression, picture.temporalStability};
}

TEST_F(EnhancementControllerSettersTest, ManualPictureValuesStartFromWhatAutomaticShowed) {
    EnhancementProfile stored = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    stored.picture.enabled = true;
    stored.picture.automatic = true;
    stored.picture.autoAmount = 0.8F;
    EnhancementPresetStore(defaults).save(stored);
    Controller& controller = make();
    const EnhancementProfile before = controller.userProfile();
    ASSERT_TRUE(before.picture.automatic);
    const ResolvedPictureParameters shown = before.picture.resolvedParameters(before.preset);
    ASSERT_NE(shown, manualPicture(before.picture)) << "the automatic values must differ from the stored manual ones";

    controller.setPictureAutomatic(false);
    EXPECT_FALSE(controller.userProfile().picture.automatic);
    EXPECT_EQ(manualPicture(controller.userProfile().picture), shown);
    const EnhancementProfile manual = controller.userProfile();
    controller.setPictureAutomatic(false);
    EXPECT_EQ(controller.userProfile(), manual) << "already manual: nothing to bake";

    controller.setPictureShadowLift(0.3F);
    ASSERT_NE(manualPicture(controller.userProfile().picture), ResolvedPictureParameters{});
    EnhancementPresetStore(defaults).save([&] {
        EnhancementProfile off = controller.userProfile();
        off.picture.enabled = false;
        return off;
    }());
    Controller& reloaded = make();
    reloaded.adoptAutoPicture(reloaded.userProfile().preset);
    EXPECT_EQ(manualPicture(reloaded.userProfile().picture), ResolvedPictureParameters{})
        << "a disabled picture control resolves to zeros";
}

TEST_F(EnhancementControllerSettersTest, EditorsAndTheBudgetReadWhatIsThere) {
    Controller& controller = makeRunning();
    ASSERT_EQ(controller.userProfile().exclusionZone, EnhancementExclusionZone::off);
    const NormalizedRect minimap = controller.editableExclusionRect();
    EXPECT_NEAR(minimap.x, 0.015, 1e-9);
    EXPECT_NEAR(minimap.y, 0.7, 1e-9);
    EXPECT_NEAR(minimap.width, 0.215, 1e-9);
    EXPECT_NEAR(minimap.height, 0.275, 1e-9);

    EXPECT_EQ(controller.budgetLimitMilliseconds(), controller.profile().gpuBudgetMilliseconds());
    EnhancementLiveTelemetry telemetry;
    controller.applyTelemetry(telemetry);
    EXPECT_EQ(controller.budgetLimitMilliseconds(), controller.profile().gpuBudgetMilliseconds())
        << "telemetry without a budget falls back to the profile's";
    telemetry.budgetLimitMilliseconds = 12.5;
    controller.applyTelemetry(telemetry);
    EXPECT_EQ(controller.budgetLimitMilliseconds(), 12.5);
}

}  // namespace
}  // namespace framewell
