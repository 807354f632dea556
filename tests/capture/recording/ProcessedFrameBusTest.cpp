#include "capture/recording/ProcessedFrameBus.h"

#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace framewell {
namespace {

using Consumer = ProcessedFrameConsumer;

// A bus on a hand-driven clock whose still time-outs wait in a list until
// the test fires them.
class ProcessedFrameBusTest : public ::testing::Test {
protected:
    struct Scheduled {
        double seconds;
        std::function<void()> work;
    };

    ProcessedFrameBus& makeBus() {
        bus = std::make_unique<ProcessedFrameBus>(
            [this] { return now; },
            [this](double seconds, std::function<void()> work) { scheduled.push_back({seconds, std::move(work)}); });
        return *bus;
    }

    void fire(std::size_t index) {
        ASSERT_LT(index, scheduled.size());
        scheduled[index].work();
    }

    static ProcessedFrame frame(double producedAt) {
        ProcessedFrame f;
        f.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, 16, 16);
        f.producedAt = producedAt;
        f.presentationTime = platform::MediaTime::fromSeconds(producedAt, 600);
        f.duration = platform::MediaTime{20, 600};
        return f;
    }

    static ProcessedFrameTap tap(Consumer consumer, double interval, int width = 0, int height = 0) {
        return ProcessedFrameTap{consumer, width, height, interval, false};
    }

    bool isDue(Consumer consumer) {
        for (const ProcessedFrameTap& due : bus->dueTaps()) {
            if (due.consumer == consumer) {
                return true;
            }
        }
        return false;
    }

    double now = 100.0;
    std::vector<Scheduled> scheduled;
    std::unique_ptr<ProcessedFrameBus> bus;
};

