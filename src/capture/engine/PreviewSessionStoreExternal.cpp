// External (phone and link) sources: the activation and the lease that
// decides which deliveries the engine takes, the publications made under
// it, what an accepted video frame or audio buffer is handed to, the black
// hold once a lease ends and the reset back to the capture device.
//
// Deliveries arrive on the phone source's queues. They check their lease
// under externalVideoSourceLock_, keep their per-delivery bookkeeping under
// externalSourceIngressLock_ and hand the sample on only after both are
// released; everything published goes through the main queue and is
// dropped there when the lease has moved on meanwhile.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "capture/engine/CaptureTelemetry.h"
#include "capture/engine/PhoneSourceCaptureAudioRouteState.h"
#include "platform/MainThread.h"
#include "platform/ObjCExceptionCatcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace framewell {

namespace {

const QString phoneSourceCategory = QStringLiteral("AndroidPhoneSource");
const QString captureCategory = QStringLiteral("Capture");

constexpr double fpsWindowSeconds = 1.0;
constexpr double fpsSmoothingWeight = 0.3;  // share of a new window's rate
constexpr double visualCheckIntervalSeconds = 0.75;
constexpr double classifyIntervalSeconds = 1.5;
constexpr double screenshotCacheIntervalSeconds = 0.5;
constexpr double meterIntervalSeconds = 0.25;
constexpr double sourceSwitchMuteSeconds = 1.0;
constexpr double minimumExternalPrerollSeconds = 0.04;
constexpr double audioStateTelemetryDelaySeconds = 10.0;
const QString audioDisabledKey = QStringLiteral("device.audio_disabled");

QString routeKindText(const PhoneSourceCaptureAudioRouteKind& kind) {
    switch (kind.kind()) {
    case PhoneSourceCaptureAudioRouteKind::Kind::embedded:
        return QStringLiteral("embedded");
    case PhoneSourceCaptureAudioRouteKind::Kind::standalone:
        return QStringLiteral("standalone");
    case PhoneSourceCaptureAudioRouteKind::Kind::disabled:
        break;
    }
    return QStringLiteral("disabled");
}

// A frame without a usable size carries no video description worth taking.
bool hasVideoDescription(const platform::SampleBuffer& sample) {
    return sample.isVideo() && sample.format.width > 0 && sample.format.height > 0;
}

bool hasAudioDescription(const platform::SampleBuffer& sample) {
    return sample.isAudio() && sample.format.audio.channels > 0 && sample.format.audio.sampleRate > 0;
}

// One PCM sample as -1...1.
double pcmSample(const char* data, platform::AudioSampleFormat format, qsizetype index) {
    switch (format) {
    case platform::AudioSampleFormat::int16: {
        std::int16_t value = 0;
        std::memcpy(&value, data + index * 2, sizeof value);
        return double(value) / 32768.0;
    }
    case platform::AudioSampleFormat::int32: {
        std::int32_t value = 0;
        std::memcpy(&value, data + index * 4, sizeof value);
        return double(value) / 2147483648.0;
    }
    case platform::AudioSampleFormat::float32: {
        float value = 0;
        std::memcpy(&value, data + index * 4, sizeof value);
        return std::isfinite(value) ? double(value) : 0.0;
    }
    }
    return 0.0;
}

}  // namespace

// ---- Lease ----

std::uint64_t PreviewSessionStore::externalStudioEpoch(std::uint64_t generation) {
    // The top bit keeps phone epochs apart from the capture device's.
    return generation | (std::uint64_t{1} << 63);
}

bool PreviewSessionStore::isExternalSourceLeaseCurrent(const ExternalSourceLease& lease) const {
    return isExternalVideoSourceActive_.load() && activeExternalSourceLease_ && *activeExternalSourceLease_ == lease &&
           lease.generation == externalVideoSourceGeneration_;
}

bool PreviewSessionStore::isExternalSourceLeaseCurrentNow(const ExternalSourceLease& lease) {
    std::lock_guard video(externalVideoSourceLock_);
    return isExternalSourceLeaseCurrent(lease);
}

