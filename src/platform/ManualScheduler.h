#pragma once

#include "platform/Scheduler.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace framewell::platform {

// Scheduler on virtual time for tests. Nothing runs until the test calls
// runPending() or advance(); work posted from other threads waits in the same
// queue. Items due at the same moment run in the order they were posted.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(VirtualClock& clock);

    void post(Task task) override;
    WorkItem postAfter(Duration delay, Task task) override;
    WorkItem repeat(Duration interval, Task task) override;
    const Clock& clock() const override { return clock_; }

    // Runs everything due now, including work that due work posts for now.
    // Returns how many tasks ran.
    std::size_t runPending();
    // Moves the clock forward in steps to each due time up to now + by,
    // running what falls due on the way. Returns how many tasks ran.
    std::size_t advance(Duration by);
    // Number of items waiting (cancelled ones excluded).
    std::size_t pendingCount() const;

private:
    struct Entry {
        MonotonicTime due;
        std::uint64_t sequence;
        Duration interval;  // zero: runs once
        WorkItem item;
        Task task;
    };
    bool popDue(MonotonicTime now, Entry& out);
    WorkItem enqueue(Duration delay, Duration interval, Task task);

    VirtualClock& clock_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace framewell::platform
