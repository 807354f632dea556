#include "enhance/enhancement/SpatialPreviewEnhancementRenderer.h"

#include "capture/recording/ProcessedFrameBus.h"
#include "enhance/enhancement/MetalFXSpatialPreviewEnhancer.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"
#include "imaging/enhancement/EnhancementImageIngest.h"
#include "imaging/enhancement/SpatialLumaSampling.h"
#include "imaging/enhancement/SpatialPreviewPassEncoder.h"
#include "imaging/enhancement/SpatialPreviewPassRecords.h"
#include "imaging/enhancement/SpatialPreviewPolicy.h"
#include "imaging/enhancement/SpatialSourceClass.h"
#include "imaging/enhancement/Wave2EnhancementSettings.h"
#include "imaging/looks/LUTLiveFaceTracker.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

namespace framewell {

namespace compute = platform::compute;
using Level = SpatialPreviewDegradationLadder::Level;

namespace {

// Frames older than this when their turn comes are not worth drawing.
constexpr double maximumFrameAgeSeconds = 0.05;
// A run of old frames this long shows the user why nothing moves.
constexpr int oldFramesBeforeFallback = 12;
constexpr double standardMaximumScale = 2.0;
constexpr std::int64_t standardPixelBudget = 8294400;
// With an explicit upscale target one pass may enlarge further.
constexpr double explicitTargetMaximumScale = 8.0;
// Arrival gaps of a 24-to-48-frames-per-second source get the real frame
// shown half an interval after the in-between one.
constexpr double deferredPresentMinimumGap = 0.021;
constexpr double deferredPresentMaximumGap = 0.046;
constexpr double deferredPresentMinimumDelay = 0.008;
constexpr double deferredPresentMaximumDelay = 0.025;

// Quarter turns of `degrees`, halves rounded away from zero.
std::int64_t quarterTurns(double degrees) {
    const double turns = std::round(degrees / 90.0);
    return std::isfinite(turns) ? std::int64_t(turns) : 0;
}

bool isLevelBelow(Level level, Level limit) {
    return SpatialPreviewDegradationLadder::rawValue(level) < SpatialPreviewDegradationLadder::rawValue(limit);
}

SpatialPreviewExtent extentOf(const compute::Texture& texture) { return {texture.width(), texture.height()}; }

SpatialPreviewExtent extentOf(const PixelExtent& extent) { return {extent.width, extent.height}; }

platform::Duration secondsDuration(double seconds) {
    return std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// The capture path: the newest frame replaces the waiting one; a drain is
// scheduled only when none runs.
void SpatialPreviewEnhancementRenderer::enqueue(const platform::SampleBuffer& sample) {
    if (!sample.pixelBuffer) {
        return;
    }
    const double receivedAt = now();
    std::optional<Frame> replaced;
    {
        const std::lock_guard guard(lock_);
        if (stopped_ || !presentationEnabled_) {
            return;
        }
        ++receivedFrames_;
        if (pending_) {
            ++droppedFrames_;
            replaced.emplace(std::move(*pending_));
        }
        ++sequence_;
        if (pending_) {
            pending_->sample = sample;
            pending_->epoch = resets_.epoch();
            pending_->sequence = sequence_;
            pending_->receivedAt = receivedAt;
        } else {
            pending_.emplace(Frame{sample, resets_.epoch(), sequence_, receivedAt});
        }
        if (running_) {
            return;
        }
        running_ = true;
    }
    scheduleDrain();
}

std::function<void()> SpatialPreviewEnhancementRenderer::job(Job kind, std::uint32_t ticket) const {
    return jobs_->job(std::uint32_t(kind) | (ticket << jobKindBits));
}

// Render queue: the per-frame data waits in the renderer's slots, so the
// jobs carry no more than which one they are.
void SpatialPreviewEnhancementRenderer::dispatchJob(const std::shared_ptr<void>& owner, std::uint32_t tag) {
    auto& self = *static_cast<SpatialPreviewEnhancementRenderer*>(owner.get());
    switch (Job(tag & ((1U << jobKindBits) - 1))) {
    case Job::drain:
        self.drainPendingFrame();
        return;
    case Job::evaluateFrame:
        self.evaluateInFlightFrame();
        return;
    case Job::presentDeferred: {
        const DeferredRequest request = self.deferredRequest_;
        // An older request's job: a newer frame was rendered since, so
        // its real frame is no longer the one to show.
        if (request.ticket == tag >> jobKindBits) {
            self.presentDeferredFrame(request.epoch, request.sequence, request.aspectFill, request.drawableWidth,
                                      request.drawableHeight);
        }
        return;
    }
    case Job::showDeferred:
        self.showDeferredFrame();
        return;
    }
}

void SpatialPreviewEnhancementRenderer::scheduleDrain() { services_.renderQueue->post(job(Job::drain)); }

void SpatialPreviewEnhancementRenderer::drainPendingFrame() {
    std::optional<Frame> frame;
    LUTPreviewConfiguration configuration;
    bool fill = false;
    double rotation = 0;
    {
        const std::lock_guard guard(lock_);
        if (stopped_ || !presentationEnabled_ || !pending_) {
            running_ = false;
            return;
        }
        frame = std::exchange(pending_, std::nullopt);
        configuration = configuration_;
        fill = aspectFill_;
        rotation = rotation_;
    }
    renderFrame(std::move(*frame), configuration, fill, rotation);
}

// The per-epoch state, rebuilt by the first frame of an epoch.
void SpatialPreviewEnhancementRenderer::prepareEpoch(std::uint64_t epoch, double limit, double now) {
    if (epoch != backendEpoch_) {
        backendEpoch_ = epoch;
        upscaler_->beginEpoch(epoch);
        budget_ = SpatialPreviewBudget(limit, budgetWarmupFrames, budgetSlowFramesToTrip);
        ladder_.reset();
        output_->invalidateLastSourcePTS();
        consecutiveOldFrames_ = 0;
        cadence_.resetTracking();
        previewClock_.reset(epoch);
        passes_->dropTextures();
        lastRenderArrivalAt_.reset();
        lastRenderSequence_.reset();
        lastSourceExtent_.reset();
        gpuFailureRetries_ = 0;
        gpuFailureRetryAt_.reset();
        return;
    }
    budget_.setMaximumMilliseconds(limit);
    if (ladder_.level() != Level::full && (!budget_.reason() || ladder_.isPaused())) {
        const Level old = ladder_.level();
        if (ladder_.tryRecover(now)) {
            budget_.reset();
            upscaler_->beginEpoch(epoch);
            passes_->invalidateFrameGenHistory();
            log(QStringLiteral("[V2.1 Preview] Budget ladder recovered %1 -> %2 (attempt=%3)")
                    .arg(QLatin1String(SpatialPreviewDegradationLadder::logLabel(old)),
                         QLatin1String(SpatialPreviewDegradationLadder::logLabel(ladder_.level())))
                    .arg(ladder_.recoveryAttempts()));
        }
    }
    // A GPU failure may have been a passing fault: after a pause the chain
    // gets a few more chances in this epoch.
    if (budget_.reason() == SpatialPreviewBypass::gpuFailure && gpuFailureRetryAt_ && now >= *gpuFailureRetryAt_) {
        gpuFailureRetryAt_.reset();
        ++gpuFailureRetries_;
        budget_ = SpatialPreviewBudget(limit, budgetWarmupFrames, budgetSlowFramesToTrip);
        upscaler_->beginEpoch(epoch);
        log(QStringLiteral("[V2.1 Preview] GPU failure retry (attempt=%1)").arg(gpuFailureRetries_));
    }
}

// The source changed size within the epoch: what depends on it starts over.
void SpatialPreviewEnhancementRenderer::rebuildForSourceExtent(std::uint64_t epoch, double limit) {
    upscaler_->beginEpoch(epoch);
    budget_ = SpatialPreviewBudget(limit, budgetWarmupFrames, budgetSlowFramesToTrip);
    ladder_.reset();
    output_->invalidateLastSourcePTS();
    cadence_.resetTracking();
    previewClock_.reset(epoch);
    passes_->dropTextures();
    lastRenderArrivalAt_.reset();
    lastRenderSequence_.reset();
    gpuFailureRetryAt_.reset();
}

void SpatialPreviewEnhancementRenderer::renderFrame(Frame frame, const LUTPreviewConfiguration& configuration,
                                                    bool aspectFill, double rotation) {
    const std::uint64_t epoch = frame.epoch;
    const std::uint64_t sequence = frame.sequence;
    const std::shared_ptr<platform::PixelBuffer>& pixelBuffer = frame.sample.pixelBuffer;
    if (!pixelBuffer) {
        fallback(SpatialPreviewBypass::unsupportedTexture, frame.sample, epoch);
        return;
    }
    bool primary = false;
    bool stale = false;
    {
        const std::lock_guard guard(lock_);
        stale = !isCurrentLocked(epoch);
        primary = primaryProducer_;
    }
    if (stale) {
        scheduleDrain();
        return;
    }
    const EnhancementProfile& profile = configuration.enhancementProfile;
    const Wave2EnhancementSettings& wave2 = profile.wave2;
    const double nowSeconds = now();
    const bool busConsumers = services_.bus->hasRegistrations();
    const double limit = SpatialPreviewBudget::limitInForce(profile.gpuBudgetMilliseconds(), busConsumers);

    prepareEpoch(epoch, limit, nowSeconds);

    if (ladder_.isPaused()) {
        fallback(SpatialPreviewBypass::overBudget, frame.sample, epoch);
        return;
    }
    if (const std::optional<SpatialPreviewBypass> tripped = budget_.reason()) {
        fallback(*tripped, frame.sample, epoch);
        return;
    }

    const SpatialSourceClass sourceClass = classifySource(*pixelBuffer);
    if (sourceClass == SpatialSourceClass::unsupported) {
        fallback(SpatialPreviewBypass::unsupportedTexture, frame.sample, epoch);
        return;
    }
    if (sourceClass == SpatialSourceClass::hdr && profile.hdrMode != EnhancementHDRMode::toneMapProxy) {
        fallback(SpatialPreviewBypass::unsupportedColor, frame.sample, epoch);
        return;
    }

    // Orientation and sizes.
    const std::int64_t turns = quarterTurns(rotation) + profile.rotationQuarterTurns;
    const bool swapsSides = (turns % 2) != 0;
    const SpatialPreviewExtent oriented =
        swapsSides ? SpatialPreviewExtent{pixelBuffer->height(), pixelBuffer->width()}
                   : SpatialPreviewExtent{pixelBuffer->width(), pixelBuffer->height()};
    const QSize drawableSize = surface_->drawableSize();
    const SpatialPreviewExtent drawable{drawableSize.width(), drawableSize.height()};
    if (!drawable.isUsable() || !oriented.isUsable()) {
        fallback(SpatialPreviewBypass::invalidExtent, frame.sample, epoch);
        return;
    }
    if (lastSourceExtent_ && *lastSourceExtent_ != oriented) {
        rebuildForSourceExtent(epoch, limit);
    }
    lastSourceExtent_ = oriented;

    // Arrival bookkeeping.
    std::optional<double> arrivalGap;
    if (lastRenderArrivalAt_) {
        arrivalGap = std::max(0.0, frame.receivedAt - *lastRenderArrivalAt_);
    }
    lastRenderArrivalAt_ = frame.receivedAt;
    const bool sequenceGap = lastRenderSequence_ && sequence != *lastRenderSequence_ + 1;
    lastRenderSequence_ = sequence;

    // Clock and cadence.
    const double driverPts = frame.sample.presentationTime.isValid() ? frame.sample.presentationTime.seconds()
                                                                     : std::numeric_limits<double>::quiet_NaN();
    const PreviewClockStamp stamp = previewClock_.advance(epoch, sequence, driverPts, frame.receivedAt);
    const bool frameGenActive =
        isLevelBelow(ladder_.level(), Level::frameGenOff) &&
        profile.frameGenMode == EnhancementFrameGenMode::smooth30To60;
    const std::optional<SpatialLumaSignature> signature =
        frameGenActive ? lumaSignature(*pixelBuffer) : std::optional<SpatialLumaSignature>{};
    const SpatialCadenceResult cadence = cadence_.analyze(signature, sequenceGap, stamp.presentationTime);
    if (cadence.isDiscontinuity) {
        upscaler_->beginEpoch(epoch);
        passes_->invalidateFrameGenHistory();
    }
    // Consumers need enhanced frames even while the preview shows the original.
    const EnhancementCompareMode gateCompare =
        profile.compareMode == EnhancementCompareMode::original && busConsumers ? EnhancementCompareMode::off
                                                                              : profile.compareMode;
    const bool blendGate = frameGenCadenceEligible(frameGenActive, gateCompare != EnhancementCompareMode::off,
                                                   cadence, sequenceGap, cadence.estimatedContentFPS);
    if (!blendGate) {
        passes_->invalidateFrameGenHistory();
    }
    {
        const std::lock_guard guard(lock_);
        if (epoch == resets_.epoch()) {
            duplicateCadenceFrames_ = cadence_.duplicateFrames();
            sceneCuts_ = cadence_.sceneCuts();
            estimatedContentFPS_ = cadence.estimatedContentFPS;
        }
    }

    // Resolution plan.
    const SpatialResolutionMode mode =
        isLevelBelow(ladder_.level(), Level::nativeResolution) ? profile.resolutionMode
                                                               : SpatialResolutionMode::nativeClean;
    const DualPassSRMode dualPass = ladder_.level() == Level::full ? profile.dualPassMode : DualPassSRMode::off;
    std::optional<SpatialResolutionPlan> planned =
        SpatialResolutionPlan::make(oriented.width, oriented.height, drawable.width, drawable.height, mode, aspectFill,
                                    standardMaximumScale, dualPass, standardPixelBudget);
    if (!planned) {
        fallback(SpatialPreviewBypass::noUpscale, frame.sample, epoch);
        return;
    }
    SpatialResolutionPlan& plan = *planned;

    // Upscale size and the size it is brought back to.
    SpatialPreviewExtent srSize = plan.working;
    SpatialPreviewExtent srOutput = plan.working;
    bool srRuns = plan.srEvaluated;
    const bool explicitTier = isLevelBelow(ladder_.level(), Level::nativeResolution) &&
                              profile.resolutionMode != SpatialResolutionMode::nativeClean &&
                              wave2.srTargetTier != Wave2SRTargetTier::automatic;
    if (!isLevelBelow(ladder_.level(), Level::nativeResolution)) {
        // Native resolution or lower quality: the plan stands.
    } else if (explicitTier) {
        srSize = extentOf(targetExtent(oriented.width, oriented.height, wave2.srTargetTier,
                                       SpatialPreviewExtent::largestUsableSide));
        srOutput = extentOf(
            fittedExtent(srSize.width, srSize.height, drawable.width, drawable.height, wave2.srDownscaleBackTarget));
        srRuns = srSize.width > oriented.width || srSize.height > oriented.height || plan.srEvaluated;
        if (srOutput != srSize) {
            plan.downsampledAfterSr = true;
        }
    } else if (wave2.srDownscaleBackTarget != Wave2DownscaleBackTarget::none) {
        srOutput = extentOf(fittedExtent(plan.working.width, plan.working.height, drawable.width, drawable.height,
                                         wave2.srDownscaleBackTarget));
        if (srOutput != plan.working) {
            plan.downsampledAfterSr = true;
        }
    }

    // Old frames.
    if (nowSeconds - frame.receivedAt > maximumFrameAgeSeconds) {
        ++consecutiveOldFrames_;
        if (consecutiveOldFrames_ < oldFramesBeforeFallback) {
            scheduleDrain();
            return;
        }
        consecutiveOldFrames_ = 0;
        fallback(SpatialPreviewBypass::oldFrame, frame.sample, epoch);
        return;
    }
    consecutiveOldFrames_ = 0;

    // Policy.
    const SpatialPreviewPolicy policy = policyForFrame(explicitTier, srSize);
    const SpatialPreviewRequest request{profile.enabled && profile.isValid(),
                                        epoch,
                                        sequence,
                                        stamp.presentationTime,
                                        frame.receivedAt,
                                        oriented,
                                        srSize,
                                        false};
    if (const std::optional<SpatialPreviewBypass> refused =
            policy.evaluate(request, plan.intermediate, srRuns, profile.hasActiveProcessing(), nowSeconds, true,
                            epoch)) {
        fallback(*refused, frame.sample, epoch);
        return;
    }

    if (configuration.cas > 0.0F || configuration.fxaa) {
        reportBypass(SpatialPreviewBypass::incompatibleEffects, epoch);
        scheduleDrain();
        return;
    }

    // Resources.
    const std::shared_ptr<compute::Texture> unenhanced =
        passes_->ensureTexture(SpatialPreviewTextureSlot::unenhanced, int(oriented.width), int(oriented.height));
    std::optional<SpatialPreviewDrawableSurface::Drawable> target = surface_->nextDrawable();
    const std::shared_ptr<compute::CommandBuffer> commandBuffer = commandQueue_->makeCommandBuffer();
    if (!unenhanced || !target || !commandBuffer) {
        fallback(SpatialPreviewBypass::resourceCreationFailed, frame.sample, epoch);
        return;
    }
    compute::CommandBuffer& buffer = *commandBuffer;
    const int orientation = int(((turns % 4) + 4) % 4);
    const SpatialIngestResult ingested =
        passes_->ingest(pixelBuffer, sourceClass, orientation, unenhanced, buffer, profile.hdrMode,
                        profile.hdrTuning.peakHeadroom, profile.hdrTuning.gamutCompression);
    if (!ingested.succeeded) {
        fallback(SpatialPreviewBypass::unsupportedColor, frame.sample, epoch);
        return;
    }

    // Colour style.
    std::shared_ptr<compute::Texture> base = unenhanced;
    const bool styled = configuration.hasLook();
    if (styled) {
        const std::shared_ptr<compute::Texture> colorStage =
            passes_->ensureTexture(SpatialPreviewTextureSlot::colorStage, int(oriented.width), int(oriented.height));
        if (!colorStage || !renderLook(configuration, unenhanced, colorStage, commandBuffer)) {
            fallback(SpatialPreviewBypass::resourceCreationFailed, frame.sample, epoch);
            return;
        }
        base = colorStage;
    }
    baseline_ = base;

    const bool passesRun = busConsumers || profile.compareMode != EnhancementCompareMode::original;
    const QStringList& stages = stageLabels(profile, {srRuns && passesRun, plan.srPassCount, plan.downsampledAfterSr,
                                                      ingested.toneMapped, styled, blendGate});
    const float blendWeight = profile.frameGenTuning.blendWeight();

    // Enhancement passes.
    std::shared_ptr<compute::Texture> current = base;
    std::shared_ptr<compute::Texture> generated;
    bool srRan = false;
    // Once the upscaler holds the frame, the buffer must run for it to let
    // go, even when the frame itself is abandoned.
    bool upscalerEncoded = false;
    const auto abandon = [&](SpatialPreviewBypass reason) {
        if (upscalerEncoded) {
            (void)buffer.commit();
        }
        fallback(reason, frame.sample, epoch);
    };
    if (passesRun) {
        const bool cleanAfterSr =
            wave2.srDownscaleBackTarget != Wave2DownscaleBackTarget::none && srOutput != srSize;
        if (!cleanAfterSr) {
            current = passes_->encodeClean(current, profile.effectiveCleanLayers(), sequence, buffer);
        }
        if (current && profile.runsAntiAliasingBeforeSR()) {
            current = passes_->encodeAntiAliasing(current, SpatialPreviewTextureSlot::preFxaa,
                                                  !profile.runsAntiAliasingAfterSR(), buffer, wave2);
        }
        if (!current) {
            fallback(SpatialPreviewBypass::resourceCreationFailed, frame.sample, epoch);
            return;
        }
        if (srRuns) {
            if (wave2.srAlgorithm != Wave2AppleSRAlgorithm::lanczos2CAS) {
                MetalFXSpatialPreviewEnhancer::Result result =
                    upscaler_->encode(current, request, plan.intermediate, buffer, nowSeconds);
                if (const auto* refused = std::get_if<SpatialPreviewBypass>(&result)) {
                    if (*refused == SpatialPreviewBypass::busy) {
                        const std::lock_guard guard(lock_);
                        if (epoch == resets_.epoch()) {
                            ++droppedFrames_;
                        }
                    } else {
                        reportBypass(*refused, epoch);
                    }
                    scheduleDrain();
                    return;
                }
                current = std::get<MetalFXSpatialPreviewEnhancer::EncodedFrame>(result).texture;
                upscalerEncoded = true;
            } else {
                current = passes_->encodeLanczos(current, SpatialPreviewTextureSlot::srLanczos, int(srSize.width),
                                                 int(srSize.height), buffer);
            }
            if (current && extentOf(*current) != srOutput) {
                current = passes_->encodeLanczos(current, SpatialPreviewTextureSlot::downscaleSr, int(srOutput.width),
                                                 int(srOutput.height), buffer);
            }
            srRan = true;
        }
        if (current && cleanAfterSr) {
            current = passes_->encodeClean(current, profile.effectiveCleanLayers(), sequence, buffer);
        }
        if (!current) {
            abandon(SpatialPreviewBypass::resourceCreationFailed);
            return;
        }
        const EnhancementDetailSettings detail = previewDetail(
            profile, plan.srPassCount, srRan ? std::optional<Wave2AppleSRAlgorithm>(wave2.srAlgorithm) : std::nullopt);
        if (detail.sharpness > EnhancementProfile::activityThreshold || profile.picture.isActive() ||
            plan.downsampledAfterSr || extentOf(*current) != plan.output) {
            current = passes_->encodePost(current, base, int(plan.output.width), int(plan.output.height),
                                          postParams(profile, detail), buffer);
        }
        if (current && profile.runsAntiAliasingAfterSR()) {
            current = passes_->encodeAntiAliasing(current, SpatialPreviewTextureSlot::postFxaa, true, buffer, wave2);
        }
        if (!current) {
            abandon(SpatialPreviewBypass::resourceCreationFailed);
            return;
        }
        if (blendGate && !cadence.isDuplicate && frameGenActive) {
            generated = passes_->encodeFrameGeneration(current, profile, buffer);
        }
    }
    plan.working = srOutput;
    plan.srEvaluated = srRuns;

    // Compare source and compose.
    std::shared_ptr<compute::Texture> compareSource = base;
    if (profile.compareMode != EnhancementCompareMode::off) {
        if (ingested.toneMapped) {
            const std::shared_ptr<compute::Texture> raw = passes_->ensureTexture(
                SpatialPreviewTextureSlot::rawCompare, int(oriented.width), int(oriented.height));
            if (raw && passes_->renderThroughImage(pixelBuffer, false, orientation, raw, buffer,
                                                   profile.hdrTuning.peakHeadroom, profile.hdrTuning.gamutCompression)
                           .succeeded) {
                compareSource = raw;
            }
        } else if (styled) {
            compareSource = unenhanced;
        }
    }
    const std::shared_ptr<compute::Texture>& composed = generated ? generated : current;
    const compute::ComposeParams composeRecord = composeParameters(
        composed->width(), composed->height(), drawable.width, drawable.height, aspectFill, profile.compareMode,
        profile.splitPosition, profile.exclusionFeather, profile.resolvedExclusionRect(), profile.showExclusionOutline);
    if (!passes_->encodeCompose(composed, compareSource, target->texture, composeRecord, buffer)) {
        abandon(SpatialPreviewBypass::resourceCreationFailed);
        return;
    }

    // Copies for the bus.
    inFlight_.times = output_->advance(frame.sample.presentationTime, frame.sample.duration, generated != nullptr);
    inFlight_.entries.clear();
    if (primary) {
        output_->collect(inFlight_.entries, current, generated, base, inFlight_.times, profile, *passes_, buffer);
    }
    inFlight_.includesColorStyle = styled;
    inFlight_.drawable = std::move(target);
    inFlight_.epoch = epoch;
    inFlight_.sequence = sequence;
    inFlight_.receivedAt = frame.receivedAt;
    inFlight_.drawableWidth = int(drawable.width);
    inFlight_.drawableHeight = int(drawable.height);

    {
        const std::lock_guard guard(lock_);
        if (!stopped_ && presentationEnabled_ && epoch == resets_.epoch()) {
            bool blending = false;
            if (generated) {
                ++frameGenInterpolatedFrames_;
                blending = true;
            } else {
                blending = blendGate && cadence.isDuplicate && blendWeight > EnhancementProfile::activityThreshold &&
                           passes_->frameGenHistoryValid();
            }
            prepared_ = Prepared{epoch,
                                 sequence,
                                 profile.compareMode,
                                 stages,
                                 plan,
                                 ingested.toneMapped,
                                 stamp.stabilized,
                                 limit,
                                 blending,
                                 sourceClass == SpatialSourceClass::hdr,
                                 srRan ? plan.srPassCount : 0,
                                 extentOf(*current)};
        }
        ++gpuOutstanding_;
    }
    buffer.addCompletedHandler([weak = weak_from_this()](const compute::CommandBuffer& done) {
        if (const std::shared_ptr<SpatialPreviewEnhancementRenderer> self = weak.lock()) {
            self->frameCompleted(done);
        }
    });
    (void)buffer.commit();

    // The real frame follows the in-between one half an arrival interval later.
    if (generated && arrivalGap && *arrivalGap >= deferredPresentMinimumGap &&
        *arrivalGap <= deferredPresentMaximumGap && profile.compareMode == EnhancementCompareMode::off) {
        const double delay =
            std::min(std::max(*arrivalGap * 0.5, deferredPresentMinimumDelay), deferredPresentMaximumDelay);
        deferredTickets_ = (deferredTickets_ + 1) & ((1U << (32 - jobKindBits)) - 1);
        deferredRequest_ = {deferredTickets_, epoch, sequence, aspectFill, int(drawable.width), int(drawable.height)};
        services_.renderQueue->postAfter(secondsDuration(delay), job(Job::presentDeferred, deferredTickets_));
    }
}

const QStringList& SpatialPreviewEnhancementRenderer::stageLabels(const EnhancementProfile& profile,
                                                                 const StageLabelInputs& inputs) {
    if (!labelledProfile_ || inputs != labelledInputs_ || profile != *labelledProfile_) {
        stageLabels_ = profile.activeStageLabels(inputs.upscalerActive, inputs.srPassCount, inputs.supersampled,
                                                 inputs.hdrToneMapped, inputs.lookActive, inputs.frameGenBlending);
        labelledProfile_ = profile;
        labelledInputs_ = inputs;
    }
    return stageLabels_;
}

SpatialPreviewPolicy SpatialPreviewEnhancementRenderer::policyForFrame(bool explicitTier,
                                                                              const SpatialPreviewExtent& srSize) {
    if (!explicitTier) {
        return {standardMaximumScale, standardPixelBudget, maximumFrameAgeSeconds};
    }
    return {explicitTargetMaximumScale, std::max(standardPixelBudget, srSize.pixelCount()), maximumFrameAgeSeconds};
}

bool SpatialPreviewEnhancementRenderer::renderLook(const LUTPreviewConfiguration& configuration,
                                                   const std::shared_ptr<compute::Texture>& source,
                                                   const std::shared_ptr<compute::Texture>& destination,
                                                   const std::shared_ptr<compute::CommandBuffer>& commandBuffer) {
    if (source->width() != destination->width() || source->height() != destination->height()) {
        return false;
    }
    const EnhancementImageEncoder encoder{services_.device, imageProgram_, ingestProgram_, commandBuffer};
    faces_.clear();
    if (configuration.effect->skinSmoothingAmount() > 0.0F && services_.faceTracker) {
        services_.faceTracker->latestRegions(faces_);
    }
    const std::optional<EnhancementImage> looked =
        configuration.effect->apply(encoder, EnhancementImage::atOrigin(source), faces_, configuration.strength);
    return looked && enhancementRenderImage(encoder, *looked, destination);
}

void SpatialPreviewEnhancementRenderer::presentDeferredFrame(std::uint64_t epoch, std::uint64_t sequence,
                                                             bool aspectFill, int drawableWidth, int drawableHeight) {
    EnhancementProfile profile;
    {
        const std::lock_guard guard(lock_);
        const EnhancementProfile& configured = configuration_.enhancementProfile;
        if (!isCurrentLocked(epoch) || !revealed_ || sequence != sequence_ || pending_ ||
            configured.frameGenMode != EnhancementFrameGenMode::smooth30To60 ||
            configured.compareMode != EnhancementCompareMode::off) {
            return;
        }
        profile = configured;
    }
    if (!isLevelBelow(ladder_.level(), Level::frameGenOff) ||
        surface_->drawableSize() != QSize(drawableWidth, drawableHeight) || budget_.reason() ||
        !passes_->frameGenHistoryValid()) {
        return;
    }
    const std::shared_ptr<compute::Texture> real = passes_->texture(SpatialPreviewTextureSlot::frameGenHistory);
    const std::shared_ptr<compute::Texture> base =
        baseline_ ? baseline_ : passes_->texture(SpatialPreviewTextureSlot::unenhanced);
    if (!real || !base) {
        return;
    }
    std::optional<SpatialPreviewDrawableSurface::Drawable> target = surface_->nextDrawable();
    const std::shared_ptr<compute::CommandBuffer> commandBuffer = commandQueue_->makeCommandBuffer();
    if (!target || !commandBuffer) {
        return;
    }
    const compute::ComposeParams record = composeParameters(
        real->width(), real->height(), drawableWidth, drawableHeight, aspectFill, EnhancementCompareMode::off,
        profile.splitPosition, profile.exclusionFeather, profile.resolvedExclusionRect(), profile.showExclusionOutline);
    if (!passes_->encodeCompose(real, base, target->texture, record, *commandBuffer)) {
        return;
    }
    {
        const std::lock_guard guard(lock_);
        ++gpuOutstanding_;
    }
    commandBuffer->addCompletedHandler([weak = weak_from_this(), epoch, drawable = std::move(*target)](
                                           const compute::CommandBuffer& done) mutable {
        const std::shared_ptr<SpatialPreviewEnhancementRenderer> self = weak.lock();
        if (!self) {
            return;
        }
        if (done.status() == compute::CommandBufferStatus::completed) {
            const std::optional<double> gpuMs = gpuMilliseconds(done.gpuStartTime(), done.gpuEndTime());
            {
                const std::lock_guard guard(self->lock_);
                self->deferredDrawn_.push_back({epoch, std::move(drawable), gpuMs});
            }
            self->services_.renderQueue->post(self->job(Job::showDeferred));
        }
        self->gpuWorkDone();
    });
    (void)commandBuffer->commit();
}

// Render queue: completions post in commit order, so each job takes the
// oldest drawn frame.
void SpatialPreviewEnhancementRenderer::showDeferredFrame() {
    std::optional<DeferredDrawn> drawn;
    {
        const std::lock_guard guard(lock_);
        if (deferredDrawn_.empty()) {
            return;
        }
        drawn = std::move(deferredDrawn_.front());
        deferredDrawn_.erase(deferredDrawn_.begin());
    }
    deferredFrameCompleted(drawn->epoch, drawn->drawable, drawn->gpuMs);
}

void SpatialPreviewEnhancementRenderer::deferredFrameCompleted(std::uint64_t epoch,
                                                               const SpatialPreviewDrawableSurface::Drawable& drawable,
                                                               std::optional<double> gpuMs) {
    const double presentedAt = now();
    const QSize size = surface_->drawableSize();
    const std::lock_guard guard(lock_);
    if (!isCurrentLocked(epoch) || size != QSize(drawable.width, drawable.height)) {
        return;
    }
    surface_->present(drawable);
    pace_.record(epoch, gpuMs, presentedAt);
}

}  // namespace framewell