std::optional<ExternalSourceLease> PreviewSessionStore::activatePhoneSource(const QUuid& owner,
                                                                         const QString& displayName,
                                                                         const MacPrimarySourceIdentity& identity,
                                                                         double audioPrerollSeconds,
                                                                         double previewVideoDelaySeconds) {
    if (!platform::isMainThread()) {
        // The lease of a re-posted activation reaches nobody: callers that
        // need it call on the main thread.
        post([this, owner, displayName, identity, audioPrerollSeconds, previewVideoDelaySeconds] {
            activatePhoneSource(owner, displayName, identity, audioPrerollSeconds, previewVideoDelaySeconds);
        });
        return std::nullopt;
    }
    if (isRecording() || isRecordingActive()) {
        setLastError(text(QStringLiteral("error.cannot_switch_recording")));
        return std::nullopt;
    }
    if (confirmedPrimarySource() != std::optional<MacPrimarySourceIdentity>(identity)) {
        return std::nullopt;
    }
    const bool wasActive = isExternalVideoSourceActive_.load();
    publish(externalVideoSourceUnavailable_, false);

    // Generations move only on the main thread, so the next one read here
    // is still the next one when it is stored below.
    std::uint64_t generation = 0;
    {
        std::lock_guard video(externalVideoSourceLock_);
        generation = externalVideoSourceGeneration_ + 1;
    }
    studioMediaHub_->setExternalEpoch(externalStudioEpoch(generation));

    const ExternalSourceLease lease{owner, generation};
    const double activatedAt = now();
    {
        std::lock_guard audio(externalAudioDeliveryLock_);
        std::lock_guard ingress(externalSourceIngressLock_);
        recordingSampleSink_->setReplayExternalSourceGeneration(generation);
        recordingSampleSink_->setFourKRecordingExternalSourceGeneration(generation);
        externalAudioDeliveryGeneration_ = generation;
        // A new source starts its own frame-rate window, first-frame and
        // first-audio logs and rate limits; its audio delay counts from now.
        externalIngest_ = ExternalIngestBookkeeping{};
        externalIngest_.fpsWindowStart = activatedAt;
        externalIngest_.sessionStartTime = activatedAt;
        std::lock_guard video(externalVideoSourceLock_);
        externalVideoSourceGeneration_ = generation;
        activeExternalSourceLease_ = lease;
        // Set with the lease, so that no delivery sees the one without the other.
        isExternalVideoSourceActive_.store(true);
        hasReceivedFirstExternalFrame_ = false;
        externalSourcePreviewVideoDelaySeconds_ = std::max(0.0, previewVideoDelaySeconds);  // NaN counts as 0
    }
    if (!wasActive) {
        emit changed();
    }

    if (wasActive) {
        // The card's route is already parked and the ring already paused.
        resetCaptureAudioState();
    } else {
        suspendCaptureAudioRoute();
        // The ring would go on recording the card's stale picture; it starts
        // again for the phone once the phone's picture size is known.
        externalReplayStartPending_ = isReplayBuffering();
        if (isReplayBuffering()) {
            stopReplayBuffer();
        }
    }

    publish(externalVideoSourceName_, displayName);
    {
        std::lock_guard passthrough(passthroughLock_);
        externalSourceAudioPrerollOverrideSeconds_ =
            std::isfinite(audioPrerollSeconds) ? std::max(audioPrerollSeconds, minimumExternalPrerollSeconds)
                                               : minimumExternalPrerollSeconds;
    }
    publish(currentDeviceName_, displayName);
    publish(currentAudioDeviceName_, QStringLiteral("-"));

    // The capture card's session and its watchers belong to the previous
    // source: a new start time retires their pending checks.
    lifecycle_.setSessionStartTime(activatedAt);
    timing_.firstVideoFrameMonotonic = 0;
    timing_.lastFrameReceivedTime.store(0);
    recordingSampleSink_->resetVideoTelemetry();
    publish(measuredFPS_, 0.0);
    timing_.restartFrameRateWindow(activatedAt);
    timing_.hasLoggedFirstVideoFrame = false;

    publish(hasLiveFrame_, false);
    publish(isSourceSleeping_, false);
    publish(isRunning_, true);
    publish(isInitializing_, true);

    showEmptiedExternalLayers();
    logInfo(phoneSourceCategory, QStringLiteral("[PhoneSource] activated ") + displayName +
                                     QStringLiteral(" previews=") + QString::number(previewViews_.size()));
    return lease;
}

