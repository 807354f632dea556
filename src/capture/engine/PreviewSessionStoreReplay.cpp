// Replay ring control, play time, health labels and the user's replay and
// highlight settings.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/LogRedaction.h"
#include "app/L10nManager.h"
#include "capture/engine/RecordingPaths.h"
#include "capture/recording/MovieReplayRingWriter.h"
#include "platform/AppFolders.h"
#include "platform/FileOps.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace framewell {

namespace {

const QString replayCategory = QStringLiteral("Replay");

// Bit rate of the ring by the pixel count of what the device delivers.
struct ReplayBitRateStep {
    qint64 minimumPixels;
    int bitsPerSecond;
};
constexpr std::array<ReplayBitRateStep, 4> replayBitRateSteps{{
    {3840LL * 2160, 32'000'000},
    {2560LL * 1440, 16'000'000},
    {1920LL * 1080, 8'000'000},
    {0, 3'000'000},
}};

// Enhancement output smaller than this on either side is not a real render
// size yet.
constexpr int minimumEnhancedSide = 16;

constexpr double secondsPerHour = 3600;

}  // namespace

// ---- Replay ring ----

void PreviewSessionStore::setReplayRingWriter(std::shared_ptr<ReplayRingWriter> writer) {
    replayRingWriter_ = std::move(writer);
}

QSize PreviewSessionStore::replaySourceSize() const {
    if (actualResolution_ && actualResolution_->width() > 0 && actualResolution_->height() > 0) {
        return *actualResolution_;
    }
    if (currentVideoInput_ && currentVideoInput_->device()) {
        const auto format = currentVideoInput_->device()->activeFormat();
        if (format && format->width > 0 && format->height > 0) {
            return QSize(format->width, format->height);
        }
    }
    return QSize(1920, 1080);
}

int PreviewSessionStore::replayBitRate(QSize sourceSize) {
    const qint64 pixels = qint64{sourceSize.width()} * sourceSize.height();
    for (const ReplayBitRateStep& step : replayBitRateSteps) {
        if (pixels >= step.minimumPixels) {
            return step.bitsPerSecond;
        }
    }
    return replayBitRateSteps.back().bitsPerSecond;
}

QString PreviewSessionStore::replayQualityText() const {
    const QSize source = replaySourceSize();
    return QString::number(source.width()) + QChar(0x00D7) + QString::number(source.height()) +
           QStringLiteral(" ") + QChar(0x00B7) + QStringLiteral(" ") +
           QString::number(replayBitRate(source) / 1'000'000) + QStringLiteral("Mbps");
}

QString PreviewSessionStore::replayCacheDirectory() const {
    // On disk, not in the runtime folder: that is a small RAM-backed file
    // system, and a long ring at a high bit rate is hundreds of megabytes.
    const QString cache = cacheFolder_.isEmpty() ? platform::AppFolders::current().cache() : cacheFolder_;
    return cache + QStringLiteral("/Replay");
}

std::expected<QString, platform::FileError> PreviewSessionStore::replayWorkingDirectory() const {
    // The "Replay" folder is made private and checked (a real folder of this
    // user, no symlink) before this run's locked folder is made inside it, so
    // another user cannot redirect the segments and a second copy of the
    // application never clears them while this one runs.
    return replayRun_->path(replayCacheDirectory());
}

ReplayRing::Sources PreviewSessionStore::replayRingSources() {
    ReplayRing::Sources sources;
    // processedFrameBus_ is set in the constructor's body, after this runs.
    sources.latestProcessedFrame = [this] { return processedFrameBus_->latestFrame(ProcessedFrameConsumer::replay); };
    sources.now = [this] { return now(); };
    sources.lookSelection = [this] { return currentLUTOutputSelection(); };
    sources.audioSettings = [this] {
        std::lock_guard guard(audioDSPLock_);
        return audioDSPSnapshot_;
    };
    sources.firstFrameWritten = [this] { post([this] { publish(isReplayReady_, true); }); };
    sources.logError = [this](const QString& message) { logError(replayCategory, message); };
    return sources;
}

