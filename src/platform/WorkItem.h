#pragma once

#include <atomic>
#include <memory>

namespace framewell::platform {

// A handle on scheduled work. Cancelling is idempotent and safe from any
// thread; work that is already running finishes, later runs do not happen.
// A default-constructed WorkItem refers to nothing and reports cancelled.
class WorkItem {
public:
    WorkItem() = default;

    static WorkItem create();

    void cancel() const;
    bool isCancelled() const;
    bool isValid() const { return state_ != nullptr; }

    // Shared flag the executor checks before running the work.
    const std::shared_ptr<std::atomic<bool>>& cancelFlag() const { return state_; }

    friend bool operator==(const WorkItem& a, const WorkItem& b) { return a.state_ == b.state_; }

private:
    explicit WorkItem(std::shared_ptr<std::atomic<bool>> state) : state_(std::move(state)) {}
    std::shared_ptr<std::atomic<bool>> state_;
};

}  // namespace framewell::platform
