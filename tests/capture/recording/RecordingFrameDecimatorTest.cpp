#include "capture/recording/RecordingFrameDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace framewell {
namespace {

TEST(RecordingFrameDecimator, KeepsTheFirstFrameOfEachCell) {
    struct Case {
        const char* name;
        std::optional<double> rate;  // none: no limit
        std::vector<double> times;
        std::vector<bool> kept;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"sixtyToThirty", 30.0, {0, 1.0 / 60, 2.0 / 60, 3.0 / 60, 4.0 / 60, 5.0 / 60, 6.0 / 60},
         {true, false, true, false, true, false, true}},
        // Frames arriving a little early (capture jitter) still count for the
        // cell they belong to, up to a quarter interval.
        {"earlyFramesCountForTheirCell", 30.0, {0, 0.0166, 0.0325, 0.05, 0.0655}, {true, false, true, false, true}},
        {"sameTimeTwice", 30.0, {1.0, 1.0}, {true, false}},
        {"timeGoesBackwards", 30.0, {5.0, 4.0, 4.01, 4.04}, {true, true, false, true}},
        {"noLimit", std::nullopt, {0, 0.001, 0.002, 0.002}, {true, true, true, true}},
        {"notFiniteTimesAreKept", 30.0, {0, nan, std::numeric_limits<double>::infinity(), 0.001}, {true, true, true, false}},
        {"zeroRateCannotThin", 0.0, {0, 0.001, 0.002}, {true, true, true}},
        {"negativeTimes", 60.0, {-1.0, -1.0 + 1.0 / 120, -1.0 + 2.0 / 120}, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFrameDecimator decimator = c.rate ? RecordingFrameDecimator::forRate(*c.rate) : RecordingFrameDecimator{};
        int expectedKept = 0;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(decimator.shouldKeep(c.times[i]), c.kept[i]) << "frame " << i << " at " << c.times[i];
            expectedKept += c.kept[i] ? 1 : 0;
        }
        EXPECT_EQ(decimator.kept, expectedKept);
        EXPECT_EQ(decimator.dropped, int(c.times.size()) - expectedKept);
    }
}

TEST(RecordingFrameDecimator, ThinsALongRunToTheTargetRate) {
    // 60 frames per second with a little jitter for ten seconds, limited to 30.
    RecordingFrameDecimator decimator = RecordingFrameDecimator::forRate(30);
    for (int i = 0; i < 600; ++i) {
        const double jitter = (i % 3 - 1) * 0.0015;
        decimator.shouldKeep(i / 60.0 + jitter);
    }
    EXPECT_EQ(decimator.kept, 300);
    EXPECT_EQ(decimator.dropped, 300);
}

TEST(LimitedRecordingSize, ShortSideBroughtDownToTheLimit) {
    using Limit = RecordingResolutionLimit;
    struct Case {
        int width;
        int height;
        Limit limit;
        QSize expected;
    };
    const std::vector<Case> cases = {
        {3840, 2160, Limit::p1080, {1920, 1080}},
        {2560, 1440, Limit::p720, {1280, 720}},
        {1080, 1920, Limit::p720, {720, 1280}},
        {1920, 1080, Limit::p1080, {1920, 1080}},
        {1280, 720, Limit::p1080, {1280, 720}},     // never upscaled
        {4096, 2160, Limit::p720, {1366, 720}},     // 682.67 halves round to 683
        {2562, 1440, Limit::p720, {1282, 720}},     // a half rounds away from zero
        {1921, 1081, Limit::p1080, {1920, 1080}},   // odd sides come out even
        {3840, 2160, Limit::source, {3840, 2160}},  // no limit
        {0, 2160, Limit::p720, {0, 2160}},
        {-3840, 2160, Limit::p720, {-3840, 2160}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(limitedRecordingSize(c.width, c.height, c.limit), c.expected)
            << c.width << "x" << c.height << " limit " << rawValue(c.limit).toStdString();
    }
}

TEST(LimitedRecordingSize, OutputLimitsAreAnyLimitOtherThanSource) {
    struct Case {
        RecordingResolutionLimit resolution;
        RecordingFrameRateLimit frameRate;
        bool limited;
    };
    const std::vector<Case> cases = {
        {RecordingResolutionLimit::source, RecordingFrameRateLimit::source, false},
        {RecordingResolutionLimit::p720, RecordingFrameRateLimit::source, true},
        {RecordingResolutionLimit::source, RecordingFrameRateLimit::fps30, true},
        {RecordingResolutionLimit::p1080, RecordingFrameRateLimit::fps60, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasRecordingOutputLimits(c.resolution, c.frameRate), c.limited)
            << rawValue(c.resolution).toStdString() << " " << rawValue(c.frameRate).toStdString();
    }
}

}  // namespace
}  // namespace framewell