TEST_F(ProcessedFrameBusTest, ConsumerRateAgainsAFasterProducer) {
    struct Case {
        const char* name;
        double interval;
        std::vector<bool> due;  // one entry per frame at 120 frames per second
    };
    const std::vector<Case> cases = {
        {"thirtyOfOneTwenty", 1.0 / 30, {true, false, false, false, true, false, false, false, true, false, false, false}},
        {"everyFrame", 0, std::vector<bool>(12, true)},
        {"sixtyOfOneTwenty", 1.0 / 60, {true, false, true, false, true, false, true, false, true, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeBus().registerTap(tap(Consumer::recording, c.interval));
        for (std::size_t i = 0; i < c.due.size(); ++i) {
            now = 100.0 + double(i) / 120.0;
            EXPECT_EQ(isDue(Consumer::recording), c.due[i]) << "frame " << i;
        }
    }
}

TEST_F(ProcessedFrameBusTest, TwoMillisecondTolerance) {
    struct Case {
        const char* name;
        double interval;
        double elapsed;  // since the tap was last due
        bool due;
    };
    const std::vector<Case> cases = {
        {"justShortOfTolerance", 1.0 / 30, 0.031, false},
        {"withinTolerance", 1.0 / 30, 0.0314, true},
        {"tinyIntervalSameInstant", 0.002, 0.0, true},
        {"tinyIntervalClockBackwards", 0.002, -0.001, false},
        {"everyFrameClockBackwards", 0, -0.5, false},
        {"notANumberIntervalIsEveryFrame", std::nan(""), 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeBus().registerTap(tap(Consumer::replay, c.interval));
        now = 50.0;
        ASSERT_TRUE(isDue(Consumer::replay)) << "a tap never served is due at once";
        now = 50.0 + c.elapsed;
        EXPECT_EQ(isDue(Consumer::replay), c.due);
    }
}

TEST_F(ProcessedFrameBusTest, DueTapsAreInConsumerOrderAsRegistered) {
    makeBus();
    const std::vector<ProcessedFrameTap> registered = {
        tap(Consumer::externalDisplay, 0), tap(Consumer::replay, 1.0 / 30, 1280, 720),
        ProcessedFrameTap{Consumer::virtualCamera, 1920, 1080, 0, true}, tap(Consumer::recording, 0, 3840, 2160)};
    for (const ProcessedFrameTap& t : registered) {
        bus->registerTap(t);
    }
    const std::vector<ProcessedFrameTap> due = bus->dueTaps();
    EXPECT_EQ(due, (std::vector<ProcessedFrameTap>{registered[2], registered[3], registered[1], registered[0]}));
    now += 0.001;
    std::vector<ProcessedFrameTap> kept{registered[1]};  // a producer's reused list
    bus->dueTaps(kept);
    EXPECT_EQ(kept, (std::vector<ProcessedFrameTap>{registered[2], registered[3], registered[0]}))
        << "the throttled replay tap is left out, each consumer appears once";
}

TEST_F(ProcessedFrameBusTest, RegisteringAgainKeepsTheTiming) {
    makeBus().registerTap(tap(Consumer::recording, 1.0 / 30, 1920, 1080));
    ASSERT_TRUE(isDue(Consumer::recording));
    bus->publish(frame(now), Consumer::recording);

    now += 0.01;
    bus->registerTap(tap(Consumer::recording, 1.0 / 30, 1280, 720));
    EXPECT_FALSE(isDue(Consumer::recording)) << "still throttled from the earlier due time";
    EXPECT_TRUE(bus->latestFrame(Consumer::recording).has_value()) << "the latest frame is kept";

    now += 0.022;
    const std::vector<ProcessedFrameTap> due = bus->dueTaps();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].width, 1280) << "served at the new size";
}

TEST_F(ProcessedFrameBusTest, UnregisterForgetsTimingAndFrame) {
    EXPECT_FALSE(makeBus().hasRegistrations());
    bus->registerTap(tap(Consumer::replay, 1.0));
    EXPECT_TRUE(bus->hasRegistrations());
    ASSERT_TRUE(isDue(Consumer::replay));
    bus->publish(frame(now), Consumer::replay);
    ASSERT_TRUE(bus->latestFrame(Consumer::replay).has_value());

    bus->unregister(Consumer::replay);
    EXPECT_FALSE(bus->registeredTap(Consumer::replay).has_value());
    EXPECT_TRUE(bus->dueTaps().empty());
    EXPECT_FALSE(bus->hasRegistrations());
    bus->unregister(Consumer::replay);  // absent: nothing happens

    now += 0.001;
    bus->registerTap(tap(Consumer::replay, 1.0));
    EXPECT_TRUE(isDue(Consumer::replay)) << "due at once after a new registration";
    EXPECT_FALSE(bus->latestFrame(Consumer::replay).has_value()) << "none until the next publication";
    bus->publish(frame(now), Consumer::replay);
    ASSERT_TRUE(bus->latestFrame(Consumer::replay).has_value());
    EXPECT_EQ(bus->latestFrame(Consumer::replay)->producedAt, now);
    EXPECT_EQ(bus->publishedCount(Consumer::replay), 2u) << "the count survives unregistering";
}

TEST_F(ProcessedFrameBusTest, PublishReachesOnlyARegisteredConsumer) {
    makeBus();
    int calls = 0;
    bus->registerTap(tap(Consumer::virtualCamera, 0), [&calls](const ProcessedFrame&) { ++calls; });
    bus->publish(frame(now), Consumer::recording);
    EXPECT_FALSE(bus->latestFrame(Consumer::recording).has_value());
    EXPECT_EQ(bus->publishedCount(Consumer::recording), 0u);
    EXPECT_EQ(calls, 0);

    std::vector<double> seen;
    bus->registerTap(tap(Consumer::virtualCamera, 0), [&seen](const ProcessedFrame& f) { seen.push_back(f.producedAt); });
    const ProcessedFrame published = frame(7.5);
    bus->publish(published, Consumer::virtualCamera);
    EXPECT_EQ(calls, 0) << "the replaced handler is not called";
    EXPECT_EQ(seen, std::vector<double>{7.5});
    ASSERT_TRUE(bus->latestFrame(Consumer::virtualCamera).has_value());
    EXPECT_EQ(bus->latestFrame(Consumer::virtualCamera)->pixelBuffer, published.pixelBuffer) << "shared, not copied";
    EXPECT_EQ(bus->publishedCount(Consumer::virtualCamera), 1u);
}

TEST_F(ProcessedFrameBusTest, TwoStillsShareTheNextFrame) {
    makeBus();
    int earlierHandlerCalls = 0;
    bus->registerTap(tap(Consumer::screenshot, 0.5, 64, 64), [&](const ProcessedFrame&) { ++earlierHandlerCalls; });
    std::vector<std::pair<int, std::optional<ProcessedFrame>>> answers;
    bus->requestStill(3840, 2160, 0.3, [&answers](std::optional<ProcessedFrame> f) { answers.emplace_back(1, f); });
    bus->requestStill(1920, 1080, 0.3, [&answers](std::optional<ProcessedFrame> f) { answers.emplace_back(2, f); });
    EXPECT_EQ(bus->registeredTap(Consumer::screenshot), tap(Consumer::screenshot, 0, 1920, 1080))
        << "the newest request's size wins";
    const std::vector<ProcessedFrameTap> due = bus->dueTaps();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].width, 1920);

    const ProcessedFrame still = frame(now);
    bus->publish(still, Consumer::screenshot);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first, 1);
    EXPECT_EQ(answers[1].first, 2);
    for (const auto& [order, answer] : answers) {
        ASSERT_TRUE(answer.has_value()) << order;
        EXPECT_EQ(answer->pixelBuffer, still.pixelBuffer) << order;
    }
    EXPECT_EQ(earlierHandlerCalls, 0) << "a still request replaces the whole registration";
    EXPECT_FALSE(bus->registeredTap(Consumer::screenshot).has_value()) << "the still tap is one-shot";
    EXPECT_FALSE(bus->latestFrame(Consumer::screenshot).has_value());

    ASSERT_EQ(scheduled.size(), 2u);
    fire(0);
    fire(1);
    EXPECT_EQ(answers.size(), 2u) << "answered requests do not time out again";
    bus->publish(frame(now), Consumer::screenshot);
    EXPECT_EQ(answers.size(), 2u) << "nothing is registered for a later frame";
}

