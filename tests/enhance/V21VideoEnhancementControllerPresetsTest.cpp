#include "enhance/EnhancementControllerFixture.h"

#include "enhance/enhancement/EnhancementUserPresetStore.h"
#include "imaging/enhancement/EnhancementPresetStore.h"

#include <QUuid>

#include <functional>

namespace framewell {
namespace {

using Status = V21VideoEnhancementController::Status;
using QuickScenario = V21VideoEnhancementController::QuickScenario;
using test::UsageEvent;

class EnhancementControllerPresetsTest : public test::EnhancementControllerFixture {
protected:
    EnhancementUserPreset userPreset(const QString& name, EnhancementPreset base, QMap<QString, bool> switches) {
        EnhancementUserPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = name;
        preset.updatedAt = clock.currentDateTimeUtc();
        preset.profile = EnhancementProfile::forPreset(base);
        // Saved from the panel, the switches always carry all seven keys.
        preset.switches = EnhancementModuleSwitches::fromDictionary(switches).dictionary();
        return preset;
    }
};

TEST_F(EnhancementControllerPresetsTest, AScenePresetKeepsTheSettingsItDoesNotOwn) {
    V21VideoEnhancementController& controller = makeRunning();
    controller.setModule(QStringLiteral("hdr"), true);
    controller.setFrameGenMode(EnhancementFrameGenMode::smooth30To60);
    controller.setCustomExclusionRect(0.2, 0.2, 0.3, 0.3);
    controller.setModule(QStringLiteral("exclusion"), true);
    const EnhancementProfile before = controller.userProfile();
    ASSERT_EQ(before.hdrMode, EnhancementHDRMode::toneMapProxy);

    controller.applyScenePreset(EnhancementPreset::streamClean);
    const EnhancementProfile& after = controller.userProfile();
    EXPECT_EQ(after.preset, EnhancementPreset::streamClean);
    EXPECT_EQ(after.hdrMode, before.hdrMode);
    EXPECT_EQ(after.frameGenMode, before.frameGenMode);
    EXPECT_EQ(after.customExclusionRect, before.customExclusionRect);
    const EnhancementModuleSwitches implied = EnhancementProfile::forPreset(EnhancementPreset::streamClean).moduleSwitches();
    EXPECT_TRUE(controller.moduleSwitches().frameGen);
    EXPECT_TRUE(controller.moduleSwitches().hdr);
    EXPECT_TRUE(controller.moduleSwitches().exclusion);
    EXPECT_EQ(controller.moduleSwitches().clean, implied.clean);
    EXPECT_EQ(controller.moduleSwitches().detail, implied.detail);
    EXPECT_EQ(usage, (std::vector<UsageEvent>{{QStringLiteral("scene_preset"), QStringLiteral("triggered"), {}}}));
    EXPECT_EQ(hub.back(), controller.effectiveProfile());
    EXPECT_FALSE(controller.isPresetModified());
}

TEST_F(EnhancementControllerPresetsTest, PresetOffOnlySwitchesOff) {
    const EnhancementUserPreset saved = userPreset(QStringLiteral("Night"), EnhancementPreset::lowLatency, {});
    EnhancementUserPresetStore(defaults).saveUserPresets({saved});
    V21VideoEnhancementController& controller = makeRunning();
    controller.applyUserPreset(saved.id);
    const EnhancementProfile user = controller.userProfile();
    const EnhancementModuleSwitches switches = controller.moduleSwitches();
    controller.applyScenePreset(EnhancementPreset::off);
    EXPECT_FALSE(controller.profile().enabled);
    EXPECT_EQ(controller.userProfile(), user);
    EXPECT_EQ(controller.moduleSwitches(), switches);
    EXPECT_EQ(controller.activeUserPresetID(), saved.id);
}

TEST_F(EnhancementControllerPresetsTest, AUserPresetSwitchesOnWithItsSwitchesAndIsRemembered) {
    QMap<QString, bool> switches{{QStringLiteral("detail"), true}, {QStringLiteral("picture"), true}};
    const EnhancementUserPreset saved = userPreset(QStringLiteral("Crisp"), EnhancementPreset::supersampleAA, switches);
    EnhancementUserPresetStore(defaults).saveUserPresets({saved});
    V21VideoEnhancementController& controller = make();
    controller.setCompareMode(EnhancementCompareMode::splitVertical);
    controller.setSplitPosition(0.3F);
    controller.applyUserPreset(saved.id);
    EXPECT_TRUE(controller.profile().enabled);
    EXPECT_EQ(controller.moduleSwitches(), EnhancementModuleSwitches::fromDictionary(switches));
    EXPECT_EQ(controller.activeUserPresetID(), saved.id);
    EXPECT_EQ(EnhancementUserPresetStore(defaults).loadActiveUserPresetID(), saved.id);
    EXPECT_EQ(controller.userProfile().splitPosition, 0.3F);
    EXPECT_EQ(controller.lastNonOffPreset(), EnhancementPreset::supersampleAA);
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage.front(), (UsageEvent{QStringLiteral("user_preset"), QStringLiteral("triggered"), {}}));
    EXPECT_EQ(controller.activePresetTitle(), QStringLiteral("Crisp"));
    EXPECT_FALSE(controller.isPresetModified());
    controller.setDetailSharpness(0.01F);
    EXPECT_TRUE(controller.isPresetModified());
    controller.revertPreset();
    EXPECT_FALSE(controller.isPresetModified());

