#include "enhance/EnhancementControllerFixture.h"

#include "support/ScopedEnv.h"

#include <functional>
#include <thread>
#include <vector>

namespace framewell {
namespace {

using Status = V21VideoEnhancementController::Status;

constexpr const char* killSwitch = "RAVIK_V21_VIDEO_ENHANCEMENT";

class EnhancementControllerHandoffTest : public test::EnhancementControllerFixture {};

TEST_F(EnhancementControllerHandoffTest, OnlyExactlyZeroSwitchesEnhancementOffForTheProcess) {
    const std::pair<std::optional<QByteArray>, bool> cases[] = {
        {QByteArray("0"), false}, {QByteArray("00"), true}, {QByteArray("false"), true},
        {QByteArray(""), true},   {QByteArray("1"), true},  {std::nullopt, true},
    };
    for (const auto& [value, enabled] : cases) {
        SCOPED_TRACE(value ? value->toStdString() : "unset");
        const auto env = value ? std::make_unique<test::ScopedEnv>(killSwitch, *value)
                               : std::make_unique<test::ScopedEnv>(killSwitch);
        EXPECT_EQ(isV21VideoEnhancementEnabled(), enabled);
        V21VideoEnhancementController& controller = makeRunning();
        controller.postRendererStatus(Status::bypass(SpatialPreviewBypass::overBudget));
        controller.postActiveStages({QStringLiteral("clean")});
        controller.postTelemetry(EnhancementLiveTelemetry{});
        EXPECT_EQ(controller.status() == Status::bypass(SpatialPreviewBypass::overBudget), enabled);
        EXPECT_EQ(controller.activeStages().size(), enabled ? 1 : 0);
        EXPECT_EQ(controller.telemetry().has_value(), enabled);
    }
}

TEST_F(EnhancementControllerHandoffTest, TheKillSwitchKeepsTheMasterOffButLetsItSwitchOff) {
    V21VideoEnhancementController& controller = makeRunning();
    const test::ScopedEnv env(killSwitch, "0");
    controller.setMasterEnabled(false, true);
    EXPECT_FALSE(controller.profile().enabled);
    controller.setMasterEnabled(true, true);
    EXPECT_FALSE(controller.profile().enabled);
    EXPECT_EQ(controller.status(), Status::off());
}

TEST_F(EnhancementControllerHandoffTest, AChangedStatusIsLoggedOnce) {
    V21VideoEnhancementController& controller = makeRunning();
    controller.applyActiveStages({QStringLiteral("clean"), QStringLiteral("detail")});
    const QStringList before = enhancementLogLines();
    controller.postRendererStatus(Status::bypass(SpatialPreviewBypass::overBudget));
    controller.postRendererStatus(Status::bypass(SpatialPreviewBypass::overBudget));
    controller.postRendererStatus(Status::active());
    const QStringList lines = enhancementLogLines().mid(before.size());
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("[V2.1 Preview] state=bypass(overBudget) compare=off stages=clean,detail"),
                         QStringLiteral("[V2.1 Preview] state=active compare=off stages=clean,detail"),
                     }));
}

TEST_F(EnhancementControllerHandoffTest, WhileOffStatusesAreDroppedAndStagesCleared) {
    V21VideoEnhancementController& controller = make();
    controller.postRendererStatus(Status::active());
    controller.postActiveStages({QStringLiteral("clean")});
    controller.postTelemetry(EnhancementLiveTelemetry{});
    EXPECT_EQ(controller.status(), Status::off());
    EXPECT_TRUE(controller.activeStages().isEmpty());
    EXPECT_FALSE(controller.telemetry());
}

TEST_F(EnhancementControllerHandoffTest, TheStyleNotificationReportsIncompatibleEffects) {
    V21VideoEnhancementController& controller = makeRunning();
    notifications.post(QString::fromLatin1(V21VideoEnhancementController::colorStyleActiveNotification));
    EXPECT_EQ(controller.status(), Status::bypass(SpatialPreviewBypass::incompatibleEffects));
}

