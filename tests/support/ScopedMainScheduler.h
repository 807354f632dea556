#pragma once

#include "platform/Scheduler.h"

namespace framewell::test {

// Makes `scheduler` the process's main scheduler for one scope and puts the
// previous one (possibly none) back afterwards.
class ScopedMainScheduler {
public:
    explicit ScopedMainScheduler(platform::Scheduler& scheduler) : previous_(platform::Scheduler::currentMain()) {
        platform::Scheduler::setMain(&scheduler);
    }
    ~ScopedMainScheduler() { platform::Scheduler::setMain(previous_); }

    ScopedMainScheduler(const ScopedMainScheduler&) = delete;
    ScopedMainScheduler& operator=(const ScopedMainScheduler&) = delete;

private:
    platform::Scheduler* previous_;
};

}  // namespace framewell::test
