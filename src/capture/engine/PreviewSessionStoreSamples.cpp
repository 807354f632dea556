// The per-sample road of the capture card: every video and audio sample of
// the capture session's data outputs is admitted through the callback gate,
// dropped while a phone source has taken over, measured, and handed in a
// fixed order to the preview, the studio, the recording writer, the replay
// ring, the monitor and the highlight analysis.
//
// The two delivery queues never wait on other work: the diagnostics lock is
// only tried, everything for the main thread is posted (and re-checked there
// against the output it came from), and frame analysis runs latest-only on
// its own queue under a lease that is checked again before every effect.
// What the roads read of the main thread's published state comes from a
// mirror that the main thread refreshes whenever it announces a change.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "capture/engine/AudioTrackSummaryText.h"
#include "capture/engine/CaptureTelemetry.h"
#include "capture/engine/EngineRecordingLifecycle.h"
#include "capture/engine/EnhancementEnabledFlag.h"
#include "capture/engine/FrameRateSmoothing.h"
#include "capture/engine/HighlightShadowRecorder.h"
#include "capture/engine/MonitorAnalysisHub.h"
#include "capture/engine/PCMLevelMeasurement.h"
#include "capture/preview/LUTPreviewHubPort.h"
#include "capture/recording/MacV21VCamRawFallback.h"
#include "capture/recording/ScreenshotWriter.h"
#include "platform/MainThread.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace framewell {

namespace {

const QString captureCategory = QStringLiteral("Capture");

constexpr double fpsWindowSeconds = 1.0;
constexpr double meterIntervalSeconds = 0.06;
constexpr double nonSilentLevel = 0.001;
constexpr double screenshotCacheIntervalSeconds = 0.5;
constexpr double visualCheckIntervalSeconds = 0.75;
constexpr double gameModeVisualCheckIntervalSeconds = 1.0;
constexpr double classifyIntervalSeconds = 1.5;
constexpr double gameModeShadowFeedIntervalSeconds = 0.9;
// From this width on the cache keeps the frame itself: rendering an image
// of every cached frame would cost more than a screenshot ever needs.
constexpr int screenshotPixelBufferMinimumWidth = 2560;

// The game-mode shadow feed is shared by every engine of the process.
struct ShadowFeedThrottle {
    std::mutex lock;
    double lastFeedTime = 0;
};

ShadowFeedThrottle& shadowFeedThrottle() {
    static ShadowFeedThrottle throttle;
    return throttle;
}

// Ends an admitted callback on every exit path.
class AdmittedCallback {
public:
    AdmittedCallback(CaptureOutputCallbackGate& gate, std::uint64_t outputID) : gate_(gate), outputID_(outputID) {}
    ~AdmittedCallback() { gate_.end(outputID_); }
    AdmittedCallback(const AdmittedCallback&) = delete;
    AdmittedCallback& operator=(const AdmittedCallback&) = delete;

private:
    CaptureOutputCallbackGate& gate_;
    std::uint64_t outputID_;
};

std::int64_t wholeMilliseconds(double seconds) {
    return static_cast<std::int64_t>(seconds * 1000.0);
}

// The pixel format's four-character code, most significant byte first.
std::uint32_t fourCharCode(platform::PixelFormat format) {
    const char* name = platform::fourCCName(format);
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        const char byte = name && std::strlen(name) > std::size_t(i) ? name[i] : '\0';
        code = (code << 8) | static_cast<std::uint8_t>(byte);
    }
    return code;
}

// The code as text up to its first zero byte; bytes that are not printable
// ASCII show as '?', so a log or a label never carries control characters.
QString fourCharCodeText(std::uint32_t code) {
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<std::uint8_t>((code >> shift) & 0xFF);
        if (byte == 0) {
            break;
        }
        text += byte >= 0x20 && byte <= 0x7E ? QChar(char16_t(byte)) : QChar(u'?');
    }
    return text;
}