    controller.applyUserPreset(QUuid::createUuid());
    EXPECT_EQ(controller.activeUserPresetID(), saved.id) << "an unknown id changes nothing";
}

TEST_F(EnhancementControllerPresetsTest, ABuiltInLookCountsAsModifiedOnlyForWhatThePresetDecides) {
    V21VideoEnhancementController& controller = makeRunning();
    ASSERT_EQ(controller.userProfile().preset, EnhancementPreset::consoleCrisp);
    controller.setFrameGenMode(EnhancementFrameGenMode::smooth30To60);
    ASSERT_TRUE(controller.moduleSwitches().frameGen);
    EXPECT_FALSE(controller.isPresetModified()) << "frame generation is not the preset's to decide";

    const float crispSharpness = controller.userProfile().detail.sharpness;
    controller.setDetailSharpness(crispSharpness + 0.1F);
    EXPECT_TRUE(controller.isPresetModified());
    controller.revertPreset();
    EXPECT_FALSE(controller.isPresetModified());
    EXPECT_EQ(controller.userProfile().detail.sharpness, crispSharpness);
    EXPECT_EQ(controller.userProfile().frameGenMode, EnhancementFrameGenMode::smooth30To60);
}

TEST_F(EnhancementControllerPresetsTest, ACustomLookIsNeverModifiedAndHasNothingToRevertTo) {
    EnhancementProfile custom = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    custom.preset = EnhancementPreset::custom;
    custom.detail.sharpness = 0.5F;
    EnhancementPresetStore(defaults).save(custom);
    V21VideoEnhancementController& controller = makeRunning();
    ASSERT_EQ(controller.userProfile().preset, EnhancementPreset::custom);
    const EnhancementProfile before = controller.userProfile();
    hub.clear();

    EXPECT_FALSE(controller.isPresetModified());
    controller.revertPreset();
    EXPECT_EQ(controller.userProfile(), before);
    EXPECT_TRUE(hub.empty());
    EXPECT_TRUE(usage.empty());
    EXPECT_EQ(controller.activePresetTitle(), QStringLiteral("Custom"));
}

TEST_F(EnhancementControllerPresetsTest, TheMenuListsFourBuiltInsThenTheUsersPresets) {
    const EnhancementUserPreset first = userPreset(QStringLiteral("One"), EnhancementPreset::streamClean, {});
    const EnhancementUserPreset second = userPreset(QStringLiteral("Two"), EnhancementPreset::lowLatency, {});
    EnhancementUserPresetStore(defaults).saveUserPresets({first, second});
    V21VideoEnhancementController& controller = make();
    QList<EnhancementPresetChoice> choices = controller.presetChoices();
    ASSERT_EQ(choices.size(), 6);
    const EnhancementPreset builtIns[] = {EnhancementPreset::consoleCrisp, EnhancementPreset::streamClean,
                                          EnhancementPreset::supersampleAA, EnhancementPreset::lowLatency};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(choices[i].kind, (std::variant<EnhancementPreset, QUuid>(builtIns[i])));
        EXPECT_EQ(choices[i].title, l10n.text(V21VideoEnhancementController::presetTitleKey(builtIns[i])));
        EXPECT_EQ(choices[i].isSelected, i == 0) << "the consoleCrisp profile is the user's";
    }
    EXPECT_EQ(choices[4].kind, (std::variant<EnhancementPreset, QUuid>(first.id)));
    EXPECT_EQ(choices[5].title, QStringLiteral("Two"));
    EXPECT_FALSE(choices[5].subtitle.isEmpty());

