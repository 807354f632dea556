#include "enhance/enhancement/SpatialPreviewEnhancementRenderer.h"

#include "capture/engine/CaptureLogText.h"
#include "enhance/enhancement/MetalFXSpatialPreviewEnhancer.h"
#include "imaging/enhancement/SpatialPreviewPassEncoder.h"
#include "platform/compute/CommandBuffer.h"

#include <utility>

namespace framewell {

namespace compute = platform::compute;
using Level = SpatialPreviewDegradationLadder::Level;

namespace {

// Telemetry goes to the controller at most this often.
constexpr double telemetryIntervalSeconds = 0.85;
// A drawable dropped for a resize is reported only for a fresh frame.
constexpr double freshFrameSeconds = 0.05;
// A GPU failure is retried after this pause, this many times per epoch.
constexpr double gpuFailureRetryDelaySeconds = 5.0;
constexpr int maximumGpuFailureRetries = 3;

}  // namespace

// The device's completion thread: hand the copies to the bus, then let the
// render queue judge the frame.
void SpatialPreviewEnhancementRenderer::frameCompleted(const compute::CommandBuffer& commandBuffer) {
    const bool completed = commandBuffer.status() == compute::CommandBufferStatus::completed;
    if (completed && !inFlight_.entries.empty()) {
        output_->publish(std::exchange(inFlight_.entries, {}), inFlight_.includesColorStyle, inFlight_.times);
    }
    inFlight_.completed = completed;
    inFlight_.gpuMs = gpuMilliseconds(commandBuffer.gpuStartTime(), commandBuffer.gpuEndTime());
    services_.renderQueue->post(job(Job::evaluateFrame));
    // Last: whoever waits for the device to be idle finds the evaluation queued.
    gpuWorkDone();
}

// Render queue: the frame's record stays put until the next frame is
// drawn, which only the evaluation's drain can start.
void SpatialPreviewEnhancementRenderer::evaluateInFlightFrame() {
    evaluateCompletedFrame(inFlight_.epoch, inFlight_.sequence, inFlight_.completed, inFlight_.gpuMs,
                           inFlight_.receivedAt, inFlight_.drawableWidth, inFlight_.drawableHeight);
}

void SpatialPreviewEnhancementRenderer::gpuWorkDone() {
    const std::lock_guard guard(lock_);
    --gpuOutstanding_;
}

void SpatialPreviewEnhancementRenderer::evaluateCompletedFrame(std::uint64_t epoch, std::uint64_t sequence,
                                                               bool completed, std::optional<double> gpuMs,
                                                               double receivedAt, int drawableWidth,
                                                               int drawableHeight) {
    std::optional<SpatialPreviewDrawableSurface::Drawable> drawable = std::exchange(inFlight_.drawable, std::nullopt);
    std::optional<Prepared> snapshot;
    EnhancementProfile profile;
    bool stale = false;
    {
        const std::lock_guard guard(lock_);
        stale = !isCurrentLocked(epoch);
        if (!stale) {
            if (prepared_ && prepared_->epoch == epoch && prepared_->sequence == sequence) {
                snapshot = prepared_;
            }
            profile = configuration_.enhancementProfile;
        }
    }
    if (stale) {
        scheduleDrain();
        return;
    }
    const double evaluatedAt = now();

    budget_.record(gpuMs, completed);
    if (const std::optional<SpatialPreviewBypass> tripped = budget_.reason()) {
        if (*tripped == SpatialPreviewBypass::overBudget) {
            stepDownLadder(snapshot, profile, gpuMs, epoch, evaluatedAt);
        } else {
            upscaler_->invalidateResources();
            passes_->invalidateFrameGenHistory();
            lastRenderArrivalAt_.reset();
            if (*tripped == SpatialPreviewBypass::gpuFailure && gpuFailureRetries_ < maximumGpuFailureRetries) {
                gpuFailureRetryAt_ = evaluatedAt + gpuFailureRetryDelaySeconds;
            }
            reportBypass(*tripped, epoch);
        }
        scheduleDrain();
        return;
    }
    if (!snapshot || !completed || !drawable) {
        scheduleDrain();
        return;
    }

    const QSize size = surface_->drawableSize();
    bool current = false;
    bool presented = false;
    std::optional<EnhancementLiveTelemetry> telemetry;
    {
        const std::lock_guard guard(lock_);
        current = isCurrentLocked(epoch);
        if (current && size.width() == drawableWidth && size.height() == drawableHeight) {
            surface_->present(*drawable);
            presented = true;
            pace_.record(epoch, gpuMs, evaluatedAt);
            if (!lastTelemetryPublishedAt_ || evaluatedAt - *lastTelemetryPublishedAt_ >= telemetryIntervalSeconds) {
                lastTelemetryPublishedAt_ = evaluatedAt;
                telemetry = assembleTelemetryLocked(*snapshot, evaluatedAt);
            }
        }
    }
    drawable.reset();
    if (!current) {
        scheduleDrain();
        return;
    }
    if (!presented) {
        if (evaluatedAt - receivedAt <= freshFrameSeconds) {
            reportBypass(SpatialPreviewBypass::sourceChanged, epoch);
        }
        scheduleDrain();
        return;
    }
    bool primary = false;
    {
        const std::lock_guard guard(lock_);
        primary = primaryProducer_;
    }
    if (primary) {
        reportOutputState(OutputState{snapshot->plan.source, snapshot->realOutput, snapshot->frameGenBlending});
    }
    reveal(epoch, snapshot->compareMode, snapshot->stages, std::move(telemetry));
    scheduleDrain();
}

// The budget tripped on slow frames: one step down the ladder, to the
// first level this frame's chain can honour.
void SpatialPreviewEnhancementRenderer::stepDownLadder(const std::optional<Prepared>& snapshot,
                                                       const EnhancementProfile& profile,
                                                       std::optional<double> gpuMs, std::uint64_t epoch,
                                                       double now) {
    const Level old = ladder_.level();
    const bool upscaledAndNotOriginal =
        snapshot && snapshot->compareMode != EnhancementCompareMode::original;
    SpatialPreviewDegradationLadder::Allowed allowed;
    allowed.singlePassSR = old == Level::full && upscaledAndNotOriginal && snapshot->plan.srPassCount > 1;
    allowed.nativeResolution = (old == Level::full || old == Level::singlePassSR) && upscaledAndNotOriginal &&
                               snapshot->plan.srEvaluated && profile.hasActiveProcessing();
    allowed.frameGenOff = SpatialPreviewDegradationLadder::rawValue(old) <
                              SpatialPreviewDegradationLadder::rawValue(Level::frameGenOff) &&
                          profile.frameGenMode == EnhancementFrameGenMode::smooth30To60 && snapshot &&
                          snapshot->frameGenBlending;
    const Level reached = ladder_.stepDown(allowed, now);
    log(QStringLiteral("[V2.1 Preview] GPU budget exceeded; ladder %1 -> %2 (5s cooldown) gpuMs=%3")
            .arg(QLatin1String(SpatialPreviewDegradationLadder::logLabel(old)),
                 QLatin1String(SpatialPreviewDegradationLadder::logLabel(reached)),
                 captureLogText::decimalText(gpuMs.value_or(0.0))));
    budget_.reset();
    passes_->invalidateFrameGenHistory();
    lastRenderArrivalAt_.reset();
    output_->invalidateLastSourcePTS();
    if (reached != Level::paused) {
        upscaler_->beginEpoch(epoch);
        const std::lock_guard guard(lock_);
        lastTelemetryPublishedAt_.reset();  // the next presented frame reports at once
        return;
    }
    upscaler_->invalidateResources();
    reportBypass(SpatialPreviewBypass::overBudget, epoch);
}

EnhancementLiveTelemetry SpatialPreviewEnhancementRenderer::assembleTelemetryLocked(const Prepared& snapshot,
                                                                                   double now) {
    const SpatialPaceSnapshot paced = pace_.snapshot(now);
    const SpatialBudgetSnapshot budget = budget_.snapshot();
    const Level level = ladder_.level();
    EnhancementLiveTelemetry telemetry;
    telemetry.sourceExtent = snapshot.plan.source;
    telemetry.intermediateExtent = snapshot.plan.intermediate;
    telemetry.workingExtent = snapshot.plan.working;
    telemetry.outputExtent = snapshot.plan.output;
    telemetry.submittedFPS = paced.submittedFPS;
    telemetry.low1PercentFPS = paced.low1PercentFPS;
    telemetry.estimatedContentFPS = estimatedContentFPS_;
    telemetry.gpuMeanMilliseconds = paced.gpuMeanMilliseconds;
    telemetry.gpuP95Milliseconds = budget.p95Milliseconds ? budget.p95Milliseconds : paced.gpuP95Milliseconds;
    telemetry.estimatedWorkingMemoryMiB = snapshot.plan.estimatedWorkingMemoryMiB();
    telemetry.duplicateCadenceFrames = duplicateCadenceFrames_;
    telemetry.sceneCuts = sceneCuts_;
    telemetry.dualPassActive = snapshot.plan.srPassCount >= 2;
    telemetry.hdrProxyActive = snapshot.hdrToneMapped;
    telemetry.ptsClockStabilized = snapshot.ptsStabilized;
    telemetry.frameGenInterpolatedFrames = frameGenInterpolatedFrames_;
    telemetry.adaptiveQualityReduced = SpatialPreviewDegradationLadder::rawValue(level) >=
                                       SpatialPreviewDegradationLadder::rawValue(Level::nativeResolution);
    telemetry.budgetLimitMilliseconds = snapshot.budgetLimitMs;
    telemetry.frameGenBlending = snapshot.frameGenBlending;
    telemetry.sourceIsHDR = snapshot.sourceIsHDR;
    telemetry.srPassCount = snapshot.srPassCount;
    telemetry.degradationLevel = SpatialPreviewDegradationLadder::rawValue(level);
    telemetry.droppedFrames = droppedFrames_;
    telemetry.receivedFrames = receivedFrames_;
    return telemetry;
}

}  // namespace framewell
