#include "imaging/enhancement/SpatialSceneCadenceAnalyzer.h"

#include "imaging/enhancement/SmoothedInterval.h"

#include <cmath>
#include <cstdlib>

namespace framewell {

namespace {

// Shorter intervals are no time at all.
constexpr double minimumIntervalSeconds = 1e-4;
// Mean grid difference below which a picture with few outliers is a repeat.
constexpr double duplicateMeanDifference = 0.015;
constexpr double minimumEligibleFPS = 20.0;
constexpr double maximumEligibleFPS = 44.0;

}  // namespace

double SpatialSceneCadenceAnalyzer::contentFPS() const {
    return emaContentDelta_ > minimumIntervalSeconds ? 1.0 / emaContentDelta_ : 0.0;
}

SpatialCadenceResult SpatialSceneCadenceAnalyzer::analyze(const std::optional<SpatialLumaSignature>& signature,
                                                          bool sequenceGap, double pts) {
    SpatialCadenceResult result;
    if (!std::isfinite(pts)) {
        result.isDiscontinuity = true;
        result.resetReason = SpatialResetReason::frameDropDiscontinuity;
        return result;
    }
    ++totalFrames_;

    SpatialResetReason timing = SpatialResetReason::none;
    if (lastPts_) {
        result.interval = pts - *lastPts_;
        if (result.interval <= 0.0) {
            lastPts_ = pts;
            result.isDiscontinuity = true;
            result.resetReason = SpatialResetReason::frameDropDiscontinuity;
            return result;
        }
        if (result.interval >= config_.pauseResumeThresholdSeconds) {
            timing = SpatialResetReason::pauseResume;
        } else if (emaContentDelta_ > minimumIntervalSeconds &&
                   result.interval > emaContentDelta_ * config_.discontinuityMultiplier) {
            timing = SpatialResetReason::frameDropDiscontinuity;
        }
    }
    const bool discontinuity = timing != SpatialResetReason::none;
    lastPts_ = pts;

    if (signature) {
        if (referenceSignature_) {
            const auto& reference = *referenceSignature_;
            int outliers = 0;
            double levels = 0.0;
            for (std::size_t i = 0; i < SpatialLumaSignature::sampleCount; ++i) {
                const int d = std::abs(int(signature->grid[i]) - int(reference.grid[i]));
                outliers += d > config_.sensorNoiseToleranceLevels ? 1 : 0;
                levels += d;
            }
            const double meanDiff = levels / 255.0 / double(SpatialLumaSignature::sampleCount);
            if (!discontinuity && outliers <= config_.maxOutlierSamplesForDuplicate &&
                meanDiff < duplicateMeanDifference) {
                // A repeat keeps the reference and the content timing as they are.
                ++duplicateFrames_;
                result.isDuplicate = true;
                result.estimatedContentFPS = contentFPS();
                return result;
            }
            double histDistance = 0.0;
            for (std::size_t i = 0; i < SpatialLumaSignature::binCount; ++i) {
                histDistance += std::abs(double(signature->histogram[i]) - double(reference.histogram[i]));
            }
            if (meanDiff >= config_.flashSadThreshold && histDistance <= config_.flashHistogramMaxL1) {
                result.isFlash = true;
            } else if (meanDiff >= config_.sceneCutSadThreshold &&
                       histDistance >= config_.sceneCutHistogramL1Threshold) {
                result.isSceneCut = true;
                ++sceneCuts_;
            }
        }
        referenceSignature_ = *signature;
    }

    if (result.interval > minimumIntervalSeconds && !discontinuity && !sequenceGap) {
        const double h = lastDistinctPts_ ? pts - *lastDistinctPts_ : result.interval;
        if (h > minimumIntervalSeconds && h < config_.pauseResumeThresholdSeconds) {
            emaContentDelta_ = smoothedInterval(emaContentDelta_, h);
        }
    }
    lastDistinctPts_ = pts;

    result.isDiscontinuity = discontinuity;
    result.resetReason = discontinuity        ? timing
                         : result.isSceneCut ? SpatialResetReason::sceneCut
                                             : SpatialResetReason::none;
    result.estimatedContentFPS = contentFPS();
    return result;
}

void SpatialSceneCadenceAnalyzer::resetTracking() {
    lastPts_.reset();
    lastDistinctPts_.reset();
    referenceSignature_.reset();
    emaContentDelta_ = 0.0;
    totalFrames_ = 0;
    duplicateFrames_ = 0;
    sceneCuts_ = 0;
}

bool frameGenCadenceEligible(bool enabled, bool comparing, const SpatialCadenceResult& cadence, bool sequenceGap,
                             double estimatedContentFPS) {
    return enabled && !comparing && !sequenceGap && !cadence.isSceneCut && !cadence.isFlash &&
           !cadence.isDiscontinuity && estimatedContentFPS >= minimumEligibleFPS &&
           estimatedContentFPS <= maximumEligibleFPS;
}

}  // namespace framewell
