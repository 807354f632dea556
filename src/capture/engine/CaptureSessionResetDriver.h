#pragma once

#include <functional>
#include <memory>

namespace framewell {

namespace platform {
class Scheduler;
class SerialQueue;
}  // namespace platform

// Runs one session reset pass in a fixed order on fixed queues: stopping the
// old session and draining its callbacks happen on the lifecycle queue, off
// the main thread; installing the replacement session and finishing happen
// together in one block on the completion (main) scheduler, after the drain.
// The driver keeps nothing of a pass, so a queued pass does not depend on
// the driver staying alive.
class CaptureSessionResetDriver {
public:
    struct Steps {
        // Stops the old session. It receives the inner stop action and
        // performs it under its own lock and error handling.
        std::function<void(const std::function<void()>& stopSession)> stop;
        // Waits until the old session's callbacks have drained.
        std::function<void()> drain;
        // Installs the replacement session (main thread).
        std::function<void()> install;
        // Completes the reset (main thread, right after install).
        std::function<void()> finish;
    };

    CaptureSessionResetDriver(std::shared_ptr<platform::SerialQueue> lifecycleQueue,
                              platform::Scheduler& completionScheduler);

    // Queues one pass on the lifecycle queue. `stopSession` is handed to the
    // stop step. Missing steps are skipped.
    void run(Steps steps, std::function<void()> stopSession);

    const std::shared_ptr<platform::SerialQueue>& lifecycleQueue() const { return lifecycleQueue_; }

private:
    std::shared_ptr<platform::SerialQueue> lifecycleQueue_;
    platform::Scheduler* completionScheduler_;
};

}  // namespace framewell
