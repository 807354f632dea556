#include "platform/Scheduler.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace framewell::platform {

namespace {
std::atomic<Scheduler*> mainScheduler{nullptr};
}  // namespace

Scheduler& Scheduler::main() {
    Scheduler* const scheduler = mainScheduler.load(std::memory_order_acquire);
    if (scheduler == nullptr) {
        std::fputs("framewell: Scheduler::main() called before Scheduler::setMain() set a main scheduler\n", stderr);
        std::abort();
    }
    return *scheduler;
}

Scheduler* Scheduler::currentMain() noexcept { return mainScheduler.load(std::memory_order_acquire); }

void Scheduler::setMain(Scheduler* scheduler) { mainScheduler.store(scheduler, std::memory_order_release); }

void DeferredWork::schedule(Scheduler& scheduler, Duration delay, Scheduler::Task task) {
    cancel();
    auto fired = std::make_shared<bool>(false);
    fired_ = fired;
    // The task owns its own copy of the flag, so it stays valid when this slot
    // is destroyed or rescheduled from inside the task.
    item_ = scheduler.postAfter(delay, [fired = std::move(fired), task = std::move(task)] {
        *fired = true;  // no longer pending once it starts running
        if (task) {
            task();
        }
    });
}

void DeferredWork::cancel() {
    item_.cancel();
    item_ = WorkItem{};
    fired_.reset();
}

bool DeferredWork::isPending() const { return item_.isValid() && !item_.isCancelled() && fired_ && !*fired_; }

}  // namespace framewell::platform