QString sizeText(std::int32_t width, std::int32_t height) {
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

void queueShadowVideoFeature(PreviewSessionStore::HighlightShadowRecorder& recorder,
                             const std::shared_ptr<platform::PixelBuffer>& frame, double time) {
    if (std::optional<PreviewSessionStore::HighlightShadowRecorder::VideoFeature> feature =
            recorder.appendVideoSample(frame)) {
        PreviewSessionStore::HighlightShadowRecorder::LiveFeatureJob job;
        job.kind = PreviewSessionStore::HighlightShadowRecorder::LiveFeatureJob::Kind::videoFeature;
        job.time = time;
        job.feature = std::move(feature);
        recorder.enqueueLiveFeature(std::move(job));
    }
}

}  // namespace

// ---- Mirror of the published state ----

PreviewSessionStore::SampleRoadMirrorHook::SampleRoadMirrorHook(PreviewSessionStore& store) {
    // Direct: every announcement is made on the main thread, which is where
    // the refresh reads the published fields (a stray one elsewhere re-posts).
    QObject::connect(
        &store, &PreviewSessionStore::changed, &store, [&store] { store.refreshSampleRoadMirror(); },
        Qt::DirectConnection);
    // The settings are restored after the members are made: take them once
    // the engine is complete.
    store.post([&store] { store.refreshSampleRoadMirror(); });
}

PreviewSessionStore::SampleRoadMirror PreviewSessionStore::sampleRoadMirror() const {
    std::lock_guard guard(sampleRoadMirrorLock_);
    return sampleRoadMirror_;
}

void PreviewSessionStore::refreshSampleRoadMirror() {
    if (!platform::isMainThread()) {
        post([this] { refreshSampleRoadMirror(); });
        return;
    }
    SampleRoadMirror mirror;
    mirror.sessionStartTime = lifecycle_.sessionStartTime();
    // The lifecycle is missing only while the engine's members are made or go.
    if (recording_) {
        mirror.isRecording = recording_->isRecording();
        mirror.isFinalizingRecording = recording_->isFinalizing();
        mirror.shadowRecorder = recording_->highlightShadowRecorder();
    }
    mirror.isReplayBuffering = isReplayBuffering();
    mirror.isAudioPassthroughEnabled = isAudioPassthroughEnabled_;
    mirror.hasReceivedAudioSample = hasReceivedAudioSample_;
    mirror.hasLiveFrame = hasLiveFrame_;
    mirror.isHighlightEnabled = settings_.isHighlightEnabled;
    mirror.hlAudioEnabled = settings_.hlAudioEnabled;
    mirror.hlVisualEnabled = settings_.hlVisualEnabled;
    mirror.hlAIEnabled = settings_.hlAIEnabled;
    mirror.isShadowEnabled = mirror.shadowRecorder && mirror.shadowRecorder->isShadowEnabled();
    mirror.activePixelFormat = activePixelFormat_;
    {
        std::lock_guard guard(sampleRoadMirrorLock_);
        std::swap(sampleRoadMirror_, mirror);
    }
    // The previous copy is released here, outside the lock.
}

bool PreviewSessionStore::wantsHighlightFrames(const SampleRoadMirror& mirror) {
    return mirror.isHighlightEnabled && (mirror.isRecording || mirror.isReplayBuffering);
}

bool PreviewSessionStore::shouldRunHighlightDetection(const SampleRoadMirror& mirror) {
    return mirror.isShadowEnabled &&
           ((mirror.isRecording && !mirror.isFinalizingRecording) || mirror.isReplayBuffering);
}

bool PreviewSessionStore::wantsHighlightFrames() const {
    return wantsHighlightFrames(sampleRoadMirror());
}

bool PreviewSessionStore::shouldRunHighlightDetection() const {
    return shouldRunHighlightDetection(sampleRoadMirror());
}

// ---- Admission ----

