#include "enhance/EnhancementControllerFixture.h"

#include "enhance/enhancement/EnhancementUserPresetStore.h"
#include "imaging/enhancement/EnhancementPresetStore.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace framewell {
namespace {

using namespace std::chrono_literals;
using Status = V21VideoEnhancementController::Status;
using test::UsageEvent;

const QString masterKey = QString::fromLatin1(V21VideoEnhancementController::masterEnabledKey);

class EnhancementControllerStartUpTest : public test::EnhancementControllerFixture {};

TEST_F(EnhancementControllerStartUpTest, ARememberedEnableWaitsForASourceThatDeliversVideo) {
    defaults.set(masterKey, true);
    V21VideoEnhancementController& controller = make();
    EXPECT_FALSE(controller.profile().enabled);
    EXPECT_EQ(controller.status(), Status::off());
    EXPECT_TRUE(controller.pendingRememberedEnable());

    struct Step {
        bool sourcePresent;
        bool videoReady;
        bool on;
        std::size_t hubCommits;
    };
    const Step steps[] = {
        {false, true, false, 0},
        {true, false, false, 0},
        {true, true, true, 1},
        {true, true, true, 1},  // consumed once
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.sourcePresent << "/" << step.videoReady);
        V21ConnectionSnapshot snapshot;
        snapshot.sourcePresent = step.sourcePresent;
        snapshot.videoReady = step.videoReady;
        snapshot.measuredFPS = static_cast<double>(hub.size()) + 30.0;  // every snapshot differs
        controller.postConnectionSnapshot(snapshot);
        EXPECT_EQ(controller.profile().enabled, step.on);
        EXPECT_EQ(hub.size(), step.hubCommits);
    }
    EXPECT_EQ(controller.status(), Status::starting());
    EXPECT_FALSE(controller.pendingRememberedEnable());
    EXPECT_EQ(defaults.boolValue(masterKey), true);
    EXPECT_TRUE(V21VideoEnhancementController::processEnhancementEnabled());
}

TEST_F(EnhancementControllerStartUpTest, AStoredProfileWithoutSwitchesBringsTheSwitchesItImplies) {
    EnhancementPresetStore(defaults).save(EnhancementProfile::forPreset(EnhancementPreset::streamClean));
    const std::optional<EnhancementProfile> stored = EnhancementPresetStore(defaults).load();
    ASSERT_TRUE(stored);
    V21VideoEnhancementController& controller = make();
    EXPECT_EQ(controller.userProfile(), *stored);
    EXPECT_EQ(controller.lastNonOffPreset(), EnhancementPreset::streamClean);
    EXPECT_EQ(controller.moduleSwitches(), stored->moduleSwitches());
    EXPECT_FALSE(controller.pendingRememberedEnable());
}

TEST_F(EnhancementControllerStartUpTest, WithoutAUsableProfileStoredSwitchesAreIgnored) {
    EnhancementModuleSwitches everything{true, true, true, true, true, true, true};
    EnhancementUserPresetStore(defaults).saveModuleSwitches(everything);
    defaults.set(QString(EnhancementPresetStore::storageKey), QByteArray("{not json"));
    V21VideoEnhancementController& controller = make();
    const EnhancementProfile crisp = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    EXPECT_EQ(controller.userProfile(), crisp);
    EXPECT_EQ(controller.moduleSwitches(), crisp.moduleSwitches());
    EXPECT_EQ(controller.lastNonOffPreset(), EnhancementPreset::consoleCrisp);
}

class EnhancementControllerMasterTest : public test::EnhancementControllerFixture {};

TEST_F(EnhancementControllerMasterTest, OnAndOffEmitUsageEventsWithTheDuration) {
    V21VideoEnhancementController& controller = make();
    controller.setMasterEnabled(true, true);
    EXPECT_TRUE(controller.profile().enabled);
    EXPECT_EQ(controller.status(), Status::starting());
    EXPECT_EQ(usage, (std::vector<UsageEvent>{{QStringLiteral("enhancement"), QStringLiteral("toggled_on"), {}}}));
    EXPECT_EQ(defaults.boolValue(masterKey), true);
    ASSERT_EQ(hub.size(), 1U);
    EXPECT_EQ(hub.back(), controller.effectiveProfile());

    clock.advance(1500ms);
    controller.setMasterEnabled(false, true);
    EXPECT_FALSE(controller.profile().enabled);
    EXPECT_FALSE(V21VideoEnhancementController::processEnhancementEnabled());
    EXPECT_EQ(controller.status(), Status::off());
    EXPECT_EQ(usage.back(), (UsageEvent{QStringLiteral("enhancement"), QStringLiteral("toggled_off"), 1500}));
    EXPECT_EQ(hub.back(), EnhancementProfile::defaultProfile());
    EXPECT_EQ(defaults.boolValue(masterKey), false);
}

