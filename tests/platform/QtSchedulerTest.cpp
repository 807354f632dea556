// QtScheduler on the real event loop. Every wait is bounded (QTest::qWaitFor
// spins the loop until a condition holds or the time runs out); no test
// sleeps and then asserts on what happened to have run.
#include "platform/MainThread.h"
#include "platform/QtScheduler.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace framewell::platform;
using namespace std::chrono_literals;

namespace {
constexpr int kBoundMs = 5000;  // generous: only reached when something is broken
}

TEST(QtScheduler, PostFromAnotherThreadRunsOnTheMainThread) {
    QtScheduler scheduler;
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    std::thread poster([&] {
        scheduler.post([&] {
            onMain = isMainThread();
            ran = true;
        });
    });
    poster.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, kBoundMs));
    EXPECT_TRUE(onMain.load());
}

TEST(QtScheduler, PostedWorkRunsInOrder) {
    QtScheduler scheduler;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        scheduler.post([&order, i] { order.push_back(i); });
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 5; }, kBoundMs));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(QtScheduler, PostAfterFromAnotherThreadRunsOnTheMainThread) {
    QtScheduler scheduler;
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    std::thread poster([&] {
        (void)scheduler.postAfter(5ms, [&] {
            onMain = isMainThread();
            ran = true;
        });
    });
    poster.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, kBoundMs));
    EXPECT_TRUE(onMain.load());
}

TEST(QtScheduler, CancelledPostAfterDoesNotRun) {
    QtScheduler scheduler;
    bool cancelledRan = false;
    bool markerRan = false;
    const WorkItem item = scheduler.postAfter(10ms, [&] { cancelledRan = true; });
    // Posted after the cancelled item with a longer delay: once it has run,
    // the cancelled item's timer has fired too.
    (void)scheduler.postAfter(50ms, [&] { markerRan = true; });
    item.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return markerRan; }, kBoundMs));
    EXPECT_FALSE(cancelledRan);
}

TEST(QtScheduler, RepeatStopsAfterCancelAndReleasesItsTask) {
    QtScheduler scheduler;
    int runs = 0;
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    WorkItem item;
    item = scheduler.repeat(1ms, [&runs, &item, token] {
        if (++runs == 3) {
            item.cancel();
        }
    });
    token.reset();
    // The timer deletes itself after the cancelling run, which frees the task
    // and the token it holds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.expired(); }, kBoundMs));
    EXPECT_EQ(runs, 3);
}

TEST(QtScheduler, RepeatCancelledFromOutsideStops) {
    QtScheduler scheduler;
    int runs = 0;
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    const WorkItem item = scheduler.repeat(1ms, [&runs, token] { ++runs; });
    token.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs >= 2; }, kBoundMs));
    item.cancel();
    const int runsAtCancel = runs;
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.expired(); }, kBoundMs));
    EXPECT_EQ(runs, runsAtCancel);
}

TEST(QtScheduler, RepeatStartedFromAnotherThreadTicksOnTheMainThread) {
    QtScheduler scheduler;
    int runs = 0;
    bool allOnMain = true;
    WorkItem item;
    std::thread starter([&] {
        item = scheduler.repeat(1ms, [&] {
            allOnMain = allOnMain && isMainThread();
            if (++runs == 2) {
                item.cancel();
            }
        });
    });
    starter.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return item.isCancelled(); }, kBoundMs));
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(allOnMain);
}

TEST(QtScheduler, DestroyingTheSchedulerDropsPendingWork) {
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    bool ran = false;
    {
        QtScheduler scheduler;
        scheduler.post([&ran, token] { ran = true; });
        (void)scheduler.repeat(1ms, [&ran, token] { ran = true; });
        token.reset();
    }
    EXPECT_TRUE(watch.expired());  // posted call and timer went with the scheduler
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}
