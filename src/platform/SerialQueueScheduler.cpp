#include "platform/SerialQueueScheduler.h"

#include <memory>
#include <utility>

namespace framewell::platform {

namespace {

// One repeating job: each run schedules the next, until the item is
// cancelled. Runs only on the queue, which outlives its scheduled work.
struct Repetition : std::enable_shared_from_this<Repetition> {
    SerialQueue* queue = nullptr;
    Duration interval{};
    Scheduler::Task task;
    WorkItem item;

    void scheduleNext() {
        queue->asyncAfter(interval, [self = shared_from_this()] {
            if (self->item.isCancelled()) {
                return;
            }
            self->task();
            if (!self->item.isCancelled()) {
                self->scheduleNext();
            }
        });
    }
};

}  // namespace

WorkItem SerialQueueScheduler::repeat(Duration interval, Task task) {
    auto repetition = std::make_shared<Repetition>();
    repetition->queue = &queue_;
    repetition->interval = interval;
    repetition->task = std::move(task);
    repetition->item = WorkItem::create();
    WorkItem item = repetition->item;
    repetition->scheduleNext();
    return item;
}

}  // namespace framewell::platform