std::unique_ptr<ReplayRing> PreviewSessionStore::makeReplayRing() {
    return std::make_unique<ReplayRing>(replayLock_, replayRingSources());
}

void PreviewSessionStore::startReplayBuffer() {
    platform::assertMainThread();
    // A start asked for anew gets its full set of retries.
    replayStartRetry_.cancel();
    replayStartRetry_ = {};
    replayStartFailures_ = 0;
    beginReplayRingStart();
}

ReplayWriterStart PreviewSessionStore::makeReplayWriterStart(std::uint64_t generation, const QString& folder,
                                                             QSize target, QSize source, bool useProcessed,
                                                             bool matchPreview) const {
    ReplayWriterStart request;
    request.generation = generation;
    request.workingFolder = folder;
    request.segmentPath = folder + QStringLiteral("/segment-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                          QStringLiteral(".mov");
    request.codec = usesFourKRecordingWriter() ? ReplayCodec::hevc : ReplayCodec::h264;
    request.width = target.width();
    request.height = target.height();
    // The encoder's budget follows what the device delivers, not the ring's size.
    request.bitRate = replayBitRate(source);
    request.useProcessed = useProcessed;
    request.matchPreview = matchPreview;
    return request;
}

void PreviewSessionStore::beginReplayRingStart() {
    platform::assertMainThread();
    if (isStudioProgramActive_ || !settings_.isReplayEnabled || !isRunning_) {
        return;
    }
    replayRotationTimer_.cancel();
    replayRotationTimer_ = {};

    const QSize source = replaySourceSize();
    QSize target = source;
    bool useProcessed = false;
    bool matchPreview = false;
    if (!isExternalVideoSourceActive_ && settings_.outputFrameSource != OutputFrameSource::raw) {
        useProcessed = true;
        if (settings_.outputFrameSource == OutputFrameSource::matchPreview) {
            matchPreview = true;
            std::optional<QSize> previewSize;
            {
                std::lock_guard guard(outputLookLock_);
                previewSize = enhancementOutputState_.outputExtent;
            }
            if (previewSize && previewSize->width() >= minimumEnhancedSide &&
                previewSize->height() >= minimumEnhancedSide) {
                target = *previewSize;
            }
        }
    }
    replayUseProcessedOnMain_ = useProcessed;
    replayMatchPreviewOnMain_ = matchPreview;
    replayTargetWidthOnMain_ = target.width();
    replayTargetHeightOnMain_ = target.height();

    std::uint64_t generation = 0;
    {
        std::lock_guard lock(replayLock_);
        if (studioOutputReserved_) {
            return;
        }
        generation = ++replayGeneration_;
    }

    const auto folder = replayWorkingDirectory();
    if (!folder) {
        platform::FileError redacted = folder.error();
        redacted.path = QFileInfo(redacted.path).fileName();
        logError(replayCategory, QStringLiteral("[Replay] working folder unavailable: ") + redacted.describe());
        handleReplayWriterStartFailure(generation);
        return;
    }
    // The ring writes continuously: it needs the room a recording needs.
    if (const std::optional<QString> refusal = checkRecordingDiskSpace()) {
        logError(replayCategory, QStringLiteral("[Replay] not started: too little free disk space"));
        handleReplayWriterStartFailure(generation);
        return;
    }
    if (!replayRingWriter_) {
        replayRingWriter_ = std::make_shared<MovieReplayRingWriter>();
    }
    ReplayWriterStart request = makeReplayWriterStart(generation, *folder, target, source, useProcessed, matchPreview);
    // The utility queue is drained before the engine goes away.
    utilityQueue_->async([this, request = std::move(request), writers = replayRingWriter_]() mutable {
        runReplayWriterStart(std::move(request), std::move(writers));
    });
}

void PreviewSessionStore::runReplayWriterStart(ReplayWriterStart request, std::shared_ptr<ReplayRingWriter> writers) {
    // A stop, a newer start or the studio's reservation since the request
    // wins: nothing is built for a stale generation.
    std::unique_ptr<ReplaySegmentWriter> previous;
    {
        std::lock_guard lock(replayLock_);
        if (request.generation != replayGeneration_ || studioOutputReserved_) {
            return;
        }
        previous = replayRing_->resetLocked();
        replayFileURL_.reset();
    }
    disposeReplayWriter(std::move(previous));

    auto made = writers->makeSegmentWriter(request);
    if (!made) {
        logReplayWriterStartFailure(made.error(), false);
        const std::uint64_t generation = request.generation;
        post([this, generation] { handleReplayWriterStartFailure(generation); });
        return;
    }
    std::unique_ptr<ReplaySegmentWriter> writer = std::move(*made);
    {
        std::lock_guard lock(replayLock_);
        if (request.generation == replayGeneration_ && !studioOutputReserved_) {
            replayFileURL_ = writer->path();
            const std::optional<QSize> processedSize =
                request.useProcessed ? std::optional<QSize>(QSize(request.width, request.height)) : std::nullopt;
            previous = replayRing_->installLocked(std::move(writer), {processedSize, request.matchPreview});
        }
    }
    if (writer) {
        // Superseded while it was being built.
        disposeReplayWriter(std::move(writer));
        return;
    }
    disposeReplayWriter(std::move(previous));
    registerReplayTap(request);
    const std::uint64_t generation = request.generation;
    post([this, generation] { confirmReplayWriterStarted(generation); });
    logInfo(replayCategory, QStringLiteral("[macOS] Replay buffer started: %1x%2 processed=%3 matchPreview=%4")
                                .arg(request.width)
                                .arg(request.height)
                                .arg(request.useProcessed ? 1 : 0)
                                .arg(request.matchPreview ? 1 : 0));
}

void PreviewSessionStore::logReplayWriterStartFailure(const ReplayWriterStartFailure& failure, bool rotation) {
    using Kind = ReplayWriterStartFailure::Kind;
    if (rotation) {
        if (failure.kind == Kind::notWriting) {
            logInfo(replayCategory, QStringLiteral("[macOS] Replay rotation: new writer start failed"));
            return;
        }
        logInfo(replayCategory, QStringLiteral("[macOS] Replay rotation failed: ") + logText(failure.description));
        logError(replayCategory, QStringLiteral("Replay rotation failed | ") + logText(failure.description));
        return;
    }
    logInfo(replayCategory, QStringLiteral("[macOS] Replay buffer start failed: ") + logText(failure.description));
    if (failure.kind == Kind::creationFailed) {
        logError(replayCategory, QStringLiteral("Replay buffer start failed | ") + logText(failure.description));
    }
}

void PreviewSessionStore::handleReplayWriterStartFailure(std::uint64_t generation) {
    platform::assertMainThread();
    {
        std::lock_guard lock(replayLock_);
        if (generation != replayGeneration_) {
            return;  // a newer start or a stop owns the ring now
        }
    }
    // The ring holds no writer: it must not look as if it buffered.
    replayRotationTimer_.cancel();
    replayRotationTimer_ = {};
    if (isReplayBuffering_ || isReplayReady_) {
        isReplayBuffering_ = false;
        isReplayReady_ = false;
        emit changed();
    }
    if (replayStartFailures_ >= maxReplayStartRetries) {
        logError(replayCategory, QStringLiteral("[Replay] writer start failed generation=") +
                                     QString::number(generation) + QStringLiteral("; giving up after ") +
                                     QString::number(replayStartFailures_ + 1) + QStringLiteral(" attempts"));
        return;
    }
    ++replayStartFailures_;
    // 1 s, 2 s, 4 s: a busy encoder or a full disk gets time to recover.
    const double delay = double(1 << (replayStartFailures_ - 1));
    logWarning(replayCategory, QStringLiteral("[Replay] writer start failed generation=") +
                                   QString::number(generation) + QStringLiteral("; retry ") +
                                   QString::number(replayStartFailures_) + QLatin1Char('/') +
                                   QString::number(maxReplayStartRetries) + QStringLiteral(" in ") +
                                   QString::number(delay) + QLatin1Char('s'));
    replayStartRetry_ = postAfter(delay, [this] { beginReplayRingStart(); });
}

void PreviewSessionStore::confirmReplayWriterStarted(std::uint64_t generation) {
    platform::assertMainThread();
    bool current = false;
    bool reserved = false;
    {
        std::lock_guard lock(replayLock_);
        current = generation == replayGeneration_;
        reserved = studioOutputReserved_;
    }
    if (!current) {
        // A newer start or a stop came after this writer; that one decides,
        // and stopping here would cancel the newer start.
        return;
    }
    if (reserved || !settings_.isReplayEnabled || !isRunning_) {
        stopReplayRing();
        return;
    }
    replayStartFailures_ = 0;
    isReplayReady_ = false;
    isReplayBuffering_ = true;
    emit changed();
    replayRotationTimer_.cancel();
    QPointer<PreviewSessionStore> weakSelf(this);
    replayRotationTimer_ = mainScheduler_.repeat(
        std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(replayRotationSeconds)),
        [weakSelf] {
            if (PreviewSessionStore* store = weakSelf.data()) {
                store->replayRotationTick();
            }
        });
}

