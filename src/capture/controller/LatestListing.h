#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace framewell {

// Device listings of one kind, asked for one after another and answered off
// the main thread in the same order: only the newest answer is applied, an
// older one that arrives first changes nothing, and the steps waiting on the
// listings continue once the newest was applied. Main thread only.
class LatestListing {
public:
    // A new listing is asked for; returns the number its answer carries.
    std::uint64_t begin() {
        pending_ = true;
        return ++newest_;
    }
    // The listing `number` answered. True when it is the newest: nothing is
    // pending any more and the caller applies it. False for a superseded
    // one, which the caller drops.
    bool settle(std::uint64_t number) {
        if (number != newest_) {
            return false;
        }
        pending_ = false;
        return true;
    }
    // A listing was asked for and the newest has not answered yet.
    bool isPending() const { return pending_; }
    // Keeps `step` until takeWaiting() hands it out.
    void whenSettled(std::function<void()> step) { waiting_.push_back(std::move(step)); }
    // The waiting steps, in the order they were handed in; none wait after.
    std::vector<std::function<void()>> takeWaiting() { return std::exchange(waiting_, {}); }

private:
    std::uint64_t newest_ = 0;
    bool pending_ = false;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace framewell
