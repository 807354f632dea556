#pragma once

#include <cstdint>
#include <optional>

namespace framewell {

// The effective presentation time of one preview frame.
struct PreviewClockStamp {
    // The clock is stabilising: times are synthesised or continued rather
    // than the driver's own.
    bool stabilized = false;
    // This frame's time was synthesised from the arrival interval.
    bool synthesized = false;
    double presentationTime = 0.0;

    friend bool operator==(const PreviewClockStamp&, const PreviewClockStamp&) = default;
};

// Turns each frame's driver time stamp and host arrival time into a
// presentation time that rises steadily. Capture drivers repeat, stall or
// jump their stamps, or give none; cadence analysis and the upscaler's order
// check need a rising time. While the driver's stamps are plausible against
// the smoothed arrival interval they pass through; otherwise the clock
// synthesises a time one expected step after the last one and stays in
// stabilising mode until a run of healthy stamps. Constant time, no
// allocation: it runs for every rendered frame.
class CapturePreviewClock {
public:
    struct Config {
        // Arrival intervals in this range count as a steady arrival.
        double minSteadyArrivalSeconds = 1.0 / 240.0;
        double maxSteadyArrivalSeconds = 0.25;
        // Step used before any steady arrival has been seen.
        double nominalFallbackStepSeconds = 1.0 / 60.0;
        // Plausible driver steps, as multiples of the expected step.
        double minDriverRatioToArrival = 0.25;
        double maxDriverRatioToArrival = 3.5;
        // Healthy frames in a row needed to leave stabilising mode.
        std::uint32_t healthyRecoveryStreak = 8;

        friend bool operator==(const Config&, const Config&) = default;
    };

    CapturePreviewClock() : config_(Config{}) {}
    explicit CapturePreviewClock(Config config) : config_(config) {}

    const Config& config() const { return config_; }
    std::uint64_t epoch() const { return epoch_; }
    bool hasEpoch() const { return hasEpoch_; }
    std::optional<std::uint64_t> lastSequence() const { return lastSequence_; }
    std::optional<double> lastReceivedAt() const { return lastReceivedAt_; }
    std::optional<double> lastRawDriverPts() const { return lastRawDriverPts_; }
    std::optional<double> lastEffectivePts() const { return lastEffectivePts_; }
    double emaArrivalDelta() const { return emaArrivalDelta_; }
    bool fallbackActive() const { return fallbackActive_; }
    std::uint32_t consecutiveHealthy() const { return consecutiveHealthy_; }
    std::uint64_t synthesizedFrames() const { return synthesizedFrames_; }

    // Starts a new history for `epoch`; epoch 0 counts as not set.
    void reset(std::uint64_t epoch);
    // One frame: `driverPts` in seconds (may be non-finite when the driver
    // gave none), `receivedAt` in host monotonic seconds. Never fails; input
    // it cannot use passes the driver time through.
    PreviewClockStamp advance(std::uint64_t epoch, std::uint64_t sequence, double driverPts, double receivedAt);

    friend bool operator==(const CapturePreviewClock&, const CapturePreviewClock&) = default;

private:
    void clearHistory();

    Config config_;
    std::uint64_t epoch_ = 0;
    bool hasEpoch_ = false;
    std::optional<std::uint64_t> lastSequence_;
    std::optional<double> lastReceivedAt_;
    std::optional<double> lastRawDriverPts_;
    std::optional<double> lastEffectivePts_;
    double emaArrivalDelta_ = 0.0;
    bool fallbackActive_ = false;
    std::uint32_t consecutiveHealthy_ = 0;
    std::uint64_t synthesizedFrames_ = 0;
};

}  // namespace framewell
