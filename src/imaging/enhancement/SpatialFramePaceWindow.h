#pragma once

#include "imaging/enhancement/BoundedRing.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace framewell {

// Frame rates and GPU times over the pace window, as the renderer reports them.
struct SpatialPaceSnapshot {
    std::uint64_t epoch = 0;
    int presentCount = 0;
    double submittedFPS = 0.0;
    std::optional<double> low1PercentFPS;
    std::optional<double> gpuMeanMilliseconds;
    std::optional<double> gpuP95Milliseconds;

    friend bool operator==(const SpatialPaceSnapshot&, const SpatialPaceSnapshot&) = default;
};

// GPU time of one presented frame.
struct SpatialGpuSample {
    double time = 0.0;
    double ms = 0.0;

    friend bool operator==(const SpatialGpuSample&, const SpatialGpuSample&) = default;
};

// A sliding window over the renderer's present times and GPU times: entries
// older than `windowSeconds` and beyond `maxSamples` drop out. Only frames of
// the current epoch are taken, so a new source starts from an empty window.
// Storage is sized once at construction; recording and summarising a frame
// allocate nothing.
class SpatialFramePaceWindow {
public:
    static constexpr double defaultWindowSeconds = 10.0;
    static constexpr int defaultMaxSamples = 1200;

    explicit SpatialFramePaceWindow(double windowSeconds = defaultWindowSeconds, int maxSamples = defaultMaxSamples,
                                    std::uint64_t epoch = 1);

    double windowSeconds() const { return windowSeconds_; }
    int maxSamples() const { return maxSamples_; }
    std::uint64_t epoch() const { return epoch_; }
    // Present times, oldest first, strictly rising.
    const BoundedRing<double>& presents() const { return presents_; }
    const BoundedRing<SpatialGpuSample>& gpuSamples() const { return gpuSamples_; }

    void reset(std::uint64_t epoch);
    void record(std::uint64_t epoch, std::optional<double> gpuMilliseconds, double time);
    void prune(double now);
    SpatialPaceSnapshot snapshot(double now);

private:
    double windowSeconds_;
    int maxSamples_;
    std::uint64_t epoch_;
    BoundedRing<double> presents_;
    BoundedRing<SpatialGpuSample> gpuSamples_;
    // Working space for the percentiles, as long as the longest list.
    std::vector<double> scratch_;
};

}  // namespace framewell
