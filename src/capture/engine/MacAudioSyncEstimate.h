#pragma once

#include "capture/engine/MacAudioSyncMode.h"

#include <optional>

namespace framewell {

// How far the capture audio is to be held back to meet the picture, and
// where that delay goes: the monitored sound (only ever delayed, never
// advanced) and the recorded audio's timing. All times are whole
// milliseconds.
struct MacAudioSyncEstimate {
    // What the enhancement engine's live telemetry tells about its latency.
    struct EnhancementTelemetry {
        bool frameGenBlending = false;
        std::optional<double> gpuP95Milliseconds;
        std::optional<double> gpuMeanMilliseconds;

        friend bool operator==(const EnhancementTelemetry&, const EnhancementTelemetry&) = default;
    };

    // The fixed latency of capture and display without enhancement.
    static constexpr double baseLatencyMs = 18;

    MacAudioSyncMode mode = MacAudioSyncMode::automatic;
    int effectiveOffsetMs = 0;
    int estimatedPipelineLatencyMs = 0;
    int monitorDelayMs = 0;
    int recordOffsetMs = 0;
    int frameGenHoldbackMs = 0;

    // The estimate for `mode`: in automatic mode the pipeline latency (base,
    // GPU time while enhancement runs, one frame while frame generation also
    // runs) plus the trim, within -200...200; in manual mode the trim alone;
    // off gives 0. Inputs outside their ranges are limited, not refused.
    static MacAudioSyncEstimate compute(MacAudioSyncMode mode, double baseLatencyMs, double gpuLatencyMs,
                                        bool enhancementActive, bool frameGenerationActive, double fps, int trimMs);

    friend bool operator==(const MacAudioSyncEstimate&, const MacAudioSyncEstimate&) = default;
};

}  // namespace framewell
