#include "capture/engine/MacAudioSyncEstimate.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

constexpr double maxBaseLatencyMs = 100;
constexpr double maxGPULatencyMs = 120;
constexpr double minFPS = 15;
constexpr double maxFPS = 240;
constexpr double fallbackFPS = 60;
constexpr int maxOffsetMs = 200;

}  // namespace

MacAudioSyncEstimate MacAudioSyncEstimate::compute(MacAudioSyncMode mode, double baseLatency, double gpuLatencyMs,
                                                   bool enhancementActive, bool frameGenerationActive, double fps,
                                                   int trimMs) {
    double base = std::isfinite(baseLatency) ? baseLatency : MacAudioSyncEstimate::baseLatencyMs;
    base = base > 0 ? std::min(base, maxBaseLatencyMs) : 0;
    double gpu = 0;
    if (enhancementActive && std::isfinite(gpuLatencyMs) && gpuLatencyMs > 0) {
        gpu = std::min(gpuLatencyMs, maxGPULatencyMs);
    }
    const double rate = std::isfinite(fps) && fps > 1 ? std::clamp(fps, minFPS, maxFPS) : fallbackFPS;
    const int holdback = enhancementActive && frameGenerationActive ? int(std::lround(1000.0 / rate)) : 0;
    const int latency = int(std::lround(base + gpu + holdback));
    const int trim = std::clamp(trimMs, -maxOffsetMs, maxOffsetMs);

    MacAudioSyncEstimate estimate;
    estimate.mode = mode;
    switch (mode) {
    case MacAudioSyncMode::automatic:
        estimate.effectiveOffsetMs = std::clamp(latency + trim, -maxOffsetMs, maxOffsetMs);
        break;
    case MacAudioSyncMode::manual:
        estimate.effectiveOffsetMs = trim;
        break;
    case MacAudioSyncMode::off:
        estimate.effectiveOffsetMs = 0;
        break;
    }
    estimate.estimatedPipelineLatencyMs = latency;
    estimate.recordOffsetMs = estimate.effectiveOffsetMs;
    estimate.monitorDelayMs = std::max(estimate.effectiveOffsetMs, 0);
    estimate.frameGenHoldbackMs = holdback;
    return estimate;
}

}  // namespace framewell
