#pragma once

#include "enhance/enhancement/V21ConnectionSnapshot.h"
#include "imaging/enhancement/EnhancementLiveTelemetry.h"
#include "imaging/enhancement/EnhancementRecordingPlan.h"
#include "imaging/enhancement/OutputFrameSource.h"

#include <QSize>

#include <optional>

namespace framewell {

// What a recording or a screenshot taken now would hold, from the facts the
// enhancement controller publishes. Pure; main thread with the controller.
class EnhancementOutputSizes {
public:
    EnhancementOutputSizes() = delete;

    struct Inputs {
        V21ConnectionSnapshot snapshot{};
        std::optional<EnhancementLiveTelemetry> telemetry{};
        // Enhancement is on and the renderer confirms it (active or comparing).
        bool live = false;
        // The user's published choice (unset until one is made) and the one
        // in force.
        std::optional<OutputFrameSource> recordingFrameSource{};
        OutputFrameSource effectiveRecordingFrameSource = OutputFrameSource::raw;
        std::optional<bool> screenshotUsesEnhancedSize{};
    };

    // A running recording's own values; otherwise the source size (or the
    // preview's output size when the recording matches a live preview) with
    // the short side capped by the recording limit, the source rate (doubled
    // up to 120 with generated frames) capped by the rate limit, and the
    // planned fixed size when no short-side limit applies. Nothing when no
    // source size is known.
    static std::optional<EnhancementRecordingPlan::Output> recordingOutputSize(const Inputs& inputs);

    // The source size, or while enhancement is live with processed outputs
    // the enhanced working size when enhanced screenshots are asked for
    // (else the renderer's source size). Nothing when no size is known.
    static std::optional<QSize> screenshotOutputSize(const Inputs& inputs);
};

}  // namespace framewell