PhoneSourceCaptureAudioRouteState PreviewSessionStore::currentCaptureAudioRouteState() const {
    const std::shared_ptr<platform::CaptureDevice> videoDevice = graph_.videoDevice();
    const std::shared_ptr<platform::CaptureDevice> audioDevice = graph_.audioDevice();
    const bool hasOutput = graph_.audioDataOutput != nullptr;
    PhoneSourceCaptureAudioRouteKind kind = PhoneSourceCaptureAudioRouteKind::disabled();
    if (videoDevice && !videoDevice->uniqueID().isEmpty() && isExternalCaptureCard(videoDevice)) {
        if (isEmbeddedAudio_ && hasOutput) {
            kind = PhoneSourceCaptureAudioRouteKind::embedded(videoDevice->uniqueID());
        } else if (audioDevice && hasOutput && !audioDevice->uniqueID().isEmpty() &&
                   audioDevice->description().deviceType == platform::CaptureDeviceType::externalCamera) {
            kind = PhoneSourceCaptureAudioRouteKind::standalone(audioDevice->uniqueID(), videoDevice->uniqueID());
        }
    }
    if (kind.kind() == PhoneSourceCaptureAudioRouteKind::Kind::disabled) {
        return {kind, text(audioDisabledKey), false};
    }
    return {kind, currentAudioDeviceName_, isAudioPassthroughEnabled_};
}

void PreviewSessionStore::suspendCaptureAudioRoute() {
    platform::assertMainThread();
    cancelAudioAttachRetry();
    const PhoneSourceCaptureAudioRouteState route = currentCaptureAudioRouteState();
    resetCaptureAudioState();

    std::shared_ptr<platform::CaptureOutput> removedOutput;
    {
        std::lock_guard graph(graph_.mutationLock);
        const std::shared_ptr<platform::CaptureSession> captureSession = session();
        if (captureSession) {
            captureSession->beginConfiguration();
        }
        // Callbacks already on their way are refused from here on.
        removedOutput = graph_.detachAudioDataOutput(captureOutputCallbackGate_, captureSession.get());
        graph_.removeAudioInput(captureSession.get());
        publish(isEmbeddedAudio_, false);
        if (captureSession) {
            if (const auto caught = platform::ObjCExceptionCatcher::catchExceptionIn(
                    [&captureSession] { captureSession->commitConfiguration(); })) {
                logError(captureCategory, QStringLiteral("[PhoneSource] capture audio suspension commit raised: ") +
                                              caught->localizedDescription);
            }
        }
    }
    // Outside the graph lock: a callback still running may need it to end.
    releaseOutputWhenIdle(std::move(removedOutput));
    publish(currentAudioDeviceName_, text(audioDisabledKey));
    logInfo(phoneSourceCategory,
            QStringLiteral("[PhoneSource] capture audio graph suspended route=") + routeKindText(route.kind));
}

void PreviewSessionStore::holdExternalSourceBlack(const ExternalSourceLease& lease) {
    if (!platform::isMainThread()) {
        post([this, lease] { holdExternalSourceBlack(lease); });
        return;
    }
    if (!isExternalSourceLeaseCurrentNow(lease)) {
        return;
    }
    studioMediaHub_->setExternalEpoch(std::nullopt);
    {
        std::lock_guard audio(externalAudioDeliveryLock_);
        std::lock_guard ingress(externalSourceIngressLock_);
        // Writers and monitor stop taking this source's samples even when
        // the lease turns out to have moved on below.
        recordingSampleSink_->setReplayExternalSourceGeneration(std::nullopt);
        recordingSampleSink_->setFourKRecordingExternalSourceGeneration(std::nullopt);
        externalAudioDeliveryGeneration_.reset();
        std::lock_guard video(externalVideoSourceLock_);
        if (!isExternalSourceLeaseCurrent(lease)) {
            return;
        }
        ++externalVideoSourceGeneration_;
        activeExternalSourceLease_.reset();
        compatibilityExternalSourceLease_.reset();
        hasReceivedFirstExternalFrame_ = false;
        externalSourcePreviewVideoDelaySeconds_ = 0;
        externalIngest_.lastWidth = 0;
        externalIngest_.lastHeight = 0;
    }
    publish(isExternalVideoSourceActive_, true);

    {
        std::lock_guard passthrough(passthroughLock_);
        externalSourceAudioPrerollOverrideSeconds_.reset();
    }
    resetCaptureAudioState();

    publish(externalVideoSourceUnavailable_, true);
    publish(isRunning_, false);
    publish(isInitializing_, false);
    publish(hasLiveFrame_, false);
    publish(isSourceSleeping_, false);
    timing_.lastFrameReceivedTime.store(0);
    recordingSampleSink_->resetVideoTelemetry();
    publish(actualResolution_, std::optional<QSize>());
    timing_.clearPictureSize();
    publish(currentAudioDeviceName_, text(audioDisabledKey));

    // Every view shows its external layer, emptied: the held picture is black.
    showEmptiedExternalLayers();

    // A recording keeps the ring it may still need; without one the ring
    // has nothing left to buffer.
    if (isReplayBuffering() && !isRecording() && !isRecordingActive()) {
        stopReplayBuffer();
    }
    externalReplayStartPending_ = false;
    logInfo(phoneSourceCategory, QStringLiteral("[PhoneSource] unavailable; selected picture held black"));
}

