#pragma once

#include "imaging/enhancement/SpatialLumaSignature.h"
#include "imaging/enhancement/SpatialResetReason.h"

#include <cstdint>
#include <optional>

namespace framewell {

// What the cadence analysis found for one frame.
struct SpatialCadenceResult {
    bool isDuplicate = false;
    bool isSceneCut = false;
    bool isFlash = false;
    bool isDiscontinuity = false;
    SpatialResetReason resetReason = SpatialResetReason::none;
    // Seconds since the previous analysed frame; 0 when there is none.
    double interval = 0.0;
    double estimatedContentFPS = 0.0;

    friend bool operator==(const SpatialCadenceResult&, const SpatialCadenceResult&) = default;
};

// Classifies each frame of a live source by its presentation time and, when
// given, its luma signature: a repeat of the previous picture (capture
// devices duplicate frames), a scene cut, a flash, or a break in the timing
// (dropped frames, a pause). It also estimates the content frame rate from
// the spacing of distinct pictures. Temporal stages restart on timing breaks
// and frame generation only blends a steady cadence.
class SpatialSceneCadenceAnalyzer {
public:
    struct Config {
        // Grid differences up to this many 8-bit levels are sensor noise.
        int sensorNoiseToleranceLevels = 3;
        // Samples above the noise tolerance a repeated picture may still have.
        int maxOutlierSamplesForDuplicate = 2;
        double sceneCutSadThreshold = 0.28;
        double sceneCutHistogramL1Threshold = 0.48;
        // A flash changes the picture a lot but hardly its histogram.
        double flashSadThreshold = 0.45;
        double flashHistogramMaxL1 = 0.14;
        double pauseResumeThresholdSeconds = 0.5;
        // A step longer than this many average content intervals means
        // frames were dropped.
        double discontinuityMultiplier = 3.5;
    };

    SpatialSceneCadenceAnalyzer() : config_(Config{}) {}
    explicit SpatialSceneCadenceAnalyzer(Config config) : config_(config) {}

    const Config& config() const { return config_; }
    std::optional<double> lastPts() const { return lastPts_; }
    std::optional<double> lastDistinctPts() const { return lastDistinctPts_; }
    double emaContentDelta() const { return emaContentDelta_; }
    const std::optional<SpatialLumaSignature>& referenceSignature() const { return referenceSignature_; }
    std::uint64_t totalFrames() const { return totalFrames_; }
    std::uint64_t duplicateFrames() const { return duplicateFrames_; }
    std::uint64_t sceneCuts() const { return sceneCuts_; }

    // `sequenceGap`: frames were skipped since the previous analysed frame,
    // so this interval says nothing about the content rate.
    SpatialCadenceResult analyze(const std::optional<SpatialLumaSignature>& signature, bool sequenceGap, double pts);
    // Forgets the history and the counters; the thresholds stay.
    void resetTracking();

private:
    double contentFPS() const;

    Config config_;
    std::optional<double> lastPts_;
    std::optional<double> lastDistinctPts_;
    double emaContentDelta_ = 0.0;
    std::optional<SpatialLumaSignature> referenceSignature_;
    std::uint64_t totalFrames_ = 0;
    std::uint64_t duplicateFrames_ = 0;
    std::uint64_t sceneCuts_ = 0;
};

// Whether frame generation may blend this frame: enabled, no compare view,
// no skipped frames, no cut, flash or timing break (a repeat is fine), and a
// content rate of the 24-to-30-frames-per-second class (20 to 44).
bool frameGenCadenceEligible(bool enabled, bool comparing, const SpatialCadenceResult& cadence, bool sequenceGap,
                             double estimatedContentFPS);

}  // namespace framewell
