#include "imaging/enhancement/CapturePreviewClock.h"

#include "imaging/enhancement/SmoothedInterval.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

// A driver step must exceed this to count as movement; a continued time
// rises by at least this much.
constexpr double minimumDriverStepSeconds = 0.0005;
// A driver time must pass the last effective time by this to be used as is.
constexpr double passThroughMargin = 0.000001;
// Frames arriving closer together than this are never given a synthesised time.
constexpr double minimumSynthesisArrivalSeconds = 0.001;

}  // namespace

void CapturePreviewClock::clearHistory() {
    lastSequence_.reset();
    lastReceivedAt_.reset();
    lastRawDriverPts_.reset();
    lastEffectivePts_.reset();
    emaArrivalDelta_ = 0.0;
    fallbackActive_ = false;
    consecutiveHealthy_ = 0;
    synthesizedFrames_ = 0;
}

void CapturePreviewClock::reset(std::uint64_t epoch) {
    epoch_ = epoch;
    hasEpoch_ = epoch != 0;
    clearHistory();
}

PreviewClockStamp CapturePreviewClock::advance(std::uint64_t epoch, std::uint64_t sequence, double driverPts,
                                               double receivedAt) {
    if (!hasEpoch_ || epoch != epoch_) {
        epoch_ = epoch;
        clearHistory();
        hasEpoch_ = true;
    }

    if (!std::isfinite(receivedAt) || (lastSequence_ && sequence <= *lastSequence_) ||
        (lastReceivedAt_ && receivedAt < *lastReceivedAt_)) {
        return {fallbackActive_, false, driverPts};
    }

    const bool driverFinite = std::isfinite(driverPts);
    if (!lastEffectivePts_ || !lastReceivedAt_) {
        lastSequence_ = sequence;
        lastReceivedAt_ = receivedAt;
        if (driverFinite) {
            lastRawDriverPts_ = driverPts;
            lastEffectivePts_ = driverPts;
            return {false, false, driverPts};
        }
        lastEffectivePts_ = receivedAt;
        fallbackActive_ = true;
        ++synthesizedFrames_;
        return {true, true, receivedAt};
    }

    const double arrivalDelta = receivedAt - *lastReceivedAt_;
    const bool steadyArrival =
        config_.minSteadyArrivalSeconds <= arrivalDelta && arrivalDelta <= config_.maxSteadyArrivalSeconds;
    double expectedStep = 0.0;
    if (steadyArrival) {
        emaArrivalDelta_ = smoothedInterval(emaArrivalDelta_, arrivalDelta);
        expectedStep = emaArrivalDelta_ > 0.0 ? emaArrivalDelta_ : arrivalDelta;
    } else {
        expectedStep = emaArrivalDelta_ > 0.0 ? emaArrivalDelta_ : config_.nominalFallbackStepSeconds;
    }

    const std::optional<double> previousRawDriverPts = lastRawDriverPts_;
    lastSequence_ = sequence;
    lastReceivedAt_ = receivedAt;
    if (driverFinite) {
        lastRawDriverPts_ = driverPts;
    }

    if (driverFinite && previousRawDriverPts) {
        const double driverDelta = driverPts - *previousRawDriverPts;
        // Without a steady arrival there is nothing to hold the driver's step against.
        const bool plausible = !steadyArrival || (config_.minDriverRatioToArrival * expectedStep <= driverDelta &&
                                                  driverDelta <= config_.maxDriverRatioToArrival * expectedStep);
        if (driverDelta > minimumDriverStepSeconds && plausible) {
            if (!fallbackActive_ && driverPts > *lastEffectivePts_ + passThroughMargin) {
                lastEffectivePts_ = driverPts;
                return {false, false, driverPts};
            }
            const double t = *lastEffectivePts_ + std::max(driverDelta, minimumDriverStepSeconds);
            lastEffectivePts_ = t;
            if (fallbackActive_) {
                ++consecutiveHealthy_;
                if (consecutiveHealthy_ < config_.healthyRecoveryStreak) {
                    return {true, false, t};
                }
                fallbackActive_ = false;
                consecutiveHealthy_ = 0;
            }
            return {false, false, t};
        }
    }

    if (arrivalDelta < minimumSynthesisArrivalSeconds || arrivalDelta > config_.maxSteadyArrivalSeconds) {
        return {fallbackActive_, false, driverPts};
    }
    const double step = std::clamp(expectedStep, config_.minSteadyArrivalSeconds, config_.maxSteadyArrivalSeconds);
    const double t = *lastEffectivePts_ + step;
    lastEffectivePts_ = t;
    fallbackActive_ = true;
    consecutiveHealthy_ = 0;
    ++synthesizedFrames_;
    return {true, true, t};
}

}  // namespace framewell
