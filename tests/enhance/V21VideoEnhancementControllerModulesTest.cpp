#include "enhance/EnhancementControllerFixture.h"

#include "enhance/enhancement/EnhancementUserPresetStore.h"
#include "imaging/enhancement/EnhancementPresetStore.h"

#include <functional>

namespace framewell {
namespace {

using Status = V21VideoEnhancementController::Status;

class EnhancementControllerAvailabilityTest : public test::EnhancementControllerFixture {
protected:
    const EnhancementModuleState& state(const QList<EnhancementModuleState>& states, const QString& id) {
        for (const EnhancementModuleState& module : states) {
            if (module.id == id) {
                return module;
            }
        }
        ADD_FAILURE() << "no module " << id.toStdString();
        return states.front();
    }

    static EnhancementLiveTelemetry telemetry(double contentRate, std::int64_t level = 0) {
        EnhancementLiveTelemetry t;
        t.estimatedContentFPS = contentRate;
        t.degradationLevel = level;
        t.sourceExtent = {1920, 1080};
        t.workingExtent = {3840, 2160};
        t.sourceIsHDR = true;
        return t;
    }
};

struct Expectation {
    QString module;
    EnhancementModuleDisplayState state;
    std::optional<QString> reason;
    std::optional<QString> note;
};

TEST_F(EnhancementControllerAvailabilityTest, TheControllersFindingsBecomeReasons) {
    using enum EnhancementModuleDisplayState;
    const QString frameGen = QStringLiteral("frameGen");
    const QString sr = QStringLiteral("superResolution");
    const QString clean = QStringLiteral("clean");
    struct Case {
        const char* name;
        std::function<void(V21VideoEnhancementController&)> setUp;
        std::vector<Expectation> expected;
    };
    const auto withTelemetry = [](EnhancementLiveTelemetry t) {
        return [t](V21VideoEnhancementController& c) { c.applyTelemetry(t); };
    };
    const Case cases[] = {
        {"content rate 60", withTelemetry(telemetry(60)), {{frameGen, standby, QStringLiteral("not_needed"), {}}}},
        {"content rate 30", withTelemetry(telemetry(30)), {{frameGen, active, {}, {}}}},
        {"content rate 12", withTelemetry(telemetry(12)), {{frameGen, standby, QStringLiteral("not_needed"), {}}}},
        {"content rate exactly 20", withTelemetry(telemetry(20)), {{frameGen, active, {}, {}}}},
        {"content rate exactly 44", withTelemetry(telemetry(44)), {{frameGen, active, {}, {}}}},
        {"split compare",
         [&](V21VideoEnhancementController& c) {
             c.setCompareMode(EnhancementCompareMode::splitVertical);
             c.applyTelemetry(telemetry(60));
         },
         {{frameGen, standby, QStringLiteral("paused_for_compare"), {}}}},
        {"SDR-only passthrough",
         [](V21VideoEnhancementController& c) {
             c.applyRendererStatus(Status::bypass(SpatialPreviewBypass::unsupportedColor));
         },
         {{frameGen, standby, QStringLiteral("hdr_passthrough"), {}}, {clean, standby, QStringLiteral("hdr_passthrough"), {}}}},
        {"ladder level 1", withTelemetry(telemetry(30, 1)), {{sr, active, {}, QStringLiteral("degraded")}}},
        {"ladder level 2", withTelemetry(telemetry(30, 2)),
         {{sr, standby, QStringLiteral("over_budget_paused"), {}}, {frameGen, active, {}, {}}}},
        {"ladder level 3", withTelemetry(telemetry(30, 3)),
         {{sr, standby, QStringLiteral("over_budget_paused"), {}},
          {frameGen, standby, QStringLiteral("over_budget_paused"), {}}}},
        {"ladder level 3 at 60", withTelemetry(telemetry(60, 3)), {{frameGen, standby, QStringLiteral("not_needed"), {}}}},
        {"incompatible effects",
         [](V21VideoEnhancementController& c) {
             c.applyRendererStatus(Status::bypass(SpatialPreviewBypass::incompatibleEffects));
         },
         {{clean, blocked, QStringLiteral("filter_conflict"), {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V21VideoEnhancementController& controller = makeRunning();
        controller.setModule(QStringLiteral("frameGen"), true);
        controller.setModule(QStringLiteral("superResolution"), true);
        controller.setModule(QStringLiteral("clean"), true);
        c.setUp(controller);
        const QList<EnhancementModuleState> states = controller.moduleAvailability();
        ASSERT_EQ(states.size(), 7);
        for (const Expectation& e : c.expected) {
            SCOPED_TRACE(e.module.toStdString());
            const EnhancementModuleState& module = state(states, e.module);
            EXPECT_EQ(module.state, e.state);
            EXPECT_EQ(module.reason, e.reason);
            EXPECT_EQ(module.note, e.note);
        }
    }
}

TEST_F(EnhancementControllerAvailabilityTest, HdrSwitchedOnLiftsTheSdrPassthrough) {
    V21VideoEnhancementController& controller = makeRunning();
    controller.setModule(QStringLiteral("hdr"), true);
    controller.setModule(QStringLiteral("clean"), true);
    controller.applyRendererStatus(Status::bypass(SpatialPreviewBypass::unsupportedColor));
    for (const EnhancementModuleState& module : controller.moduleAvailability()) {
        EXPECT_NE(module.reason, QStringLiteral("hdr_passthrough")) << module.id.toStdString();
    }
}

TEST_F(EnhancementControllerAvailabilityTest, SwitchingAModuleOnWhileOffSwitchesTheMasterOn) {
    EnhancementUserPresetStore(defaults).saveModuleSwitches({});
    EnhancementPresetStore(defaults).save(EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp));
    V21VideoEnhancementController& controller = make();
    ASSERT_EQ(controller.moduleSwitches(), EnhancementModuleSwitches{});
    controller.setModule(QStringLiteral("detail"), true);
    EXPECT_TRUE(controller.profile().enabled);
    EnhancementModuleSwitches onlyDetail;
    onlyDetail.detail = true;
    EXPECT_EQ(controller.moduleSwitches(), onlyDetail) << "one switch is on, so the master keeps them";
    EXPECT_EQ(EnhancementUserPresetStore(defaults).loadModuleSwitches(), onlyDetail);
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(V21VideoEnhancementController::masterEnabledKey)), true);
}

TEST_F(EnhancementControllerAvailabilityTest, SwitchingOffWhileOffOnlyPersistsAndUnknownModulesChangeNothing) {
    V21VideoEnhancementController& controller = make();
    controller.setModule(QStringLiteral("hdr"), true);
    controller.setMasterEnabled(false, true);
    hub.clear();
    const auto writes = countWrites(QString(EnhancementUserPresetStore::moduleSwitchesKey));
    controller.setModule(QStringLiteral("hdr"), false);
    EXPECT_EQ(controller.status(), Status::off());
    EXPECT_FALSE(controller.moduleSwitches().hdr);
    EXPECT_EQ(*writes, 1);
    controller.setModule(QStringLiteral("sharpen"), true);
    EXPECT_EQ(*writes, 1);
    EXPECT_TRUE(hub.empty());
}

TEST_F(EnhancementControllerAvailabilityTest, PickersCombineTheSettingWithItsSwitch) {
    V21VideoEnhancementController& controller = makeRunning();
    controller.setFrameGenMode(EnhancementFrameGenMode::smooth30To60);
    EXPECT_TRUE(controller.moduleSwitches().frameGen);
    controller.setFrameGenMode(EnhancementFrameGenMode::off);
    EXPECT_FALSE(controller.moduleSwitches().frameGen);
    EXPECT_EQ(controller.userProfile().frameGenMode, EnhancementFrameGenMode::smooth30To60);
    EXPECT_EQ(controller.profile().frameGenMode, EnhancementFrameGenMode::off);

    controller.hideExclusionOutline();
    controller.setExclusionZone(EnhancementExclusionZone::bottomLeftMinimap);
    EXPECT_TRUE(controller.moduleSwitches().exclusion);
    EXPECT_TRUE(controller.userProfile().showExclusionOutline) << "choosing a zone while off reveals the outline";
    controller.hideExclusionOutline();
    controller.setExclusionZone(EnhancementExclusionZone::topRightMinimap);
    EXPECT_FALSE(controller.userProfile().showExclusionOutline);
}

}  // namespace
}  // namespace framewell