void PreviewSessionStore::replayRotationTick() {
    platform::assertMainThread();
    if (!settings_.isReplayEnabled || !isRunning_) {
        return;
    }
    const auto folder = replayWorkingDirectory();
    if (!folder) {
        logError(replayCategory, QStringLiteral("Replay rotation failed | ") + logText(folder.error().describe()));
        return;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(replayLock_);
        generation = replayGeneration_;
    }
    if (!replayRingWriter_) {
        replayRingWriter_ = std::make_shared<MovieReplayRingWriter>();
    }
    ReplayWriterStart request =
        makeReplayWriterStart(generation, *folder, QSize(replayTargetWidthOnMain_, replayTargetHeightOnMain_),
                              replaySourceSize(), replayUseProcessedOnMain_, replayMatchPreviewOnMain_);
    utilityQueue_->async([this, request = std::move(request), writers = replayRingWriter_]() mutable {
        rotateReplayWriter(std::move(request), std::move(writers));
    });
}

void PreviewSessionStore::rotateReplayWriter(ReplayWriterStart request, std::shared_ptr<ReplayRingWriter> writers) {
    auto made = writers->makeSegmentWriter(request);
    if (!made) {
        // The current segment stays and keeps growing until the next tick.
        logReplayWriterStartFailure(made.error(), true);
        return;
    }
    std::unique_ptr<ReplaySegmentWriter> writer = std::move(*made);
    std::unique_ptr<ReplaySegmentWriter> previous;
    {
        std::lock_guard lock(replayLock_);
        if (request.generation == replayGeneration_) {
            replayFileURL_ = writer->path();
            const std::optional<QSize> processedSize =
                request.useProcessed ? std::optional<QSize>(QSize(request.width, request.height)) : std::nullopt;
            previous = replayRing_->installLocked(std::move(writer), {processedSize, request.matchPreview});
        }
    }
    if (writer) {
        disposeReplayWriter(std::move(writer));
        return;
    }
    post([this] { publish(isReplayReady_, false); });
    disposeReplayWriter(std::move(previous));
}

