#include "SpatialPreviewEnhancementRendererFixture.h"

#include <cmath>
#include <initializer_list>

namespace framewell::test {
namespace {

using Level = SpatialPreviewDegradationLadder::Level;

TEST(SpatialPreviewEnhancementRendererGpuTime, UnknownStartOrSpanGivesNoTime) {
    EXPECT_EQ(SpatialPreviewEnhancementRenderer::gpuMilliseconds(0.0, 2.0), std::nullopt);
    EXPECT_EQ(SpatialPreviewEnhancementRenderer::gpuMilliseconds(1.0, INFINITY), std::nullopt);
    EXPECT_EQ(SpatialPreviewEnhancementRenderer::gpuMilliseconds(NAN, 2.0), std::nullopt);
    // Whole nanoseconds: the seconds' rounding noise does not reach the log.
    EXPECT_EQ(SpatialPreviewEnhancementRenderer::gpuMilliseconds(10.0, 10.01425), 14.25);
    EXPECT_EQ(SpatialPreviewEnhancementRenderer::gpuMilliseconds(1000.0, 1000.0000000014), 0.000001);
}

TEST_F(SpatialPreviewEnhancementRendererTest, TheBudgetLimitHasAFloorAndGrowsWithAConsumer) {
    struct Case {
        const char* name;
        EnhancementPreset preset;
        bool consumer;
        double limit;
    };
    for (const Case& c : {Case{"low latency", EnhancementPreset::lowLatency, false, 11.5},
                          Case{"custom", EnhancementPreset::custom, false, 11.5},
                          Case{"low latency, consumer", EnhancementPreset::lowLatency, true, 15.0},
                          Case{"custom, consumer", EnhancementPreset::custom, true, 15.0}}) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        if (c.consumer) {
            bus.registerTap({ProcessedFrameConsumer::virtualCamera, 0, 0, 0, false});
        } else {
            bus.unregister(ProcessedFrameConsumer::virtualCamera);
        }
        EnhancementProfile profile = sharpeningProfile();
        profile.preset = c.preset;
        ASSERT_NE(make(profile), nullptr);
        feed(0.0);
        ASSERT_FALSE(reporter.records().empty());
        EXPECT_EQ(reporter.records().front().budgetLimitMilliseconds, c.limit);
        renderer->stop();
        idle();
    }
}

// Slow frames of a two-pass upscale trip the budget after the warm-up; the
// ladder steps to one pass and climbs back after its cooldown.
TEST_F(SpatialPreviewEnhancementRendererTest, SlowFramesStepTheLadderDownAndItRecoversAfterTheCooldown) {
    ASSERT_NE(make(sharpeningProfile(), QSize(128, 72)), nullptr);
    gpu.scriptGpuMilliseconds({14.25, 14.25, 14.25, 14.25, 14.25, 14.25, 14.25, 14.25, 14.25, 14.25, 14.25});
    for (int i = 0; i < 10; ++i) {
        feed(0.03, 120, 32, 18);
        ASSERT_TRUE(logs.empty()) << "frame " << i;
    }
    ASSERT_FALSE(reporter.records().empty());
    EXPECT_EQ(reporter.records().back().srPassCount, 2) << "the plan upscales in two passes";
    feed(0.03, 120, 32, 18);
    EXPECT_EQ(logs, std::vector<QString>{QStringLiteral("[V2.1 Preview] GPU budget exceeded; ladder full -> "
                                                        "single_pass_sr (5s cooldown) gpuMs=14.25")});
    EXPECT_EQ(renderer->degradationLevel(), Level::singlePassSR);
    const std::uint64_t shown = presented();
    feed(0.03, 120, 32, 18);
    EXPECT_EQ(presented(), shown + 1) << "the chain goes on at the lower level";
    EXPECT_EQ(renderer->degradationLevel(), Level::singlePassSR);

    feed(5.0, 120, 32, 18);
    EXPECT_EQ(logs.back(), QStringLiteral("[V2.1 Preview] Budget ladder recovered single_pass_sr -> full (attempt=1)"));
    EXPECT_EQ(renderer->degradationLevel(), Level::full);
}

// With the original picture compared there is nothing to give up but the
// whole chain: the ladder pauses and frames fall back with overBudget.
TEST_F(SpatialPreviewEnhancementRendererTest, WithoutAStepToOfferTheLadderPauses) {
    EnhancementProfile profile = sharpeningProfile();
    profile.compareMode = EnhancementCompareMode::original;
    bus.registerTap({ProcessedFrameConsumer::recording, 0, 0, 0, false});
    ASSERT_NE(make(profile), nullptr);
    gpu.scriptGpuMilliseconds({16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16});
    for (int i = 0; i < 11; ++i) {
        feed(0.03, 120, 32, 18);
    }
    EXPECT_EQ(logs, std::vector<QString>{QStringLiteral(
                        "[V2.1 Preview] GPU budget exceeded; ladder full -> paused (5s cooldown) gpuMs=16.0")});
    EXPECT_EQ(reporter.statuses().back(), EnhancementRendererStatus::bypass(SpatialPreviewBypass::overBudget));
    const std::uint64_t shown = presented();
    feed(0.03, 120, 32, 18);
    feed(0.03, 120, 32, 18);
    EXPECT_EQ(presented(), shown);
    EXPECT_EQ(countStatus(EnhancementRendererStatus::bypass(SpatialPreviewBypass::overBudget)), 1);
}

// A failed command buffer stops the chain; it is tried again 5 s later, at
// most three times in an epoch.
TEST_F(SpatialPreviewEnhancementRendererTest, AGpuFailureIsRetriedThreeTimesPerEpoch) {
    std::vector<ProcessedFrame> published;
    bus.registerTap({ProcessedFrameConsumer::recording, 0, 0, 0, false},
                    [&published](const ProcessedFrame& frame) { published.push_back(frame); });
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    gpu.failNext(1);
    feed(0.0);
    EXPECT_EQ(reporter.statuses(), onlyBypass(SpatialPreviewBypass::gpuFailure));
    feed(0.03);
    EXPECT_EQ(presented(), 0U) << "later frames fall back too";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        feed(4.9);
        EXPECT_EQ(logs.size(), std::size_t(attempt - 1)) << "not before 5 s";
        gpu.failNext(1);
        feed(0.2);
        EXPECT_EQ(logs.back(), QStringLiteral("[V2.1 Preview] GPU failure retry (attempt=%1)").arg(attempt));
    }
    feed(6.0);
    feed(6.0);
    EXPECT_EQ(logs.size(), 3U) << "a fourth failure stays";
    EXPECT_EQ(presented(), 0U);
    EXPECT_TRUE(published.empty()) << "a failed buffer publishes nothing";
    EXPECT_EQ(countStatus(EnhancementRendererStatus::bypass(SpatialPreviewBypass::gpuFailure)), 1);