void PreviewSessionStore::setExternalSourceName(const QString& name, const ExternalSourceLease& lease) {
    if (!platform::isMainThread()) {
        post([this, name, lease] { setExternalSourceName(name, lease); });
        return;
    }
    if (!isExternalSourceLeaseCurrentNow(lease)) {
        return;
    }
    publish(externalVideoSourceName_, name);
    publish(currentDeviceName_, name);
}

void PreviewSessionStore::resetExternalVideoSourceState() {
    platform::assertMainThread();
    studioMediaHub_->setExternalEpoch(std::nullopt);
    bool wasActive = false;
    {
        std::lock_guard audio(externalAudioDeliveryLock_);
        std::lock_guard ingress(externalSourceIngressLock_);
        // Phone samples still on their way to the writers or queued for the
        // monitor no longer match a bound generation and are dropped there.
        recordingSampleSink_->setReplayExternalSourceGeneration(std::nullopt);
        recordingSampleSink_->setFourKRecordingExternalSourceGeneration(std::nullopt);
        externalAudioDeliveryGeneration_.reset();
        std::lock_guard video(externalVideoSourceLock_);
        ++externalVideoSourceGeneration_;
        activeExternalSourceLease_.reset();
        compatibilityExternalSourceLease_.reset();
        wasActive = isExternalVideoSourceActive_.exchange(false);
        hasReceivedFirstExternalFrame_ = false;
        externalSourcePreviewVideoDelaySeconds_ = 0;
    }
    if (wasActive) {
        emit changed();
    }

    resetCaptureAudioState();
    publish(externalVideoSourceName_, QString());
    publish(externalVideoSourceUnavailable_, false);
    externalReplayStartPending_ = false;

    // The capture card's audio comes back with the next configuration of
    // the native device, not here.
    std::erase_if(previewViews_, [](const QPointer<PreviewNSView>& view) { return view.isNull(); });
    for (const QPointer<PreviewNSView>& held : previewViews_) {
        if (PreviewNSView* view = held.data()) {
            view->setUsesExternalVideo(false);
        }
    }
}

// ---- Lease-guarded publications ----

void PreviewSessionStore::applyExternalMeasuredFPS(const ExternalSourceLease& lease, double framesPerSecond) {
    platform::assertMainThread();
    if (isExternalSourceLeaseCurrentNow(lease)) {
        publish(measuredFPS_, framesPerSecond);
    }
}

void PreviewSessionStore::applyExternalResolution(const ExternalSourceLease& lease, QSize dimensions) {
    platform::assertMainThread();
    if (!isExternalSourceLeaseCurrentNow(lease)) {
        return;
    }
    publish(actualResolution_, std::optional<QSize>(dimensions));
    // The ring paused by the activation records the phone from its first size on.
    if (std::exchange(externalReplayStartPending_, false)) {
        startReplayBuffer();
    }
}

void PreviewSessionStore::markExternalAudioReceived(const ExternalSourceLease& lease) {
    platform::assertMainThread();
    if (isExternalSourceLeaseCurrentNow(lease)) {
        publish(hasReceivedAudioSample_, true);
    }
}

// ---- Telemetry ----

