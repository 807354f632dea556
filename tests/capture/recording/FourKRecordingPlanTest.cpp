// How the sample-buffer recording writer derives its settings from the
// recording choices and the source.
#include "capture/recording/FourKRecordingWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace framewell;

namespace {

FourKRecordingPlanInputs inputs(QSize source = {1920, 1080}, double measuredFPS = 60) {
    FourKRecordingPlanInputs in;
    in.sourceSize = source;
    in.measuredFPS = measuredFPS;
    return in;
}

TEST(FourKRecordingPlanTest, SourceFrameRateFollowsVerificationOrTheMeasuredRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        bool verified;
        double verifiedFPS;
        double measuredFPS;
        int expected;
    };
    const Case cases[] = {
        {true, 51, 60, 30},   {true, 52, 24, 60},   {true, 59.94, 0, 60}, {false, 52, 24.4, 24},
        {false, 0, nan, 24},  {false, 0, inf, 24},  {false, 0, 24.5, 25}, {false, 0, 29.97, 30},
        {false, 0, 59.5, 60}, {false, 0, -3.0, 24},
    };
    for (const Case& c : cases) {
        FourKRecordingPlanInputs in = inputs({3840, 2160}, c.measuredFPS);
        in.verifiedFourK = c.verified;
        in.verifiedFPS = c.verifiedFPS;
        const FourKRecordingPlan plan = FourKRecordingPlan::make(in);
        EXPECT_EQ(plan.sourceFPS, c.expected) << "verified=" << c.verified << " verifiedFPS=" << c.verifiedFPS
                                              << " measured=" << c.measuredFPS;
        EXPECT_EQ(plan.recordedFPS, c.expected);
        EXPECT_FALSE(plan.decimator.has_value());
    }
}

TEST(FourKRecordingPlanTest, FrameRateLimitsAndFrameGenerationSetTheRecordedRateAndDecimator) {
    struct Case {
        const char* name;
        double measuredFPS;
        bool matchPreview;
        bool blends;
        RecordingFrameRateLimit limit;
        int preLimit;  // L
        int recorded;  // D
        bool generated;
        std::optional<int> decimatorRate;
    };
    const Case cases[] = {
        {"generation fps60", 60, true, true, RecordingFrameRateLimit::fps60, 120, 60, true, 60},
        {"generation source", 60, true, true, RecordingFrameRateLimit::source, 120, 120, true, std::nullopt},
        {"generation fps30", 60, true, true, RecordingFrameRateLimit::fps30, 120, 30, true, 30},
        {"generation at 30", 30, true, true, RecordingFrameRateLimit::fps60, 60, 60, true, std::nullopt},
        {"no generation fps30 at 30", 30, true, false, RecordingFrameRateLimit::fps30, 30, 30, false, std::nullopt},
        {"raw fps30 at 30", 30, false, true, RecordingFrameRateLimit::fps30, 30, 30, false, std::nullopt},
        {"raw fps30 at 60", 60, false, true, RecordingFrameRateLimit::fps30, 60, 30, false, 30},
        {"raw fps60 at 60", 60, false, false, RecordingFrameRateLimit::fps60, 60, 60, false, std::nullopt},
    };
    for (const Case& c : cases) {
        FourKRecordingPlanInputs in = inputs({1920, 1080}, c.measuredFPS);
        in.processed = true;
        in.matchPreview = c.matchPreview;
        in.previewExtent = QSize(1920, 1080);
        in.frameGenerationBlends = c.blends;
        in.frameRateLimit = c.limit;
        const FourKRecordingPlan plan = FourKRecordingPlan::make(in);
        EXPECT_EQ(plan.preLimitFPS, c.preLimit) << c.name;
        EXPECT_EQ(plan.recordedFPS, c.recorded) << c.name;
        EXPECT_EQ(plan.generatedFrames, c.generated) << c.name;
        ASSERT_EQ(plan.decimator.has_value(), c.decimatorRate.has_value()) << c.name;
        if (plan.decimator) {
            ASSERT_TRUE(plan.decimator->interval.has_value()) << c.name;
            EXPECT_DOUBLE_EQ(*plan.decimator->interval, 1.0 / *c.decimatorRate) << c.name;
            EXPECT_EQ(plan.decimator->kept, 0) << c.name;
            EXPECT_EQ(plan.decimator->dropped, 0) << c.name;
            EXPECT_FALSE(plan.decimator->lastCell.has_value()) << c.name;
        }
    }
}

