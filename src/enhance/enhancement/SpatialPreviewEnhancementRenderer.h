#pragma once

#include "capture/preview/AppleEffectPreviewRenderer.h"
#include "capture/preview/PreviewRendererSurface.h"
#include "enhance/enhancement/InlineJobTarget.h"
#include "enhance/enhancement/SpatialPreviewDrawableSurface.h"
#include "enhance/enhancement/SpatialProcessedFrameOutput.h"
#include "imaging/enhancement/CapturePreviewClock.h"
#include "imaging/enhancement/EnhancementEnums.h"
#include "imaging/enhancement/EnhancementLiveTelemetry.h"
#include "imaging/enhancement/SpatialFramePaceWindow.h"
#include "imaging/enhancement/SpatialPreviewBudget.h"
#include "imaging/enhancement/SpatialPreviewBypass.h"
#include "imaging/enhancement/SpatialPreviewDegradationLadder.h"
#include "imaging/enhancement/SpatialPreviewExtent.h"
#include "imaging/enhancement/SpatialPreviewPolicy.h"
#include "imaging/enhancement/SpatialResetCoordinator.h"
#include "imaging/enhancement/SpatialResolutionPlan.h"
#include "imaging/enhancement/SpatialSceneCadenceAnalyzer.h"
#include "imaging/looks/LUTFaceRegion.h"
#include "imaging/looks/LUTPreviewConfiguration.h"
#include "platform/Scheduler.h"
#include "platform/media/SampleBuffer.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell {

class EnhancementStatusReporter;
class LUTLiveFaceTracker;
class MetalFXSpatialPreviewEnhancer;
class ProcessedFrameBus;
class SpatialPreviewPassEncoder;

namespace platform::compute {
class CommandQueue;
class ComputeDevice;
class ComputeProgram;
}  // namespace platform::compute

