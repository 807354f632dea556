#pragma once

#include <mutex>

namespace framewell {

// Lets one external (phone or link) frame be analysed at a time; frames that
// arrive meanwhile are skipped by the caller, not queued. Thread-safe.
class RavikLinkSingleFlightGate {
public:
    // True when the caller may start; it must call finish() when done.
    bool tryBegin() {
        std::lock_guard guard(lock_);
        if (inFlight_) {
            return false;
        }
        inFlight_ = true;
        return true;
    }

    void finish() {
        std::lock_guard guard(lock_);
        inFlight_ = false;
    }

private:
    std::mutex lock_;
    bool inFlight_ = false;
};

}  // namespace framewell
