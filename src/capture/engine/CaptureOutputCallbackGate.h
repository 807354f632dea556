#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace framewell {

// Keeps the sample callbacks of a capture output apart from the removal of
// that output. A callback is admitted only while its output is registered;
// whoever removes an output first unregisters it (new callbacks are refused),
// then waits until the callbacks already admitted have ended, so no callback
// still runs when the output's objects are released. A session reset
// invalidates every admitted callback at once and waits for all of them.
//
// Outputs are named by their identity (`platform::CaptureOutput::id()`).
// Thread-safe. The waits block the calling thread, so they must never run on
// a queue that the callbacks themselves need (the main thread uses
// notifyWhenIdle instead); they are bounded and report whether they gave up,
// and the caller logs when they did.
class CaptureOutputCallbackGate {
public:
    // What an admitted callback holds: its output and the gate generation it
    // was admitted under. Results the callback starts are committed only while
    // the lease is current.
    struct Lease {
        std::uint64_t outputID = 0;
        std::uint64_t generation = 0;

        friend bool operator==(const Lease&, const Lease&) = default;
    };

    // How long a removal or a reset waits for running callbacks by default.
    static constexpr std::chrono::milliseconds defaultIdleTimeout{2000};
    static constexpr std::chrono::milliseconds defaultDrainTimeout{2000};

    CaptureOutputCallbackGate() = default;
    CaptureOutputCallbackGate(const CaptureOutputCallbackGate&) = delete;
    CaptureOutputCallbackGate& operator=(const CaptureOutputCallbackGate&) = delete;

    void registerOutput(std::uint64_t outputID);
    void unregisterOutput(std::uint64_t outputID);
    // Moves to a new generation and forgets every registered output, so
    // leases taken before are no longer current.
    void invalidateAll();

    // Admits one callback of `outputID`, or nullopt when the output is not
    // registered. Every admitted callback must call end() on every exit path.
    std::optional<Lease> begin(std::uint64_t outputID);
    void end(std::uint64_t outputID);

    // True when the lease's generation is the gate's and its output is still
    // registered.
    bool isCurrent(const Lease& lease) const;

    // Waits until no admitted callback of `outputID` runs. False when the
    // timeout passed first.
    bool waitUntilIdle(std::uint64_t outputID, std::chrono::milliseconds timeout = defaultIdleTimeout);
    // Waits until every admitted callback of any output has ended. False when
    // the timeout passed first.
    bool waitForActiveCallbacks(std::chrono::milliseconds timeout = defaultDrainTimeout);

    // The waiting-free form of waitUntilIdle. When no admitted callback of
    // `outputID` runs, answers nullopt and keeps nothing. Otherwise keeps
    // `onIdle` and calls it once, on the thread of the callback that ends
    // last, outside the gate's lock; the answer is the token that
    // cancelIdleNotification takes. `onIdle` must only hand work on (post it).
    std::optional<std::uint64_t> notifyWhenIdle(std::uint64_t outputID, std::function<void()> onIdle);
    // Forgets a kept notification that has not run; nothing when it has.
    void cancelIdleNotification(std::uint64_t token);

    std::uint64_t generation() const;

private:
    mutable std::mutex lock_;
    std::condition_variable idle_;
    std::uint64_t generation_ = 0;
    std::unordered_set<std::uint64_t> registeredOutputs_;
    std::unordered_map<std::uint64_t, std::uint64_t> activeCallbackCounts_;
    std::uint64_t activeCallbacks_ = 0;  // admitted callbacks of all outputs
    struct IdleNotification {
        std::uint64_t outputID = 0;
        std::function<void()> onIdle;
    };
    std::unordered_map<std::uint64_t, IdleNotification> idleNotifications_;  // by token
    std::uint64_t nextIdleToken_ = 1;
};

}  // namespace framewell