TEST_F(ProcessedFrameBusTest, StillTimesOutWithoutAProducer) {
    makeBus();
    std::vector<std::optional<ProcessedFrame>> answers;
    bus->requestStill(0, 0, 0.3, [&answers](std::optional<ProcessedFrame> f) { answers.push_back(f); });
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_DOUBLE_EQ(scheduled[0].seconds, 0.3);
    EXPECT_TRUE(answers.empty()) << "the request returns at once";

    fire(0);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
    EXPECT_FALSE(bus->registeredTap(Consumer::screenshot).has_value());
    fire(0);
    EXPECT_EQ(answers.size(), 1u) << "a time-out answers once";
}

TEST_F(ProcessedFrameBusTest, FirstOfTwoStillsTimesOut) {
    makeBus();
    std::vector<std::pair<int, bool>> answers;  // request, had a frame
    bus->requestStill(0, 0, 0.1, [&answers](std::optional<ProcessedFrame> f) { answers.emplace_back(1, f.has_value()); });
    bus->requestStill(0, 0, 0.3, [&answers](std::optional<ProcessedFrame> f) { answers.emplace_back(2, f.has_value()); });
    fire(0);
    EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{{1, false}}));
    EXPECT_TRUE(bus->registeredTap(Consumer::screenshot).has_value()) << "kept for the second request";

    bus->publish(frame(now), Consumer::screenshot);
    EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
    fire(1);
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(ProcessedFrameBusTest, OutOfRangeStillArguments) {
    struct Case {
        const char* name;
        int width;
        int height;
        double timeout;
        int tapWidth;
        int tapHeight;
        double delay;
    };
    const std::vector<Case> cases = {
        {"negativeAll", -5, -1, -2.0, 0, 0, 0.0},
        {"smallest", 1, 1, 0.3, 1, 1, 0.3},
        {"notANumberTimeout", 0, 720, std::nan(""), 0, 720, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scheduled.clear();
        makeBus().requestStill(c.width, c.height, c.timeout, [](std::optional<ProcessedFrame>) {});
        EXPECT_EQ(bus->registeredTap(Consumer::screenshot), tap(Consumer::screenshot, 0, c.tapWidth, c.tapHeight));
        ASSERT_EQ(scheduled.size(), 1u);
        EXPECT_EQ(scheduled[0].seconds, c.delay);
    }
}

TEST_F(ProcessedFrameBusTest, HandlersMayCallBackIntoTheBus) {
    makeBus();
    std::optional<ProcessedFrame> seenLatest;
    bus->registerTap(tap(Consumer::virtualCamera, 0), [this, &seenLatest](const ProcessedFrame&) {
        seenLatest = bus->latestFrame(Consumer::virtualCamera);
        (void)bus->dueTaps();
        (void)bus->publishedCount(Consumer::virtualCamera);
        bus->unregister(Consumer::virtualCamera);  // drops this very handler
    });
    bool stillAgain = false;
    bus->requestStill(0, 0, 1.0, [this, &stillAgain](std::optional<ProcessedFrame>) {
        bus->requestStill(0, 0, 1.0, [](std::optional<ProcessedFrame>) {});
        stillAgain = true;
    });

    const ProcessedFrame published = frame(now);
    bus->publish(published, Consumer::virtualCamera);
    bus->publish(frame(now), Consumer::screenshot);
    ASSERT_TRUE(seenLatest.has_value());
    EXPECT_EQ(seenLatest->pixelBuffer, published.pixelBuffer);
    EXPECT_FALSE(bus->registeredTap(Consumer::virtualCamera).has_value());
    EXPECT_TRUE(stillAgain);
    EXPECT_TRUE(bus->registeredTap(Consumer::screenshot).has_value()) << "the request made from the completion";
}

TEST_F(ProcessedFrameBusTest, HandlersDoNotKeepTheirOwnerAlive) {
    struct Owner {
        int frames = 0;
    };
    makeBus();
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> watch = owner;
    bus->registerTap(tap(Consumer::externalDisplay, 0), [weak = std::weak_ptr<Owner>(owner)](const ProcessedFrame&) {
        if (const auto alive = weak.lock()) {
            ++alive->frames;
        }
    });
    bus->publish(frame(now), Consumer::externalDisplay);
    EXPECT_EQ(owner->frames, 1);
    owner.reset();
    EXPECT_TRUE(watch.expired());
    bus->publish(frame(now), Consumer::externalDisplay);  // the handler does nothing
    EXPECT_EQ(bus->publishedCount(Consumer::externalDisplay), 2u);
}

TEST_F(ProcessedFrameBusTest, ATimeOutAfterTheBusIsGoneDoesNothing) {
    makeBus();
    int answers = 0;
    bool hadFrame = true;
    bus->requestStill(0, 0, 0.3, [&](std::optional<ProcessedFrame> f) {
        ++answers;
        hadFrame = f.has_value();
    });
    bus.reset();
    EXPECT_EQ(answers, 1) << "a pending still is answered when its bus goes away";
    EXPECT_FALSE(hadFrame);
    fire(0);
    EXPECT_EQ(answers, 1);
}

TEST(ProcessedFrameBusShared, OneBusOnTheHostMediaClockWithWorkingTimeOuts) {
    ProcessedFrameBus& bus = ProcessedFrameBus::shared();
    EXPECT_EQ(&bus, &ProcessedFrameBus::shared());
    const double before = CaptureDiagnosticRecorder::mediaSeconds(platform::Clock::system().monotonicNow());
    const double reading = bus.now();
    const double after = CaptureDiagnosticRecorder::mediaSeconds(platform::Clock::system().monotonicNow());
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);

    // The completion runs on the bus's own queue and owns its promise.
    auto answered = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = answered->get_future();
    bus.requestStill(0, 0, 0, [answered](std::optional<ProcessedFrame> f) { answered->set_value(f.has_value()); });
    EXPECT_FALSE(answer.get()) << "no producer runs in this test";
    EXPECT_FALSE(bus.registeredTap(ProcessedFrameConsumer::screenshot).has_value());
}

