#include "imaging/enhancement/SpatialPreviewPolicy.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

// One upscaling stage from `input` to `target`. The first stage settles the
// finiteness and lower bound of the scale limit, so a second stage only
// compares its factors with it.
std::optional<SpatialPreviewBypass> stageReason(const SpatialPreviewPolicy& policy, const SpatialPreviewExtent& input,
                                                const SpatialPreviewExtent& target, bool firstStage) {
    const bool smaller = target.width < input.width || target.height < input.height;
    const bool equal = target.width == input.width && target.height == input.height;
    if (smaller || equal) {
        return SpatialPreviewBypass::noUpscale;
    }
    if (!keepsAspect(input, target)) {
        return SpatialPreviewBypass::aspectRatioMismatch;
    }
    const double sx = double(target.width) / double(input.width);
    const double sy = double(target.height) / double(input.height);
    const bool unusableLimit = firstStage && (!std::isfinite(policy.maximumScale) || policy.maximumScale < 1);
    if (unusableLimit || policy.maximumScale < std::max(sx, sy)) {
        return SpatialPreviewBypass::scaleLimit;
    }
    if (policy.maximumOutputPixels < target.pixelCount()) {
        return SpatialPreviewBypass::pixelBudget;
    }
    return std::nullopt;
}

std::optional<SpatialPreviewBypass> timeReason(const SpatialPreviewPolicy& policy, const SpatialPreviewRequest& request,
                                               double now, std::optional<std::uint64_t> lastSequence,
                                               std::optional<double> lastPresentationTime) {
    if (!std::isfinite(request.presentationTime) || !std::isfinite(request.receivedAt) || !std::isfinite(now)) {
        return SpatialPreviewBypass::invalidTime;
    }
    if (!std::isfinite(policy.maximumFrameAge) || policy.maximumFrameAge < 0) {
        return SpatialPreviewBypass::invalidTime;
    }
    if (now < request.receivedAt) {
        return SpatialPreviewBypass::invalidTime;
    }
    if (now - request.receivedAt > policy.maximumFrameAge) {
        return SpatialPreviewBypass::oldFrame;
    }
    if (lastSequence && *lastSequence >= request.sequence) {
        return SpatialPreviewBypass::outOfOrder;
    }
    if (lastPresentationTime && *lastPresentationTime >= request.presentationTime) {
        return SpatialPreviewBypass::outOfOrder;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SpatialPreviewBypass> SpatialPreviewPolicy::evaluate(
    const SpatialPreviewRequest& request, const std::optional<SpatialPreviewExtent>& intermediate, bool upscaling,
    bool requiresProcessing, double now, bool deviceSupported, std::uint64_t expectedEpoch, bool sourceReplaced,
    std::optional<std::uint64_t> lastSequence, std::optional<double> lastPresentationTime) const {
    if (!request.enabled) {
        return SpatialPreviewBypass::disabled;
    }
    if (!deviceSupported) {
        return SpatialPreviewBypass::unsupportedDevice;
    }
    if (sourceReplaced || request.sourceEpoch != expectedEpoch) {
        return SpatialPreviewBypass::sourceChanged;
    }
    if (request.unsupportedColor) {
        return SpatialPreviewBypass::unsupportedColor;
    }

    if (!upscaling) {
        if (!request.input.isUsable() || !request.output.isUsable()) {
            return SpatialPreviewBypass::invalidExtent;
        }
        if (!requiresProcessing) {
            return SpatialPreviewBypass::noUpscale;  // nothing would change the picture
        }
        if (maximumOutputPixels < request.input.pixelCount()) {
            return SpatialPreviewBypass::pixelBudget;
        }
        return timeReason(*this, request, now, lastSequence, lastPresentationTime);
    }

    // The first stage ends at the intermediate size for two passes, at the
    // output for one.
    const SpatialPreviewExtent& firstTarget = intermediate ? *intermediate : request.output;
    if (!request.input.isUsable() || !firstTarget.isUsable()) {
        return SpatialPreviewBypass::invalidExtent;
    }
    if (const auto reason = stageReason(*this, request.input, firstTarget, true)) {
        return reason;
    }
    if (const auto reason = timeReason(*this, request, now, lastSequence, lastPresentationTime)) {
        return reason;
    }
    if (!intermediate) {
        return std::nullopt;
    }
    if (!request.output.isUsable()) {
        return SpatialPreviewBypass::invalidExtent;
    }
    return stageReason(*this, *intermediate, request.output, false);
}

}  // namespace framewell
