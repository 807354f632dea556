#include "imaging/looks/LUTLiveFaceTracker.h"

#include "support/SampleFaceRegions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <latch>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace framewell {
namespace {

using platform::PixelBuffer;
using platform::PixelFormat;

constexpr auto face = test::sampleFace;

void expectRectNear(const QRectF& actual, const QRectF& expected, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-12) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-12) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-12) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-12) << what;
}

// A tracker on a hand-moved clock and a hand-run queue, with a detector that
// answers from a script and records what it was given.
class LUTLiveFaceTrackerTest : public ::testing::Test {
protected:
    LUTLiveFaceTrackerTest()
        : tracker([this](LUTLiveFaceTracker::Job job) { jobs.push_back(std::move(job)); },
                  [this] {
                      onNow();
                      return clock;
                  },
                  [this](const PixelBuffer& frame) {
                      detectedAt.push_back(clock);
                      detectedSizes.push_back(frame.size());
                      return answer;
                  }) {}

    // Runs every queued detection.
    void runJobs() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }

    // Submits a frame at `t` and lets its detection (if any) finish at once.
    void submitAndDetect(double t, const std::shared_ptr<PixelBuffer>& frame) {
        clock = t;
        tracker.submit(frame);
        runJobs();
    }

    std::shared_ptr<PixelBuffer> frame640 = PixelBuffer::make(PixelFormat::nv12, 640, 360);
    std::shared_ptr<PixelBuffer> frame1280 = PixelBuffer::make(PixelFormat::nv12, 1280, 720);
    const std::thread::id mainThread = std::this_thread::get_id();
    double clock = 0.0;
    std::function<void()> onNow = [] {};
    std::deque<LUTLiveFaceTracker::Job> jobs;
    std::vector<LUTFaceRegion> answer{face(0.3, 0.3, 0.3, 0.4)};
    std::vector<double> detectedAt;
    std::vector<QSize> detectedSizes;
    LUTLiveFaceTracker tracker;
};

TEST_F(LUTLiveFaceTrackerTest, FramesEveryTenthOfASecondAreSampledEveryFifth) {
    tracker.setEnabled(true);
    for (int ms = 0; ms <= 600; ms += 100) {
        submitAndDetect(ms / 1000.0, frame640);
    }
    EXPECT_EQ(detectedAt, (std::vector<double>{0.0, 0.2, 0.4, 0.6}));
    EXPECT_EQ(detectedSizes.front(), QSize(640, 360));
}