void PreviewSessionStore::scheduleAudioStateTelemetry() {
    platform::assertMainThread();
    // A newer request replaces the pending one; the check itself does
    // nothing once the capture session it was asked for has been replaced.
    const double capturedSessionStart = lifecycle_.sessionStartTime();
    audioStateTelemetryWorkItem_.cancel();
    audioStateTelemetryWorkItem_ = postAfter(audioStateTelemetryDelaySeconds, [this, capturedSessionStart] {
        evaluateCaptureAudioState(capturedSessionStart);
    });
}

// ---- Monitor audio ----

void PreviewSessionStore::requestExternalMonitorAudio(const ExternalSourceLease& lease) {
    if (!platform::isMainThread()) {
        post([this, lease] { startPassthroughForExternalAudio(lease); });
        return;
    }
    startPassthroughForExternalAudio(lease);
}

void PreviewSessionStore::startPassthroughForExternalAudio(const ExternalSourceLease& lease) {
    platform::assertMainThread();
    bool current = false;
    {
        std::lock_guard ingress(externalSourceIngressLock_);
        std::lock_guard video(externalVideoSourceLock_);
        current = isExternalSourceLeaseCurrent(lease);
    }
    if (!current) {
        return;
    }
    bool hasEngine = false;
    {
        std::lock_guard passthrough(passthroughLock_);
        hasEngine = audioEngine_ != nullptr;
    }
    // A monitor that exists already plays whatever source is current.
    if (!hasEngine) {
        startAudioPassthrough();
    }
}

void PreviewSessionStore::resetCaptureAudioState() {
    platform::assertMainThread();
    audioMuteUntil_ = now() + sourceSwitchMuteSeconds;
    stopAudioPassthrough(true, false);
    publish(hasReceivedAudioSample_, false);
    setAudioMeterLevel(0.0);
    timing_.firstAudioFrameMonotonic = 0;
    {
        std::lock_guard ingress(externalSourceIngressLock_);
        externalIngest_.firstAudioFrameMonotonic = 0;
        externalIngest_.audioSamplePublished = false;
    }
    recordingSampleSink_->resetAudioTelemetry();
}

// ---- Collaborators ----

void PreviewSessionStore::setExternalIngestCollaborators(std::shared_ptr<StudioMacMediaHub> mediaHub,
                                                         std::shared_ptr<RecordingSampleSink> recordingSink,
                                                         std::shared_ptr<HighlightFrameAnalysis> highlightAnalysis) {
    platform::assertMainThread();
    if (mediaHub) {
        studioMediaHub_ = std::move(mediaHub);
    }
    if (recordingSink) {
        recordingSampleSink_ = std::move(recordingSink);
    }
    if (highlightAnalysis) {
        highlightAnalysis_ = std::move(highlightAnalysis);
    }
}

// ---- Video ----

