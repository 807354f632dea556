#pragma once

#include "capture/recording/ProcessedFrame.h"
#include "platform/media/SampleBuffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell {

// The one meeting point between the enhancement renderer (the only
// producer) and the outputs that want copies of its picture. Each consumer
// registers a tap (size, minimum interval, generated frames) and optionally
// a handler; once per rendered frame the producer asks which taps are due,
// renders one copy per due tap and publishes each. The bus keeps the latest
// frame of every consumer for consumers that pull, and serves one-shot still
// requests with a time-out.
//
// Thread-safe. One mutex guards the state; handlers and still completions
// are never called while it is held, so they may call back into the bus.
class ProcessedFrameBus {
public:
    using Handler = std::function<void(const ProcessedFrame&)>;
    using StillCompletion = std::function<void(std::optional<ProcessedFrame>)>;
    // Runs `work` once after `seconds` on some worker thread.
    using ScheduleAfter = std::function<void(double seconds, std::function<void()> work)>;

    // `now`: seconds on the host media clock; `scheduleAfter`: where still
    // time-outs run (without it a still waits for its frame alone).
    ProcessedFrameBus(std::function<double()> now, ScheduleAfter scheduleAfter);
    // Still requests that are still waiting are answered with none, so every
    // completion runs exactly once even when a bus goes away first; such a
    // completion must not call back into the bus being destroyed.
    ~ProcessedFrameBus();
    ProcessedFrameBus(const ProcessedFrameBus&) = delete;
    ProcessedFrameBus& operator=(const ProcessedFrameBus&) = delete;

    // The process-wide bus on the host media clock; never destroyed.
    static ProcessedFrameBus& shared();

    void registerTap(const ProcessedFrameTap& tap, Handler handler = {});
    void unregister(ProcessedFrameConsumer consumer);
    std::optional<ProcessedFrame> latestFrame(ProcessedFrameConsumer consumer) const;
    // The completion runs exactly once: with the next screenshot frame, or
    // with none once `timeoutSeconds` passed first.
    void requestStill(int width, int height, double timeoutSeconds, StillCompletion completion);
    // Once per rendered frame; commits the returned taps as served.
    std::vector<ProcessedFrameTap> dueTaps();
    // The same into `due` (cleared first), so a producer that keeps the
    // vector allocates nothing per frame.
    void dueTaps(std::vector<ProcessedFrameTap>& due);
    void publish(const ProcessedFrame& frame, ProcessedFrameConsumer consumer);

    // Frames published to `consumer` so far.
    std::uint64_t publishedCount(ProcessedFrameConsumer consumer) const;
    // Whether any consumer is registered at all (the producer's cheap check
    // before it prepares copies).
    bool hasRegistrations() const;
    // Whether `consumer` has a registration, and its tap.
    std::optional<ProcessedFrameTap> registeredTap(ProcessedFrameConsumer consumer) const;
    // The bus's clock: the time base of `ProcessedFrame::producedAt`.
    double now() const;

private:
    struct Registration {
        ProcessedFrameTap tap;
        Handler handler;
    };
    struct StillWaiter {
        std::uint64_t id = 0;
        StillCompletion completion;
    };
    // What scheduled time-outs hold instead of the bus: the destructor clears
    // `bus` under `mutex`, so a time-out either sees a live bus or none.
    struct Anchor {
        std::mutex mutex;
        ProcessedFrameBus* bus = nullptr;
    };
    // Removes waiter `id` if it is still pending and hands back its completion.
    StillCompletion takeTimedOutWaiter(std::uint64_t id);

    std::function<double()> now_;
    ScheduleAfter scheduleAfter_;
    mutable std::mutex lock_;
    std::map<ProcessedFrameConsumer, Registration> registrations_;
    std::map<ProcessedFrameConsumer, double> lastProducedAt_;
    std::map<ProcessedFrameConsumer, ProcessedFrame> latestFrames_;
    std::vector<StillWaiter> stillWaiters_;
    std::uint64_t nextWaiterID_ = 0;
    std::map<ProcessedFrameConsumer, std::uint64_t> publishedCounts_;
    // Held weakly by scheduled time-outs.
    std::shared_ptr<Anchor> self_;
};

// A ready video sample of `pixelBuffer` (its format and size) with the given
// timing; none when the buffer is missing or empty or the presentation time
// is invalid. An invalid duration is kept as "unknown".
std::optional<platform::SampleBuffer> makeReadySampleBuffer(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer,
                                                            platform::MediaTime presentationTime,
                                                            platform::MediaTime duration);

}  // namespace framewell