TEST(MakeReadySampleBuffer, WrapsAPixelBufferWithItsTiming) {
    const auto buffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, 64, 36);
    const platform::MediaTime at{1200, 600};
    const platform::MediaTime sixtieth{1, 60};
    const auto sample = makeReadySampleBuffer(buffer, at, sixtieth);
    ASSERT_TRUE(sample.has_value());
    EXPECT_TRUE(sample->isVideo());
    EXPECT_EQ(sample->format, platform::FormatDescription::video(platform::PixelFormat::bgra, 64, 36));
    EXPECT_EQ(sample->presentationTime, at);
    EXPECT_EQ(sample->duration, sixtieth);
    EXPECT_EQ(sample->pixelBuffer, buffer) << "shared, not copied";

    const auto nv12 = platform::PixelBuffer::make(platform::PixelFormat::nv12, 32, 16);
    EXPECT_EQ(makeReadySampleBuffer(nv12, at, sixtieth)->format.pixelFormat, platform::PixelFormat::nv12);

    EXPECT_FALSE(makeReadySampleBuffer(nullptr, at, sixtieth).has_value());
    EXPECT_FALSE(makeReadySampleBuffer(buffer, platform::MediaTime::invalid(), sixtieth).has_value());
}

}  // namespace
}  // namespace framewell