    controller.applyUserPreset(second.id);
    choices = controller.presetChoices();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(choices[i].isSelected, i == 5);
    }
}

TEST_F(EnhancementControllerPresetsTest, AStoredActiveIdOfADeletedPresetLoadsAsNone) {
    const EnhancementUserPreset kept = userPreset(QStringLiteral("Kept"), EnhancementPreset::streamClean, {});
    EnhancementUserPresetStore(defaults).saveUserPresets({kept});
    EnhancementUserPresetStore(defaults).saveActiveUserPresetID(QUuid::createUuid());
    EXPECT_FALSE(make().activeUserPresetID());
}

TEST_F(EnhancementControllerPresetsTest, QuickScenariosBuildTheirProfiles) {
    struct Case {
        QuickScenario scenario;
        EnhancementPreset lastNonOff;
        std::function<bool(const EnhancementProfile&)> check;
    };
    const Case cases[] = {
        {QuickScenario::handheldSplit, EnhancementPreset::consoleCrisp,
         [](const EnhancementProfile& p) {
             return p.compareMode == EnhancementCompareMode::splitVertical && p.splitPosition == 0.5F;
         }},
        {QuickScenario::smooth60, EnhancementPreset::consoleCrisp,
         [](const EnhancementProfile& p) { return p.frameGenMode == EnhancementFrameGenMode::smooth30To60; }},
        {QuickScenario::minimapGuard, EnhancementPreset::consoleCrisp,
         [](const EnhancementProfile& p) {
             return p.exclusionZone == EnhancementExclusionZone::bottomLeftMinimap && p.showExclusionOutline;
         }},
        {QuickScenario::darkHdrClean, EnhancementPreset::streamClean,
         [](const EnhancementProfile& p) {
             return p.preset == EnhancementPreset::streamClean && p.hdrMode == EnhancementHDRMode::toneMapProxy &&
                    p.cleanLayers.size() == 2 && p.cleanLayers[1].weight == 0.65F && p.picture.enabled &&
                    !p.picture.automatic && p.picture.shadowLift == 0.14F;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scenario));
        V21VideoEnhancementController& controller = makeRunning();
        controller.applyQuickScenario(c.scenario);
        EXPECT_TRUE(c.check(controller.userProfile()));
        EXPECT_EQ(controller.userProfile(), V21VideoEnhancementController::quickScenarioProfile(c.scenario));
        EXPECT_EQ(controller.moduleSwitches(), controller.userProfile().moduleSwitches());
        EXPECT_EQ(controller.lastNonOffPreset(), c.lastNonOff);
        EXPECT_EQ(hub.back(), controller.effectiveProfile());
        EXPECT_TRUE(usage.empty()) << "a scenario emits no event";
    }
}

