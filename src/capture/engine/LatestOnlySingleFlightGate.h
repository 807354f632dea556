#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace framewell {

// Runs one request at a time and keeps at most one waiting: a request that
// arrives while another runs is folded into the waiting one, so the consumer
// always goes on with the newest work and nothing piles up behind a slow run.
//
// Producer: submit(); a returned request is run now. Consumer: after each
// run, takePending() and run what it returns until it returns nothing.
// Thread-safe. `mergePending` runs under the gate's lock: it must be quick
// and must not call back into the gate.
template <typename Request>
class LatestOnlySingleFlightGate {
public:
    // Folds `newer` into the request already waiting.
    using Merge = std::function<Request(Request pending, Request newer)>;

    explicit LatestOnlySingleFlightGate(Merge mergePending) : mergePending_(std::move(mergePending)) {}
    LatestOnlySingleFlightGate(const LatestOnlySingleFlightGate&) = delete;
    LatestOnlySingleFlightGate& operator=(const LatestOnlySingleFlightGate&) = delete;

    // The request back when nothing runs (the caller runs it now), else
    // nullopt: the request waits, merged into any request already waiting.
    std::optional<Request> submit(Request request) {
        std::lock_guard guard(lock_);
        if (!isInFlight_) {
            isInFlight_ = true;
            return request;
        }
        if (pending_) {
            pending_ = mergePending_(std::move(*pending_), std::move(request));
        } else {
            pending_ = std::move(request);
        }
        return std::nullopt;
    }

    // The waiting request, which the consumer runs next (the gate stays busy),
    // or nullopt, after which the gate is idle.
    std::optional<Request> takePending() {
        std::lock_guard guard(lock_);
        if (pending_) {
            std::optional<Request> next = std::move(pending_);
            pending_.reset();
            return next;
        }
        isInFlight_ = false;
        return std::nullopt;
    }

private:
    std::mutex lock_;
    Merge mergePending_;
    bool isInFlight_ = false;
    std::optional<Request> pending_;
};

}  // namespace framewell
