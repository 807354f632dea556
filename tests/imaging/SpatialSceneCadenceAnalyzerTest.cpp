#include "imaging/enhancement/SpatialResetCoordinator.h"
#include "imaging/enhancement/SpatialSceneCadenceAnalyzer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>

namespace framewell {
namespace {

using Signature = SpatialLumaSignature;
using Reason = SpatialResetReason;

constexpr double frame = 1.0 / 30.0;

Signature uniform(std::uint8_t luma) {
    std::array<std::uint8_t, Signature::sampleCount> grid{};
    grid.fill(luma);
    return Signature::fromGrid(grid);
}

// `count` grid samples raised by `by` levels, the histogram left as it was.
Signature withChangedSamples(Signature base, int count, int by) {
    for (int i = 0; i < count; ++i) {
        base.grid[std::size_t(i)] = std::uint8_t(base.grid[std::size_t(i)] + by);
    }
    return base;
}

Signature withHistogram(Signature base, std::initializer_list<float> bins) {
    base.histogram.fill(0.0f);
    std::size_t i = 0;
    for (float share : bins) {
        base.histogram[i++] = share;
    }
    return base;
}

TEST(SceneCadenceAnalyzer, RepeatsAreSamplesWithinTheNoiseAndAFewOutliers) {
    const struct {
        const char* name;
        int samples;
        int by;
        bool duplicate;
    } cases[] = {
        {"identical", 0, 0, true},
        {"two samples 40 levels off", 2, 40, true},
        {"three samples 40 levels off", 3, 40, false},
        {"all samples within the noise", 64, 3, true},
        {"all samples just above the noise", 64, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialSceneCadenceAnalyzer analyzer;
        const Signature first = uniform(100);
        analyzer.analyze(uniform(40), false, 10.0);
        analyzer.analyze(first, false, 10.0 + frame);
        const Signature next = withChangedSamples(first, c.samples, c.by);
        const auto result = analyzer.analyze(next, false, 10.0 + 2 * frame);
        EXPECT_EQ(result.isDuplicate, c.duplicate);
        EXPECT_EQ(result.resetReason, Reason::none);
        EXPECT_FALSE(result.isSceneCut || result.isFlash || result.isDiscontinuity);
        EXPECT_NEAR(result.estimatedContentFPS, 30.0, 1e-9);
        EXPECT_EQ(analyzer.duplicateFrames(), c.duplicate ? 1u : 0u);
        EXPECT_EQ(analyzer.referenceSignature(), c.duplicate ? first : next);
        EXPECT_EQ(analyzer.lastDistinctPts(), c.duplicate ? 10.0 + frame : 10.0 + 2 * frame);
    }
}

TEST(SceneCadenceAnalyzer, ARepeatDoesNotEnterTheContentInterval) {
    SpatialSceneCadenceAnalyzer analyzer;
    analyzer.analyze(uniform(40), false, 0.0);
    analyzer.analyze(uniform(100), false, frame);
    EXPECT_TRUE(analyzer.analyze(uniform(100), false, 2 * frame).isDuplicate);
    analyzer.analyze(uniform(160), false, 3 * frame);
    // The next distinct picture is two frames after the last distinct one.
    EXPECT_NEAR(analyzer.emaContentDelta(), 0.15 * 2 * frame + 0.85 * frame, 1e-12);
}

TEST(SceneCadenceAnalyzer, TellsFlashesFromCuts) {
    const Signature black = uniform(0);
    const struct {
        const char* name;
        Signature next;
        double gap;
        bool flash;
        bool cut;
        Reason reason;
    } cases[] = {
        {"flash: mean 0.5, histogram 0.1", withHistogram(withChangedSamples(black, 32, 255), {0.95f, 0.05f}), frame,
         true, false, Reason::none},
        {"cut: mean 0.3, histogram 0.6", withHistogram(withChangedSamples(black, 48, 102), {0.7f, 0.3f}), frame, false,
         true, Reason::sceneCut},
        {"mean 0.5, histogram 0.6: cut", withHistogram(withChangedSamples(black, 32, 255), {0.7f, 0.3f}), frame, false,
         true, Reason::sceneCut},
        {"mean 0.3, histogram 0.1: neither", withHistogram(withChangedSamples(black, 48, 102), {0.95f, 0.05f}), frame,
         false, false, Reason::none},
        {"cut after a pause keeps the pause", withHistogram(withChangedSamples(black, 48, 102), {0.7f, 0.3f}), 0.6,
         false, true, Reason::pauseResume},
        {"same picture after a pause is no repeat", black, 0.6, false, false, Reason::pauseResume},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialSceneCadenceAnalyzer analyzer;
        analyzer.analyze(black, false, 5.0);
        const auto result = analyzer.analyze(c.next, false, 5.0 + c.gap);
        EXPECT_EQ(result.isFlash, c.flash);
        EXPECT_EQ(result.isSceneCut, c.cut);
        EXPECT_FALSE(result.isDuplicate);
        EXPECT_EQ(result.resetReason, c.reason);
        EXPECT_EQ(result.isDiscontinuity, c.reason == Reason::pauseResume);
        EXPECT_EQ(analyzer.sceneCuts(), c.cut ? 1u : 0u);
        EXPECT_EQ(analyzer.referenceSignature(), c.next);
    }
}

TEST(SceneCadenceAnalyzer, TimingBreaksAndTheContentRate) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    SpatialSceneCadenceAnalyzer analyzer;
    double t = 100.0;
    SpatialCadenceResult result = analyzer.analyze(std::nullopt, false, t);
    EXPECT_EQ(result, SpatialCadenceResult{});
    for (int i = 0; i < 20; ++i) {
        t += frame;
        result = analyzer.analyze(std::nullopt, false, t);
    }
    EXPECT_NEAR(result.estimatedContentFPS, 30.0, 1e-6);
    EXPECT_NEAR(result.interval, frame, 1e-9);
    const double settled = analyzer.emaContentDelta();

    const struct {
        const char* name;
        double step;
        bool sequenceGap;
        bool discontinuity;
        Reason reason;
        double fps;  // negative: the settled rate
    } steps[] = {
        {"a 0.2 s step is a frame drop", 0.2, false, true, Reason::frameDropDiscontinuity, -1},
        {"steady again", frame, false, false, Reason::none, -1},
        {"skipped frames keep out of the average", 0.1, true, false, Reason::none, -1},
        {"a 0.6 s step is a pause", 0.6, false, true, Reason::pauseResume, -1},
        {"a repeated time", 0.0, false, true, Reason::frameDropDiscontinuity, 0},
        {"an earlier time", -frame, false, true, Reason::frameDropDiscontinuity, 0},
        {"on from the earlier time", frame, false, false, Reason::none, -1},
    };
    std::uint64_t total = analyzer.totalFrames();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        t += s.step;
        result = analyzer.analyze(std::nullopt, s.sequenceGap, t);
        EXPECT_EQ(result.isDiscontinuity, s.discontinuity);
        EXPECT_EQ(result.resetReason, s.reason);
        EXPECT_NEAR(result.interval, s.step, 1e-9);
        EXPECT_NEAR(result.estimatedContentFPS, s.fps < 0 ? 1.0 / settled : s.fps, 1e-9);
        EXPECT_NEAR(analyzer.emaContentDelta(), settled, 1e-12);
        EXPECT_EQ(analyzer.lastPts(), t);
        EXPECT_EQ(analyzer.totalFrames(), ++total);
    }