    renderer->resetForNewSession();
    feed(0.03);
    EXPECT_EQ(presented(), 1U) << "a new epoch starts clean";
    EXPECT_EQ(published.size(), 1U);
}

TEST_F(SpatialPreviewEnhancementRendererTest, ARetryThatSucceedsKeepsTheChainRunning) {
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    gpu.failNext(1);
    feed(0.0);
    feed(5.0);
    EXPECT_EQ(logs, std::vector<QString>{QStringLiteral("[V2.1 Preview] GPU failure retry (attempt=1)")});
    EXPECT_EQ(presented(), 1U);
    feed(0.03);
    EXPECT_EQ(presented(), 2U);
    EXPECT_EQ(reporter.statuses().back(), EnhancementRendererStatus::active());
}

TEST_F(SpatialPreviewEnhancementRendererTest, TelemetryIsThrottledAndComesWithTheFirstFrameAfterAReset) {
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    for (int i = 0; i < 20; ++i) {
        feed(0.1);
    }
    // At 0, 0.9 and 1.8 s.
    EXPECT_EQ(reporter.records().size(), 3U);
    EXPECT_EQ(reporter.records().back().receivedFrames, 19U);

    renderer->setAspectFill(true);
    feed(0.1);
    ASSERT_EQ(reporter.records().size(), 4U) << "the first presented frame after a reset reports at once";
    EXPECT_EQ(reporter.records().back().receivedFrames, 1U);
    EXPECT_EQ(reporter.records().back().degradationLevel, 0);
    feed(0.1);
    EXPECT_EQ(reporter.records().size(), 4U);
}