TEST(FourKRecordingPlanTest, ContainerAudioFormatAndKeyFramesFollowTheCodec) {
    struct Case {
        RecordingCodec codec;
        ContainerFormat container;
        bool pcmRequested;
        RecordingRateControl rateControl;
        ContainerFormat expectedContainer;
        bool expectedPCM;
        int expectedKeyFrameInterval;  // at 60 fps
    };
    const Case cases[] = {
        {RecordingCodec::prores422LT, ContainerFormat::mp4, false, RecordingRateControl::vbr, ContainerFormat::mov,
         true, 0},
        {RecordingCodec::prores422LT, ContainerFormat::mov, false, RecordingRateControl::cbr, ContainerFormat::mov,
         true, 0},
        {RecordingCodec::h264, ContainerFormat::mp4, true, RecordingRateControl::cbr, ContainerFormat::mp4, false, 60},
        {RecordingCodec::hevc, ContainerFormat::mov, true, RecordingRateControl::vbr, ContainerFormat::mov, true, 120},
        {RecordingCodec::hevc, ContainerFormat::mov, false, RecordingRateControl::vbr, ContainerFormat::mov, false,
         120},
    };
    for (const Case& c : cases) {
        FourKRecordingPlanInputs in = inputs({1920, 1080}, 60);
        in.codec = c.codec;
        in.container = c.container;
        in.pcmAudio = c.pcmRequested;
        in.rateControl = c.rateControl;
        in.audioBitrate = RecordingAudioBitrate::kbps320;
        const FourKRecordingPlan plan = FourKRecordingPlan::make(in);
        const std::string name = rawValue(c.codec).toStdString() + " " + rawValue(c.container).toStdString();
        EXPECT_EQ(plan.container, c.expectedContainer) << name;
        EXPECT_EQ(plan.pcmAudio, c.expectedPCM) << name;
        EXPECT_EQ(plan.maxKeyFrameInterval, c.expectedKeyFrameInterval) << name;
        EXPECT_EQ(plan.audioBitRate, 320'000) << name;
    }
}

TEST(FourKRecordingPlanTest, AverageBitRateIsBitsPerPixelTimesSizeAndRate) {
    struct Case {
        RecordingCodec codec;
        RecordingBitrate bitrate;
        QSize size;
        double fps;
        std::int64_t expected;
    };
    const Case cases[] = {
        {RecordingCodec::hevc, RecordingBitrate::medium, {3840, 2160}, 60, 49'766'400},
        {RecordingCodec::h264, RecordingBitrate::high, {1920, 1080}, 30, 37'324'800},
        {RecordingCodec::h264, RecordingBitrate::low, {1280, 720}, 30, 1'105'920},
        {RecordingCodec::hevc, RecordingBitrate::low, {1920, 1080}, 60, 2'488'320},
        {RecordingCodec::prores422LT, RecordingBitrate::low, {1920, 1080}, 30, 71'539'200},
    };
    for (const Case& c : cases) {
        FourKRecordingPlanInputs in = inputs(c.size, c.fps);
        in.codec = c.codec;
        in.bitrate = c.bitrate;
        EXPECT_EQ(FourKRecordingPlan::make(in).averageBitRate, c.expected)
            << rawValue(c.codec).toStdString() << " " << rawValue(c.bitrate).toStdString();
    }
}

TEST(FourKRecordingPlanTest, OutputSizeFollowsTheResolutionLimitOrThePreview) {
    struct Case {
        const char* name;
        QSize source;
        bool matchPreview;
        std::optional<QSize> extent;
        RecordingResolutionLimit limit;
        QSize expected;
    };
    const Case cases[] = {
        {"p720 of 4096x2160", {4096, 2160}, false, std::nullopt, RecordingResolutionLimit::p720, {1366, 720}},
        {"p1080 of 3840x2160", {3840, 2160}, false, std::nullopt, RecordingResolutionLimit::p1080, {1920, 1080}},
        {"no upscaling", {1280, 720}, false, std::nullopt, RecordingResolutionLimit::p1080, {1280, 720}},
        {"preview extent capped", {1920, 1080}, true, QSize(3840, 2160), RecordingResolutionLimit::p1080, {1920, 1080}},
        {"preview extent kept", {1920, 1080}, true, QSize(2560, 1440), RecordingResolutionLimit::source, {2560, 1440}},
        {"empty extent uses the source", {1920, 1080}, true, QSize(0, 0), RecordingResolutionLimit::p720, {1280, 720}},
        {"no extent uses the source", {3840, 2160}, true, std::nullopt, RecordingResolutionLimit::source, {3840, 2160}},
    };
    for (const Case& c : cases) {
        FourKRecordingPlanInputs in = inputs(c.source, 60);
        in.processed = true;
        in.matchPreview = c.matchPreview;
        in.previewExtent = c.extent;
        in.frameGenerationBlends = true;
        in.resolutionLimit = c.limit;
        const FourKRecordingPlan plan = FourKRecordingPlan::make(in);
        EXPECT_EQ(plan.outputSize, c.expected) << c.name;
        EXPECT_EQ(plan.sourceSize, c.source) << c.name;
        // Only a real preview extent can carry generated frames.
        const bool extentValid = c.matchPreview && c.extent && c.extent->width() > 0;
        EXPECT_EQ(plan.generatedFrames, extentValid) << c.name;
    }
}

TEST(FourKRecordingPlanTest, CapShortSideEvenBringsTheShortSideDownToAnEvenSize) {
    struct Case {
        QSize size;
        std::optional<int> limit;
        QSize expected;
    };
    const Case cases[] = {
        {{3840, 2160}, 1080, {1920, 1080}}, {{1001, 1001}, 500, {500, 500}},   {{1080, 1920}, 720, {720, 1280}},
        {{3840, 2160}, std::nullopt, {3840, 2160}}, {{3840, 2160}, 0, {3840, 2160}}, {{1280, 720}, 1080, {1280, 720}},
        {{0, 2160}, 1080, {0, 2160}},       {{4000, 3}, 1, {1334, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capShortSideEven(c.size.width(), c.size.height(), c.limit), c.expected)
            << c.size.width() << "x" << c.size.height() << " limit " << c.limit.value_or(-1);
    }
}

TEST(FourKRecordingPlanTest, StartLogLineNamesSourceOutputAndEncoder) {
    FourKRecordingPlanInputs in = inputs({3840, 2160}, 60);
    in.processed = true;
    in.matchPreview = true;
    in.previewExtent = QSize(3840, 2160);
    in.frameGenerationBlends = true;
    in.resolutionLimit = RecordingResolutionLimit::p1080;
    in.frameRateLimit = RecordingFrameRateLimit::fps60;
    in.codec = RecordingCodec::h264;
    in.bitrate = RecordingBitrate::medium;
    EXPECT_EQ(FourKRecordingPlan::make(in).startLogLine(),
              QStringLiteral("[4K Recording] writer started source=3840x2160@60 output=1920x1080@60 "
                             "matchPreview=true generated=true codec=H.264 bitrate=18662400"));

    FourKRecordingPlanInputs raw = inputs({1280, 720}, 30);
    raw.codec = RecordingCodec::prores422LT;
    EXPECT_EQ(FourKRecordingPlan::make(raw).startLogLine(),
              QStringLiteral("[4K Recording] writer started source=1280x720@30 output=1280x720@30 "
                             "matchPreview=false generated=false codec=ProRes 422 LT bitrate=31795200"));
}

}  // namespace