void PreviewSessionStore::disposeReplayWriter(std::unique_ptr<ReplaySegmentWriter> writer) {
    if (!writer) {
        return;
    }
    std::shared_ptr<ReplaySegmentWriter> shared(std::move(writer));
    auto dispose = [shared] {
        shared->finish();
        QFile::remove(shared->path());
    };
    if (utilityQueue_->isCurrent()) {
        dispose();
    } else {
        utilityQueue_->async(std::move(dispose));
    }
}

void PreviewSessionStore::registerReplayTap(const ReplayWriterStart& request) {
    ProcessedFrameBus& bus = *processedFrameBus_;
    if (!request.useProcessed) {
        bus.unregister(ProcessedFrameConsumer::replay);
        return;
    }
    const ProcessedFrameTap tap{ProcessedFrameConsumer::replay, request.width, request.height, 0.0,
                                request.matchPreview};
    if (!request.matchPreview) {
        bus.registerTap(tap);
        return;
    }
    bus.registerTap(tap, [target = std::weak_ptr<ReplayPushTarget>(replayPushTarget_.target)](
                             const ProcessedFrame& frame) {
        const std::shared_ptr<ReplayPushTarget> held = target.lock();
        if (!held) {
            return;
        }
        std::lock_guard guard(held->lock);
        if (held->store) {
            held->store->pushProcessedReplayFrame(frame);
        }
    });
}