TEST_F(EnhancementControllerHandoffTest, AMainThreadPostOvertakesQueuedOnes) {
    V21VideoEnhancementController& controller = makeRunning();
    std::vector<QStringList> seen;
    QObject::connect(&controller, &V21VideoEnhancementController::activeStagesChanged, &controller,
                     [&] { seen.push_back(controller.activeStages()); });
    std::thread([&] {
        controller.postActiveStages({QStringLiteral("first")});
        controller.postActiveStages({QStringLiteral("second")});
    }).join();
    EXPECT_TRUE(seen.empty()) << "posts from another thread wait for the main queue";
    controller.postActiveStages({QStringLiteral("main")});
    scheduler.runPending();
    EXPECT_EQ(seen, (std::vector<QStringList>{{QStringLiteral("main")}, {QStringLiteral("first")},
                                              {QStringLiteral("second")}}));
}

TEST_F(EnhancementControllerHandoffTest, PostsFromManyThreadsAllArriveInEachThreadsOrder) {
    V21VideoEnhancementController& controller = makeRunning();
    QStringList applied;
    QObject::connect(&controller, &V21VideoEnhancementController::activeStagesChanged, &controller,
                     [&] { applied.append(controller.activeStages().value(0)); });
    constexpr int threads = 4;
    constexpr int postsPerThread = 50;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&controller, t] {
            for (int i = 0; i < postsPerThread; ++i) {
                controller.postActiveStages({QStringLiteral("%1-%2").arg(t).arg(i)});
                EnhancementLiveTelemetry telemetry;
                telemetry.receivedFrames = static_cast<std::uint64_t>(i);
                controller.postTelemetry(telemetry);
                controller.postRendererStatus(i % 2 == 0 ? Status::active() : Status::comparing());
            }
        });
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    scheduler.runPending();
    ASSERT_EQ(applied.size(), threads * postsPerThread);
    for (int t = 0; t < threads; ++t) {
        int next = 0;
        for (const QString& stage : applied) {
            if (stage.startsWith(QStringLiteral("%1-").arg(t))) {
                EXPECT_EQ(stage, QStringLiteral("%1-%2").arg(t).arg(next));
                ++next;
            }
        }
        EXPECT_EQ(next, postsPerThread);
    }
}

TEST_F(EnhancementControllerHandoffTest, APostQueuedForADestroyedControllerIsDropped) {
    make();
    std::thread([this] { controller().postRendererStatus(Status::active()); }).join();
    controllerInstance.reset();
    EXPECT_EQ(scheduler.runPending(), 1U);
}

using EnhancementControllerHandoffDeathTest = EnhancementControllerHandoffTest;

TEST_F(EnhancementControllerHandoffDeathTest, MutatingOperationsOffTheMainThreadStopTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, std::function<void(V21VideoEnhancementController&)>> operations[] = {
        {"setMasterEnabled", [](V21VideoEnhancementController& c) { c.setMasterEnabled(true, true); }},
        {"setModule", [](V21VideoEnhancementController& c) { c.setModule(QStringLiteral("detail"), true); }},
        {"setDetailSharpness", [](V21VideoEnhancementController& c) { c.setDetailSharpness(0.5F); }},
        {"applyScenePreset", [](V21VideoEnhancementController& c) { c.applyScenePreset(EnhancementPreset::streamClean); }},
        {"toggleCompare", [](V21VideoEnhancementController& c) { c.toggleCompare(); }},
        {"resetBudget", [](V21VideoEnhancementController& c) { c.resetBudget(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        V21VideoEnhancementController& controller = make();
        EXPECT_DEATH(std::thread([&] { operation(controller); }).join(),
                     std::string("V21VideoEnhancementController::") + name + " called off the main thread");
    }
}

}  // namespace
}  // namespace framewell
