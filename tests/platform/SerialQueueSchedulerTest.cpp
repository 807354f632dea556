#include "platform/SerialQueueScheduler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

using namespace framewell::platform;
using namespace std::chrono_literals;

namespace {

// Waits (bounded) until `done` holds under `mutex`.
template <typename Predicate>
bool waitFor(std::mutex& mutex, std::condition_variable& changed, Predicate done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, done);
}

}  // namespace

TEST(SerialQueueScheduler, RunsPostedAndDelayedWorkOnItsQueueInOrder) {
    SerialQueueScheduler scheduler(QStringLiteral("com.ravik.test.scheduler"));
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;
    bool onQueue = true;
    const auto record = [&](int value) {
        const std::lock_guard lock(mutex);
        order.push_back(value);
        onQueue = onQueue && scheduler.queue().isCurrent();
        changed.notify_all();
    };
    scheduler.postAfter(20ms, [&] { record(3); });
    scheduler.post([&] { record(1); });
    scheduler.post([&] { record(2); });
    const WorkItem cancelled = scheduler.postAfter(5ms, [&] { record(99); });
    cancelled.cancel();
    ASSERT_TRUE(waitFor(mutex, changed, [&] { return order.size() >= 3; }));
    scheduler.queue().sync([] {});
    const std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(onQueue);
}

TEST(SerialQueueScheduler, RepeatsUntilCancelled) {
    SerialQueueScheduler scheduler(QStringLiteral("com.ravik.test.repeat"));
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0;
    WorkItem item;
    {
        const std::lock_guard lock(mutex);  // the first run waits for `item`
        item = scheduler.repeat(1ms, [&] {
            const std::lock_guard runLock(mutex);
            if (++runs == 3) {
                item.cancel();
            }
            changed.notify_all();
        });
    }
    ASSERT_TRUE(waitFor(mutex, changed, [&] { return runs >= 3; }));
    // Work due after the cancel has had its time: nothing more runs.
    std::mutex settled;
    std::condition_variable settledChanged;
    bool ran = false;
    scheduler.postAfter(10ms, [&] {
        const std::lock_guard lock(settled);
        ran = true;
        settledChanged.notify_all();
    });
    ASSERT_TRUE(waitFor(settled, settledChanged, [&] { return ran; }));
    const std::lock_guard lock(mutex);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(&scheduler.clock(), &Clock::system());
}
