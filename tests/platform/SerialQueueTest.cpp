#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>
#include <vector>

using namespace framewell::platform;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsTasksOneAtATimeInSubmissionOrder) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        SerialQueue queue(QStringLiteral("com.ravik.test.order"));
        for (int i = 0; i < 200; ++i) {
            queue.async([&, i] {
                if (running.fetch_add(1) != 0) {
                    overlapped = true;
                }
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
        queue.sync([] {});
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(SerialQueue, SyncFromItsOwnTaskRunsInlineInsteadOfWaitingOnItself) {
    SerialQueue queue(QStringLiteral("com.ravik.test.reentrant"));
    bool innerRan = false;
    bool wasCurrent = false;
    queue.sync([&] {
        wasCurrent = queue.isCurrent() && SerialQueue::current() == &queue;
        queue.sync([&] { innerRan = true; });
    });
    EXPECT_TRUE(wasCurrent);
    EXPECT_TRUE(innerRan);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(SerialQueue::current(), nullptr);
}

TEST(SerialQueue, SubmissionsFromManyThreadsAllRun) {
    std::atomic<int> count{0};
    SerialQueue queue(QStringLiteral("com.ravik.test.threads"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                queue.async([&] { count.fetch_add(1); });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    queue.sync([] {});
    EXPECT_EQ(count.load(), 1000);
}

TEST(SerialQueue, DelayedTasksRunInDueOrderAndCancelledOnesNever) {
    SerialQueue queue(QStringLiteral("com.ravik.test.delayed"));
    std::vector<int> order;
    std::latch done(1);
    // Due order differs from submission order; the wait below is bounded by
    // the latch, not by guessing how long the delays take.
    queue.async([&] { order.push_back(1); });
    queue.asyncAfter(30ms, [&] { order.push_back(3); done.count_down(); });
    queue.asyncAfter(10ms, [&] { order.push_back(2); });
    const WorkItem cancelled = queue.asyncAfter(20ms, [&] { order.push_back(99); });
    cancelled.cancel();
    done.wait();
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, DestructionRunsReadyWorkAndDropsWorkNotYetDue) {
    std::atomic<int> ran{0};
    std::atomic<bool> lateRan{false};
    {
        SerialQueue queue(QStringLiteral("com.ravik.test.shutdown"));
        queue.asyncAfter(1h, [&] { lateRan = true; });
        for (int i = 0; i < 50; ++i) {
            queue.async([&] { ran.fetch_add(1); });
        }
    }
    EXPECT_EQ(ran.load(), 50);
    EXPECT_FALSE(lateRan.load());
}

TEST(SerialQueue, ReleasedByItsOwnTaskEndsItsWorkerWithoutJoiningItself) {
    // The last owner of a queue can be a task on that very queue (a renderer
    // released on its render queue while the application shuts down).
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.ravik.test.self"));
    std::latch testLetGo(1);
    std::promise<void> laterTaskRan;
    queue->async([owner = queue, &testLetGo]() mutable {
        testLetGo.wait();
        owner.reset();  // the last reference: the queue goes from its own thread
    });
    queue->async([&laterTaskRan] { laterTaskRan.set_value(); });
    queue.reset();
    testLetGo.count_down();
    // Work that was ready still runs, and nothing aborts.
    EXPECT_EQ(laterTaskRan.get_future().wait_for(10s), std::future_status::ready);
}
