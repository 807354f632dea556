#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/Scheduler.h"
#include "support/ScopedMainScheduler.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace framewell::platform;
using namespace std::chrono_literals;

namespace {

class ManualSchedulerTest : public ::testing::Test {
protected:
    // Time since the test started, on the virtual monotonic clock.
    Duration elapsed() const { return clock.monotonicNow() - start; }

    VirtualClock clock;
    const MonotonicTime start = clock.monotonicNow();
    ManualScheduler scheduler{clock};
};

}  // namespace

TEST_F(ManualSchedulerTest, NothingRunsUntilDriven) {
    bool ran = false;
    scheduler.post([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    EXPECT_EQ(scheduler.runPending(), 1u);
    EXPECT_TRUE(ran);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(ManualSchedulerTest, ItemsDueAtTheSameMomentRunInPostOrder) {
    std::string order;
    scheduler.postAfter(100ms, [&] { order += 'd'; });
    scheduler.post([&] { order += 'a'; });
    scheduler.postAfter(200ms, [&] { order += 'f'; });
    scheduler.post([&] { order += 'b'; });
    scheduler.postAfter(100ms, [&] { order += 'e'; });
    scheduler.postAfter(0ms, [&] { order += 'c'; });  // zero delay: due now, after what is already posted
    scheduler.postAfter(-5s, [&] { order += 'C'; });  // negative delay behaves as zero

    EXPECT_EQ(scheduler.runPending(), 4u);
    EXPECT_EQ(order, "abcC");
    EXPECT_EQ(scheduler.advance(1s), 3u);
    EXPECT_EQ(order, "abcCdef");
}

TEST_F(ManualSchedulerTest, PostAfterRunsExactlyAtItsDueTimeAndNotBefore) {
    std::vector<Duration> ranAt;
    scheduler.postAfter(300ms, [&] { ranAt.push_back(elapsed()); });

    EXPECT_EQ(scheduler.advance(100ms), 0u);
    EXPECT_EQ(scheduler.advance(100ms), 0u);
    EXPECT_EQ(scheduler.advance(99ms), 0u);
    EXPECT_TRUE(ranAt.empty());
    EXPECT_EQ(scheduler.runPending(), 0u);

    EXPECT_EQ(scheduler.advance(1ms), 1u);
    ASSERT_EQ(ranAt.size(), 1u);
    EXPECT_EQ(ranAt[0], 300ms);

    EXPECT_EQ(scheduler.advance(10s), 0u);
    EXPECT_EQ(ranAt.size(), 1u);
}

TEST_F(ManualSchedulerTest, AdvanceStopsTheClockAtEachDueTimeOnTheWay) {
    std::vector<Duration> ranAt;
    scheduler.postAfter(700ms, [&] { ranAt.push_back(elapsed()); });
    scheduler.postAfter(250ms, [&] { ranAt.push_back(elapsed()); });

    EXPECT_EQ(scheduler.advance(1s), 2u);
    EXPECT_EQ(ranAt, (std::vector<Duration>{250ms, 700ms}));
    EXPECT_EQ(elapsed(), 1s);
}

TEST_F(ManualSchedulerTest, AdvanceLandsTheClockExactly) {
    EXPECT_EQ(scheduler.advance(1234ms), 0u);
    EXPECT_EQ(elapsed(), 1234ms);

    scheduler.postAfter(500ms, [] {});
    EXPECT_EQ(scheduler.advance(777ms), 1u);
    EXPECT_EQ(elapsed(), 1234ms + 777ms);

    EXPECT_EQ(scheduler.advance(-1s), 0u);  // never backwards
    EXPECT_EQ(elapsed(), 1234ms + 777ms);
    EXPECT_EQ(scheduler.advance(0ms), 0u);
    EXPECT_EQ(elapsed(), 1234ms + 777ms);
}

TEST_F(ManualSchedulerTest, CancelPreventsRunning) {
    bool ran = false;
    const WorkItem item = scheduler.postAfter(100ms, [&] { ran = true; });
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    item.cancel();
    EXPECT_TRUE(item.isCancelled());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(scheduler.advance(1s), 0u);
    EXPECT_FALSE(ran);
}

TEST_F(ManualSchedulerTest, WorkCanCancelLaterWorkDueAtTheSameMoment) {
    bool secondRan = false;
    WorkItem second;
    scheduler.postAfter(100ms, [&] { second.cancel(); });
    second = scheduler.postAfter(100ms, [&] { secondRan = true; });
    EXPECT_EQ(scheduler.advance(100ms), 1u);
    EXPECT_FALSE(secondRan);
}

TEST_F(ManualSchedulerTest, RepeatRunsEveryIntervalUntilCancelled) {
    std::vector<Duration> ranAt;
    const WorkItem item = scheduler.repeat(100ms, [&] { ranAt.push_back(elapsed()); });

    EXPECT_EQ(scheduler.runPending(), 0u);  // the first run is one interval from now
    EXPECT_EQ(scheduler.advance(350ms), 3u);
    EXPECT_EQ(ranAt, (std::vector<Duration>{100ms, 200ms, 300ms}));
    EXPECT_EQ(elapsed(), 350ms);
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    EXPECT_EQ(scheduler.advance(50ms), 1u);
    EXPECT_EQ(ranAt.back(), 400ms);

    item.cancel();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(scheduler.advance(1s), 0u);
    EXPECT_EQ(ranAt.size(), 4u);
}

TEST_F(ManualSchedulerTest, RepeatStopsWhenCancelledFromInsideItsOwnTask) {
    int runs = 0;
    WorkItem item;
    item = scheduler.repeat(100ms, [&] {
        if (++runs == 3) {
            item.cancel();
        }
    });
    EXPECT_EQ(scheduler.advance(10s), 3u);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(elapsed(), 10s);
}

TEST_F(ManualSchedulerTest, WorkPostedForNowByRunningWorkRunsInTheSameRunPending) {
    std::string order;
    scheduler.post([&] {
        order += 'a';
        scheduler.post([&] {
            order += 'c';
            scheduler.postAfter(0ms, [&] { order += 'd'; });
        });
        scheduler.postAfter(1ms, [&] { order += 'z'; });  // later: not part of this run
    });
    scheduler.post([&] { order += 'b'; });

    EXPECT_EQ(scheduler.runPending(), 4u);
    EXPECT_EQ(order, "abcd");
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    EXPECT_EQ(elapsed(), 0ms);
}

TEST_F(ManualSchedulerTest, WorkPostedDuringAdvanceRunsAtItsOwnDueTime) {
    std::vector<std::pair<char, Duration>> ran;
    scheduler.postAfter(100ms, [&] {
        ran.emplace_back('a', elapsed());
        scheduler.post([&] { ran.emplace_back('b', elapsed()); });
        scheduler.postAfter(50ms, [&] { ran.emplace_back('c', elapsed()); });
        scheduler.postAfter(5s, [&] { ran.emplace_back('x', elapsed()); });
    });
    scheduler.postAfter(120ms, [&] { ran.emplace_back('d', elapsed()); });

    EXPECT_EQ(scheduler.advance(1s), 4u);
    const std::vector<std::pair<char, Duration>> expected{{'a', 100ms}, {'b', 100ms}, {'d', 120ms}, {'c', 150ms}};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST_F(ManualSchedulerTest, WorkPostedFromAnotherThreadWaitsForTheDrivingThread) {
    std::thread::id ranOn;
    std::thread poster([&] { scheduler.post([&] { ranOn = std::this_thread::get_id(); }); });
    poster.join();
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    EXPECT_EQ(scheduler.runPending(), 1u);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ManualSchedulerTest, DeferredWorkReplacesInsteadOfStacking) {
    std::vector<std::pair<char, Duration>> ran;
    DeferredWork work;
    EXPECT_FALSE(work.isPending());

    work.schedule(scheduler, 300ms, [&] { ran.emplace_back('1', elapsed()); });
    EXPECT_TRUE(work.isPending());
    scheduler.advance(100ms);
    work.schedule(scheduler, 300ms, [&] { ran.emplace_back('2', elapsed()); });
    EXPECT_TRUE(work.isPending());
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    scheduler.advance(250ms);  // past the first one's due time (300 ms)
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(work.isPending());

    scheduler.advance(50ms);  // the second one's due time (400 ms)
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], std::make_pair('2', Duration{400ms}));
    EXPECT_FALSE(work.isPending());

    scheduler.advance(10s);
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(ManualSchedulerTest, DeferredWorkCancel) {
    bool ran = false;
    DeferredWork work;
    work.schedule(scheduler, 100ms, [&] { ran = true; });
    work.cancel();
    EXPECT_FALSE(work.isPending());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(1s);
    EXPECT_FALSE(ran);

    // Usable again after a cancel.
    work.schedule(scheduler, 100ms, [&] { ran = true; });
    scheduler.advance(100ms);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(work.isPending());
}

TEST_F(ManualSchedulerTest, DeferredWorkDestructionCancels) {
    bool ran = false;
    {
        DeferredWork work;
        work.schedule(scheduler, 100ms, [&] { ran = true; });
    }
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(1s);
    EXPECT_FALSE(ran);
}

TEST_F(ManualSchedulerTest, DeferredWorkCanRescheduleItselfFromItsTask) {
    int runs = 0;
    DeferredWork work;
    std::function<void()> task = [&] {
        EXPECT_FALSE(work.isPending());  // running, no longer pending
        if (++runs < 3) {
            work.schedule(scheduler, 100ms, task);
        }
    };
    work.schedule(scheduler, 100ms, task);
    scheduler.advance(1s);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(work.isPending());
}

namespace {

QCoro::Task<> waitTwice(Scheduler& scheduler, int& stage) {
    stage = 1;
    co_await scheduler.delay(500ms);
    stage = 2;
    co_await scheduler.delay(500ms);
    stage = 3;
}

}  // namespace

TEST_F(ManualSchedulerTest, CoroutineDelayResumesOnlyAfterVirtualTimePasses) {
    int stage = 0;
    QCoro::Task<> task = waitTwice(scheduler, stage);  // starts eagerly, up to the first delay
    EXPECT_EQ(stage, 1);
    EXPECT_FALSE(task.isReady());

    scheduler.runPending();
    scheduler.advance(499ms);
    EXPECT_EQ(stage, 1);
    scheduler.advance(1ms);
    EXPECT_EQ(stage, 2);
    scheduler.advance(499ms);
    EXPECT_EQ(stage, 2);
    EXPECT_FALSE(task.isReady());
    scheduler.advance(1ms);
    EXPECT_EQ(stage, 3);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(elapsed(), 1s);
}

TEST(SchedulerMain, ScopedMainSchedulerSetsAndRestores) {
    VirtualClock clock;
    ManualScheduler outer(clock);
    ManualScheduler inner(clock);
    Scheduler* const before = Scheduler::currentMain();
    {
        framewell::test::ScopedMainScheduler scopeOuter(outer);
        EXPECT_EQ(&Scheduler::main(), &outer);
        {
            framewell::test::ScopedMainScheduler scopeInner(inner);
            EXPECT_EQ(&Scheduler::main(), &inner);
        }
        EXPECT_EQ(&Scheduler::main(), &outer);
    }
    EXPECT_EQ(Scheduler::currentMain(), before);
}

TEST(SchedulerMainDeathTest, MainWithoutSchedulerAbortsWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Scheduler::setMain(nullptr);
            (void)Scheduler::main();
        },
        "Scheduler::main\\(\\) called before Scheduler::setMain\\(\\)");
}