void PreviewSessionStore::handleCaptureSample(platform::CaptureOutput& output, const platform::SampleBuffer& sample) {
    const double callbackStart = now();
    const std::uint64_t outputID = output.id();
    const std::optional<CaptureOutputCallbackGate::Lease> lease = captureOutputCallbackGate_.begin(outputID);
    if (!lease) {
        return;
    }
    const AdmittedCallback admitted(captureOutputCallbackGate_, outputID);

    // Only the engine's data outputs are ever registered, so the output's
    // kind tells the road without reading the main thread's output fields.
    const bool isAudio = output.kind() == platform::CaptureOutputKind::audioData && sample.isAudio();
    const bool isVideo = output.kind() == platform::CaptureOutputKind::videoData && sample.isVideo();
    if (!isAudio && !isVideo) {
        return;
    }

    bool externalSourceActive = false;
    std::uint64_t sourceGeneration = 0;
    {
        std::lock_guard video(externalVideoSourceLock_);
        externalSourceActive = isExternalVideoSourceActive_.load();
        sourceGeneration = externalVideoSourceGeneration_;
    }
    if (externalSourceActive) {
        // The phone owns the picture and the sound; the card's audio callback
        // still counts towards the callback-work maximum.
        if (isAudio) {
            noteAudioCallbackWork(static_cast<int>(wholeMilliseconds(now() - callbackStart)));
        }
        return;
    }

    if (isVideo) {
        MacV21VCamRawFallback::shared().offer(sample);
        handleCaptureVideoSample(output, sample, *lease, sourceGeneration);
    } else {
        handleCaptureAudioSample(output, sample, *lease, sourceGeneration, callbackStart);
    }
}

// ---- Audio road ----

void PreviewSessionStore::handleCaptureAudioSample(platform::CaptureOutput& output,
                                                   const platform::SampleBuffer& sample,
                                                   const CaptureOutputCallbackGate::Lease& lease,
                                                   std::uint64_t sourceGeneration, double callbackStart) {
    const double callbackTime = now();
    const std::uint64_t outputID = output.id();
    const SampleRoadMirror mirror = sampleRoadMirror();
    const platform::AudioStreamDescription& stream = sample.format.audio;

    // A buffer without a stream description is still counted, with no
    // rate and no channel count, and leaves the track summary alone.
    const bool hasStream = stream.channels > 0 || stream.sampleRate > 0;
    captureDiagnostics_->observeAudioSample(
        &output, callbackTime,
        hasStream ? std::optional<CaptureDiagnosticRecorder::AudioFormat>(CaptureDiagnosticRecorder::AudioFormat{
                        stream.sampleRate, static_cast<std::uint32_t>(std::max(0, stream.channels))})
                  : std::nullopt);
    if (hasStream) {
        publishActiveAudioTrackSummary(audioTrackSummaryText(stream.channels, stream.sampleRate));
    }
    noteAudioForFourKVerification(callbackTime);
    recordAudioTelemetry(sample, callbackTime);

    if (!mirror.hasReceivedAudioSample && !timing_.audioSamplePosted.exchange(true)) {
        post([this, outputID] {
            timing_.audioSamplePosted.store(false);
            if (graph_.isCurrentAudioDataOutput(outputID)) {
                publish(hasReceivedAudioSample_, true);
            }
        });
    }

    double noAudioYet = 0;
    if (timing_.firstAudioFrameMonotonic.compare_exchange_strong(noAudioYet, callbackTime)) {
        const double sessionStart = mirror.sessionStartTime;
        const std::int64_t sinceStartMs = sessionStart > 0 ? wholeMilliseconds(callbackTime - sessionStart) : -1;
        if (sinceStartMs >= 0) {
            post([this, outputID, sinceStartMs] {
                if (graph_.isCurrentAudioDataOutput(outputID) && telemetry_.isEnabled()) {
                    telemetry_.reportCaptureAudioReady(sinceStartMs, telemetrySourceKind());
                }
            });
        }
        logInfo(captureCategory,
                QStringLiteral("[A/V Sync] FIRST AUDIO frame @ +%1ms after sessionStart").arg(sinceStartMs));
    }

    // The monitor first: it never waits behind the studio or a writer.
    if (mirror.isAudioPassthroughEnabled) {
        enqueuePassthroughAudio(sample, std::nullopt);
    }
    studioMediaHub_->forwardAudio(sample, lease.generation);
    appendFourKRecordingSample(sample, false, std::nullopt);

    const bool wantsHighlights = wantsHighlightFrames(mirror);
    const bool feedsShadow = shouldRunHighlightDetection(mirror);
    double level = 0;
    if (!isGameMode_.load() || feedsShadow || (wantsHighlights && mirror.hlAudioEnabled)) {
        const AudioDSPSnapshot dsp = audioDSPSnapshot();
        const PCMLevelMeasurement measured = measureInterleavedPCMLevels(
            sample.audioData.constData(), std::size_t(sample.audioData.size()),
            PCMLevelMeasurement::StreamFormat::of(stream), dsp.channelMode, dsp.limiterEnabled, stream.channels,
            linearGainForDecibels(dsp.inputGainDB), linearGateLevelForDecibels(dsp.noiseGateThresholdDB));
        level = measured.level;
        if (level >= nonSilentLevel) {
            timing_.nonSilentAudioObserved.store(true);
        }
        if (!isGameMode_.load()) {
            const double at = now();
            if (at - timing_.lastAudioLevelUpdateTime.load() >= meterIntervalSeconds) {
                timing_.lastAudioLevelUpdateTime.store(at);
                post([this, outputID, measured, at] {
                    if (graph_.isCurrentAudioDataOutput(outputID)) {
                        audioMeter_->update(measured.leftLevel, measured.rightLevel, measured.peak, at);
                    }
                });
            }
        }
    }

    if (mirror.isReplayBuffering) {
        appendReplaySample(sample, false, std::nullopt);
    }

    if (level > 0 && wantsHighlights) {
        handleAudioSpike(FrameAnalysisSourceLease::local(LocalFrameAnalysisLease{lease, sourceGeneration}), level);
    } else if (feedsShadow && mirror.isShadowEnabled && mirror.shadowRecorder && std::isfinite(level) &&
               level >= 0) {
        HighlightShadowRecorder::LiveFeatureJob job;
        job.kind = HighlightShadowRecorder::LiveFeatureJob::Kind::audioLevel;
        job.time = now();
        job.level = level;
        mirror.shadowRecorder->enqueueLiveFeature(std::move(job));
    }

    noteAudioCallbackWork(static_cast<int>(wholeMilliseconds(now() - callbackStart)));
}