TEST_F(EnhancementControllerPresetsTest, AScenarioWhileOffSwitchesOnWithoutItsCompareView) {
    V21VideoEnhancementController& controller = make();
    controller.applyQuickScenario(QuickScenario::handheldSplit);
    EXPECT_TRUE(controller.profile().enabled);
    EXPECT_EQ(controller.userProfile().compareMode, EnhancementCompareMode::off)
        << "switching on from off always starts without a compare view";
}

TEST_F(EnhancementControllerPresetsTest, HandheldSplitWhileActiveCompares) {
    V21VideoEnhancementController& controller = makeRunning();
    controller.applyQuickScenario(QuickScenario::handheldSplit);
    EXPECT_EQ(controller.status(), Status::comparing());
    controller.applyQuickScenario(QuickScenario::smooth60);
    EXPECT_TRUE(controller.moduleSwitches().frameGen);
    EXPECT_EQ(controller.status(), Status::starting());
}

}  // namespace
}  // namespace framewell

namespace framewell {
namespace {

class EnhancementControllerPresetFilesTest : public test::EnhancementControllerFixture {};

TEST_F(EnhancementControllerPresetFilesTest, AnExportedPresetImportsFirstAppliedAndActive) {
    V21VideoEnhancementController& controller = make();
    controller.applyScenePreset(EnhancementPreset::lowLatency);
    const EnhancementProfile exported = controller.effectiveProfile();
    const QString path = temp.file(QStringLiteral("Night Look.json"));
    panels.saveAnswers.push_back(path);
    controller.exportPreset();
    EXPECT_EQ(controller.exportStatusMessage(),
              l10n.text(QStringLiteral("video_enhancement.preset.status_exported")) + QStringLiteral(": Night Look.json"));

    controller.applyScenePreset(EnhancementPreset::streamClean);
    panels.openAnswers.push_back(path);
    controller.importPreset();
    ASSERT_EQ(controller.userPresets().size(), 1U);
    const EnhancementUserPreset& imported = controller.userPresets().front();
    EXPECT_EQ(imported.name, QStringLiteral("Night Look"));
    EXPECT_EQ(controller.activeUserPresetID(), imported.id);
    EXPECT_EQ(controller.userProfile().preset, exported.preset);
    EXPECT_EQ(controller.exportStatusMessage(),
              l10n.text(QStringLiteral("video_enhancement.preset.status_imported")) + QStringLiteral(": Night Look.json"));
    EXPECT_EQ(EnhancementUserPresetStore(defaults).loadUserPresets(), controller.userPresets());

    // Importing again adds a second preset, first in the list.
    controller.importPresetFile(path);
    ASSERT_EQ(controller.userPresets().size(), 2U);
    EXPECT_EQ(controller.activeUserPresetID(), controller.userPresets().front().id);
}

TEST_F(EnhancementControllerPresetFilesTest, AFullListRefusesTheImportAndChangesNothing) {
    V21VideoEnhancementController& controller = make();
    std::vector<EnhancementUserPreset> full;
    for (qsizetype i = 0; i < EnhancementUserPresetStore::maximumUserPresetCount; ++i) {
        EnhancementUserPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Preset %1").arg(i);
        preset.updatedAt = clock.currentDateTimeUtc();
        preset.profile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
        full.push_back(preset);
    }
    controller.setUserPresets(full);
    const EnhancementProfile before = controller.userProfile();
    EXPECT_FALSE(controller.addImportedPreset(EnhancementProfile::forPreset(EnhancementPreset::streamClean),
                                              QStringLiteral("One more")));
    EXPECT_EQ(controller.userPresets(), full);
    EXPECT_EQ(controller.userProfile(), before);

    controller.setUserPresets({});
    const std::optional<QUuid> added = controller.addImportedPreset(
        EnhancementProfile::forPreset(EnhancementPreset::streamClean), QStringLiteral("One more"));
    ASSERT_TRUE(added);
    EXPECT_EQ(controller.activeUserPresetID(), added);
}

}  // namespace
}  // namespace framewell
