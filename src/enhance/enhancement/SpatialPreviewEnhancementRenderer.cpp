#include "enhance/enhancement/SpatialPreviewEnhancementRenderer.h"

#include "app/FileLogger.h"
#include "capture/preview/EnhancementRendererStatus.h"
#include "capture/preview/EnhancementStatusReporter.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "enhance/enhancement/MetalFXSpatialPreviewEnhancer.h"
#include "enhance/looks/LUTMetalPreviewRenderer.h"
#include "imaging/enhancement/EnhancementImageFunctions.h"
#include "imaging/enhancement/EnhancementImageIngest.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"
#include "imaging/enhancement/SpatialPreviewPassEncoder.h"
#include "imaging/enhancement/SpatialPreviewPolicy.h"
#include "imaging/looks/LUTLiveFaceTracker.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/ComputeDevice.h"

#include <cmath>
#include <utility>

namespace framewell {

namespace compute = platform::compute;

namespace {

// The limits of the renderer's upscaler: one pass at most doubles, no pass
// target beyond the pixels of 3840 × 2160, frames at most 50 ms old.
SpatialPreviewPolicy upscalerPolicy() {
    return {SpatialPreviewPolicy::defaultMaximumScale, SpatialPreviewPolicy::defaultMaximumOutputPixels,
            SpatialPreviewPolicy::defaultMaximumFrameAge};
}

// The budget a renderer starts with; the first frame of every epoch
// replaces it with one of the per-frame limit.
constexpr double initialBudgetMilliseconds = 3.0;
// The style-only picture is drawn at most about 32 times a second.
constexpr double styleOnlyFrameInterval = 0.03133333333333333;

}  // namespace

std::shared_ptr<SpatialPreviewEnhancementRenderer> SpatialPreviewEnhancementRenderer::make(
    const LUTPreviewConfiguration& configuration, bool primaryProducer, Services services) {
    if (!configuration.asksOnlyForEnhancement() || !services.device || !services.renderQueue ||
        !services.publishQueue) {
        return nullptr;
    }
    if (!services.upscalerDeviceSupported || !MetalFXSpatialPreviewEnhancer::supportsDevice(services.device)) {
        return nullptr;
    }
    if (!services.postToMain) {
        services.postToMain = [](std::function<void()> job) { platform::Scheduler::main().post(std::move(job)); };
    }
    if (services.bus == nullptr) {
        services.bus = &ProcessedFrameBus::shared();
    }
    if (!services.now) {
        services.now = [bus = services.bus] { return bus->now(); };
    }
    if (!services.log) {
        services.log = [](const QString& level, const QString& category, const QString& message) {
            FileLogger::shared().log(level, category, message);
        };
    }
    auto renderer = std::make_shared<SpatialPreviewEnhancementRenderer>(configuration, primaryProducer,
                                                                        std::move(services));
    if (!renderer->build()) {
        return nullptr;
    }
    return renderer;
}

SpatialPreviewEnhancementRenderer::SpatialPreviewEnhancementRenderer(const LUTPreviewConfiguration& configuration,
                                                                     bool primaryProducer, Services services)
    : services_(std::move(services)),
      configuration_(configuration),
      resets_(1),
      pace_(SpatialFramePaceWindow::defaultWindowSeconds, SpatialFramePaceWindow::defaultMaxSamples, 1),
      primaryProducer_(primaryProducer),
      budget_(initialBudgetMilliseconds, budgetWarmupFrames, budgetSlowFramesToTrip),
      ladder_(SpatialPreviewDegradationLadder::defaultCooldownSeconds,
              SpatialPreviewDegradationLadder::defaultMaximumRecoveryAttempts) {}

SpatialPreviewEnhancementRenderer::~SpatialPreviewEnhancementRenderer() = default;

bool SpatialPreviewEnhancementRenderer::build() {
    compute::ComputeDevice& device = *services_.device;
    commandQueue_ = device.makeQueue(compute::QueuePriority::interactive, "ravik.v21.spatial-preview");
    auto passes = SpatialPreviewPassEncoder::make(services_.device);
    imageProgram_ = EnhancementImageEncoder::compileImageProgram(device);
    ingestProgram_ = EnhancementImageEncoder::compileIngestProgram(device);
    if (!commandQueue_ || !passes || !imageProgram_ || !ingestProgram_) {
        return false;
    }
    passes_ = std::move(*passes);
    upscaler_ = services_.upscaler ? services_.upscaler
                                   : MetalFXSpatialPreviewEnhancer::make(services_.device, upscalerPolicy(),
                                                                         services_.upscalerDeviceSupported);
    surface_ = std::make_shared<SpatialPreviewDrawableSurface>(services_.device);
    output_ = std::make_unique<SpatialProcessedFrameOutput>(
        *services_.bus,
        [queue = services_.publishQueue](std::function<void()> job) { queue->post(std::move(job)); },
        services_.now);
    jobs_ = std::make_unique<InlineJobTarget>(weak_from_this(), &SpatialPreviewEnhancementRenderer::dispatchJob);
    faces_.reserve(4);
    inFlight_.entries.reserve(10);
    deferredDrawn_.reserve(SpatialPreviewDrawableSurface::drawableCount);
    return upscaler_ != nullptr;
}

void SpatialPreviewEnhancementRenderer::log(const QString& message) const {
    services_.log(QStringLiteral("I"), QStringLiteral("VideoEnhancement"), message);
}

EnhancementStatusReporter* SpatialPreviewEnhancementRenderer::reporter() const {
    return services_.reporter != nullptr ? services_.reporter : EnhancementStatusReporter::installed();
}

std::optional<double> SpatialPreviewEnhancementRenderer::gpuMilliseconds(double gpuStart, double gpuEnd) {
    const double span = (gpuEnd - gpuStart) * 1000.0;
    if (!(gpuStart > 0.0) || !std::isfinite(span)) {
        return std::nullopt;
    }
    // Device clocks count whole nanoseconds; finer digits are only the
    // rounding of the times in seconds.
    return std::round(span * 1e6) / 1e6;
}

// ---- Interface ----

void SpatialPreviewEnhancementRenderer::onFirstFrame(std::function<void()> callback) {
    const std::lock_guard guard(lock_);
    firstFrame_ = std::move(callback);
}

void SpatialPreviewEnhancementRenderer::onNativeFallback(std::function<void()> callback) {
    const std::lock_guard guard(lock_);
    nativeFallback_ = std::move(callback);
}

bool SpatialPreviewEnhancementRenderer::requiresPipelineRebuild(const LUTPreviewConfiguration& configuration) const {
    const std::lock_guard guard(lock_);
    return !configuration_.enhancementProfile.hasSameStageChain(configuration.enhancementProfile);
}

void SpatialPreviewEnhancementRenderer::update(const LUTPreviewConfiguration& configuration) {
    std::optional<Frame> dropped;
    std::optional<EnhancementRendererStatus> status;
    std::uint64_t epoch = 0;
    bool sameChain = false;
    {
        const std::lock_guard guard(lock_);
        sameChain = configuration_.enhancementProfile.hasSameStageChain(configuration.enhancementProfile);
        configuration_ = configuration;
        if (sameChain) {
            if (!stopped_ && presentationEnabled_ && revealed_ && primaryProducer_) {
                status = configuration.enhancementProfile.compareMode != EnhancementCompareMode::off
                             ? EnhancementRendererStatus::comparing()
                             : EnhancementRendererStatus::active();
            }
        } else {
            dropped = resetPipeline(SpatialResetReason::structureChange);
            epoch = resets_.epoch();
        }
    }
    if (sameChain) {
        if (status) {
            if (EnhancementStatusReporter* target = reporter()) {
                target->postRendererStatus(*status);
            }
        }
        return;
    }
    reportBypass(SpatialPreviewBypass::sourceChanged, epoch);
}

void SpatialPreviewEnhancementRenderer::setAspectFill(bool fill) {
    restartIf(SpatialResetReason::extentOrFormatChange, true, [this, fill] {
        return std::exchange(aspectFill_, fill) != fill;
    });
}

void SpatialPreviewEnhancementRenderer::setPresentationEnabled(bool enabled) {
    // Hiding is silent; showing again starts from "source changed".
    restartIf(SpatialResetReason::sourceSwitch, enabled, [this, enabled] {
        return std::exchange(presentationEnabled_, enabled) != enabled;
    });
}

void SpatialPreviewEnhancementRenderer::setPrimaryProducer(bool primary) {
    const std::lock_guard guard(lock_);
    primaryProducer_ = primary;
}

void SpatialPreviewEnhancementRenderer::resetForNewSession() {
    restartIf(SpatialResetReason::sourceSwitch, true, [this] {
        presentationEnabled_ = true;
        return true;
    });
}

void SpatialPreviewEnhancementRenderer::restartIf(SpatialResetReason reason, bool report,
                                                  const std::function<bool()>& changeLocked) {
    std::optional<Frame> dropped;
    std::uint64_t epoch = 0;
    {
        const std::lock_guard guard(lock_);
        if (!changeLocked()) {
            return;
        }
        dropped = resetPipeline(reason);
        epoch = resets_.epoch();
    }
    if (report) {
        reportBypass(SpatialPreviewBypass::sourceChanged, epoch);
    }
}

void SpatialPreviewEnhancementRenderer::stop() {
    std::optional<Frame> dropped;
    {
        const std::lock_guard guard(lock_);
        stopped_ = true;
        dropped = resetPipeline(SpatialResetReason::sourceSwitch);
    }
    // The resources belong to the render queue: they are released there,
    // after whatever it is doing now.
    services_.renderQueue->post([weak = weak_from_this()] {
        const std::shared_ptr<SpatialPreviewEnhancementRenderer> self = weak.lock();
        if (!self) {
            return;
        }
        self->upscaler_->invalidateResources();
        self->passes_->dropTextures();
        self->baseline_.reset();
        self->output_->dropPools();
        self->lastRenderArrivalAt_.reset();
        self->lastRenderSequence_.reset();
        self->lastSourceExtent_.reset();
        self->reportOutputState(std::nullopt);
    });
}

void SpatialPreviewEnhancementRenderer::setRotation(double degrees) {
    const std::lock_guard guard(lock_);
    rotation_ = degrees;
}

std::shared_ptr<platform::SampleBufferDisplayLayer> SpatialPreviewEnhancementRenderer::displayLayer() const {
    return surface_->displayLayer();
}

void SpatialPreviewEnhancementRenderer::setDrawableSize(QSize pixels) { surface_->setDrawableSize(pixels); }

SpatialPreviewEnhancementRenderer::Counters SpatialPreviewEnhancementRenderer::counters() const {
    const std::lock_guard guard(lock_);
    return {resets_.epoch(),       receivedFrames_, droppedFrames_, duplicateCadenceFrames_, sceneCuts_,
            frameGenInterpolatedFrames_, gpuOutstanding_, revealed_, lastFallback_};
}

std::optional<SpatialPreviewEnhancementRenderer::Frame> SpatialPreviewEnhancementRenderer::resetPipeline(
    SpatialResetReason reason) {
    const std::uint64_t epoch = resets_.reset(reason, sequence_);
    pace_.reset(epoch);
    std::optional<Frame> dropped = std::exchange(pending_, std::nullopt);
    revealed_ = false;
    lastFallback_.reset();
    prepared_.reset();
    lastTelemetryPublishedAt_.reset();
    receivedFrames_ = 0;
    droppedFrames_ = 0;
    duplicateCadenceFrames_ = 0;
    sceneCuts_ = 0;
    frameGenInterpolatedFrames_ = 0;
    estimatedContentFPS_ = 0;
    return dropped;
}

// ---- Reports ----

void SpatialPreviewEnhancementRenderer::reportBypass(SpatialPreviewBypass reason, std::uint64_t epoch) {
    {
        const std::lock_guard guard(lock_);
        if (!isCurrentLocked(epoch)) {
            return;
        }
        if (lastFallback_ == reason && !revealed_) {
            return;  // this bypass is already what is shown
        }
        lastFallback_ = reason;
        revealed_ = false;
    }
    services_.postToMain([weak = weak_from_this(), reason, epoch] {
        if (const std::shared_ptr<SpatialPreviewEnhancementRenderer> self = weak.lock()) {
            self->announceBypass(reason, epoch, false);
        }
    });
}

// Main thread: a reset may have come between the report and now.
void SpatialPreviewEnhancementRenderer::announceBypass(SpatialPreviewBypass reason, std::uint64_t epoch,
                                                       bool styleOnly) {
    bool primary = false;
    std::function<void()> callback;
    {
        const std::lock_guard guard(lock_);
        if (!isCurrentLocked(epoch) || lastFallback_ != reason) {
            return;
        }
        primary = primaryProducer_;
        callback = styleOnly ? firstFrame_ : nativeFallback_;
    }
    if (primary) {
        if (EnhancementStatusReporter* target = reporter()) {
            target->postActiveStages(styleOnly ? QStringList{QStringLiteral("LUT/Style")} : QStringList{});
            target->postTelemetry(std::nullopt);
            target->postRendererStatus(EnhancementRendererStatus::bypass(reason));
        }
    }
    if (callback) {
        callback();
    }
}

void SpatialPreviewEnhancementRenderer::reveal(std::uint64_t epoch, EnhancementCompareMode compareMode,
                                               const QStringList& stages,
                                               std::optional<EnhancementLiveTelemetry> telemetry) {
    bool first = false;
    {
        const std::lock_guard guard(lock_);
        if (!isCurrentLocked(epoch)) {
            return;
        }
        first = !revealed_;
        const bool changed = first || lastFallback_.has_value();
        revealed_ = true;
        lastFallback_.reset();
        if (!changed && !telemetry) {
            return;  // steady state between telemetry updates
        }
    }
    services_.postToMain([weak = weak_from_this(), epoch, compareMode, stages, telemetry = std::move(telemetry),
                          first] {
        const std::shared_ptr<SpatialPreviewEnhancementRenderer> self = weak.lock();
        if (!self) {
            return;
        }
        bool primary = false;
        std::function<void()> callback;
        {
            const std::lock_guard guard(self->lock_);
            if (!self->isCurrentLocked(epoch) || !self->revealed_) {
                return;
            }
            primary = self->primaryProducer_;
            if (first) {
                callback = self->firstFrame_;
            }
        }
        if (primary) {
            if (EnhancementStatusReporter* target = self->reporter()) {
                target->postActiveStages(stages);
                if (telemetry) {
                    target->postTelemetry(telemetry);
                }
                target->postRendererStatus(compareMode != EnhancementCompareMode::off
                                               ? EnhancementRendererStatus::comparing()
                                               : EnhancementRendererStatus::active());
            }
        }
        if (callback) {
            callback();
        }
    });
}

void SpatialPreviewEnhancementRenderer::reportOutputState(const std::optional<OutputState>& state) {
    if (state == lastOutputState_ && state.has_value()) {
        return;
    }
    const bool wasReported = lastOutputState_.has_value();
    lastOutputState_ = state;
    if (services_.outputState && (state || wasReported)) {
        services_.outputState(state);
    }
}

// ---- Fallbacks ----

void SpatialPreviewEnhancementRenderer::fallback(SpatialPreviewBypass reason, const platform::SampleBuffer& sample,
                                                 std::uint64_t epoch) {
    // Competing preview filters are never drawn over: the look-only
    // renderer is the one that shows them.
    if (reason == SpatialPreviewBypass::incompatibleEffects || !renderStyleOnlyFrame(reason, sample, epoch)) {
        reportBypass(reason, epoch);
    }
    scheduleDrain();
}

// The look alone, drawn with the whole-image functions while the chain
// cannot run; whether the frame counts as handled.
bool SpatialPreviewEnhancementRenderer::renderStyleOnlyFrame(SpatialPreviewBypass reason,
                                                             const platform::SampleBuffer& sample,
                                                             std::uint64_t epoch) {
    LUTPreviewConfiguration configuration;
    bool fill = false;
    {
        const std::lock_guard guard(lock_);
        if (!isCurrentLocked(epoch) || !configuration_.hasLook() || configuration_.cas > 0.0F ||
            configuration_.fxaa) {
            return false;
        }
        configuration = configuration_;
        fill = aspectFill_;
    }
    if (!sample.pixelBuffer) {
        return false;
    }
    const double renderedAt = now();
    {
        const std::lock_guard guard(lock_);
        if (lastStyleOnlyRenderAt_ && renderedAt - *lastStyleOnlyRenderAt_ < styleOnlyFrameInterval) {
            return true;
        }
    }
    const QSize size = surface_->drawableSize();
    if (size.width() < 1 || size.height() < 1) {
        return false;
    }
    std::optional<SpatialPreviewDrawableSurface::Drawable> target = surface_->nextDrawable();
    const std::shared_ptr<compute::CommandBuffer> commandBuffer = commandQueue_->makeCommandBuffer();
    if (!target || !commandBuffer) {
        return false;
    }
    const EnhancementImageEncoder encoder{services_.device, imageProgram_, ingestProgram_, commandBuffer};
    const std::optional<EnhancementImage> image = enhancementImageFromPixelBuffer(encoder, sample.pixelBuffer);
    if (!image) {
        return false;
    }
    faces_.clear();
    if (configuration.effect->skinSmoothingAmount() > 0.0F && services_.faceTracker) {
        services_.faceTracker->latestRegions(faces_);
    }
    const std::optional<EnhancementImage> looked =
        configuration.effect->apply(encoder, *image, faces_, configuration.strength);
    if (!looked || looked->extent().isNull()) {
        return false;
    }
    const std::optional<EnhancementImage> placed =
        enhancementResample(encoder, *looked, lookPreviewPlacement(image->extent(), size, fill));
    if (!placed || !enhancementRenderImage(encoder, *placed, target->texture)) {
        return false;
    }
    {
        const std::lock_guard guard(lock_);
        lastStyleOnlyRenderAt_ = renderedAt;
        ++gpuOutstanding_;
    }
    commandBuffer->addCompletedHandler([weak = weak_from_this(), epoch, reason, drawable = std::move(*target)](
                                           const compute::CommandBuffer& done) {
        const std::shared_ptr<SpatialPreviewEnhancementRenderer> self = weak.lock();
        if (!self) {
            return;
        }
        if (done.status() == compute::CommandBufferStatus::completed) {
            self->services_.renderQueue->post([weak, epoch, reason, drawable] {
                if (const std::shared_ptr<SpatialPreviewEnhancementRenderer> renderer = weak.lock()) {
                    renderer->styleOnlyFrameCompleted(reason, epoch, drawable);
                }
            });
        }
        self->gpuWorkDone();
    });
    (void)commandBuffer->commit();
    return true;
}

// Render queue: shows the style-only picture unless the view changed size
// or the presentation moved on meanwhile.
void SpatialPreviewEnhancementRenderer::styleOnlyFrameCompleted(
    SpatialPreviewBypass reason, std::uint64_t epoch, const SpatialPreviewDrawableSurface::Drawable& drawable) {
    const QSize size = surface_->drawableSize();
    bool announce = false;
    {
        const std::lock_guard guard(lock_);
        if (!isCurrentLocked(epoch) || size != QSize(drawable.width, drawable.height)) {
            return;
        }
        if (lastFallback_ != reason || !revealed_) {
            lastFallback_ = reason;
            revealed_ = true;
            announce = true;
        }
        surface_->present(drawable);
    }
    if (announce) {
        services_.postToMain([weak = weak_from_this(), reason, epoch] {
            if (const std::shared_ptr<SpatialPreviewEnhancementRenderer> self = weak.lock()) {
                self->announceBypass(reason, epoch, true);
            }
        });
    }
}

}  // namespace framewell
