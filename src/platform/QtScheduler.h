#pragma once

#include "platform/Scheduler.h"

#include <QObject>

namespace framewell::platform {

// Scheduler on the Qt event loop of the thread that owns it (the main thread).
class QtScheduler final : public Scheduler {
public:
    explicit QtScheduler(const Clock& clock = Clock::system());
    ~QtScheduler() override;

    void post(Task task) override;
    WorkItem postAfter(Duration delay, Task task) override;
    WorkItem repeat(Duration interval, Task task) override;
    const Clock& clock() const override { return clock_; }

private:
    const Clock& clock_;
    QObject* context_;  // lives on the owning thread; deleting it drops pending work
};

}  // namespace framewell::platform