void PreviewSessionStore::pushProcessedReplayFrame(const ProcessedFrame& frame) {
    if (!frame.presentationTime.isValid()) {
        return;
    }
    if (std::optional<platform::SampleBuffer> sample =
            makeReadySampleBuffer(frame.pixelBuffer, frame.presentationTime, frame.duration)) {
        appendReplaySample(*sample, true, std::nullopt, frame);
    }
}

void PreviewSessionStore::appendReplaySample(const platform::SampleBuffer& sample, bool isVideo,
                                             std::optional<std::uint64_t> externalGeneration,
                                             const std::optional<ProcessedFrame>& processedFrame) {
    replayRing_->append(sample, isVideo, externalGeneration, processedFrame);
}

void PreviewSessionStore::setReplayExternalSourceGeneration(std::optional<std::uint64_t> generation) {
    std::lock_guard lock(replayLock_);
    replayRing_->setExternalSourceGenerationLocked(generation);
}

void PreviewSessionStore::stopReplayRing() {
    platform::assertMainThread();
    replayRotationTimer_.cancel();
    replayRotationTimer_ = {};
    replayStartRetry_.cancel();
    replayStartRetry_ = {};
    if (isReplayBuffering_ || isReplayReady_) {
        isReplayBuffering_ = false;
        isReplayReady_ = false;
        emit changed();
    }
    std::unique_ptr<ReplaySegmentWriter> previous;
    bool hadProcessedTap = false;
    {
        std::lock_guard lock(replayLock_);
        ++replayGeneration_;
        hadProcessedTap = replayRing_->layoutLocked().processedSize.has_value();
        previous = replayRing_->resetLocked();
        replayFileURL_.reset();
    }
    if (hadProcessedTap) {
        processedFrameBus_->unregister(ProcessedFrameConsumer::replay);
    }
    disposeReplayWriter(std::move(previous));
}

// ---- Recording pause ----

void PreviewSessionStore::togglePause() {
    platform::assertMainThread();
    if (!isRecording_) {
        return;
    }
    // The sample-buffer writer owns its pause flag; the published state
    // follows what it answers.
    if (const std::optional<bool> paused = toggleFourKRecordingPause()) {
        publish(isPaused_, *paused);
        return;
    }
    // A movie-file recording that is still starting (or already finishing)
    // is left alone: only the recording of the current generation is paused.
    if (!movieOutput_ || movieFileRecordingPhase_.kind() != MovieFileRecordingPhase::Kind::recording) {
        return;
    }
    const bool pause = !isPaused_;
    if (recordingPaths().setMovieFileRecordingPaused(movieFileRecordingPhase_.generation(), pause)) {
        publish(isPaused_, pause);
    }
}

// ---- Play time ----

void PreviewSessionStore::endPlayTimeClock() {
    platform::assertMainThread();
    gameTimer_.cancel();
    gameTimer_ = {};
    if (gameSessionStart_) {
        const double total = settings_.totalPlayTime + std::max(0.0, now() - *gameSessionStart_);
        settings_.totalPlayTime = total;
        emit changed();
        defaults_.set(QString::fromLatin1(CaptureEngineSettings::totalPlayTimeKey), total);
    }
    gameSessionStart_.reset();
    publish(gameSessionDuration_, 0.0);
}

// ---- Health and highlights ----

QString PreviewSessionStore::systemHealthLabel() const {
    static const std::array<QString, 4> keys{QStringLiteral("health.excellent"), QStringLiteral("health.good"),
                                             QStringLiteral("health.fair"), QStringLiteral("health.poor")};
    const auto index = static_cast<std::size_t>(std::clamp(systemHealthLevel_, 0, 3));
    return text(keys[index]);
}