void PreviewSessionStore::deliverExternalVideo(const platform::SampleBuffer& sample, const ExternalSourceLease& lease) {
    if (!hasVideoDescription(sample)) {
        return;
    }
    const std::shared_ptr<platform::PixelBuffer>& pixelBuffer = sample.pixelBuffer;
    // Asked before the locks: the highlight side has locks of its own.
    const HighlightFrameAnalysis::Demand demand =
        pixelBuffer ? highlightAnalysis_->demand() : HighlightFrameAnalysis::Demand{};
    const bool gameMode = isGameMode_.load();
    const std::int32_t width = sample.format.width;
    const std::int32_t height = sample.format.height;

    double previewDelay = 0;
    std::uint64_t generation = 0;
    double arrival = 0;
    std::optional<double> windowFPS;
    bool sizeChanged = false;
    bool firstFrame = false;
    bool cacheFrame = false;
    bool detectVisual = false;
    bool classify = false;
    {
        std::lock_guard ingress(externalSourceIngressLock_);
        {
            std::lock_guard video(externalVideoSourceLock_);
            if (!isExternalSourceLeaseCurrent(lease)) {
                return;
            }
            previewDelay = externalSourcePreviewVideoDelaySeconds_;
            generation = externalVideoSourceGeneration_;
            hasReceivedFirstExternalFrame_ = true;
        }
        arrival = now();
        recordingSampleSink_->recordVideoTelemetry(sample, arrival);

        ExternalIngestBookkeeping& book = externalIngest_;
        ++book.frameCount;
        const double elapsed = arrival - book.fpsWindowStart;
        if (elapsed >= fpsWindowSeconds) {
            const double rate = book.frameCount / elapsed;
            // A fresh start takes its first window as it is; later windows
            // move the value part of the way.
            book.smoothedFPS = book.smoothedFPS < 1.0
                                   ? rate
                                   : (1.0 - fpsSmoothingWeight) * book.smoothedFPS + fpsSmoothingWeight * rate;
            book.frameCount = 0;
            book.fpsWindowStart = arrival;
            windowFPS = book.smoothedFPS;
        }
        if (width != book.lastWidth || height != book.lastHeight) {
            book.lastWidth = width;
            book.lastHeight = height;
            sizeChanged = true;
        }
        timing_.lastFrameReceivedTime.store(arrival);
        if (book.firstVideoFrameMonotonic == 0) {
            book.firstVideoFrameMonotonic = arrival;
            firstFrame = true;
        }
        if (pixelBuffer) {
            if (demand.wantsFrames && demand.visualEnabled &&
                arrival - book.lastVisualCheckTime >= visualCheckIntervalSeconds) {
                detectVisual = true;
                book.lastVisualCheckTime = arrival;
            }
            if (demand.wantsFrames && demand.classifierEnabled &&
                arrival - book.lastAIClassifyTime >= classifyIntervalSeconds) {
                classify = true;
                book.lastAIClassifyTime = arrival;
            }
            if (!gameMode && arrival - book.lastScreenshotCacheTime >= screenshotCacheIntervalSeconds) {
                cacheFrame = true;
                book.lastScreenshotCacheTime = arrival;
            }
        }
    }

    if (windowFPS) {
        post([this, lease, fps = *windowFPS] { applyExternalMeasuredFPS(lease, fps); });
    }
    if (sizeChanged) {
        post([this, lease, width, height] { applyExternalResolution(lease, QSize(width, height)); });
    }
    if (firstFrame) {
        logInfo(phoneSourceCategory,
                QStringLiteral("[PhoneSource] first decoded frame %1x%2").arg(width).arg(height));
    }

    studioMediaHub_->submitVideo(sample, externalStudioEpoch(generation));
    deliverExternalFrameToRenderers(sample, generation, previewDelay);
    recordingSampleSink_->appendReplaySample(sample, true, generation);
    recordingSampleSink_->appendFourKRecordingSample(sample, true, generation);

    // Single flight: a frame that finds an analysis under way is skipped,
    // never queued behind it.
    if (pixelBuffer && (cacheFrame || detectVisual || classify) && externalFrameAnalysisGate_.tryBegin()) {
        externalFrameAnalysisQueue_->async([this, lease, pixelBuffer, arrival, cacheFrame, detectVisual, classify] {
            analyzeExternalFrame(lease, pixelBuffer, arrival, cacheFrame, detectVisual, classify);
        });
    }
}

void PreviewSessionStore::analyzeExternalFrame(const ExternalSourceLease& lease,
                                               const std::shared_ptr<platform::PixelBuffer>& frame, double arrival,
                                               bool cacheFrame, bool detectVisualHighlight, bool classifyHighlight) {
    if (isExternalSourceLeaseCurrentNow(lease)) {
        if (cacheFrame) {
            std::lock_guard latest(latestFrameLock_);
            latestScreenshotPixelBuffer_ = frame;
        }
        if (detectVisualHighlight || classifyHighlight) {
            highlightAnalysis_->analyzeFrame(FrameAnalysisSourceLease::external(lease), frame, arrival,
                                             detectVisualHighlight, classifyHighlight);
        }
    }
    externalFrameAnalysisGate_.finish();
}

// ---- Audio ----

