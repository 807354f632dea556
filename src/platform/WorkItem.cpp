#include "platform/WorkItem.h"

namespace framewell::platform {

WorkItem WorkItem::create() { return WorkItem(std::make_shared<std::atomic<bool>>(false)); }

void WorkItem::cancel() const {
    if (state_) {
        state_->store(true, std::memory_order_release);
    }
}

bool WorkItem::isCancelled() const { return !state_ || state_->load(std::memory_order_acquire); }

}  // namespace framewell::platform