TEST_F(EnhancementControllerMasterTest, WithoutAComputeDeviceTheChainIsBypassedAndStaysOff) {
    deviceAvailable = false;
    defaults.set(masterKey, true);
    V21VideoEnhancementController& controller = make();
    controller.setMasterEnabled(true, true);
    EXPECT_EQ(controller.status(), Status::bypass(SpatialPreviewBypass::unsupportedDevice));
    EXPECT_FALSE(controller.profile().enabled);
    EXPECT_TRUE(usage.empty());
    EXPECT_TRUE(controller.pendingRememberedEnable()) << "the remembered enable is left for a later start";
    ASSERT_EQ(hub.size(), 1U);
    EXPECT_EQ(hub[0], EnhancementProfile::defaultProfile());
    for (const EnhancementModuleState& module : controller.moduleAvailability()) {
        EXPECT_EQ(module.state, EnhancementModuleDisplayState::blocked) << module.id.toStdString();
        EXPECT_EQ(module.reason, QStringLiteral("device_unsupported"));
    }
}

TEST_F(EnhancementControllerMasterTest, WithEverySwitchOffTheBasePresetsModulesComeOn) {
    EnhancementProfile custom = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    custom.preset = EnhancementPreset::custom;
    custom.detail.sharpness = 0.6F;
    EnhancementPresetStore(defaults).save(custom);
    EnhancementUserPresetStore(defaults).saveModuleSwitches({});
    V21VideoEnhancementController& controller = make();
    ASSERT_EQ(controller.moduleSwitches(), EnhancementModuleSwitches{});
    controller.setMasterEnabled(true, true);
    EXPECT_EQ(controller.moduleSwitches(),
              EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp).moduleSwitches());
    EXPECT_EQ(EnhancementUserPresetStore(defaults).loadModuleSwitches(), controller.moduleSwitches());

    // With one switch on, the switches are the user's.
    controller.setMasterEnabled(false, true);
    EnhancementModuleSwitches onlyClean;
    onlyClean.clean = true;
    controller.setModuleSwitches(onlyClean);
    controller.setMasterEnabled(true, true);
    EXPECT_EQ(controller.moduleSwitches(), onlyClean);
}

TEST_F(EnhancementControllerMasterTest, OffWhileOffEmitsNothingButClearsTheStatus) {
    deviceAvailable = false;
    V21VideoEnhancementController& controller = make();
    controller.setMasterEnabled(true, true);
    ASSERT_EQ(controller.status(), Status::bypass(SpatialPreviewBypass::unsupportedDevice));
    controller.setMasterEnabled(false, true);
    EXPECT_EQ(controller.status(), Status::off());
    EXPECT_TRUE(controller.activeStages().isEmpty());
    EXPECT_FALSE(controller.telemetry());
    EXPECT_TRUE(usage.empty());

    // After a run the second off is silent too.
    deviceAvailable = true;
    controller.setMasterEnabled(true, true);
    controller.applyActiveStages({QStringLiteral("clean")});
    controller.applyTelemetry(EnhancementLiveTelemetry{});
    controller.setMasterEnabled(false, true);
    controller.setMasterEnabled(false, true);
    EXPECT_TRUE(controller.activeStages().isEmpty());
    EXPECT_FALSE(controller.telemetry());
    EXPECT_EQ(usage.size(), 2U);
}