int PreviewSessionStore::highlightSavesInLastHour() const {
    const QDateTime current = mainScheduler_.clock().currentDateTimeUtc();
    return static_cast<int>(std::count_if(hlHourlySaveTimestamps_.begin(), hlHourlySaveTimestamps_.end(),
                                          [&](const QDateTime& saved) {
                                              const double age = saved.msecsTo(current) / 1000.0;
                                              return age >= 0 && age < secondsPerHour;
                                          }));
}

void PreviewSessionStore::noteHighlightSaved(const QDateTime& when) {
    platform::assertMainThread();
    const QDateTime current = mainScheduler_.clock().currentDateTimeUtc();
    // Only saves that can still count are kept; a future date is dropped as
    // well, or it would stay in the window until the clock caught up.
    std::erase_if(hlHourlySaveTimestamps_, [&](const QDateTime& saved) {
        const double age = saved.msecsTo(current) / 1000.0;
        return age < 0 || age >= secondsPerHour;
    });
    hlHourlySaveTimestamps_.push_back(when);
}

// ---- Settings ----

void PreviewSessionStore::setReplaySeconds(int seconds) {
    storeSetting(&CaptureEngineSettings::replaySeconds, CaptureEngineSettings::clampedReplaySeconds(seconds),
                 CaptureEngineSettings::replaySecondsKey);
}

void PreviewSessionStore::setRecordingAudioBitrate(RecordingAudioBitrate bitrate) {
    storeSetting(&CaptureEngineSettings::recordingAudioBitrate, bitrate,
                 CaptureEngineSettings::recordingAudioBitrateKey);
}

void PreviewSessionStore::setHighlightAutoSave(bool value) {
    storeSetting(&CaptureEngineSettings::hlAutoSave, value, CaptureEngineSettings::highlightAutoSaveKey);
}

void PreviewSessionStore::setHighlightAudioEnabled(bool value) {
    storeSetting(&CaptureEngineSettings::hlAudioEnabled, value, CaptureEngineSettings::highlightAudioEnabledKey);
}

void PreviewSessionStore::setHighlightVisualEnabled(bool value) {
    storeSetting(&CaptureEngineSettings::hlVisualEnabled, value, CaptureEngineSettings::highlightVisualEnabledKey);
}

void PreviewSessionStore::setHighlightHourlyLimitEnabled(bool value) {
    storeSetting(&CaptureEngineSettings::hlHourlyLimitEnabled, value,
                 CaptureEngineSettings::highlightHourlyLimitEnabledKey);
}

void PreviewSessionStore::setHighlightExtendSeconds(int seconds) {
    storeSetting(&CaptureEngineSettings::hlExtendSeconds, CaptureEngineSettings::clampedHighlightExtendSeconds(seconds),
                 CaptureEngineSettings::highlightExtendSecondsKey);
}

void PreviewSessionStore::setHighlightHourlyLimitCount(int count) {
    settings_.hlHourlyLimitCount = CaptureEngineSettings::clampedHighlightHourlyLimitCount(count);
    emit changed();
    defaults_.set(QString::fromLatin1(CaptureEngineSettings::highlightHourlyLimitCountKey),
                  settings_.hlHourlyLimitCount);
}

// ---- Monitor hand-over to the studio ----

void PreviewSessionStore::setStudioPrimaryMonitoring(bool studioOwnsMonitor) {
    platform::assertMainThread();
    std::unique_lock lock(passthroughLock_);
    if (studioPrimaryMonitoring_ == studioOwnsMonitor) {
        return;
    }
    studioPrimaryMonitoring_ = studioOwnsMonitor;
    if (!studioOwnsMonitor) {
        const bool resume = std::exchange(studioSuspendedCaptureMonitoring_, false);
        lock.unlock();
        if (resume) {
            startAudioPassthrough();
        }
        return;
    }
    if (!isAudioPassthroughEnabled_ && !audioPassthroughStartInFlight_) {
        return;  // nothing to suspend
    }
    studioSuspendedCaptureMonitoring_ = true;
    lock.unlock();
    stopAudioPassthrough(false, true);
}

}  // namespace framewell
