#pragma once

#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"

#include <QString>

namespace framewell::platform {

// A Scheduler whose work runs on a serial queue of its own instead of the
// main thread: for components written against Scheduler (so tests can drive
// them on virtual time) that run on a labelled background queue in the
// application. Delays are on the system's monotonic clock.
class SerialQueueScheduler final : public Scheduler {
public:
    explicit SerialQueueScheduler(QString label) : queue_(std::move(label)) {}

    void post(Task task) override { queue_.async(std::move(task)); }
    WorkItem postAfter(Duration delay, Task task) override { return queue_.asyncAfter(delay, std::move(task)); }
    WorkItem repeat(Duration interval, Task task) override;
    const Clock& clock() const override { return Clock::system(); }

    SerialQueue& queue() { return queue_; }

private:
    SerialQueue queue_;
};

}  // namespace framewell::platform