    // A time that is not a number changes nothing, not even the count.
    result = analyzer.analyze(uniform(9), false, nan);
    EXPECT_TRUE(result.isDiscontinuity);
    EXPECT_EQ(result.resetReason, Reason::frameDropDiscontinuity);
    EXPECT_EQ(analyzer.totalFrames(), total);
    EXPECT_EQ(analyzer.referenceSignature(), std::nullopt);
}

TEST(SceneCadenceAnalyzer, AfterResetTrackingTheNextFrameIsAFirstFrame) {
    SpatialSceneCadenceAnalyzer analyzer;
    analyzer.analyze(uniform(0), false, 1.0);
    analyzer.analyze(uniform(0), false, 1.0 + frame);
    analyzer.analyze(withHistogram(uniform(200), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), false, 1.0 + 2 * frame);
    EXPECT_EQ(analyzer.duplicateFrames(), 1u);
    EXPECT_EQ(analyzer.sceneCuts(), 1u);

    analyzer.resetTracking();
    EXPECT_EQ(analyzer.totalFrames(), 0u);
    EXPECT_EQ(analyzer.emaContentDelta(), 0.0);
    const auto result = analyzer.analyze(uniform(0), false, 50.0);
    EXPECT_EQ(result, SpatialCadenceResult{});
    EXPECT_EQ(analyzer.referenceSignature(), uniform(0));
    EXPECT_EQ(analyzer.totalFrames(), 1u);
    EXPECT_EQ(analyzer.duplicateFrames(), 0u);
    EXPECT_EQ(analyzer.sceneCuts(), 0u);
    EXPECT_EQ(analyzer.config().pauseResumeThresholdSeconds, 0.5);
}

TEST(SceneCadenceAnalyzer, FrameGenerationBlendsOnlyASteadyThirtyClassCadence) {
    SpatialCadenceResult steady;
    SpatialCadenceResult duplicate;
    duplicate.isDuplicate = true;
    SpatialCadenceResult cut;
    cut.isSceneCut = true;
    SpatialCadenceResult flash;
    flash.isFlash = true;
    SpatialCadenceResult jump;
    jump.isDiscontinuity = true;
    const struct {
        const char* name;
        bool enabled;
        bool comparing;
        SpatialCadenceResult cadence;
        bool gap;
        double fps;
        bool eligible;
    } cases[] = {
        {"24 fps", true, false, steady, false, 24.0, true},
        {"25 fps", true, false, steady, false, 25.0, true},
        {"30 fps", true, false, steady, false, 30.0, true},
        {"lowest edge", true, false, steady, false, 20.0, true},
        {"highest edge", true, false, steady, false, 44.0, true},
        {"a repeat does not matter", true, false, duplicate, false, 30.0, true},
        {"15 fps", true, false, steady, false, 15.0, false},
        {"50 fps", true, false, steady, false, 50.0, false},
        {"disabled", false, false, steady, false, 30.0, false},
        {"comparing", true, true, steady, false, 30.0, false},
        {"skipped frames", true, false, steady, true, 30.0, false},
        {"scene cut", true, false, cut, false, 30.0, false},
        {"flash", true, false, flash, false, 30.0, false},
        {"timing break", true, false, jump, false, 30.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frameGenCadenceEligible(c.enabled, c.comparing, c.cadence, c.gap, c.fps), c.eligible);
    }
}

TEST(CadenceResetCoordinator, EpochsRiseForEveryReasonButNone) {
    SpatialResetCoordinator coordinator;
    EXPECT_EQ(coordinator.reset(Reason::none, 10), 1u);
    EXPECT_EQ(coordinator, SpatialResetCoordinator());
    EXPECT_EQ(coordinator.reset(Reason::sceneCut, 11), 2u);
    EXPECT_EQ(coordinator.reset(Reason::sceneCut, 12), 3u);
    EXPECT_EQ(coordinator.reset(Reason::gpuFailure, 13), 4u);
    EXPECT_EQ(coordinator.epoch(), 4u);
    EXPECT_EQ(coordinator.count(Reason::sceneCut), 2u);
    EXPECT_EQ(coordinator.count(Reason::gpuFailure), 1u);
    EXPECT_EQ(coordinator.count(Reason::none), 0u);
    EXPECT_EQ(coordinator.lastReason(), Reason::gpuFailure);
    EXPECT_EQ(coordinator.lastResetSequence(), 13u);
}

TEST(CadenceResetCoordinator, ReasonsRoundTripTheirRawValues) {
    for (const auto& [reason, text] : spatialResetReasonRawValues) {
        EXPECT_EQ(rawValue(reason), QString::fromLatin1(text));
        EXPECT_EQ(fromRawValue<SpatialResetReason>(rawValue(reason)), reason);
    }
    EXPECT_EQ(rawValue(Reason::frameDropDiscontinuity), QStringLiteral("frameDropDiscontinuity"));
    EXPECT_EQ(fromRawValue<SpatialResetReason>(u"SceneCut"), std::nullopt);
    EXPECT_EQ(fromRawValue<SpatialResetReason>(u""), std::nullopt);
}

}  // namespace
}  // namespace framewell
