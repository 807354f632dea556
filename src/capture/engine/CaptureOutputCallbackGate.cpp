#include "capture/engine/CaptureOutputCallbackGate.h"

namespace framewell {

void CaptureOutputCallbackGate::registerOutput(std::uint64_t outputID) {
    std::lock_guard guard(lock_);
    registeredOutputs_.insert(outputID);
}

void CaptureOutputCallbackGate::unregisterOutput(std::uint64_t outputID) {
    std::lock_guard guard(lock_);
    registeredOutputs_.erase(outputID);
}

void CaptureOutputCallbackGate::invalidateAll() {
    std::lock_guard guard(lock_);
    ++generation_;
    registeredOutputs_.clear();
}

std::optional<CaptureOutputCallbackGate::Lease> CaptureOutputCallbackGate::begin(std::uint64_t outputID) {
    std::lock_guard guard(lock_);
    if (!registeredOutputs_.contains(outputID)) {
        return std::nullopt;
    }
    ++activeCallbackCounts_[outputID];
    ++activeCallbacks_;
    return Lease{outputID, generation_};
}

void CaptureOutputCallbackGate::end(std::uint64_t outputID) {
    bool wake = false;
    std::vector<std::function<void()>> idleNow;
    {
        std::lock_guard guard(lock_);
        const auto it = activeCallbackCounts_.find(outputID);
        // An end without a matching begin must not unbalance the totals:
        // it would let a drain return while a callback still runs.
        if (it == activeCallbackCounts_.end()) {
            return;
        }
        if (it->second <= 1) {
            activeCallbackCounts_.erase(it);
            wake = true;
            std::erase_if(idleNotifications_, [&](auto& entry) {
                if (entry.second.outputID != outputID) {
                    return false;
                }
                idleNow.push_back(std::move(entry.second.onIdle));
                return true;
            });
        } else {
            --it->second;
        }
        if (activeCallbacks_ > 0 && --activeCallbacks_ == 0) {
            wake = true;
        }
    }
    if (wake) {
        idle_.notify_all();
    }
    for (const std::function<void()>& onIdle : idleNow) {
        onIdle();
    }
}

std::optional<std::uint64_t> CaptureOutputCallbackGate::notifyWhenIdle(std::uint64_t outputID,
                                                                       std::function<void()> onIdle) {
    std::lock_guard guard(lock_);
    if (!activeCallbackCounts_.contains(outputID)) {
        return std::nullopt;
    }
    const std::uint64_t token = nextIdleToken_++;
    idleNotifications_.emplace(token, IdleNotification{outputID, std::move(onIdle)});
    return token;
}

void CaptureOutputCallbackGate::cancelIdleNotification(std::uint64_t token) {
    std::function<void()> dropped;  // released outside the lock
    std::lock_guard guard(lock_);
    if (const auto it = idleNotifications_.find(token); it != idleNotifications_.end()) {
        dropped = std::move(it->second.onIdle);
        idleNotifications_.erase(it);
    }
}

bool CaptureOutputCallbackGate::isCurrent(const Lease& lease) const {
    std::lock_guard guard(lock_);
    return lease.generation == generation_ && registeredOutputs_.contains(lease.outputID);
}

bool CaptureOutputCallbackGate::waitUntilIdle(std::uint64_t outputID, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    return idle_.wait_for(guard, timeout, [&] { return !activeCallbackCounts_.contains(outputID); });
}

bool CaptureOutputCallbackGate::waitForActiveCallbacks(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    return idle_.wait_for(guard, timeout, [&] { return activeCallbacks_ == 0; });
}

std::uint64_t CaptureOutputCallbackGate::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

}  // namespace framewell