void PreviewSessionStore::deliverExternalAudio(const platform::SampleBuffer& sample, const ExternalSourceLease& lease) {
    if (!hasAudioDescription(sample)) {
        return;
    }
    const HighlightFrameAnalysis::Demand demand = highlightAnalysis_->demand();
    const bool gameMode = isGameMode_.load();
    const bool audioHighlights = demand.wantsFrames && demand.audioEnabled;

    std::uint64_t generation = 0;
    std::optional<std::int64_t> firstAudioDelayMs;
    bool announceAudio = false;
    bool meterDue = false;
    {
        std::lock_guard ingress(externalSourceIngressLock_);
        {
            std::lock_guard video(externalVideoSourceLock_);
            if (!isExternalSourceLeaseCurrent(lease)) {
                return;
            }
            generation = externalVideoSourceGeneration_;
        }
        const double arrival = now();
        recordingSampleSink_->recordAudioTelemetry(sample, arrival);

        ExternalIngestBookkeeping& book = externalIngest_;
        if (book.firstAudioFrameMonotonic == 0) {
            book.firstAudioFrameMonotonic = arrival;
            firstAudioDelayMs = book.sessionStartTime > 0
                                    ? static_cast<std::int64_t>((arrival - book.sessionStartTime) * 1000.0)
                                    : std::int64_t{-1};
        }
        if (!book.audioSamplePublished) {
            book.audioSamplePublished = true;
            announceAudio = true;
        }
        if (!gameMode && arrival - book.lastAudioLevelUpdateTime >= meterIntervalSeconds) {
            meterDue = true;
            book.lastAudioLevelUpdateTime = arrival;
        }
    }

    if (firstAudioDelayMs) {
        if (*firstAudioDelayMs >= 0 && telemetry_.isEnabled()) {
            telemetry_.reportCaptureAudioReady(*firstAudioDelayMs, QStringLiteral("phone_source"));
        }
        logInfo(phoneSourceCategory, QStringLiteral("[PhoneSource] first audio frame @ +%1ms").arg(*firstAudioDelayMs));
    }
    if (announceAudio) {
        post([this, lease] { markExternalAudioReceived(lease); });
    }

    studioMediaHub_->forwardAudio(sample, externalStudioEpoch(generation));
    recordingSampleSink_->appendFourKRecordingSample(sample, false, generation);
    recordingSampleSink_->appendReplaySample(sample, false, generation);
    bool monitorTakesSource = false;
    {
        std::lock_guard audio(externalAudioDeliveryLock_);
        monitorTakesSource = externalAudioDeliveryGeneration_ == generation;
    }
    if (monitorTakesSource) {
        recordingSampleSink_->enqueuePassthroughAudio(sample, generation);
    }

    // Game mode spares the level unless the audio highlights need it.
    const bool computeLevel = gameMode ? audioHighlights : true;
    if (!computeLevel) {
        return;
    }
    const double level = audioLevel(sample);
    if (meterDue) {
        publishExternalAudioLevel(lease, level);
    }
    if (audioHighlights && level > 0) {
        highlightAnalysis_->handleAudioSpike(FrameAnalysisSourceLease::external(lease), level);
    }
}

void PreviewSessionStore::publishExternalAudioLevel(const ExternalSourceLease& lease, double level) {
    post([this, lease, level] {
        if (isExternalSourceLeaseCurrentNow(lease) && audioMeter_->level() != level) {
            audioMeter_->setLevel(level);
        }
    });
}

double PreviewSessionStore::audioLevel(const platform::SampleBuffer& sample) {
    if (!sample.isAudio()) {
        return 0.0;
    }
    const platform::AudioStreamDescription& stream = sample.format.audio;
    const int channels = stream.channels;
    const int frames = sample.audioFrameCount();
    if (channels <= 0 || frames <= 0) {
        return 0.0;
    }
    const char* data = sample.audioData.constData();
    double sumOfSquares = 0;
    for (qsizetype frame = 0; frame < frames; ++frame) {
        double mono = 0;
        for (qsizetype channel = 0; channel < channels; ++channel) {
            const qsizetype index = stream.interleaved ? frame * channels + channel : channel * frames + frame;
            mono += pcmSample(data, stream.sampleFormat, index);
        }
        mono /= channels;
        sumOfSquares += mono * mono;
    }
    return std::clamp(std::sqrt(sumOfSquares / frames), 0.0, 1.0);
}

// Every live preview view shows its external layer, emptied, so the picture
// is black until the source's next frame.
void PreviewSessionStore::showEmptiedExternalLayers() {
    std::erase_if(previewViews_, [](const QPointer<PreviewNSView>& view) { return view.isNull(); });
    for (const QPointer<PreviewNSView>& held : previewViews_) {
        if (PreviewNSView* view = held.data()) {
            view->setUsesExternalVideo(true);
            view->externalRenderer()->setAcceptsFrames(view->isPresentationActive(), true);
        }
    }
}

}  // namespace framewell