// ---- Video road ----

void PreviewSessionStore::handleCaptureVideoSample(platform::CaptureOutput& output,
                                                   const platform::SampleBuffer& sample,
                                                   const CaptureOutputCallbackGate::Lease& lease,
                                                   std::uint64_t sourceGeneration) {
    const double callbackTime = now();
    const std::uint64_t outputID = output.id();
    const SampleRoadMirror mirror = sampleRoadMirror();
    const platform::FormatDescription& format = sample.format;
    const bool hasFormat = format.width > 0 && format.height > 0;
    const std::shared_ptr<platform::PixelBuffer>& image = sample.pixelBuffer;

    if (hasFormat) {
        captureDiagnostics_->observeVideoSample(&output, callbackTime, format.width, format.height,
                                                fourCharCode(format.pixelFormat));
    }
    recordVideoTelemetry(sample, callbackTime);

    // First frame of the session.
    double noFrameYet = 0;
    if (timing_.firstVideoFrameMonotonic.compare_exchange_strong(noFrameYet, callbackTime)) {
        timing_.hasLoggedFirstVideoFrame.store(true);
        const double sessionStart = mirror.sessionStartTime;
        const std::int64_t sinceStartMs = sessionStart > 0 ? wholeMilliseconds(callbackTime - sessionStart) : -1;
        const double firstAudio = timing_.firstAudioFrameMonotonic.load();
        const std::int64_t audioToVideoMs = firstAudio > 0 ? wholeMilliseconds(callbackTime - firstAudio) : -1;
        logInfo(captureCategory, QStringLiteral("[A/V Sync] FIRST VIDEO frame @ +%1ms after sessionStart "
                                                "(audio\u2192video delta=%2ms; negative = video first)")
                                     .arg(sinceStartMs)
                                     .arg(audioToVideoMs));
        if (sinceStartMs >= 0) {
            post([this, outputID, sinceStartMs] { publishFirstVideoFrame(outputID, sinceStartMs); });
        }
    }

    // Frame-rate window.
    const int framesInWindow = timing_.frameCount.fetch_add(1) + 1;
    const double frameTime = now();
    const double elapsed = frameTime - timing_.fpsWindowStart.load();
    if (elapsed >= fpsWindowSeconds) {
        const double rate = framesInWindow / elapsed;
        timing_.frameCount.store(0);
        timing_.fpsWindowStart.store(frameTime);
        const double smoothed = smoothedFrameRate(timing_.smoothedFPS.load(), rate);
        timing_.smoothedFPS.store(smoothed);
        const double latencyMs =
            sample.presentationTime.isValid() ? (frameTime - sample.presentationTime.seconds()) * 1000.0 : 0.0;
        const QString pixelFormat = isGameMode_.load() || !image
                                        ? mirror.activePixelFormat
                                        : fourCharCodeText(fourCharCode(image->format()));
        post([this, outputID, smoothed, latencyMs, pixelFormat] {
            if (!graph_.isCurrentVideoDataOutput(outputID)) {
                return;
            }
            publish(measuredFPS_, smoothed);
            publish(captureLatencyMs_, latencyMs >= 0 ? latencyMs : 0.0);
            publish(activePixelFormat_, pixelFormat);
        });
    }

    // Picture size.
    if (hasFormat) {
        recordFourKVerificationSample(sample, format.width, format.height, frameTime);
        if (timing_.notePictureSize(format.width, format.height)) {
            post([this, outputID, width = format.width, height = format.height] {
                if (graph_.isCurrentVideoDataOutput(outputID)) {
                    publish(actualResolution_, std::optional<QSize>(QSize(width, height)));
                }
            });
        }
    }
    timing_.lastFrameReceivedTime.store(frameTime);

    // Scopes, live preview, studio, replay ring and recording writer.
    if (const std::shared_ptr<MonitorAnalysisHub> hub = MonitorAnalysisHub::current()) {
        QPointer<PreviewSessionStore> weakSelf(this);
        hub->submit(sample, outputID, [weakSelf, lease] {
            PreviewSessionStore* store = weakSelf.data();
            return store && store->captureOutputCallbackGate_.isCurrent(lease);
        });
    }
    if (LUTPreviewHubPort* const previewHub = LUTPreviewHubPort::installed()) {
        previewHub->submit(sample);
    }
    studioMediaHub_->submitVideo(sample, lease.generation);
    if (mirror.isReplayBuffering) {
        appendReplaySample(sample, true, std::nullopt);
    }
    appendFourKRecordingSample(sample, true, std::nullopt);

    // Highlight analysis and the screenshot cache.
    const bool wantsHighlights = wantsHighlightFrames(mirror);
    const bool feedsShadow = shouldRunHighlightDetection(mirror);
    const LocalFrameAnalysisLease analysisLease{lease, sourceGeneration};
    if (isGameMode_.load()) {
        // Game mode spares the screenshot cache; only what highlights need runs.
        if (image) {
            if (feedsShadow) {
                bool feedDue = false;
                {
                    ShadowFeedThrottle& throttle = shadowFeedThrottle();
                    std::lock_guard guard(throttle.lock);
                    if (frameTime - throttle.lastFeedTime >= gameModeShadowFeedIntervalSeconds) {
                        throttle.lastFeedTime = frameTime;
                        feedDue = true;
                    }
                }
                if (feedDue && mirror.isShadowEnabled && mirror.shadowRecorder) {
                    queueShadowVideoFeature(*mirror.shadowRecorder, image, now());
                }
            }
            if (wantsHighlights) {
                const bool detectVisual =
                    mirror.hlVisualEnabled &&
                    frameTime - timing_.lastVisualCheckTime.load() >= gameModeVisualCheckIntervalSeconds;
                if (detectVisual) {
                    timing_.lastVisualCheckTime.store(frameTime);
                }
                const bool classify =
                    mirror.hlAIEnabled && frameTime - timing_.lastAIClassifyTime.load() >= classifyIntervalSeconds;
                if (classify) {
                    timing_.lastAIClassifyTime.store(frameTime);
                }
                if (detectVisual || classify) {
                    submitLocalFrameAnalysis({image, analysisLease, false, detectVisual, classify});
                }
            }
        }
    } else if (image && frameTime - timing_.lastScreenshotCacheTime.load() >= screenshotCacheIntervalSeconds) {
        timing_.lastScreenshotCacheTime.store(frameTime);
        bool detectVisual = false;
        if (wantsHighlights && mirror.hlVisualEnabled &&
            frameTime - timing_.lastVisualCheckTime.load() >= visualCheckIntervalSeconds) {
            detectVisual = true;
            timing_.lastVisualCheckTime.store(frameTime);
        } else if (feedsShadow && frameTime - timing_.lastVisualCheckTime.load() >= visualCheckIntervalSeconds) {
            timing_.lastVisualCheckTime.store(frameTime);
            if (mirror.isShadowEnabled && mirror.shadowRecorder) {
                queueShadowVideoFeature(*mirror.shadowRecorder, image, now());
            }
        }
        const bool classifyWanted = wantsHighlights ? (feedsShadow || mirror.hlAIEnabled) : feedsShadow;
        const bool classify =
            classifyWanted && frameTime - timing_.lastAIClassifyTime.load() >= classifyIntervalSeconds;
        if (classify) {
            timing_.lastAIClassifyTime.store(frameTime);
        }
        bool cacheFrame = false;
        {
            std::shared_ptr<platform::PixelBuffer> replaced;
            std::lock_guard latest(latestFrameLock_);
            if (enhancementEnabledFlag().load() || image->width() >= screenshotPixelBufferMinimumWidth) {
                replaced = std::exchange(latestScreenshotPixelBuffer_, image);
            } else {
                replaced = std::exchange(latestScreenshotPixelBuffer_, nullptr);
                cacheFrame = true;  // the analysis renders the image off this queue
            }
        }
        if (cacheFrame || detectVisual || classify) {
            submitLocalFrameAnalysis({image, analysisLease, cacheFrame, detectVisual, classify});
        }
    }

    if (!mirror.hasLiveFrame && !timing_.hasLiveFramePosted.exchange(true)) {
        post([this, outputID] {
            timing_.hasLiveFramePosted.store(false);
            if (graph_.isCurrentVideoDataOutput(outputID)) {
                publish(hasLiveFrame_, true);
            }
        });
    }
}

