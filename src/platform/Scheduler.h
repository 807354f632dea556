#pragma once

#include "platform/Clock.h"
#include "platform/WorkItem.h"

#include <coroutine>
#include <functional>

namespace framewell::platform {

// The main thread's executor: post now, post later, repeat. Production code
// runs on the Qt event loop (QtScheduler); tests use ManualScheduler on
// virtual time. Deferred work goes through here, never through QTimer or
// sleep directly, so tests control every delay.
class Scheduler {
public:
    using Task = std::function<void()>;

    virtual ~Scheduler() = default;

    // Runs `task` on the main thread after the work already posted. Callable
    // from any thread.
    virtual void post(Task task) = 0;
    // Runs `task` once after `delay` (zero or negative: as soon as possible,
    // after already-posted work). Callable from any thread.
    virtual WorkItem postAfter(Duration delay, Task task) = 0;
    // Runs `task` every `interval` until the returned item is cancelled.
    // The first run is one interval from now.
    virtual WorkItem repeat(Duration interval, Task task) = 0;

    virtual const Clock& clock() const = 0;

    // co_await scheduler.delay(500ms); resumes on the main thread.
    class DelayAwaiter {
    public:
        DelayAwaiter(Scheduler& scheduler, Duration delay) : scheduler_(scheduler), delay_(delay) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            scheduler_.postAfter(delay_, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}

    private:
        Scheduler& scheduler_;
        Duration delay_;
    };
    DelayAwaiter delay(Duration d) { return DelayAwaiter(*this, d); }

    // The process's main scheduler. Set once at start (or by a test fixture).
    // main() aborts when none is set; currentMain() returns nullptr instead
    // (for fixtures that set their own and restore the previous one).
    static Scheduler& main();
    static Scheduler* currentMain() noexcept;
    static void setMain(Scheduler* scheduler);
};

// A slot for one piece of deferred work: scheduling replaces whatever was
// scheduled before instead of stacking on it. Main-thread use only.
class DeferredWork {
public:
    DeferredWork() = default;
    DeferredWork(const DeferredWork&) = delete;
    DeferredWork& operator=(const DeferredWork&) = delete;
    ~DeferredWork() { cancel(); }

    void schedule(Scheduler& scheduler, Duration delay, Scheduler::Task task);
    void cancel();
    bool isPending() const;

private:
    WorkItem item_;
    std::shared_ptr<bool> fired_;
};

}  // namespace framewell::platform