TEST_F(EnhancementControllerMasterTest, SwitchingOnClearsTheCompareModeOnlyFromOff) {
    V21VideoEnhancementController& controller = make();
    controller.setCompareMode(EnhancementCompareMode::splitVertical);
    controller.setMasterEnabled(true, true);
    EXPECT_EQ(controller.userProfile().compareMode, EnhancementCompareMode::off);
    controller.setCompareMode(EnhancementCompareMode::splitVertical);
    controller.setMasterEnabled(true, true);
    EXPECT_EQ(controller.userProfile().compareMode, EnhancementCompareMode::splitVertical);
    EXPECT_EQ(usage.size(), 1U) << "switching on while on emits nothing";
}

TEST_F(EnhancementControllerMasterTest, AnEffectiveProfileThatDoesNotValidateIsReportedNotPublished) {
    for (const bool throughBudgetReset : {false, true}) {
        SCOPED_TRACE(throughBudgetReset ? "budget reset" : "switching on");
        V21VideoEnhancementController& controller = throughBudgetReset ? makeRunning() : make();
        EnhancementProfile broken = controller.userProfile();
        broken.rotationQuarterTurns = 7;
        controller.setUserProfile(broken);
        if (throughBudgetReset) {
            controller.resetBudget();
        } else {
            controller.setMasterEnabled(true, true);
        }
        EXPECT_FALSE(controller.profile().enabled);
        EXPECT_EQ(controller.status(), Status::bypass(SpatialPreviewBypass::resourceCreationFailed));
        ASSERT_FALSE(hub.empty());
        EXPECT_EQ(hub.back(), EnhancementProfile::defaultProfile());
        EXPECT_TRUE(enhancementLogLines().last().startsWith(QStringLiteral("[V2.1 Preview] ")));
        EXPECT_TRUE(enhancementLogLines().last().contains(QStringLiteral("not valid")));
        hub.clear();
    }
}

class EnhancementControllerCommitTest : public test::EnhancementControllerFixture {};

