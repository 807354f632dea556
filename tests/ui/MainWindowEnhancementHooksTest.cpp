#include "ui/main-window/MainWindowEnhancementHooks.h"

#include "account/TelemetryReporter.h"
#include "app/MenuCommand.h"
#include "enhance/EnhancementControllerFixture.h"
#include "support/CaptureEngineHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;

class RecordingTelemetryReporter final : public TelemetryReporter {
public:
    std::vector<UsageEvent> sent;
    void sendFeatureAction(const QString& featureKey, const QString& action,
                           std::optional<std::int64_t> durationMs) override {
        sent.push_back({featureKey, action, durationMs});
    }
};

struct UsageCase {
    const char* feature;
    const char* action;
    bool forwarded;
};

class UsageFilterTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageFilterTest, OnlyTheTelemetryVocabularyPasses) {
    const UsageCase& row = GetParam();
    EXPECT_EQ(forwardsEnhancementUsageEvent(QString::fromLatin1(row.feature), QString::fromLatin1(row.action)),
              row.forwarded);
}

INSTANTIATE_TEST_SUITE_P(Events, UsageFilterTest,
                         ::testing::Values(UsageCase{"enhancement", "toggled_on", true},
                                           UsageCase{"enhancement", "toggled_off", true},
                                           UsageCase{"scene_preset", "triggered", true},
                                           UsageCase{"screenshot", "completed", true},
                                           UsageCase{"user_preset", "triggered", false},
                                           UsageCase{"ravik_link", "started", false},
                                           UsageCase{"enhancement", "opened", false},
                                           UsageCase{"Enhancement", "toggled_on", false},
                                           UsageCase{"", "", false}));

// The controller and a capture engine on the synthetic backend, with the
// window's hooks installed between them.
class MainWindowEnhancementHooksTest : public EnhancementControllerFixture {
protected:
    MainWindowEnhancementHooksTest()
        : harness(scheduler, clock, log, defaults, l10n, notifications, temp.path()), engine(harness.makeStore()) {}
    ~MainWindowEnhancementHooksTest() override {
        if (engine) {
            if (engine->isRecording()) {
                harness.stopRecordingAndSettle(*engine);
            }
            harness.drain(*engine);
        }
    }

    V21VideoEnhancementController& makeInstalled() {
        V21VideoEnhancementController& made = make();
        installEnhancementHooks(made, *engine, telemetry, notifications);
        return made;
    }

    CaptureEngineHarness harness;
    std::unique_ptr<PreviewSessionStore> engine;
    RecordingTelemetryReporter telemetry;
};

TEST_F(MainWindowEnhancementHooksTest, TheControllersUsageEventsReachTheTelemetryThroughTheFilter) {
    V21VideoEnhancementController& controller = makeInstalled();
    controller.setMasterEnabled(true, true);
    controller.applyScenePreset(EnhancementPreset::streamClean);
    controller.onUsageEvent(QStringLiteral("user_preset"), QStringLiteral("triggered"), std::nullopt);
    controller.onUsageEvent(QStringLiteral("enhancement"), QStringLiteral("toggled_off"), -5);
    clock.advance(1500ms);
    controller.setMasterEnabled(false, true);
    EXPECT_EQ(telemetry.sent, (std::vector<UsageEvent>{
                                  {QStringLiteral("enhancement"), QStringLiteral("toggled_on"), {}},
                                  {QStringLiteral("scene_preset"), QStringLiteral("triggered"), {}},
                                  {QStringLiteral("enhancement"), QStringLiteral("toggled_off"), {}},
                                  {QStringLiteral("enhancement"), QStringLiteral("toggled_off"), 1500},
                              }));
}

TEST_F(MainWindowEnhancementHooksTest, ThePanelsRequestsChangeTheEnginesChoicesAndTheMirrors) {
    engine->setOutputFrameSource(OutputFrameSource::matchPreview);
    engine->setScreenshotSizeChoice(ScreenshotSizeChoice::source);
    V21VideoEnhancementController& controller = makeInstalled();
    EXPECT_EQ(controller.recordingFrameSource(), OutputFrameSource::matchPreview);
    EXPECT_EQ(controller.screenshotUsesEnhancedSize(), false);

    controller.onSetRecordingFrameSource(OutputFrameSource::processed);
    controller.onSetScreenshotUsesEnhancedSize(true);
    controller.onHoldOriginalChanged(true);
    EXPECT_EQ(engine->settings().outputFrameSource, OutputFrameSource::processed);
    EXPECT_EQ(controller.recordingFrameSource(), OutputFrameSource::processed);
    EXPECT_EQ(engine->settings().screenshotSizeChoice, ScreenshotSizeChoice::enhanced);
    EXPECT_EQ(controller.screenshotUsesEnhancedSize(), true);
    EXPECT_TRUE(engine->proColorHoldOriginal());
    controller.onHoldOriginalChanged(false);
    EXPECT_FALSE(engine->proColorHoldOriginal());
}

TEST_F(MainWindowEnhancementHooksTest, ARunningRecordingKeepsItsFrameSource) {
    engine->setOutputFrameSource(OutputFrameSource::raw);
    V21VideoEnhancementController& controller = makeInstalled();
    const auto card = harness.addDefaultCard();
    ASSERT_TRUE(harness.startRunning(*engine, card));
    harness.startRecordingOrFail(*engine, card);
    controller.onSetRecordingFrameSource(OutputFrameSource::processed);
    EXPECT_EQ(engine->settings().outputFrameSource, OutputFrameSource::raw);
    EXPECT_EQ(controller.recordingFrameSource(), OutputFrameSource::raw);
}

TEST_F(MainWindowEnhancementHooksTest, AScreenshotRequestPostsTheWindowsCommandAndAGoneEngineIsLeftAlone) {
    V21VideoEnhancementController& controller = makeInstalled();
    int snapshots = 0;
    const auto observation =
        notifications.addObserver(QStringLiteral("RavikFramewell.TakeSnapshot"), [&](const auto&) { ++snapshots; });
    controller.onTakeScreenshot();
    EXPECT_EQ(snapshots, 1);
    EXPECT_FALSE(controller.onOpenGuide);

    harness.drain(*engine);
    engine.reset();
    controller.onSetRecordingFrameSource(OutputFrameSource::raw);
    controller.onSetScreenshotUsesEnhancedSize(false);
    controller.onHoldOriginalChanged(true);
    EXPECT_EQ(controller.recordingFrameSource(), OutputFrameSource::matchPreview);
}

}  // namespace
}  // namespace framewell::test
