#include "platform/ManualScheduler.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace framewell::platform {

namespace {
// A zero interval would make a repeating entry due again at once, forever.
constexpr Duration minimumRepeatInterval = std::chrono::milliseconds{1};
}  // namespace

ManualScheduler::ManualScheduler(VirtualClock& clock) : clock_(clock) {}

void ManualScheduler::post(Task task) { (void)enqueue(Duration::zero(), Duration::zero(), std::move(task)); }

WorkItem ManualScheduler::postAfter(Duration delay, Task task) {
    return enqueue(std::max(delay, Duration::zero()), Duration::zero(), std::move(task));
}

WorkItem ManualScheduler::repeat(Duration interval, Task task) {
    const Duration step = std::max(interval, minimumRepeatInterval);
    return enqueue(step, step, std::move(task));
}

WorkItem ManualScheduler::enqueue(Duration delay, Duration interval, Task task) {
    WorkItem item = WorkItem::create();
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{clock_.monotonicNow() + delay, nextSequence_++, interval, item, std::move(task)});
    return item;
}

bool ManualScheduler::popDue(MonotonicTime now, Entry& out) {
    std::vector<Entry> dropped;  // destroyed after the lock is released: task captures may run code
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->item.isCancelled()) {
            dropped.push_back(std::move(*it));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    auto best = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->due > now) {
            continue;
        }
        if (best == entries_.end() || it->due < best->due || (it->due == best->due && it->sequence < best->sequence)) {
            best = it;
        }
    }
    if (best == entries_.end()) {
        return false;
    }
    out = std::move(*best);
    entries_.erase(best);
    return true;
}

std::size_t ManualScheduler::runPending() { return advance(Duration::zero()); }

std::size_t ManualScheduler::advance(Duration by) {
    const MonotonicTime target = clock_.monotonicNow() + std::max(by, Duration::zero());
    std::size_t ran = 0;
    Entry entry;
    // popDue hands out the earliest (due, sequence) entry up to the target, so
    // work that running work posts for "now" comes before anything later.
    while (popDue(target, entry)) {
        const MonotonicTime now = clock_.monotonicNow();
        if (entry.due > now) {
            clock_.advance(entry.due - now);
        }
        // Cancelled between being taken and running: skip it. The task runs
        // without the lock held, so it may post, cancel or query freely.
        if (!entry.item.isCancelled()) {
            entry.task();
            ++ran;
        }
        if (entry.interval > Duration::zero() && !entry.item.isCancelled()) {
            std::lock_guard lock(mutex_);
            entries_.push_back(Entry{entry.due + entry.interval, nextSequence_++, entry.interval, std::move(entry.item),
                                     std::move(entry.task)});
        }
        entry = Entry{};  // releases the task's captures outside the lock
    }
    const MonotonicTime now = clock_.monotonicNow();
    if (target > now) {
        clock_.advance(target - now);
    }
    return ran;
}

std::size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.item.isCancelled(); }));
}

}  // namespace framewell::platform
