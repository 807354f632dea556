#pragma once

#include "platform/Clock.h"
#include "platform/WorkItem.h"

#include <QString>

#include <functional>
#include <memory>

namespace framewell::platform {

// A labelled serial executor ("com.ravik.filelog"): tasks run one at a time,
// in submission order, on one thread of its own. Delayed tasks run in due
// order after their delay on the monotonic clock.
class SerialQueue {
public:
    using Task = std::function<void()>;

    explicit SerialQueue(QString label);
    // Runs the tasks already submitted for now, drops delayed ones that are not
    // yet due, and joins the thread. Must not be called from the queue itself.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const;

    void async(Task task);
    WorkItem asyncAfter(Duration delay, Task task);
    // Runs `task` on the queue and waits for it. Called from a task of this
    // same queue it runs the task inline instead of waiting on itself.
    void sync(const Task& task);

    // True when the calling code runs on this queue.
    bool isCurrent() const;
    // The queue the calling code runs on, or nullptr.
    static SerialQueue* current();

private:
    struct Impl;
    // Shared with the worker thread, which outlives a queue released by one
    // of its own tasks.
    std::shared_ptr<Impl> impl_;
};

}  // namespace framewell::platform