void PreviewSessionStore::publishFirstVideoFrame(std::uint64_t outputID, std::int64_t sinceSessionStartMs) {
    platform::assertMainThread();
    if (!graph_.isCurrentVideoDataOutput(outputID)) {
        return;
    }
    const std::optional<QString> resolution =
        actualResolution_ ? std::optional<QString>(sizeText(actualResolution_->width(), actualResolution_->height()))
                          : std::nullopt;
    const std::optional<int> frameRate =
        measuredFPS_ > 0 ? std::optional<int>(static_cast<int>(std::lround(measuredFPS_))) : std::nullopt;
    const QString deviceClass = telemetrySourceKind();
    if (telemetry_.isEnabled()) {
        telemetry_.sendCaptureFirstFrame(sinceSessionStartMs, resolution, frameRate, deviceClass);
    }
    reportConnectTerminal(true, std::nullopt, resolution);
    if (deviceClass == QLatin1String("capture_card")) {
        scheduleAudioStateTelemetry();
    }
}

// ---- Local frame analysis ----

void PreviewSessionStore::submitLocalFrameAnalysis(LocalFrameAnalysisRequest request) {
    std::optional<LocalFrameAnalysisRequest> runNow = localFrameAnalysisGate_.submit(std::move(request));
    if (!runNow) {
        return;
    }
    localFrameAnalysisQueue_->async(
        [weakSelf = QPointer<PreviewSessionStore>(this), next = std::move(*runNow)]() mutable {
            drainLocalFrameAnalysis(weakSelf, std::move(next));
        });
}

