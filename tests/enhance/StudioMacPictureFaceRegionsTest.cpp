#include "enhance/effects/StudioMacPictureFaceRegions.h"

#include "imaging/looks/LUTLiveFaceTracker.h"

#include "support/SampleFaceRegions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace framewell {
namespace {

using Faces = std::vector<LUTFaceRegion>;

constexpr auto face = test::sampleFace;

// A picture of the given size; the scripted detector never looks inside.
EnhancementImage picture(double width, double height) {
    return EnhancementImage(nullptr, EnhancementRect{0.0, 0.0, width, height});
}

const QUuid sourceA = QUuid::fromString(QStringLiteral("{6f0c2a9e-1b3d-4c5e-8f70-112233445566}"));
const QUuid sourceB = QUuid::fromString(QStringLiteral("{7a1d3b0f-2c4e-4d6f-9a81-223344556677}"));
const QUuid sourceC = QUuid::fromString(QStringLiteral("{8b2e4c1a-3d5f-4e70-8b92-334455667788}"));

QUuid numberedSource(int i) {
    return QUuid(0x1000u + unsigned(i), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Caches on a hand-moved clock and a hand-run queue, with a detector that
// answers from a script and may take scripted time. Both caches share one
// pair of detection slots, as every cache of the application does.
class StudioMacPictureFaceRegionsTest : public ::testing::Test {
protected:
    std::unique_ptr<StudioMacPictureFaceRegions> makeCache() {
        return std::make_unique<StudioMacPictureFaceRegions>(
            lock, [this] { return clock; },
            [this](const EnhancementImage& image) {
                detectedExtents.push_back(image.extent());
                clock += detectionTime;
                return answer;
            },
            [this](StudioMacPictureFaceRegions::Job job) { jobs.push_back(std::move(job)); }, detectionSlots);
    }

    // Runs the oldest queued detection.
    void runOldestJob() {
        ASSERT_FALSE(jobs.empty());
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
    }

    void runJobs() {
        while (!jobs.empty()) {
            runOldestJob();
        }
    }

    // Asks at `t`; returns the answer.
    Faces ask(double t, const QUuid& source, std::uint64_t epoch = 1, const EnhancementImage& image = picture(1920, 1080),
              StudioMacPictureFaceRegions* on = nullptr) {
        clock = t;
        return (on ? on : cache.get())->regions(image, source, epoch);
    }

    // Asks from another thread while this one holds the cache's lock.
    Faces askWhileLocked(double t, const QUuid& source, std::uint64_t epoch, const EnhancementImage& image) {
        clock = t;
        Faces answerSeen;
        std::lock_guard guard(*lock);
        std::thread([&] { answerSeen = cache->regions(image, source, epoch); }).join();
        return answerSeen;
    }

    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    StudioMacPictureFaceRegions::DetectionSlots detectionSlots{StudioMacPictureFaceRegions::detectionSlotCount};
    double clock = 0.0;
    double detectionTime = 0.05;
    std::deque<StudioMacPictureFaceRegions::Job> jobs;
    Faces answer{face(0.3, 0.3, 0.3, 0.4)};
    std::vector<EnhancementRect> detectedExtents;
    std::unique_ptr<StudioMacPictureFaceRegions> cache = makeCache();
};

TEST_F(StudioMacPictureFaceRegionsTest, DisabledCacheAnswersNothingAndStartsNothing) {
    EXPECT_TRUE(ask(0.0, sourceA).empty());
    EXPECT_TRUE(ask(1.0, sourceA).empty());
    EXPECT_TRUE(jobs.empty());
}

TEST_F(StudioMacPictureFaceRegionsTest, FirstRequestStartsOneDetectionAndAnswersNothingYet) {
    cache->setEnabled(true);
    EXPECT_TRUE(ask(0.0, sourceA).empty());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(ask(0.01, sourceA).empty());  // still running: no second one
    EXPECT_EQ(jobs.size(), 1u);
    runJobs();
    EXPECT_EQ(detectedExtents, (std::vector<EnhancementRect>{EnhancementRect{0, 0, 1920, 1080}}));
    EXPECT_EQ(ask(0.06, sourceA), answer);
}

struct CadenceCase {
    double secondRequestAt;
    bool firstFinished;
    std::size_t startsExpected;
};

class StudioMacPictureFaceRegionsCadenceTest : public StudioMacPictureFaceRegionsTest,
                                               public ::testing::WithParamInterface<CadenceCase> {};

TEST_P(StudioMacPictureFaceRegionsCadenceTest, StartsAtMostOneDetectionPerSixthOfASecond) {
    const CadenceCase c = GetParam();
    cache->setEnabled(true);
    ask(0.0, sourceA);
    if (c.firstFinished) {
        runJobs();
    }
    const std::size_t before = jobs.size();
    ask(c.secondRequestAt, sourceA);
    EXPECT_EQ(jobs.size() - before, c.startsExpected);
}

INSTANTIATE_TEST_SUITE_P(StudioMacPictureFaceRegions, StudioMacPictureFaceRegionsCadenceTest,
                         ::testing::Values(CadenceCase{0.1, true, 0}, CadenceCase{0.2, true, 1},
                                           CadenceCase{0.2, false, 0}, CadenceCase{1.0, false, 0}));

TEST_F(StudioMacPictureFaceRegionsTest, ThirdSourceWhileTwoRunAnywhereGetsOnlyItsCachedAnswer) {
    auto other = makeCache();
    cache->setEnabled(true);
    other->setEnabled(true);
    ask(0.0, sourceC);
    runJobs();

    ask(0.2, sourceA);
    ask(0.2, sourceB, 1, picture(1920, 1080), other.get());
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(ask(0.21, sourceC), answer);
    EXPECT_EQ(jobs.size(), 2u);

    runJobs();
    ask(0.22, sourceC);
    EXPECT_EQ(jobs.size(), 1u);
}

struct ExpiryCase {
    double askedAt;
    bool served;
};

class StudioMacPictureFaceRegionsExpiryTest : public StudioMacPictureFaceRegionsTest,
                                              public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(StudioMacPictureFaceRegionsExpiryTest, FacesLastFromTheStartOfTheirDetection) {
    const ExpiryCase c = GetParam();
    cache->setEnabled(true);
    ask(0.0, sourceA);
    runJobs();
    EXPECT_EQ(!ask(c.askedAt, sourceA).empty(), c.served);
}

INSTANTIATE_TEST_SUITE_P(StudioMacPictureFaceRegions, StudioMacPictureFaceRegionsExpiryTest,
                         ::testing::Values(ExpiryCase{0.1, true}, ExpiryCase{0.35, true}, ExpiryCase{0.36, false},
                                           ExpiryCase{2.0, false}));

struct DurationCase {
    double detectionTime;
    bool stored;
};

class StudioMacPictureFaceRegionsDurationTest : public StudioMacPictureFaceRegionsTest,
                                                public ::testing::WithParamInterface<DurationCase> {};

TEST_P(StudioMacPictureFaceRegionsDurationTest, SlowDetectionStoresNoFaces) {
    const DurationCase c = GetParam();
    cache->setEnabled(true);
    detectionTime = c.detectionTime;
    ask(0.0, sourceA);
    runJobs();
    EXPECT_EQ(!ask(0.3, sourceA).empty(), c.stored);
    // A slow result is not published either.
    EXPECT_EQ(!askWhileLocked(0.3, sourceA, 1, picture(1920, 1080)).empty(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(StudioMacPictureFaceRegions, StudioMacPictureFaceRegionsDurationTest,
                         ::testing::Values(DurationCase{0.3, true}, DurationCase{0.35, true},
                                           DurationCase{0.4, false}));

TEST_F(StudioMacPictureFaceRegionsTest, SlowDetectionDropsOlderFacesUntilAFasterOneSucceeds) {
    cache->setEnabled(true);
    ask(0.0, sourceA);
    runJobs();
    detectionTime = 0.4;
    ask(0.2, sourceA);
    runJobs();
    EXPECT_TRUE(ask(0.3, sourceA).empty());
    detectionTime = 0.05;
    ask(0.7, sourceA);
    runJobs();
    EXPECT_EQ(ask(0.8, sourceA), answer);
}

struct ResetCase {
    const char* name;
    std::uint64_t epoch;
    EnhancementImage image;
};

class StudioMacPictureFaceRegionsResetTest : public StudioMacPictureFaceRegionsTest,
                                             public ::testing::WithParamInterface<ResetCase> {};

TEST_P(StudioMacPictureFaceRegionsResetTest, NewEpochOrExtentDropsFacesAndTheRunningResult) {
    const ResetCase c = GetParam();
    cache->setEnabled(true);
    ask(0.0, sourceA);
    runJobs();
    ask(0.2, sourceA);  // a detection of the old cycle is running
    ASSERT_EQ(jobs.size(), 1u);

    EXPECT_TRUE(ask(0.25, sourceA, c.epoch, c.image).empty());
    EXPECT_TRUE(askWhileLocked(0.25, sourceA, 1, picture(1920, 1080)).empty()) << "published entry kept";
    ASSERT_EQ(jobs.size(), 2u) << "the new cycle starts its own detection";
    runOldestJob();  // the old cycle's result
    EXPECT_TRUE(ask(0.26, sourceA, c.epoch, c.image).empty());
    EXPECT_TRUE(askWhileLocked(0.26, sourceA, c.epoch, c.image).empty());
    runJobs();  // the new cycle's result
    EXPECT_EQ(ask(0.27, sourceA, c.epoch, c.image), answer);
}

INSTANTIATE_TEST_SUITE_P(StudioMacPictureFaceRegions, StudioMacPictureFaceRegionsResetTest,
                         ::testing::Values(ResetCase{"epoch", 2, picture(1920, 1080)},
                                           ResetCase{"extent", 1, picture(1280, 720)}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct EvictionCase {
    const char* name;
    bool firstAskedAgain;
    bool firstKept;
};

class StudioMacPictureFaceRegionsEvictionTest : public StudioMacPictureFaceRegionsTest,
                                                public ::testing::WithParamInterface<EvictionCase> {};

TEST_P(StudioMacPictureFaceRegionsEvictionTest, SeventeenthSourceEvictsTheLeastRecentlyAsked) {
    const EvictionCase c = GetParam();
    cache->setEnabled(true);
    ask(0.0, numberedSource(0));
    runJobs();
    for (int i = 1; i < 16; ++i) {
        ask(0.01 * i, numberedSource(i));
    }
    if (c.firstAskedAgain) {
        ask(0.17, numberedSource(0));
    }
    ask(0.18, numberedSource(16));

    EXPECT_EQ(!askWhileLocked(0.19, numberedSource(0), 1, picture(1920, 1080)).empty(), c.firstKept);
    EXPECT_EQ(!ask(0.19, numberedSource(0)).empty(), c.firstKept);
}

INSTANTIATE_TEST_SUITE_P(StudioMacPictureFaceRegions, StudioMacPictureFaceRegionsEvictionTest,
                         ::testing::Values(EvictionCase{"leastRecentIsEvicted", false, false},
                                           EvictionCase{"askedAgainIsKept", true, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct ContendedCase {
    const char* name;
    double askedAt;
    std::uint64_t epoch;
    EnhancementImage image;
    bool served;
};

class StudioMacPictureFaceRegionsContendedTest : public StudioMacPictureFaceRegionsTest,
                                                 public ::testing::WithParamInterface<ContendedCase> {};

TEST_P(StudioMacPictureFaceRegionsContendedTest, BusyLockIsAnsweredFromThePublishedResult) {
    const ContendedCase c = GetParam();
    cache->setEnabled(true);
    ask(0.0, sourceA);
    runJobs();
    EXPECT_EQ(!askWhileLocked(c.askedAt, sourceA, c.epoch, c.image).empty(), c.served);
    EXPECT_TRUE(jobs.empty()) << "nothing starts without the lock";
}

INSTANTIATE_TEST_SUITE_P(
    StudioMacPictureFaceRegions, StudioMacPictureFaceRegionsContendedTest,
    ::testing::Values(ContendedCase{"matching", 0.3, 1, picture(1920, 1080), true},
                      ContendedCase{"otherEpoch", 0.3, 2, picture(1920, 1080), false},
                      ContendedCase{"otherExtent", 0.3, 1, picture(1280, 720), false},
                      ContendedCase{"stale", 0.36, 1, picture(1920, 1080), false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(StudioMacPictureFaceRegionsTest, ContendedLockOnUnknownSourceOrDisabledCacheAnswersNothing) {
    cache->setEnabled(true);
    ask(0.0, sourceA);
    runJobs();
    EXPECT_TRUE(askWhileLocked(0.1, sourceB, 1, picture(1920, 1080)).empty());
    cache->setEnabled(false);
    EXPECT_TRUE(askWhileLocked(0.1, sourceA, 1, picture(1920, 1080)).empty());
}

TEST_F(StudioMacPictureFaceRegionsTest, SwitchingOffAndOnForgetsEverythingAndDropsRunningDetections) {
    cache->setEnabled(true);
    ask(0.0, sourceA);
    runJobs();
    ask(0.2, sourceA);
    ASSERT_EQ(jobs.size(), 1u);

    cache->setEnabled(false);
    cache->setEnabled(true);
    EXPECT_TRUE(askWhileLocked(0.21, sourceA, 1, picture(1920, 1080)).empty());
    runJobs();  // the detection of before the switch
    EXPECT_TRUE(ask(0.22, sourceA).empty());
    // Its slot came back: the new cycle and one more source may start.
    EXPECT_EQ(jobs.size(), 1u);
    ask(0.22, sourceB);
    EXPECT_EQ(jobs.size(), 2u);
}

TEST_F(StudioMacPictureFaceRegionsTest, NewFacesAreBlendedWithFreshOnes) {
    cache->setEnabled(true);
    ask(0.0, sourceA);
    runJobs();
    answer = {face(0.32, 0.3, 0.3, 0.4)};
    ask(0.2, sourceA);
    runJobs();
    EXPECT_EQ(ask(0.3, sourceA), smoothFaceRegions(answer, {face(0.3, 0.3, 0.3, 0.4)}, 0.42));
    EXPECT_NE(ask(0.3, sourceA), answer);
}

TEST_F(StudioMacPictureFaceRegionsTest, EmptyOrFailedDetectionKeepsFreshFacesAndFreesItsSlot) {
    auto failing = std::make_unique<StudioMacPictureFaceRegions>(
        std::make_shared<std::mutex>(), [this] { return clock; }, [](const EnhancementImage&) -> Faces { throw std::runtime_error("no model"); },
        [this](StudioMacPictureFaceRegions::Job job) { jobs.push_back(std::move(job)); }, detectionSlots);
    failing->setEnabled(true);
    cache->setEnabled(true);
    ask(0.0, sourceA);
    runJobs();
    answer.clear();
    ask(0.2, sourceA);
    ask(0.2, sourceB, 1, picture(1920, 1080), failing.get());
    runJobs();
    EXPECT_EQ(ask(0.3, sourceA), (Faces{face(0.3, 0.3, 0.3, 0.4)}));
    EXPECT_TRUE(ask(0.3, sourceB, 1, picture(1920, 1080), failing.get()).empty());
    // Both slots are free again.
    EXPECT_TRUE(detectionSlots.try_acquire());
    EXPECT_TRUE(detectionSlots.try_acquire());
}

TEST_F(StudioMacPictureFaceRegionsTest, DetectionOutlivesTheCache) {
    cache->setEnabled(true);
    ask(0.0, sourceA);
    cache.reset();
    runJobs();
    EXPECT_TRUE(detectionSlots.try_acquire());
    EXPECT_TRUE(detectionSlots.try_acquire());
}

// Frame threads, detections on their own threads and a switch that flips,
// all at once; run under the thread sanitizer. Afterwards every slot is back.
TEST(StudioMacPictureFaceRegionsThreads, FramesDetectionsAndSwitchingRunConcurrently) {
    StudioMacPictureFaceRegions::DetectionSlots detectionSlots{StudioMacPictureFaceRegions::detectionSlotCount};
    std::mutex workersLock;
    std::vector<std::thread> workers;
    std::atomic<int> detections{0};
    const auto start = std::chrono::steady_clock::now();
    {
        StudioMacPictureFaceRegions cache(
            nullptr,
            [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); },
            [&detections](const EnhancementImage&) {
                ++detections;
                return Faces{face(0.3, 0.3, 0.3, 0.4)};
            },
            [&](StudioMacPictureFaceRegions::Job job) {
                std::lock_guard guard(workersLock);
                workers.emplace_back(std::move(job));
            },
            detectionSlots);
        cache.setEnabled(true);
        std::latch go(3);
        std::vector<std::thread> frames;
        for (int thread = 0; thread < 2; ++thread) {
            frames.emplace_back([&, thread] {
                go.arrive_and_wait();
                for (int i = 0; i < 3000; ++i) {
                    const QUuid source = numberedSource((i + thread) % 20);
                    const auto faces = cache.regions(picture(1920, 1080), source, std::uint64_t(i / 500));
                    ASSERT_LE(faces.size(), 1u);
                }
            });
        }
        frames.emplace_back([&] {
            go.arrive_and_wait();
            for (int i = 0; i < 200; ++i) {
                cache.setEnabled(i % 2 == 0);
                std::this_thread::yield();
            }
            cache.setEnabled(true);
        });
        for (auto& t : frames) {
            t.join();
        }
    }
    // Workers may still be added by the last frames: take the list once all
    // frame threads are done.
    std::lock_guard guard(workersLock);
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_GT(detections.load(), 0);
    EXPECT_TRUE(detectionSlots.try_acquire());
    EXPECT_TRUE(detectionSlots.try_acquire());
    EXPECT_FALSE(detectionSlots.try_acquire());
}

// The application's cache: the shared face queue runs the detection and
// gives the slot back (a picture without pixels has no faces).
TEST(StudioMacPictureFaceRegionsSystem, SharedQueueRunsDetectionsAndReturnsTheirSlots) {
    auto cache = StudioMacPictureFaceRegions::withSystemServices();
    cache->setEnabled(true);
    EXPECT_TRUE(cache->regions(picture(640, 360), sourceA, 1).empty());
    auto& processSlots = StudioMacPictureFaceRegions::processDetectionSlots();
    // Waits for the detection to hand its slot back.
    processSlots.acquire();
    processSlots.acquire();
    processSlots.release(2);
    EXPECT_TRUE(cache->regions(picture(640, 360), sourceA, 1).empty());
}

}  // namespace
}  // namespace framewell