TEST_F(LUTLiveFaceTrackerTest, SubmitOnlyQueuesAndRefusesWhileADetectionIsInFlight) {
    tracker.setEnabled(true);
    tracker.submit(frame640);
    EXPECT_TRUE(detectedAt.empty());
    ASSERT_EQ(jobs.size(), 1u);

    clock = 0.5;  // long past the interval, but still busy
    tracker.submit(frame640);
    EXPECT_EQ(jobs.size(), 1u);

    runJobs();
    tracker.submit(frame640);
    EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(LUTLiveFaceTrackerTest, QueuedDetectionKeepsItsFrame) {
    tracker.setEnabled(true);
    auto frame = PixelBuffer::make(PixelFormat::bgra, 320, 240);
    const std::weak_ptr<PixelBuffer> watch = frame;
    tracker.submit(frame);
    frame.reset();
    EXPECT_FALSE(watch.expired());
    runJobs();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(detectedSizes, std::vector<QSize>{QSize(320, 240)});
}

TEST_F(LUTLiveFaceTrackerTest, SwitchedOffOrNullFramesAreNotDetected) {
    tracker.submit(frame640);
    tracker.setEnabled(true);
    tracker.submit(nullptr);
    EXPECT_TRUE(jobs.empty());
    submitAndDetect(0.0, frame640);
    EXPECT_EQ(detectedAt.size(), 1u);
    EXPECT_EQ(tracker.latestRegions(), answer);
    tracker.setEnabled(false);
    EXPECT_TRUE(tracker.latestRegions().empty());
    submitAndDetect(1.0, frame640);
    EXPECT_EQ(detectedAt.size(), 1u);
}

TEST_F(LUTLiveFaceTrackerTest, RegionsAgeOutAfterTheLastSuccessfulDetection) {
    tracker.setEnabled(true);
    submitAndDetect(0.0, frame640);
    struct Case {
        double at;
        bool served;
    };
    for (const Case c : {Case{0.0, true}, Case{0.35, true}, Case{0.3501, false}, Case{5.0, false}}) {
        clock = c.at;
        EXPECT_EQ(!tracker.latestRegions().empty(), c.served) << c.at;
        // The filling form replaces whatever its list held.
        std::vector<LUTFaceRegion> out{face(0.0, 0.0, 0.1, 0.1), face(0.5, 0.5, 0.1, 0.1)};
        tracker.latestRegions(out);
        EXPECT_EQ(out, c.served ? answer : std::vector<LUTFaceRegion>{}) << c.at;
    }
}

TEST_F(LUTLiveFaceTrackerTest, EmptyResultKeepsFreshRegionsWithoutExtendingThem) {
    struct Case {
        double emptyAt;
        double readAt;
        bool served;
    };
    const Case cases[] = {
        {0.2, 0.2, true},   // young regions survive an empty result
        {0.2, 0.35, true},  // ... until they are stale
        {0.2, 0.36, false}, // the empty result did not make them younger
        {0.4, 0.4, false},  // an empty result after they went stale clears them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.emptyAt << " " << c.readAt);
        tracker.reset();
        tracker.setEnabled(true);
        answer = {face(0.3, 0.3, 0.3, 0.4)};
        submitAndDetect(0.0, frame640);
        answer.clear();
        submitAndDetect(c.emptyAt, frame640);
        clock = c.readAt;
        EXPECT_EQ(tracker.latestRegions().size(), c.served ? 1u : 0u);
    }
}

TEST_F(LUTLiveFaceTrackerTest, ANewFrameSizeClearsTheRegionsAtOnce) {
    tracker.setEnabled(true);
    submitAndDetect(0.0, frame640);
    ASSERT_FALSE(tracker.latestRegions().empty());

    // Within the interval, but the picture is new: the old faces go at once
    // and the frame is taken for detection straight away.
    clock = 0.05;
    tracker.submit(frame1280);
    EXPECT_TRUE(tracker.latestRegions().empty());
    ASSERT_EQ(jobs.size(), 1u);
    runJobs();
    EXPECT_EQ(tracker.latestRegions(), answer);
    EXPECT_EQ(detectedSizes.back(), QSize(1280, 720));

    // The same size again within the interval is refused.
    clock = 0.1;
    tracker.submit(frame1280);
    EXPECT_TRUE(jobs.empty());
}

TEST_F(LUTLiveFaceTrackerTest, SwitchingOnTwiceKeepsRegionsAndOffAndOnClearsThem) {
    tracker.setEnabled(true);
    submitAndDetect(0.0, frame640);
    tracker.setEnabled(true);
    EXPECT_EQ(tracker.latestRegions(), answer);
    tracker.setEnabled(false);
    tracker.setEnabled(true);
    EXPECT_TRUE(tracker.latestRegions().empty());
}

TEST_F(LUTLiveFaceTrackerTest, DetectionFromBeforeAResetOrSwitchIsDiscarded) {
    struct Case {
        const char* name;
        std::function<void(LUTLiveFaceTracker&)> during;
    };
    const Case cases[] = {
        {"reset", [](LUTLiveFaceTracker& t) { t.reset(); }},
        {"off and on", [](LUTLiveFaceTracker& t) {
             t.setEnabled(false);
             t.setEnabled(true);
         }},
        {"new size", [this](LUTLiveFaceTracker& t) { t.submit(frame1280); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker.reset();
        tracker.setEnabled(true);
        clock = 10.0;
        tracker.submit(frame640);
        ASSERT_EQ(jobs.size(), 1u);
        c.during(tracker);
        runJobs();
        EXPECT_TRUE(tracker.latestRegions().empty());
        // The finished job freed the tracker for the next frame.
        clock = 10.2;
        tracker.submit(frame640);
        EXPECT_EQ(jobs.size(), 1u);
        runJobs();
        EXPECT_EQ(tracker.latestRegions(), answer);
    }
}

TEST_F(LUTLiveFaceTrackerTest, AFailingDetectionCountsAsNoFaces) {
    LUTLiveFaceTracker failing([this](LUTLiveFaceTracker::Job job) { jobs.push_back(std::move(job)); },
                               [this] { return clock; },
                               [](const PixelBuffer&) -> std::vector<LUTFaceRegion> {
                                   throw std::runtime_error("detector failed");
                               });
    failing.setEnabled(true);
    failing.submit(frame640);
    runJobs();
    EXPECT_TRUE(failing.latestRegions().empty());
    clock = 0.2;
    failing.submit(frame640);  // not stuck in "busy"
    EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(LUTLiveFaceTrackerTest, ConsecutiveDetectionsAreBlended) {
    tracker.setEnabled(true);
    answer = {face(0.1, 0.1, 0.3, 0.3)};
    submitAndDetect(0.0, frame640);
    answer = {face(0.2, 0.1, 0.3, 0.3)};
    submitAndDetect(0.2, frame640);
    expectRectNear(tracker.latestRegions().at(0).face, QRectF(0.142, 0.1, 0.3, 0.3), "blended");

    // Past the freshness the new detection is taken as it is.
    answer = {face(0.3, 0.1, 0.3, 0.3)};
    submitAndDetect(0.6, frame640);
    EXPECT_EQ(tracker.latestRegions(), answer);
}

TEST_F(LUTLiveFaceTrackerTest, FrameIsDroppedWhileAnotherThreadHoldsTheTracker) {
    tracker.setEnabled(true);
    std::latch reading(1);
    std::latch submitted(1);
    onNow = [&] {
        if (std::this_thread::get_id() != mainThread) {
            reading.count_down();
            submitted.wait();
        }
    };
    std::thread reader([&] { (void)tracker.latestRegions(); });
    reading.wait();
    tracker.submit(frame640);  // must return without waiting for the reader
    submitted.count_down();
    reader.join();
    EXPECT_TRUE(jobs.empty());
    onNow = [] {};
    tracker.submit(frame640);
    EXPECT_EQ(jobs.size(), 1u);
}

TEST(SmoothFaceRegions, MatchedFacesMoveByTheWeight) {
    const LUTFaceRegion before = face(0.1, 0.1, 0.3, 0.3);
    struct Case {
        const char* name;
        LUTFaceRegion now;
        double weight;
        bool blended;
    };
    const Case cases[] = {
        {"overlap 0.5", face(0.2, 0.1, 0.3, 0.3), 0.42, true},
        {"overlap 0.2", face(0.3, 0.1, 0.3, 0.3), 0.42, false},
        {"apart", face(0.6, 0.6, 0.3, 0.3), 0.42, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = smoothFaceRegions({c.now}, {before}, c.weight);
        ASSERT_EQ(out.size(), 1u);
        if (!c.blended) {
            EXPECT_EQ(out[0], c.now);
            continue;
        }
        const auto mix = [&](const QRectF& p, const QRectF& n) {
            return QRectF(p.x() + (n.x() - p.x()) * c.weight, p.y() + (n.y() - p.y()) * c.weight,
                          p.width() + (n.width() - p.width()) * c.weight,
                          p.height() + (n.height() - p.height()) * c.weight);
        };
        expectRectNear(out[0].face, QRectF(0.142, 0.1, 0.3, 0.3), "face");
        expectRectNear(out[0].leftEye, mix(before.leftEye, c.now.leftEye), "left eye");
        expectRectNear(out[0].rightEye, mix(before.rightEye, c.now.rightEye), "right eye");
        expectRectNear(out[0].mouth, mix(before.mouth, c.now.mouth), "mouth");
    }
}

TEST(SmoothFaceRegions, WeightsOutsideTheRange) {
    const LUTFaceRegion before = face(0.1, 0.1, 0.3, 0.3);
    const LUTFaceRegion now = face(0.2, 0.1, 0.3, 0.3);
    struct Case {
        double weight;
        std::vector<LUTFaceRegion> previous;
        LUTFaceRegion expected;
    };
    const Case cases[] = {
        {1.0, {before}, now},
        {std::numeric_limits<double>::quiet_NaN(), {before}, now},
        {std::numeric_limits<double>::infinity(), {before}, now},
        {0.42, {}, now},
        {-1.0, {before}, before},
        {0.0, {before}, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        const auto out = smoothFaceRegions({now}, c.previous, c.weight);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.expected);
    }
}

TEST(SmoothFaceRegions, EachPreviousFaceContinuesOnlyItsBestMatch) {
    const LUTFaceRegion before = face(0.1, 0.1, 0.3, 0.3);
    const LUTFaceRegion half = face(0.2, 0.1, 0.3, 0.3);       // overlap 0.5
    const LUTFaceRegion more = face(0.15, 0.1, 0.3, 0.3);      // overlap 0.71
    const LUTFaceRegion far = face(0.7, 0.6, 0.2, 0.2);        // no partner
    {
        const auto out = smoothFaceRegions({half, more, far}, {before}, 0.5);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], half);
        expectRectNear(out[1].face, QRectF(0.125, 0.1, 0.3, 0.3), "better match blended");
        EXPECT_EQ(out[2], far);
    }
    {
        // On equal overlaps the earlier new face wins.
        const auto out = smoothFaceRegions({half, half}, {before}, 0.5);
        ASSERT_EQ(out.size(), 2u);
        expectRectNear(out[0].face, QRectF(0.15, 0.1, 0.3, 0.3), "earlier blended");
        EXPECT_EQ(out[1], half);
    }
    {
        // Two previous faces: each new face blends with its own.
        const LUTFaceRegion otherBefore = face(0.6, 0.5, 0.3, 0.3);
        const LUTFaceRegion otherNow = face(0.7, 0.5, 0.3, 0.3);
        const auto out = smoothFaceRegions({otherNow, half}, {before, otherBefore}, 0.5);
        ASSERT_EQ(out.size(), 2u);
        expectRectNear(out[0].face, QRectF(0.65, 0.5, 0.3, 0.3), "second pair");
        expectRectNear(out[1].face, QRectF(0.15, 0.1, 0.3, 0.3), "first pair");
    }
}

}  // namespace
}  // namespace framewell
