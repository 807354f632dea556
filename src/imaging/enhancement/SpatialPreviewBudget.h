#pragma once

#include "imaging/enhancement/BoundedRing.h"
#include "imaging/enhancement/SpatialPreviewBypass.h"

#include <cstdint>
#include <optional>

namespace framewell {

// What the budget reports about itself.
struct SpatialBudgetSnapshot {
    std::uint64_t observations = 0;
    int warmupRemaining = 0;
    std::optional<double> p95Milliseconds;
    std::optional<SpatialPreviewBypass> reason;

    friend bool operator==(const SpatialBudgetSnapshot&, const SpatialBudgetSnapshot&) = default;
};

// Watches the GPU time of each completed enhancement frame. It trips with
// `overBudget` when a run of frames is over the limit and the recent mean is
// too, so one slow frame or a short stall after a run of fast ones does not
// stop the enhancement, and with `gpuFailure` at once when GPU work fails.
// The first few samples after a reset are ignored: pipelines and caches are
// still warming up. Once tripped it stays tripped until `reset`.
class SpatialPreviewBudget {
public:
    // The mean and the percentile cover this many of the latest samples.
    static constexpr std::size_t sampleWindow = 60;

    SpatialPreviewBudget(double maximumMilliseconds, int warmupFrames, int slowFramesToTrip);

    // The limit the renderer holds a frame to: the profile's budget, but
    // never under 11.5 ms, and 3.5 ms more while something consumes the
    // processed frames (handing them out adds GPU work).
    static double limitInForce(double profileBudgetMilliseconds, bool processedFrameConsumer);

    double maximumMilliseconds() const { return maximumMilliseconds_; }
    int warmupFrames() const { return warmupFrames_; }
    int slowFramesToTrip() const { return slowFramesToTrip_; }
    std::uint64_t observations() const { return observations_; }
    int slowFrames() const { return slowFrames_; }
    // The samples after warm-up, oldest first.
    const BoundedRing<double>& samples() const { return samples_; }
    double sampleMillisecondsTotal() const { return sampleMillisecondsTotal_; }
    std::optional<SpatialPreviewBypass> reason() const { return reason_; }

    // One completed frame: its GPU time when known, and whether its GPU work
    // succeeded.
    void record(std::optional<double> gpuMilliseconds, bool completed);
    void setMaximumMilliseconds(double value);
    void reset();
    SpatialBudgetSnapshot snapshot() const;

private:
    double maximumMilliseconds_;
    int warmupFrames_;
    int slowFramesToTrip_;
    std::uint64_t observations_ = 0;
    int slowFrames_ = 0;
    BoundedRing<double> samples_{sampleWindow};
    double sampleMillisecondsTotal_ = 0.0;
    std::optional<SpatialPreviewBypass> reason_;
};

}  // namespace framewell
