#pragma once

#include "capture/engine/CaptureEngineError.h"
#include "platform/Scheduler.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureOutput.h"

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell {

class FileLogger;

// The repairs that bring a running capture card back to the format and rate
// the engine chose for it: the device-level post-start repair, verified by
// the driver's own answer once the device applied it, and the re-pinning of
// output connections that drifted off the device's rate. Owned by
// PreviewSessionStore; its entry points are called on the main thread (or
// the lifecycle queue) and take the engine's graph lock.
class EngineFormatRepair {
public:
    // What the repairs need of their engine; every pointer and function is set.
    struct Host {
        platform::Scheduler* mainScheduler = nullptr;  // outlives the engine
        FileLogger* logger = nullptr;
        std::recursive_mutex* graphLock = nullptr;
        std::function<bool()> isStopping;
        std::function<bool()> isRunning;
        // The card is one whose output timing the engine pins at device level.
        std::function<bool()> pinsOutputTiming;
        // The video connections of the engine's video data and movie outputs.
        std::function<std::vector<platform::CaptureConnection*>()> videoConnections;
        // The device runs a new format: verifiers restart, the change counts.
        std::function<void()> formatApplied;
    };
    using Verdict = std::function<void(const std::expected<void, CaptureEngineError>&)>;

    explicit EngineFormatRepair(Host host);
    EngineFormatRepair(const EngineFormatRepair&) = delete;
    EngineFormatRepair& operator=(const EngineFormatRepair&) = delete;

    // The duration that runs a format's ranges at `rate`, if one does.
    static std::optional<platform::CaptureFrameDuration> frameDurationForRate(
        const std::vector<platform::CaptureFrameRateRange>& ranges, double rate);
    // A connection rate further than the tolerance from `rate`.
    static bool connectionRatesDeviate(const std::vector<std::optional<double>>& rates, double rate);

    // See PreviewSessionStore::repairFormatAfterStart.
    std::expected<void, CaptureEngineError> repairAfterStart(const platform::CaptureFormatDescription& format,
                                                             const std::shared_ptr<platform::CaptureDevice>& device,
                                                             double rate, Verdict verdict);
    // Re-pins the connections when one has drifted off `rate`; true when it did.
    std::expected<bool, CaptureEngineError> repairOutputFrameRate(double rate,
                                                                  const std::shared_ptr<platform::CaptureDevice>& device);
    // Pins every video connection that takes durations to `duration`.
    std::expected<void, CaptureEngineError> pinConnections(platform::CaptureFrameDuration duration);

private:
    // The verdict on a change the device applied after the request
    // returned; a stream that ended first never gave the driver's answer.
    std::expected<void, CaptureEngineError> verifyLater(const platform::CaptureFormatDescription& format,
                                                        platform::CaptureFrameDuration duration,
                                                        const platform::CaptureDevice& device, double rate);
    std::expected<void, CaptureEngineError> verify(const platform::CaptureFormatDescription& format,
                                                   platform::CaptureFrameDuration duration,
                                                   const platform::CaptureDevice& device, double rate);

    // Logs the refusal as "not verified" and returns it.
    std::unexpected<CaptureEngineError> notVerified(CaptureEngineError refusal) const;

    Host host_;
    // Verdicts queued for later hold this weakly: none runs once the owner has gone.
    std::shared_ptr<EngineFormatRepair*> self_ = std::make_shared<EngineFormatRepair*>(this);
};

}  // namespace framewell