void PreviewSessionStore::drainLocalFrameAnalysis(QPointer<PreviewSessionStore> store,
                                                  LocalFrameAnalysisRequest request) {
    PreviewSessionStore* self = store.data();
    if (!self) {
        return;
    }
    std::optional<LocalFrameAnalysisRequest> next = std::move(request);
    while (next) {
        const LocalFrameAnalysisRequest& current = *next;
        // A stale request is dropped without a word.
        if (self->isLocalFrameDeliveryCurrent(current.lease.callback.outputID, current.lease.callback.generation,
                                              current.lease.sourceGeneration)) {
            self->performFrameAnalysis(current.pixelBuffer, current.cacheFrame, current.detectVisualHighlight,
                                       current.classifyHighlight, FrameAnalysisSourceLease::local(current.lease));
        }
        next = self->localFrameAnalysisGate_.takePending();
    }
}

bool PreviewSessionStore::isLocalFrameDeliveryCurrent(std::uint64_t outputID, std::uint64_t callbackGeneration,
                                                      std::uint64_t sourceGeneration) {
    if (!captureOutputCallbackGate_.isCurrent(CaptureOutputCallbackGate::Lease{outputID, callbackGeneration})) {
        return false;
    }
    std::lock_guard video(externalVideoSourceLock_);
    return !isExternalVideoSourceActive_.load() && sourceGeneration == externalVideoSourceGeneration_;
}