// The live preview through the GPU enhancement chain: every capture frame is
// ingested, cleaned, anti-aliased, upscaled, sharpened and colour-corrected,
// optionally blended into an in-between frame (30 to 60 frame generation) and
// composed, with the compare view and the protection zone, into a drawable
// of the preview view's size; the same frame is copied for the outputs on
// the processed-frame bus. Each frame's GPU time is held to a budget: a
// chain that runs late steps down a degradation ladder and climbs back after
// a cooldown.
//
// Frames arrive from the capture path (enqueue, any thread) into a one-slot
// mailbox; the render queue draws the newest one, and only one frame is on
// the device at a time, so a slow device lowers the shown rate instead of
// adding latency. Every pipeline reset starts a new epoch: frames and
// asynchronous work of an older epoch are dropped.
//
// Threading: one lock guards what the interface methods share with the
// render queue; it is never held while encoding, while calling the upscaler,
// the bus or the status reporter. The render queue owns everything else.
// Asynchronous work holds the renderer weakly and re-checks stopped,
// presentation and epoch before it acts.
class SpatialPreviewEnhancementRenderer final : public AppleEffectPreviewRenderer,
                                                public PreviewRendererSurface,
                                                public std::enable_shared_from_this<SpatialPreviewEnhancementRenderer> {
public:
    // Runs a job on the main thread.
    using MainPoster = std::function<void(std::function<void()>)>;
    using LogFunction = std::function<void(const QString& level, const QString& category, const QString& message)>;

    // What the primary renderer puts out, for the outputs that plan their
    // size from it: the oriented source, the final real frame (what a tap
    // of 0 × 0 receives) and whether frame generation blends.
    struct OutputState {
        SpatialPreviewExtent sourceExtent;
        SpatialPreviewExtent outputExtent;
        bool frameGenerationBlends = false;

        friend bool operator==(const OutputState&, const OutputState&) = default;
    };
    // Called from the render queue when the output changes; none once the
    // renderer has stopped.
    using OutputStateSink = std::function<void(const std::optional<OutputState>&)>;

    struct Services {
        std::shared_ptr<platform::compute::ComputeDevice> device;
        // Serial: drain, encode, completion and deferred present
        // ("ravik.v21.spatial-preview").
        std::shared_ptr<platform::Scheduler> renderQueue;
        // Serial: hands the processed frames to the bus in commit order
        // ("com.ravik.processed-frame-bus.publish").
        std::shared_ptr<platform::Scheduler> publishQueue;
        // Null: the main scheduler.
        MainPoster postToMain;
        // Media clock seconds, the clock of the samples' times. Null: the bus's.
        std::function<double()> now;
        // Null: the process's bus.
        ProcessedFrameBus* bus = nullptr;
        // Null: no faces for the look's skin smoothing.
        std::shared_ptr<LUTLiveFaceTracker> faceTracker;
        // Null: the installed reporter, looked up at each report.
        EnhancementStatusReporter* reporter = nullptr;
        // Null: the application log.
        LogFunction log;
        // Null: the output goes unreported.
        OutputStateSink outputState;
        // False: the spatial upscaler counts as unsupported on the device.
        bool upscalerDeviceSupported = true;
        // Null: an upscaler of the renderer's own on the device.
        std::shared_ptr<MetalFXSpatialPreviewEnhancer> upscaler;
    };

    // None unless the configuration asks only for enhancement (an enabled,
    // valid profile without preview sharpening or anti-aliasing), and none
    // without a device, without spatial upscaler support or when the
    // device cannot build the kernels.
    static std::shared_ptr<SpatialPreviewEnhancementRenderer> make(const LUTPreviewConfiguration& configuration,
                                                                   bool primaryProducer, Services services);
    ~SpatialPreviewEnhancementRenderer() override;

    // AppleEffectPreviewRenderer.
    bool isSpatialEnhancer() const override { return true; }
    void onFirstFrame(std::function<void()> callback) override;
    void onNativeFallback(std::function<void()> callback) override;
    bool requiresPipelineRebuild(const LUTPreviewConfiguration& configuration) const override;
    void update(const LUTPreviewConfiguration& configuration) override;
    void setAspectFill(bool fill) override;
    void setPresentationEnabled(bool enabled) override;
    void setPrimaryProducer(bool primary) override;
    void resetForNewSession() override;
    void stop() override;
    // The capture path: only the lock is taken; nothing is allocated once
    // a drain is running.
    void enqueue(const platform::SampleBuffer& sample) override;

    // PreviewRendererSurface: the drawables' layer and size.
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const override;
    void setDrawableSize(QSize pixels) override;

    // Extra display rotation in degrees, rounded to quarter turns.
    void setRotation(double degrees);

    struct Counters {
        std::uint64_t epoch = 0;
        std::uint64_t receivedFrames = 0;
        std::uint64_t droppedFrames = 0;
        std::uint64_t duplicateCadenceFrames = 0;
        std::uint64_t sceneCuts = 0;
        std::uint64_t frameGenInterpolatedFrames = 0;
        // Command buffers committed whose completion has not run yet.
        int gpuOutstanding = 0;
        bool revealed = false;
        std::optional<SpatialPreviewBypass> lastFallback;
    };
    Counters counters() const;
    // The ladder's level; from the render queue, or while it is idle.
    SpatialPreviewDegradationLadder::Level degradationLevel() const { return ladder_.level(); }
    const SpatialPreviewDrawableSurface& surface() const { return *surface_; }

    // GPU milliseconds of a command buffer from its start and end times in
    // seconds, in whole nanoseconds: none when the start is unknown (0) or
    // the span not finite.
    static std::optional<double> gpuMilliseconds(double gpuStart, double gpuEnd);

    // Use make(): a renderer that fails to build its resources is not usable.
    SpatialPreviewEnhancementRenderer(const LUTPreviewConfiguration& configuration, bool primaryProducer,
                                      Services services);

private:
    // Samples a fresh budget ignores, and slow frames in a row that trip it.
    static constexpr int budgetWarmupFrames = 8;
    static constexpr int budgetSlowFramesToTrip = 3;

    // The per-frame state the completion evaluates: what was encoded.
    struct Prepared {
        std::uint64_t epoch = 0;
        std::uint64_t sequence = 0;
        EnhancementCompareMode compareMode = EnhancementCompareMode::off;
        QStringList stages;
        SpatialResolutionPlan plan;
        bool hdrToneMapped = false;
        bool ptsStabilized = false;
        double budgetLimitMs = 0;
        bool frameGenBlending = false;
        bool sourceIsHDR = false;
        std::int64_t srPassCount = 0;
        SpatialPreviewExtent realOutput;  // the final real frame
    };
    // The mailbox entry.
    struct Frame {
        platform::SampleBuffer sample;
        std::uint64_t epoch = 0;
        std::uint64_t sequence = 0;
        double receivedAt = 0;
    };
    // What the frame on the device keeps until its completion has been
    // evaluated (one frame at a time): written on the render queue before
    // commit, the outcome by the completion, read by the evaluation.
    struct InFlight {
        std::optional<SpatialPreviewDrawableSurface::Drawable> drawable;
        std::vector<SpatialProcessedFrameOutput::Entry> entries;
        SpatialProcessedFrameOutput::Timestamps times;
        bool includesColorStyle = false;
        std::uint64_t epoch = 0;
        std::uint64_t sequence = 0;
        double receivedAt = 0;
        int drawableWidth = 0;
        int drawableHeight = 0;
        bool completed = false;
        std::optional<double> gpuMs;
    };
    // The real frame due after an in-between one. Only the newest request
    // can still be shown, so one slot serves; its ticket tells the newest
    // request's job from older ones.
    struct DeferredRequest {
        std::uint32_t ticket = 0;
        std::uint64_t epoch = 0;
        std::uint64_t sequence = 0;
        bool aspectFill = false;
        int drawableWidth = 0;
        int drawableHeight = 0;
    };
    // A deferred real frame the device has drawn, waiting to be shown.
    struct DeferredDrawn {
        std::uint64_t epoch = 0;
        SpatialPreviewDrawableSurface::Drawable drawable;
        std::optional<double> gpuMs;
    };
    // What the stage labels were last made from.
    struct StageLabelInputs {
        bool upscalerActive = false;
        std::int64_t srPassCount = 0;
        bool supersampled = false;
        bool hdrToneMapped = false;
        bool lookActive = false;
        bool frameGenBlending = false;

        friend bool operator==(const StageLabelInputs&, const StageLabelInputs&) = default;
    };
    // The render queue's work, posted as inline jobs: the low bits name the
    // job, the rest carry a deferred request's ticket.
    enum class Job : std::uint32_t { drain, evaluateFrame, presentDeferred, showDeferred };
    static constexpr std::uint32_t jobKindBits = 2;

    bool build();
    // The preview policy's limits: an explicit upscale target may enlarge
    // further in one pass and beyond the standard pixel budget.
    static SpatialPreviewPolicy policyForFrame(bool explicitTier, const SpatialPreviewExtent& srSize);
    double now() const { return services_.now(); }
    void log(const QString& message) const;
    EnhancementStatusReporter* reporter() const;

    static void dispatchJob(const std::shared_ptr<void>& owner, std::uint32_t tag);
    std::function<void()> job(Job kind, std::uint32_t ticket = 0) const;

    // Frame path (render queue).
    void scheduleDrain();
    void drainPendingFrame();
    void renderFrame(Frame frame, const LUTPreviewConfiguration& configuration, bool aspectFill, double rotation);
    void prepareEpoch(std::uint64_t epoch, double limit, double now);
    void rebuildForSourceExtent(std::uint64_t epoch, double limit);
    void presentDeferredFrame(std::uint64_t epoch, std::uint64_t sequence, bool aspectFill, int drawableWidth,
                              int drawableHeight);
    void showDeferredFrame();
    void deferredFrameCompleted(std::uint64_t epoch, const SpatialPreviewDrawableSurface::Drawable& drawable,
                                std::optional<double> gpuMs);
    bool renderLook(const LUTPreviewConfiguration& configuration,
                    const std::shared_ptr<platform::compute::Texture>& source,
                    const std::shared_ptr<platform::compute::Texture>& destination,
                    const std::shared_ptr<platform::compute::CommandBuffer>& commandBuffer);

    // Fallbacks and reports.
    void fallback(SpatialPreviewBypass reason, const platform::SampleBuffer& sample, std::uint64_t epoch);
    bool renderStyleOnlyFrame(SpatialPreviewBypass reason, const platform::SampleBuffer& sample, std::uint64_t epoch);
    void styleOnlyFrameCompleted(SpatialPreviewBypass reason, std::uint64_t epoch,
                                 const SpatialPreviewDrawableSurface::Drawable& drawable);
    void reportBypass(SpatialPreviewBypass reason, std::uint64_t epoch);
    void announceBypass(SpatialPreviewBypass reason, std::uint64_t epoch, bool styleOnly);
    void reveal(std::uint64_t epoch, EnhancementCompareMode compareMode, const QStringList& stages,
                std::optional<EnhancementLiveTelemetry> telemetry);
    // When `changeLocked` (run under the lock) says the state changed: a new
    // epoch and, when `report`, the "source changed" bypass.
    void restartIf(SpatialResetReason reason, bool report, const std::function<bool()>& changeLocked);
    // Under the lock: a new epoch (for any reason but none) and a fresh
    // presentation; returns the frame the mailbox held.
    std::optional<Frame> resetPipeline(SpatialResetReason reason);
    bool isCurrentLocked(std::uint64_t epoch) const {
        return !stopped_ && presentationEnabled_ && epoch == resets_.epoch();
    }

    // The labels of the frame's stages, made again only when what they
    // depend on changed.
    const QStringList& stageLabels(const EnhancementProfile& profile, const StageLabelInputs& inputs);

    // Completion (device thread, then render queue).
    void frameCompleted(const platform::compute::CommandBuffer& commandBuffer);
    void evaluateInFlightFrame();
    void evaluateCompletedFrame(std::uint64_t epoch, std::uint64_t sequence, bool completed,
                                std::optional<double> gpuMs, double receivedAt, int drawableWidth,
                                int drawableHeight);
    void stepDownLadder(const std::optional<Prepared>& snapshot, const EnhancementProfile& profile,
                        std::optional<double> gpuMs, std::uint64_t epoch, double now);
    EnhancementLiveTelemetry assembleTelemetryLocked(const Prepared& snapshot, double now);
    void reportOutputState(const std::optional<OutputState>& state);
    void gpuWorkDone();

    Services services_;
    std::shared_ptr<platform::compute::CommandQueue> commandQueue_;
    std::shared_ptr<const platform::compute::ComputeProgram> imageProgram_;
    std::shared_ptr<const platform::compute::ComputeProgram> ingestProgram_;
    std::unique_ptr<SpatialPreviewPassEncoder> passes_;
    std::shared_ptr<MetalFXSpatialPreviewEnhancer> upscaler_;
    std::shared_ptr<SpatialPreviewDrawableSurface> surface_;
    std::unique_ptr<SpatialProcessedFrameOutput> output_;
    std::unique_ptr<InlineJobTarget> jobs_;

    mutable std::mutex lock_;  // guards the fields down to the next comment
    LUTPreviewConfiguration configuration_;
    SpatialResetCoordinator resets_;
    SpatialFramePaceWindow pace_;
    std::uint64_t sequence_ = 0;
    std::optional<Frame> pending_;
    bool running_ = false;
    bool stopped_ = false;
    bool presentationEnabled_ = true;
    bool primaryProducer_ = false;
    bool aspectFill_ = false;
    double rotation_ = 0;
    bool revealed_ = false;
    std::optional<SpatialPreviewBypass> lastFallback_;
    std::optional<Prepared> prepared_;
    std::uint64_t receivedFrames_ = 0;
    std::uint64_t droppedFrames_ = 0;
    std::uint64_t duplicateCadenceFrames_ = 0;
    std::uint64_t sceneCuts_ = 0;
    std::uint64_t frameGenInterpolatedFrames_ = 0;
    double estimatedContentFPS_ = 0;
    std::optional<double> lastTelemetryPublishedAt_;
    std::optional<double> lastStyleOnlyRenderAt_;
    int gpuOutstanding_ = 0;
    // Deferred real frames drawn, in commit order, each with its job to
    // show it posted; capacity for every drawable, so none allocates.
    std::vector<DeferredDrawn> deferredDrawn_;
    std::function<void()> firstFrame_;
    std::function<void()> nativeFallback_;

    // Render queue only.
    std::uint64_t backendEpoch_ = 0;
    std::optional<SpatialPreviewExtent> lastSourceExtent_;
    SpatialPreviewBudget budget_;
    SpatialPreviewDegradationLadder ladder_;
    SpatialSceneCadenceAnalyzer cadence_;
    CapturePreviewClock previewClock_;
    std::optional<double> lastRenderArrivalAt_;
    std::optional<std::uint64_t> lastRenderSequence_;
    int consecutiveOldFrames_ = 0;
    std::shared_ptr<platform::compute::Texture> baseline_;
    std::vector<LUTFaceRegion> faces_;
    std::optional<OutputState> lastOutputState_;
    // Retries of a GPU failure in this epoch, and when the next may start.
    int gpuFailureRetries_ = 0;
    std::optional<double> gpuFailureRetryAt_;
    // Written on the render queue before commit, read by the completion.
    InFlight inFlight_;
    std::uint32_t deferredTickets_ = 0;
    DeferredRequest deferredRequest_;
    std::optional<EnhancementProfile> labelledProfile_;
    StageLabelInputs labelledInputs_;
    QStringList stageLabels_;
};

}  // namespace framewell
