#include "capture/engine/CaptureOutputExportGate.h"

#include <atomic>

namespace framewell {

std::shared_ptr<CaptureOutputExportGate> CaptureOutputExportGate::create() {
    return std::make_shared<CaptureOutputExportGate>(Passkey{});
}

void CaptureOutputExportGate::enqueue(Job job) {
    if (!job) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (isRunning_) {
            pending_.push_back(std::move(job));
            return;
        }
        isRunning_ = true;
    }
    start(std::move(job));
}

bool CaptureOutputExportGate::isRunning() const {
    std::lock_guard guard(lock_);
    return isRunning_;
}

std::size_t CaptureOutputExportGate::pendingCount() const {
    std::lock_guard guard(lock_);
    return pending_.size();
}

void CaptureOutputExportGate::runNext() {
    Job next;
    {
        std::lock_guard guard(lock_);
        if (pending_.empty()) {
            isRunning_ = false;
            return;
        }
        next = std::move(pending_.front());
        pending_.pop_front();
    }
    start(std::move(next));
}

void CaptureOutputExportGate::start(Job job) {
    auto called = std::make_shared<std::atomic<bool>>(false);
    Completion completion = [weak = weak_from_this(), called] {
        // A job that reports completion twice must not start two successors.
        if (called->exchange(true)) {
            return;
        }
        if (const auto gate = weak.lock()) {
            gate->runNext();
        }
    };
    job(std::move(completion));
}

}  // namespace framewell
