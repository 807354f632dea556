#include "platform/SerialQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace framewell::platform {

namespace {
thread_local SerialQueue* currentQueue = nullptr;
}

struct SerialQueue::Impl {
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        std::uint64_t sequence;
        WorkItem item;
        Task task;
        // Min-heap on (due, sequence): the earliest, then the first submitted.
        bool operator<(const Delayed& other) const {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    QString label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> ready;
    std::vector<Delayed> delayed;  // heap
    std::uint64_t nextSequence = 0;
    bool stopping = false;
    bool workerWaiting = false;  // only then does a submitter need to wake it
    std::thread thread;

    void run(SerialQueue* owner) {
        currentQueue = owner;
        std::deque<Task> batch;
        std::unique_lock lock(mutex);
        for (;;) {
            promoteDueDelayed();
            if (!ready.empty()) {
                // Take everything ready at once: submitters then contend for
                // the lock once per batch, not once per task.
                batch.swap(ready);
                lock.unlock();
                for (Task& task : batch) {
                    task();
                    task = nullptr;  // destroy captures before the next task, outside the lock
                }
                batch.clear();
                lock.lock();
                continue;
            }
            if (stopping) {
                break;
            }
            workerWaiting = true;
            if (delayed.empty()) {
                wake.wait(lock);
            } else {
                // A copy: the heap may grow (and move) while the lock is
                // released inside the wait, and the wait reads its time
                // again when it wakes.
                const auto due = delayed.front().due;
                wake.wait_until(lock, due);
            }
            workerWaiting = false;
        }
        currentQueue = nullptr;
    }

    // Moves due delayed tasks to the ready queue, in due order.
    void promoteDueDelayed() {
        const auto now = std::chrono::steady_clock::now();
        while (!delayed.empty() && (delayed.front().due <= now || stopping)) {
            std::pop_heap(delayed.begin(), delayed.end());
            Delayed entry = std::move(delayed.back());
            delayed.pop_back();
            if (stopping && entry.due > now) {
                continue;  // not yet due when the queue goes away: dropped
            }
            ready.push_back([item = std::move(entry.item), task = std::move(entry.task)] {
                if (!item.isCancelled()) {
                    task();
                }
            });
        }
    }
};

SerialQueue::SerialQueue(QString label) : impl_(std::make_shared<Impl>()) {
    impl_->label = std::move(label);
    impl_->thread = std::thread([this, impl = impl_] { impl->run(this); });
    // Thread names are limited to 15 bytes; keep the end of the label, which
    // is the distinctive part of "com.ravik.…".
    QByteArray name = impl_->label.toUtf8();
    if (name.size() > 15) {
        name = name.right(15);
    }
    ::pthread_setname_np(impl_->thread.native_handle(), name.constData());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_one();
    if (!impl_->thread.joinable()) {
        return;
    }
    if (isCurrent()) {
        // Released by one of its own tasks: a thread cannot join itself. The
        // worker finishes what is ready and ends on its own; it keeps the
        // state it needs alive until then.
        currentQueue = nullptr;
        impl_->thread.detach();
        return;
    }
    impl_->thread.join();
}

const QString& SerialQueue::label() const { return impl_->label; }

void SerialQueue::async(Task task) {
    bool wakeWorker = false;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->ready.push_back(std::move(task));
        wakeWorker = impl_->workerWaiting;
    }
    if (wakeWorker) {
        impl_->wake.notify_one();
    }
}

WorkItem SerialQueue::asyncAfter(Duration delay, Task task) {
    WorkItem item = WorkItem::create();
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::max(delay, Duration::zero()));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->delayed.push_back(Impl::Delayed{due, impl_->nextSequence++, item, std::move(task)});
        std::push_heap(impl_->delayed.begin(), impl_->delayed.end());
    }
    impl_->wake.notify_one();
    return item;
}

void SerialQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const { return currentQueue == this; }

SerialQueue* SerialQueue::current() { return currentQueue; }

}  // namespace framewell::platform
