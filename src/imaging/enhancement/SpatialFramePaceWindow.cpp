#include "imaging/enhancement/SpatialFramePaceWindow.h"

#include "imaging/enhancement/NearestRankPercentile.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace framewell {

namespace {

// Intervals and spans at or below this are treated as no time at all.
constexpr double minimumSpanSeconds = 1e-6;
// A 1 % low needs enough intervals for the 99th percentile to mean something.
constexpr std::size_t minimumPresentsForLow = 13;

std::size_t capacityFor(int maxSamples) { return static_cast<std::size_t>(std::max(maxSamples, 0)); }

template <typename T, typename TimeOf>
void dropOlderThan(BoundedRing<T>& ring, double cutoff, TimeOf timeOf) {
    while (!ring.empty() && !(cutoff <= timeOf(ring.front()))) {
        ring.popFront();
    }
}

}  // namespace

SpatialFramePaceWindow::SpatialFramePaceWindow(double windowSeconds, int maxSamples, std::uint64_t epoch)
    : windowSeconds_(windowSeconds),
      maxSamples_(maxSamples),
      epoch_(epoch),
      presents_(capacityFor(maxSamples)),
      gpuSamples_(capacityFor(maxSamples)),
      scratch_(capacityFor(maxSamples)) {}

void SpatialFramePaceWindow::reset(std::uint64_t epoch) {
    epoch_ = epoch;
    presents_.clear();
    gpuSamples_.clear();
}

void SpatialFramePaceWindow::record(std::uint64_t epoch, std::optional<double> gpuMilliseconds, double time) {
    if (epoch != epoch_ || !std::isfinite(time)) {
        return;
    }
    if (!presents_.empty() && !(time > presents_.back())) {
        return;
    }
    // The rings hold at most maxSamples entries, so a push onto a full ring
    // already does the length part of the pruning.
    presents_.push(time);
    if (gpuMilliseconds && std::isfinite(*gpuMilliseconds) && *gpuMilliseconds >= 0.0) {
        gpuSamples_.push({time, *gpuMilliseconds});
    }
    prune(time);
}

void SpatialFramePaceWindow::prune(double now) {
    const double cutoff = now - windowSeconds_;
    dropOlderThan(presents_, cutoff, [](double t) { return t; });
    dropOlderThan(gpuSamples_, cutoff, [](const SpatialGpuSample& s) { return s.time; });
}

SpatialPaceSnapshot SpatialFramePaceWindow::snapshot(double now) {
    if (std::isfinite(now)) {
        prune(now);
    }
    SpatialPaceSnapshot out;
    out.epoch = epoch_;
    const std::size_t n = presents_.size();
    out.presentCount = static_cast<int>(n);
    if (n >= 2) {
        const double span = presents_.back() - presents_.front();
        if (span > minimumSpanSeconds) {
            out.submittedFPS = static_cast<double>(n - 1) / span;
        }
    }
    if (n >= minimumPresentsForLow) {
        std::size_t count = 0;
        for (std::size_t i = 1; i < n; ++i) {
            const double interval = presents_[i] - presents_[i - 1];
            if (interval > minimumSpanSeconds) {
                scratch_[count++] = interval;
            }
        }
        const auto slowest = nearestRankPercentile(std::span(scratch_.data(), count), 0.99);
        if (slowest && *slowest > minimumSpanSeconds) {
            out.low1PercentFPS = 1.0 / *slowest;
        }
    }
    if (!gpuSamples_.empty()) {
        const std::size_t count = gpuSamples_.size();
        double total = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            total += gpuSamples_[i].ms;
            scratch_[i] = gpuSamples_[i].ms;
        }
        out.gpuMeanMilliseconds = total / static_cast<double>(count);
        out.gpuP95Milliseconds = nearestRankPercentile(std::span(scratch_.data(), count), 0.95);
    }
    return out;
}

}  // namespace framewell