bool PreviewSessionStore::isFrameAnalysisLeaseCurrent(const FrameAnalysisSourceLease& lease) {
    if (const LocalFrameAnalysisLease* local = lease.localLease()) {
        return isLocalFrameDeliveryCurrent(local->callback.outputID, local->callback.generation,
                                           local->sourceGeneration);
    }
    const ExternalSourceLease* external = lease.externalLease();
    return external && isExternalSourceLeaseCurrentNow(*external);
}

void PreviewSessionStore::performFrameAnalysis(const std::shared_ptr<platform::PixelBuffer>& frame, bool cacheFrame,
                                               bool detectVisualHighlight, bool classifyHighlight,
                                               const FrameAnalysisSourceLease& lease) {
    if (!frame || !isFrameAnalysisLeaseCurrent(lease)) {
        return;
    }
    if (cacheFrame) {
        QImage image = ScreenshotWriter::imageFromPixelBuffer(*frame);
        if (!image.isNull() && !commitScreenshotImage(std::move(image), lease)) {
            return;
        }
    }
    if (detectVisualHighlight) {
        if (!isFrameAnalysisLeaseCurrent(lease)) {
            return;
        }
        highlightAnalysis_->handleVisualChange(frame, lease);
    }
    if (classifyHighlight) {
        if (!isFrameAnalysisLeaseCurrent(lease)) {
            return;
        }
        // The classifier answers on its own queue; its events are taken only
        // while the lease still holds then.
        highlightAnalysis_->classify(
            frame, [weakSelf = QPointer<PreviewSessionStore>(this), lease](const HighlightFrameAnalysis::ClassifierEvent& event) {
                if (PreviewSessionStore* store = weakSelf.data()) {
                    store->handleClassifierEvent(event, lease);
                }
            });
    }
}

bool PreviewSessionStore::commitScreenshotImage(QImage image, const FrameAnalysisSourceLease& lease) {
    QImage replaced;
    std::shared_ptr<platform::PixelBuffer> replacedBuffer;
    {
        std::lock_guard video(externalVideoSourceLock_);
        if (const LocalFrameAnalysisLease* local = lease.localLease()) {
            if (isExternalVideoSourceActive_.load() || local->sourceGeneration != externalVideoSourceGeneration_) {
                return false;
            }
        } else if (const ExternalSourceLease* external = lease.externalLease();
                   !external || !isExternalSourceLeaseCurrent(*external)) {
            return false;
        }
        std::lock_guard latest(latestFrameLock_);
        // The gate's lock is a leaf (the gate never calls out while holding
        // it), so asking it here cannot deadlock; asked under the cache's
        // lock, a reset that empties the cache after advancing the gate can
        // never be overtaken by this commit.
        if (const LocalFrameAnalysisLease* local = lease.localLease();
            local && !captureOutputCallbackGate_.isCurrent(local->callback)) {
            return false;
        }
        replaced = std::exchange(latestCGImage_, std::move(image));
        replacedBuffer = std::exchange(latestScreenshotPixelBuffer_, nullptr);
    }
    return true;
}

// ---- Highlight entries ----

void PreviewSessionStore::handleAudioSpike(const FrameAnalysisSourceLease& lease, double level) {
    if (isFrameAnalysisLeaseCurrent(lease)) {
        highlightAnalysis_->handleAudioSpike(lease, level);
    }
}

void PreviewSessionStore::handleVisualChange(const std::shared_ptr<platform::PixelBuffer>& frame,
                                             const FrameAnalysisSourceLease& lease) {
    if (frame && isFrameAnalysisLeaseCurrent(lease)) {
        highlightAnalysis_->handleVisualChange(frame, lease);
    }
}

void PreviewSessionStore::handleClassifierEvent(const HighlightFrameAnalysis::ClassifierEvent& event,
                                                const FrameAnalysisSourceLease& lease) {
    if (isFrameAnalysisLeaseCurrent(lease)) {
        highlightAnalysis_->handleClassifierEvent(event, lease);
    }
}

}  // namespace framewell