TEST_F(EnhancementControllerCommitTest, TheStatusFollowsTheStageChain) {
    struct Case {
        const char* name;
        std::function<void(EnhancementProfile&)> change;
        Status expected;
    };
    const Case cases[] = {
        {"detail strength only", [](EnhancementProfile& p) { p.detail.sharpness = 0.2F; }, Status::active()},
        {"frame generation on", [](EnhancementProfile& p) { p.frameGenMode = EnhancementFrameGenMode::smooth30To60; },
         Status::starting()},
        {"split compare", [](EnhancementProfile& p) { p.compareMode = EnhancementCompareMode::splitHorizontal; },
         Status::comparing()},
        {"invalid", [](EnhancementProfile& p) { p.splitPosition = 2.0F; }, Status::active()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V21VideoEnhancementController& controller = makeRunning();
        const EnhancementProfile before = controller.profile();
        EnhancementProfile next = before;
        c.change(next);
        controller.commitProfile(next);
        EXPECT_EQ(controller.status(), c.expected);
        EXPECT_EQ(controller.profile(), next.isValid() ? next : before);
        EXPECT_EQ(hub.size(), next.isValid() ? 1U : 0U);
    }
}

TEST_F(EnhancementControllerCommitTest, AMirroredPreviewMirrorsTheExclusionRectangle) {
    V21VideoEnhancementController& controller = makeRunning();
    controller.setCustomExclusionRect(0.1, 0.5, 0.2, 0.2);
    controller.setModule(QStringLiteral("exclusion"), true);
    hub.clear();
    controller.setPreviewMirrored(true);
    ASSERT_EQ(hub.size(), 1U);
    ASSERT_TRUE(hub[0].customExclusionRect);
    EXPECT_DOUBLE_EQ(hub[0].customExclusionRect->x, 0.7);
    EXPECT_DOUBLE_EQ(controller.displayExclusionRect()->x, 0.1) << "the overlay draws on the mirrored view";
    controller.setPreviewMirrored(true);
    EXPECT_EQ(hub.size(), 1U) << "the same value commits nothing";
}

TEST_F(EnhancementControllerCommitTest, TheRecordingSourceFollowsTheChoice) {
    V21VideoEnhancementController& controller = make();
    const std::pair<std::optional<OutputFrameSource>, OutputFrameSource> cases[] = {
        {std::nullopt, OutputFrameSource::matchPreview},
        {OutputFrameSource::raw, OutputFrameSource::raw},
        {OutputFrameSource::processed, OutputFrameSource::processed},
        {OutputFrameSource::matchPreview, OutputFrameSource::processed},
    };
    for (const auto& [chosen, effective] : cases) {
        controller.setRecordingFrameSource(chosen);
        EXPECT_EQ(controller.effectiveRecordingFrameSource(), effective);
    }
}

TEST_F(EnhancementControllerCommitTest, OutputSizesComeFromTheRecordingOrTheSource) {
    V21VideoEnhancementController& controller = makeRunning();
    EXPECT_FALSE(controller.recordingOutputSize());
    EXPECT_FALSE(controller.screenshotOutputSize());

    V21ConnectionSnapshot snapshot;
    snapshot.sourceWidth = 3840;
    snapshot.sourceHeight = 2160;
    snapshot.nominalFPS = 59.94;
    snapshot.recordingMaxShortSide = 1080;
    snapshot.recordingMaxFPS = 30;
    controller.applyConnectionSnapshot(snapshot);
    EXPECT_EQ(controller.recordingOutputSize(), (EnhancementRecordingPlan::Output{1920, 1080, 30, false}));
    EXPECT_EQ(controller.screenshotOutputSize(), QSize(3840, 2160));

    snapshot.activeRecordingWidth = 1280;
    snapshot.activeRecordingHeight = 720;
    snapshot.activeRecordingFPS = 60;
    snapshot.activeRecordingIncludesGeneratedFrames = true;
    controller.applyConnectionSnapshot(snapshot);
    EXPECT_EQ(controller.recordingOutputSize(), (EnhancementRecordingPlan::Output{1280, 720, 60, true}));

    EnhancementLiveTelemetry telemetry;
    telemetry.sourceExtent = {1920, 1080};
    telemetry.workingExtent = {2560, 1440};
    controller.applyTelemetry(telemetry);
    controller.setScreenshotUsesEnhancedSize(true);
    EXPECT_EQ(controller.screenshotOutputSize(), QSize(2560, 1440));
    controller.setRecordingFrameSource(OutputFrameSource::processed);
    controller.applyRendererStatus(Status::bypass(SpatialPreviewBypass::overBudget));
    EXPECT_FALSE(controller.recordingUsesEnhancedFrames()) << "a bypassed chain records the captured picture";
    controller.applyRendererStatus(Status::active());
    EXPECT_TRUE(controller.recordingUsesEnhancedFrames());
}

TEST_F(EnhancementControllerCommitTest, TheSidebarTextsReadTheControllersState) {
    V21VideoEnhancementController& controller = make();
    EXPECT_EQ(controller.statusTitleKey(), QStringLiteral("video_enhancement.off"));
    EXPECT_EQ(controller.summaryText(), QStringLiteral("Enhancement off"));
    EXPECT_EQ(controller.outputSummaryText(), std::nullopt);

    controller.setMasterEnabled(true, true);
    controller.applyRendererStatus(Status::active());
    EXPECT_EQ(controller.statusTitleKey(), QStringLiteral("video_enhancement.active"));
    const auto switches = controller.moduleSwitches().dictionary();
    const auto on = std::count(switches.cbegin(), switches.cend(), true);
    ASSERT_GT(on, 0);
    EXPECT_EQ(controller.summaryText(), QStringLiteral("Console Crisp · %1 modules").arg(on));
    controller.setDetailSharpness(controller.userProfile().detail.sharpness + 0.1F);
    EXPECT_EQ(controller.summaryText(), QStringLiteral("Console Crisp (modified) · %1 modules").arg(on));
    controller.setCompareMode(EnhancementCompareMode::original);
    EXPECT_EQ(controller.status(), Status::comparing());
    EXPECT_EQ(controller.statusTitleKey(), QStringLiteral("video_enhancement.original"));

    V21ConnectionSnapshot snapshot;
    snapshot.activeRecordingWidth = 1920;
    snapshot.activeRecordingHeight = 1080;
    snapshot.activeRecordingFPS = 60;
    controller.applyConnectionSnapshot(snapshot);
    controller.setRecordingFrameSource(OutputFrameSource::processed);
    EXPECT_EQ(controller.outputSummaryText(), QStringLiteral("Recording Enhanced 1920\u00D71080@60"));
}

}  // namespace
}  // namespace framewell