TEST_F(SpatialPreviewEnhancementRendererTest, ADrawableResizedDuringTheFrameIsDroppedAndReportedOnce) {
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    feed(0.0);
    ASSERT_EQ(presented(), 1U);
    gpu.holdCompletions();
    advance(0.03);
    renderer->enqueue(frame());
    renderQueue.runPending();
    renderer->setDrawableSize(QSize(100, 50));
    gpu.releaseCompletions();
    idle();
    runMain();
    EXPECT_EQ(presented(), 1U);
    EXPECT_EQ(reporter.statuses().back(), EnhancementRendererStatus::bypass(SpatialPreviewBypass::sourceChanged));
    feed(0.03);
    EXPECT_EQ(presented(), 2U);
}

// Frame generation with a 30 frames-per-second source: the in-between
// frame is shown at once and the real one half an interval later; the bus
// gets both, each with half the interval as its duration.
TEST_F(SpatialPreviewEnhancementRendererTest, FrameGenerationShowsTheRealFrameHalfAnIntervalLater) {
    std::vector<ProcessedFrame> generatedTap;
    std::vector<ProcessedFrame> realTap;
    bus.registerTap({ProcessedFrameConsumer::recording, 0, 0, 0, true},
                    [&generatedTap](const ProcessedFrame& frame) { generatedTap.push_back(frame); });
    bus.registerTap({ProcessedFrameConsumer::virtualCamera, 0, 0, 0, false},
                    [&realTap](const ProcessedFrame& frame) { realTap.push_back(frame); });
    ASSERT_NE(make(frameGenProfile()), nullptr);

    // Never on an epoch's first frame.
    feed(0.0, 60);
    advance(0.03);
    EXPECT_EQ(presented(), 1U);

    std::uint8_t luma = 60;
    for (int i = 0; i < 8 && renderer->counters().frameGenInterpolatedFrames < 2; ++i) {
        luma = std::uint8_t(luma + 4);
        feed(0.033 - (i == 0 ? 0.03 : 0.0), luma);
    }
    ASSERT_GE(renderer->counters().frameGenInterpolatedFrames, 2U);

    const std::uint64_t shown = presented();
    advance(0.016);
    EXPECT_EQ(presented(), shown) << "not before half the interval";
    advance(0.001);
    EXPECT_EQ(presented(), shown + 1) << "the real frame, 16.5 ms after the generated one";

    ASSERT_GE(generatedTap.size(), 2U);
    const ProcessedFrame& generated = generatedTap[generatedTap.size() - 2];
    const ProcessedFrame& real = generatedTap.back();
    EXPECT_TRUE(generated.generated);
    EXPECT_FALSE(real.generated);
    EXPECT_NEAR((real.presentationTime - generated.presentationTime).seconds(), 0.0165, 1e-6);
    EXPECT_NEAR(generated.duration.seconds(), 0.0165, 1e-6);
    EXPECT_NEAR(real.duration.seconds(), 0.0165, 1e-6);
    ASSERT_FALSE(realTap.empty());
    for (const ProcessedFrame& frame : realTap) {
        EXPECT_FALSE(frame.generated);
    }
    EXPECT_EQ(realTap.back().presentationTime, real.presentationTime);
    EXPECT_NEAR(realTap.back().duration.seconds(), 0.0165, 1e-6);
}

TEST_F(SpatialPreviewEnhancementRendererTest, FramesFartherApartGetNoDeferredPresent) {
    struct Case {
        double interval;
        bool generates;  // the content rate still lets frame generation blend
    };
    for (const Case& c : {Case{0.048, true}, Case{0.05, false}}) {
        SCOPED_TRACE(c.interval);
        ASSERT_NE(make(frameGenProfile()), nullptr);
        std::uint8_t luma = 60;
        for (int i = 0; i < 8; ++i) {
            luma = std::uint8_t(luma + 4);
            const std::uint64_t before = presented();
            feed(i == 0 ? 0.0 : 0.001, luma);
            advance(c.interval - 0.001);
            EXPECT_EQ(presented(), before + 1) << "frame " << i;
        }
        EXPECT_EQ(renderer->counters().frameGenInterpolatedFrames > 0, c.generates);
        renderer->stop();
        idle();
    }
}

}  // namespace
}  // namespace framewell::test
