#include "capture/FourKFrameVerifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace framewell {
namespace {

using Status = FourKVerificationReport::Status;

// Feeds `count` frames of `w` x `h` at `fps`, starting at `start` seconds.
double feed(FourKFrameVerifier& verifier, int count, double fps, double start = 0.0, std::int32_t w = 3840,
            std::int32_t h = 2160, std::int32_t minW = 1, std::int32_t minH = 1) {
    double t = start;
    for (int i = 0; i < count; ++i) {
        t = start + i / fps;
        verifier.ingest(w, h, minW, minH, t);
    }
    return t;
}

struct StreamCase {
    const char* name;
    bool rolling;
    int frames;
    double fps;
    Status status;
    std::int64_t frameCount;
    double duration;
};

class VerifierStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(VerifierStream, SteadyStreamsReportRateDurationAndStatus) {
    const StreamCase& c = GetParam();
    FourKFrameVerifier verifier(c.rolling);
    feed(verifier, c.frames, c.fps);
    const auto report = verifier.report(true, !c.rolling);
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.frameCount, c.frameCount);
    EXPECT_NEAR(report.observedDuration, c.duration, 1e-9);
    if (c.frameCount > 1) {
        EXPECT_NEAR(report.measuredFPS, c.fps, 1e-6);
    }
    EXPECT_TRUE(report.audioDetected);
    EXPECT_EQ(report.isManual, !c.rolling);
    EXPECT_FALSE(report.failureReason.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifierStream,
    ::testing::Values(StreamCase{"Thirty76FramesVerified", true, 76, 30.0, Status::verified, 76, 2.5},
                      StreamCase{"Thirty75FramesStillObserving", true, 75, 30.0, Status::observing, 75, 74.0 / 30.0},
                      // 3.25 s at 20 fps holds 66 frames: never the 75 needed.
                      StreamCase{"RollingTwentyNeverVerifies", true, 400, 20.0, Status::observing, 66, 3.25},
                      // Without a rolling window the same stream keeps every frame.
                      StreamCase{"ManualTwentyKeepsEverything", false, 400, 20.0, Status::verified, 400, 399 / 20.0},
                      StreamCase{"RollingSixtyKeepsLastWindow", true, 600, 60.0, Status::verified, 196, 3.25},
                      StreamCase{"NoFramesWaiting", true, 0, 30.0, Status::waiting, 0, 0.0}),
    [](const ::testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

TEST(FourKFrameVerifier, PauseRestartsRollingWindowButBlocksManualVerification) {
    FourKFrameVerifier rolling(true);
    FourKFrameVerifier manual(false);
    for (FourKFrameVerifier* v : {&rolling, &manual}) {
        const double last = feed(*v, 90, 30.0);
        v->ingest(3840, 2160, 1, 1, last + 0.6);
    }
    EXPECT_EQ(rolling.report(false, false).frameCount, 1);
    EXPECT_EQ(rolling.report(false, false).status, Status::observing);
    const auto manualReport = manual.report(false, true);
    EXPECT_EQ(manualReport.frameCount, 91);
    EXPECT_EQ(manualReport.maxPTSGapMs, 600);
    EXPECT_EQ(manualReport.status, Status::observing);
}

TEST(FourKFrameVerifier, RepeatedAndSlightlyEarlierFramesAreIgnored) {
    FourKFrameVerifier verifier(true);
    const double last = feed(verifier, 10, 30.0);
    verifier.ingest(3840, 2160, 1, 1, last);
    verifier.ingest(3840, 2160, 1, 1, last - 0.2);
    const auto snapshot = verifier.snapshot();
    EXPECT_EQ(snapshot.frameCount, 10);
    EXPECT_EQ(snapshot.lastPTS, last);
}

TEST(FourKFrameVerifier, LargeBackwardJumpRestartsMeasurementInsteadOfFreezing) {
    FourKFrameVerifier verifier(true);
    feed(verifier, 120, 30.0, 500.0);
    ASSERT_EQ(verifier.report(false, false).status, Status::verified);
    // The source's clock restarts near zero: frames keep counting from there.
    verifier.ingest(3840, 2160, 1, 1, 0.0);
    EXPECT_EQ(verifier.snapshot().frameCount, 1);
    EXPECT_EQ(verifier.snapshot().firstPTS, 0.0);
    feed(verifier, 80, 30.0, 1.0 / 30.0);
    const auto report = verifier.report(false, false);
    EXPECT_EQ(report.status, Status::verified);
    EXPECT_EQ(report.frameCount, 81);
    EXPECT_NEAR(report.measuredFPS, 30.0, 1e-6);
}

TEST(FourKFrameVerifier, SizeChangeRestartsTheWindowForTheNewSize) {
    FourKFrameVerifier verifier(true);
    const double last = feed(verifier, 100, 30.0);
    verifier.ingest(1920, 1080, 1, 1, last + 1.0 / 30.0);
    const auto report = verifier.report(false, false);
    EXPECT_EQ(report.width, 1920);
    EXPECT_EQ(report.height, 1080);
    EXPECT_EQ(report.frameCount, 1);
    feed(verifier, 200, 30.0, last + 2.0 / 30.0, 1920, 1080);
    EXPECT_EQ(verifier.report(false, false).status, Status::observing);
}

TEST(FourKFrameVerifier, FramesBelowTheMinimumOrWithoutTimeEmptyTheWindow) {
    FourKFrameVerifier verifier(true);
    const double last = feed(verifier, 50, 30.0, 0.0, 3840, 2160, 3840, 2160);
    verifier.ingest(3840, 2160, 3840, 2160, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(verifier.snapshot().frameCount, 50);  // summary kept until the next accepted frame
    EXPECT_EQ(verifier.snapshot().windowLength, 0u);
    verifier.ingest(3840, 2160, 3840, 2160, last - 0.1);  // earlier than the last accepted: ignored
    EXPECT_EQ(verifier.snapshot().frameCount, 50);
    verifier.ingest(3840, 2160, 3840, 2160, last + 0.1);
    EXPECT_EQ(verifier.snapshot().frameCount, 1);

    verifier.ingest(1920, 1080, 3840, 2160, last + 0.2);  // below the 4K minimum
    EXPECT_EQ(verifier.snapshot().windowLength, 0u);
}

TEST(FourKFrameVerifier, MaxGapIsTheLargestRoundedGapInTheWindow) {
    FourKFrameVerifier verifier(false);
    for (double t : {0.0, 0.0333, 0.1, 0.1004, 0.5}) {
        verifier.ingest(3840, 2160, 1, 1, t);
    }
    EXPECT_EQ(verifier.report(false, true).maxPTSGapMs, 400);
    EXPECT_NEAR(verifier.report(false, true).observedDuration, 0.5, 1e-12);
    EXPECT_NEAR(verifier.report(false, true).measuredFPS, 8.0, 1e-9);
}

TEST(FourKFrameVerifier, ResetReturnsToWaitingAndKeepsRollingMode) {
    FourKFrameVerifier verifier(true);
    feed(verifier, 100, 30.0);
    verifier.reset();
    EXPECT_EQ(verifier.report(false, false), FourKVerificationReport{});
    EXPECT_TRUE(verifier.usesRollingWindow());
    // An earlier time than before the reset is accepted: nothing is remembered.
    verifier.ingest(3840, 2160, 1, 1, 0.0);
    EXPECT_EQ(verifier.snapshot().frameCount, 1);
}

TEST(FourKVerificationReport, FrameRateClassTable) {
    struct Case {
        Status status;
        std::int32_t width;
        double fps;
        int expected;
    };
    for (const Case& c : {Case{Status::verified, 3840, 59.94, 60}, Case{Status::verified, 3840, 52.0, 60},
                          Case{Status::verified, 3840, 29.97, 30}, Case{Status::verified, 3840, 25.4, 25},
                          Case{Status::verified, 3840, 25.5, 26}, Case{Status::observing, 3840, 59.94, 0},
                          Case{Status::verified, 1920, 59.94, 0}}) {
        FourKVerificationReport report;
        report.status = c.status;
        report.width = c.width;
        report.height = 2160;
        report.measuredFPS = c.fps;
        EXPECT_EQ(report.verifiedFrameRateClass(), c.expected) << c.fps << " " << c.width;
    }
}

}  // namespace
}  // namespace framewell
