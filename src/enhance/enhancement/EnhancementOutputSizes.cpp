#include "enhance/enhancement/EnhancementOutputSizes.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace framewell {

namespace {

int toInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX)); }

bool hasArea(const SpatialPreviewExtent& extent) { return extent.width > 0 && extent.height > 0; }

QSize toSize(const SpatialPreviewExtent& extent) { return {toInt(extent.width), toInt(extent.height)}; }

// The source size: the snapshot's, else the renderer's.
std::optional<QSize> sourceSize(const EnhancementOutputSizes::Inputs& inputs) {
    const V21ConnectionSnapshot& s = inputs.snapshot;
    if (s.sourceWidth > 0 && s.sourceHeight > 0) {
        return QSize(toInt(s.sourceWidth), toInt(s.sourceHeight));
    }
    if (inputs.telemetry && hasArea(inputs.telemetry->sourceExtent)) {
        return toSize(inputs.telemetry->sourceExtent);
    }
    return std::nullopt;
}

// The source's frame rate in whole frames, at least 1.
int sourceRate(const EnhancementOutputSizes::Inputs& inputs) {
    const V21ConnectionSnapshot& s = inputs.snapshot;
    const double rate = s.nominalFPS > 0.5    ? s.nominalFPS
                        : s.measuredFPS > 0.5 ? s.measuredFPS
                        : inputs.telemetry    ? inputs.telemetry->submittedFPS
                                              : 0.0;
    const double rounded = std::isfinite(rate) ? std::round(std::clamp(rate, 0.0, 1000.0)) : 0.0;
    return std::max(1, static_cast<int>(rounded));
}

}  // namespace

std::optional<EnhancementRecordingPlan::Output> EnhancementOutputSizes::recordingOutputSize(const Inputs& inputs) {
    const V21ConnectionSnapshot& s = inputs.snapshot;
    if (s.activeRecordingWidth > 0 && s.activeRecordingHeight > 0 && s.activeRecordingFPS > 0) {
        return EnhancementRecordingPlan::Output{toInt(s.activeRecordingWidth), toInt(s.activeRecordingHeight),
                                                toInt(s.activeRecordingFPS),
                                                s.activeRecordingIncludesGeneratedFrames};
    }
    const std::optional<QSize> source = sourceSize(inputs);
    if (!source) {
        return std::nullopt;
    }
    const int rate = sourceRate(inputs);
    const EnhancementLiveTelemetry* live = inputs.live && inputs.telemetry ? &*inputs.telemetry : nullptr;
    const bool matchesPreview =
        live && hasArea(live->outputExtent) && inputs.recordingFrameSource == OutputFrameSource::matchPreview;

    const QSize base = matchesPreview ? toSize(live->outputExtent) : *source;
    const std::optional<int> limit =
        s.recordingMaxShortSide >= 1 ? std::optional<int>(toInt(s.recordingMaxShortSide)) : std::nullopt;
    QSize size = capShortSideEven(base.width(), base.height(), limit);

    const bool generated = matchesPreview && live->frameGenBlending;
    const int ceiling = generated ? std::min(2 * rate, 120) : rate;
    const int fps = s.recordingMaxFPS > 0 ? std::min(toInt(s.recordingMaxFPS), ceiling) : ceiling;

    const bool followsPreview = inputs.recordingFrameSource == OutputFrameSource::matchPreview && live;
    if (s.recordingMaxShortSide < 1 && !followsPreview && s.recordingWidth > 0 && s.recordingHeight > 0) {
        size = QSize(toInt(s.recordingWidth), toInt(s.recordingHeight));
    }
    return EnhancementRecordingPlan::Output{size.width(), size.height(), fps, generated};
}

std::optional<QSize> EnhancementOutputSizes::screenshotOutputSize(const Inputs& inputs) {
    const V21ConnectionSnapshot& s = inputs.snapshot;
    std::optional<QSize> base;
    if (s.sourceWidth >= 1 && s.sourceHeight >= 1) {
        base = QSize(toInt(s.sourceWidth), toInt(s.sourceHeight));
    } else if (inputs.telemetry) {
        base = toSize(inputs.telemetry->sourceExtent);
    }
    if (inputs.live && inputs.effectiveRecordingFrameSource != OutputFrameSource::raw && inputs.telemetry) {
        return toSize(inputs.screenshotUsesEnhancedSize == true ? inputs.telemetry->workingExtent
                                                                : inputs.telemetry->sourceExtent);
    }
    return base;
}

}  // namespace framewell
