#include "imaging/enhancement/SpatialPreviewBudget.h"

#include "imaging/enhancement/NearestRankPercentile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace framewell {

namespace {

// Limits closer than this are the same limit: the renderer recomputes the
// limit every frame and must not break a slow run over rounding.
constexpr double limitTolerance = 0.001;

constexpr double minimumLimitMilliseconds = 11.5;
constexpr double processedFrameAllowanceMilliseconds = 3.5;

bool usableLimit(double value) { return std::isfinite(value) && value > 0.0; }

std::optional<SpatialPreviewBypass> reasonForLimit(double value) {
    return usableLimit(value) ? std::nullopt : std::optional(SpatialPreviewBypass::overBudget);
}

}  // namespace

SpatialPreviewBudget::SpatialPreviewBudget(double maximumMilliseconds, int warmupFrames, int slowFramesToTrip)
    : maximumMilliseconds_(maximumMilliseconds),
      warmupFrames_(std::max(warmupFrames, 0)),
      slowFramesToTrip_(std::max(slowFramesToTrip, 1)),
      reason_(reasonForLimit(maximumMilliseconds)) {}

double SpatialPreviewBudget::limitInForce(double profileBudgetMilliseconds, bool processedFrameConsumer) {
    return std::max(profileBudgetMilliseconds, minimumLimitMilliseconds) +
           (processedFrameConsumer ? processedFrameAllowanceMilliseconds : 0.0);
}

void SpatialPreviewBudget::record(std::optional<double> gpuMilliseconds, bool completed) {
    if (reason_) {
        return;
    }
    if (!completed) {
        reason_ = SpatialPreviewBypass::gpuFailure;
        return;
    }
    if (!gpuMilliseconds || !std::isfinite(*gpuMilliseconds) || !(*gpuMilliseconds > 0.0)) {
        return;
    }
    const double sample = *gpuMilliseconds;
    ++observations_;
    if (observations_ <= static_cast<std::uint64_t>(warmupFrames_)) {
        return;
    }
    if (samples_.full()) {
        sampleMillisecondsTotal_ -= samples_.front();
    }
    samples_.push(sample);
    sampleMillisecondsTotal_ += sample;
    slowFrames_ = sample > maximumMilliseconds_ ? slowFrames_ + 1 : 0;
    const double mean = sampleMillisecondsTotal_ / static_cast<double>(samples_.size());
    if (slowFrames_ >= slowFramesToTrip_ && mean > maximumMilliseconds_) {
        reason_ = SpatialPreviewBypass::overBudget;
    }
}

void SpatialPreviewBudget::setMaximumMilliseconds(double value) {
    if (!usableLimit(value)) {
        maximumMilliseconds_ = value;
        reason_ = SpatialPreviewBypass::overBudget;
        return;
    }
    // Written so that a stored limit that is not a number counts as different.
    if (!(std::abs(value - maximumMilliseconds_) <= limitTolerance)) {
        maximumMilliseconds_ = value;
        slowFrames_ = 0;
    }
}

void SpatialPreviewBudget::reset() {
    observations_ = 0;
    slowFrames_ = 0;
    sampleMillisecondsTotal_ = 0.0;
    samples_.clear();
    reason_ = reasonForLimit(maximumMilliseconds_);
}

SpatialBudgetSnapshot SpatialPreviewBudget::snapshot() const {
    SpatialBudgetSnapshot out;
    out.observations = observations_;
    const auto warmup = static_cast<std::uint64_t>(warmupFrames_);
    out.warmupRemaining = observations_ >= warmup ? 0 : static_cast<int>(warmup - observations_);
    std::array<double, sampleWindow> scratch{};
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        scratch[i] = samples_[i];
    }
    out.p95Milliseconds = nearestRankPercentile(std::span(scratch.data(), samples_.size()), 0.95);
    out.reason = reason_;
    return out;
}

}  // namespace framewell
