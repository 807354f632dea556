#include "capture/engine/CaptureOutputCallbackGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <thread>

namespace framewell {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t video = 11;
constexpr std::uint64_t audio = 22;
// Bound for waits that are expected to succeed: only reached when the gate
// never wakes its waiter, which then fails instead of hanging the run.
constexpr auto generousBound = 30s;

TEST(CaptureOutputCallbackGate, UnregisteredOutputIsRefusedAndLeavesNothingToDrain) {
    CaptureOutputCallbackGate gate;
    gate.registerOutput(audio);

    EXPECT_FALSE(gate.begin(video).has_value());
    EXPECT_TRUE(gate.waitForActiveCallbacks(0ms));
    EXPECT_TRUE(gate.waitUntilIdle(video, 0ms));
}

struct CurrencyCase {
    const char* name;
    std::function<void(CaptureOutputCallbackGate&)> afterBegin;
    bool current;
};

TEST(CaptureOutputCallbackGate, LeaseIsCurrentOnlyWhileGenerationAndRegistrationHold) {
    const CurrencyCase cases[] = {
        {"untouched", [](auto&) {}, true},
        {"other output registered", [](auto& g) { g.registerOutput(audio); }, true},
        {"output unregistered", [](auto& g) { g.unregisterOutput(video); }, false},
        {"invalidated", [](auto& g) { g.invalidateAll(); }, false},
        {"invalidated, then registered again",
         [](auto& g) {
             g.invalidateAll();
             g.registerOutput(video);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureOutputCallbackGate gate;
        gate.registerOutput(video);
        const auto lease = gate.begin(video);
        ASSERT_TRUE(lease.has_value());
        EXPECT_EQ(lease->outputID, video);
        c.afterBegin(gate);
        EXPECT_EQ(gate.isCurrent(*lease), c.current);
        gate.end(video);
    }
}

TEST(CaptureOutputCallbackGate, NewLeaseAfterInvalidationCarriesTheNewGeneration) {
    CaptureOutputCallbackGate gate;
    gate.registerOutput(video);
    const auto before = gate.begin(video);
    gate.invalidateAll();
    gate.registerOutput(video);
    const auto after = gate.begin(video);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->generation, before->generation + 1);
    EXPECT_TRUE(gate.isCurrent(*after));
    gate.end(video);
    gate.end(video);
}

TEST(CaptureOutputCallbackGate, OutputIsIdleOnlyAfterItsLastCallbackEnds) {
    CaptureOutputCallbackGate gate;
    gate.registerOutput(video);
    gate.registerOutput(audio);
    ASSERT_TRUE(gate.begin(video));
    ASSERT_TRUE(gate.begin(video));

    // The bounded waits give up while callbacks run; other outputs are idle.
    EXPECT_FALSE(gate.waitUntilIdle(video, 0ms));
    EXPECT_FALSE(gate.waitForActiveCallbacks(0ms));
    EXPECT_TRUE(gate.waitUntilIdle(audio, 0ms));

    gate.end(video);
    EXPECT_FALSE(gate.waitUntilIdle(video, 0ms));
    gate.end(video);
    EXPECT_TRUE(gate.waitUntilIdle(video, 0ms));
    EXPECT_TRUE(gate.waitForActiveCallbacks(0ms));
}

TEST(CaptureOutputCallbackGate, StrayEndDoesNotHideARunningCallback) {
    CaptureOutputCallbackGate gate;
    gate.registerOutput(video);
    gate.end(audio);  // never admitted
    ASSERT_TRUE(gate.begin(video));
    gate.end(audio);

    EXPECT_FALSE(gate.waitForActiveCallbacks(0ms));
    gate.end(video);
    EXPECT_TRUE(gate.waitForActiveCallbacks(0ms));
}

// A callback on another thread is admitted and held; removal unregisters the
// output, sees it busy, lets the callback finish and then waits: the wait
// returns once the last callback has ended.
TEST(CaptureOutputCallbackGate, WaitUntilIdleWakesWhenTheLastCallbackEndsOnAnotherThread) {
    CaptureOutputCallbackGate gate;
    gate.registerOutput(video);
    std::latch admitted(1);
    std::latch release(1);
    std::atomic<bool> ended{false};
    std::jthread callback([&] {
        EXPECT_TRUE(gate.begin(video));
        admitted.count_down();
        release.wait();
        ended = true;
        gate.end(video);
    });

    admitted.wait();
    gate.unregisterOutput(video);
    EXPECT_FALSE(gate.begin(video).has_value());
    EXPECT_FALSE(gate.waitUntilIdle(video, 0ms));
    release.count_down();
    EXPECT_TRUE(gate.waitUntilIdle(video, generousBound));
    EXPECT_TRUE(ended);
}

TEST(CaptureOutputCallbackGate, ResetDrainWaitsForCallbacksAdmittedBeforeInvalidation) {
    CaptureOutputCallbackGate gate;
    gate.registerOutput(video);
    gate.registerOutput(audio);
    std::latch admitted(2);
    std::latch release(1);
    std::atomic<int> ended{0};
    const auto runCallback = [&](std::uint64_t output) {
        EXPECT_TRUE(gate.begin(output));
        admitted.count_down();
        release.wait();
        ++ended;
        gate.end(output);
    };
    std::jthread first(runCallback, video);
    std::jthread second(runCallback, audio);

    admitted.wait();
    gate.invalidateAll();
    EXPECT_FALSE(gate.waitForActiveCallbacks(0ms));
    release.count_down();
    EXPECT_TRUE(gate.waitForActiveCallbacks(generousBound));
    EXPECT_EQ(ended, 2);
}

TEST(CaptureOutputCallbackGate, IdleNotificationComesOnceWhenTheOutputsLastCallbackEnds) {
    CaptureOutputCallbackGate gate;
    gate.registerOutput(video);
    gate.registerOutput(audio);
    int notified = 0;
    const auto count = [&notified] { ++notified; };

    // Nothing runs: no notification is kept, and none comes.
    EXPECT_EQ(gate.notifyWhenIdle(video, count), std::nullopt);

    ASSERT_TRUE(gate.begin(video));
    ASSERT_TRUE(gate.begin(video));
    ASSERT_TRUE(gate.begin(audio));
    gate.unregisterOutput(video);
    const std::optional<std::uint64_t> token = gate.notifyWhenIdle(video, count);
    ASSERT_TRUE(token.has_value());
    gate.end(audio);  // another output's callback
    gate.end(video);  // one of two
    EXPECT_EQ(notified, 0);
    gate.end(video);
    EXPECT_EQ(notified, 1);
    gate.cancelIdleNotification(*token);  // already ran: nothing
    gate.end(video);                      // unbalanced end: nothing
    EXPECT_EQ(notified, 1);

    // A cancelled notification never comes.
    gate.registerOutput(video);
    ASSERT_TRUE(gate.begin(video));
    const std::optional<std::uint64_t> cancelled = gate.notifyWhenIdle(video, count);
    ASSERT_TRUE(cancelled.has_value());
    gate.cancelIdleNotification(*cancelled);
    gate.end(video);
    EXPECT_EQ(notified, 1);
}

TEST(CaptureOutputCallbackGate, IdleNotificationRunsOnTheThreadOfTheLastCallback) {
    CaptureOutputCallbackGate gate;
    gate.registerOutput(video);
    std::latch admitted(1);
    std::latch release(1);
    std::thread::id callbackThread;
    std::thread::id notifiedOn;
    std::jthread callback([&] {
        callbackThread = std::this_thread::get_id();
        EXPECT_TRUE(gate.begin(video));
        admitted.count_down();
        release.wait();
        gate.end(video);
    });
    admitted.wait();
    ASSERT_TRUE(gate.notifyWhenIdle(video, [&] { notifiedOn = std::this_thread::get_id(); }));
    release.count_down();
    callback.join();
    EXPECT_EQ(notifiedOn, callbackThread);
}

}  // namespace
}  // namespace framewell
