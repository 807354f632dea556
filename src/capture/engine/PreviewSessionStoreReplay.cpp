// Replay ring control, play time, health labels and the user's replay and
// highlight settings.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/RecordingPaths.h"
#include "capture/engine/StandInReplayRingWriter.h"
#include "platform/AppFolders.h"
#include "platform/FileOps.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QDir>

#include <algorithm>
#include <array>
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

std::expected<QString, platform::FileError> PreviewSessionStore::replayWorkingDirectory() const {
    // A fixed name in the shared /tmp could be pre-created or linked by
    // another user; the ring's segments stay in the user's private folder.
    auto temp = privateTempFolder_ ? privateTempFolder_() : platform::AppFolders::current().privateTemp();
    if (!temp) {
        return std::unexpected(temp.error());
    }
    const QString folder = *temp + QStringLiteral("/RavikReplay");
    if (auto ready = platform::files::ensurePrivateFolder(folder); !ready) {
        return std::unexpected(ready.error());
    }
    return folder;
}

void PreviewSessionStore::startReplayBuffer() {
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
            if (enhancedOutputSize_ && enhancedOutputSize_->width() >= minimumEnhancedSide &&
                enhancedOutputSize_->height() >= minimumEnhancedSide) {
                target = *enhancedOutputSize_;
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
        logError(replayCategory, QStringLiteral("[Replay] working folder unavailable: ") + folder.error().describe());
        return;
    }
    ReplayWriterStart request;
    request.generation = generation;
    request.workingFolder = *folder;
    request.segmentPath = *folder + QStringLiteral("/segment-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                          QStringLiteral(".mov");
    request.codec = usesFourKRecordingWriter() ? ReplayCodec::hevc : ReplayCodec::h264;
    request.width = target.width();
    request.height = target.height();
    request.bitRate = replayBitRate(source);
    request.useProcessed = useProcessed;
    request.matchPreview = matchPreview;
    if (!replayRingWriter_) {
        replayRingWriter_ = std::make_shared<StandInReplayRingWriter>();
    }
    // The utility queue is drained before the engine goes away.
    utilityQueue_->async([this, request = std::move(request)]() mutable { runReplayWriterStart(std::move(request)); });
}

void PreviewSessionStore::runReplayWriterStart(ReplayWriterStart request) {
    // A stop, a newer start or the studio's reservation since the request
    // wins: nothing is built for a stale generation.
    {
        std::lock_guard lock(replayLock_);
        if (request.generation != replayGeneration_ || studioOutputReserved_) {
            return;
        }
    }
    const bool started = replayRingWriter_->startReplayWriter(request);
    bool adopted = false;
    {
        std::lock_guard lock(replayLock_);
        if (started && request.generation == replayGeneration_ && !studioOutputReserved_) {
            replayFileURL_ = request.segmentPath;
            adopted = true;
        }
    }
    if (started && !adopted) {
        // Superseded while it was being built.
        replayRingWriter_->closeReplayWriter(request.segmentPath);
    }
    const std::uint64_t generation = request.generation;
    post([this, generation, adopted] { finishReplayWriterStart(generation, adopted); });
}

void PreviewSessionStore::finishReplayWriterStart(std::uint64_t generation, bool started) {
    if (!started) {
        std::lock_guard lock(replayLock_);
        if (generation == replayGeneration_) {
            logError(replayCategory,
                     QStringLiteral("[Replay] writer start failed generation=") + QString::number(generation));
        }
        return;
    }
    {
        std::lock_guard lock(replayLock_);
        if (generation != replayGeneration_ || studioOutputReserved_) {
            return;
        }
    }
    if (!settings_.isReplayEnabled || !isRunning_) {
        return;
    }
    isReplayReady_ = false;
    isReplayBuffering_ = true;
    emit changed();
}

void PreviewSessionStore::stopReplayRing() {
    platform::assertMainThread();
    replayRotationTimer_.cancel();
    replayRotationTimer_ = {};
    if (isReplayBuffering_ || isReplayReady_) {
        isReplayBuffering_ = false;
        isReplayReady_ = false;
        emit changed();
    }
    std::optional<QString> detachedSegment;
    {
        std::lock_guard lock(replayLock_);
        ++replayGeneration_;
        detachedSegment = std::exchange(replayFileURL_, std::nullopt);
    }
    if (detachedSegment && replayRingWriter_) {
        utilityQueue_->async([writer = replayRingWriter_, segment = *detachedSegment] {
            writer->closeReplayWriter(segment);
        });
    }
}

// ---- Recording pause ----

void PreviewSessionStore::togglePause() {
    platform::assertMainThread();
    if (!isRecording_) {
        return;
    }
    RecordingPaths& paths = recordingPaths();
    // The sample-buffer writer owns its pause flag; the published state
    // follows what it answers.
    if (const std::optional<bool> paused = paths.toggleFourKRecordingPause()) {
        publish(isPaused_, *paused);
        return;
    }
    // A movie output that is still starting (or already finishing) is left
    // alone: only the recording of the current generation is paused.
    if (!movieOutput_ || movieFileRecordingPhase_.kind() != MovieFileRecordingPhase::Kind::recording) {
        return;
    }
    const bool pause = !isPaused_;
    if (paths.setMovieFileRecordingPaused(movieOutput_, movieFileRecordingPhase_.generation(), pause)) {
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
    settings_.replaySeconds = CaptureEngineSettings::clampedReplaySeconds(seconds);
    emit changed();
    defaults_.set(QString::fromLatin1(CaptureEngineSettings::replaySecondsKey), settings_.replaySeconds);
}

void PreviewSessionStore::setRecordingAudioBitrate(RecordingAudioBitrate bitrate) {
    settings_.recordingAudioBitrate = bitrate;
    emit changed();
    defaults_.set(QString::fromLatin1(CaptureEngineSettings::recordingAudioBitrateKey),
                  rawValue(settings_.recordingAudioBitrate));
}

void PreviewSessionStore::setHighlightFlag(bool value, bool CaptureEngineSettings::*field, const char* key) {
    settings_.*field = value;
    emit changed();
    defaults_.set(QString::fromLatin1(key), settings_.*field);
}

void PreviewSessionStore::setHighlightAutoSave(bool value) {
    setHighlightFlag(value, &CaptureEngineSettings::hlAutoSave, CaptureEngineSettings::highlightAutoSaveKey);
}

void PreviewSessionStore::setHighlightAudioEnabled(bool value) {
    setHighlightFlag(value, &CaptureEngineSettings::hlAudioEnabled, CaptureEngineSettings::highlightAudioEnabledKey);
}

void PreviewSessionStore::setHighlightVisualEnabled(bool value) {
    setHighlightFlag(value, &CaptureEngineSettings::hlVisualEnabled,
                     CaptureEngineSettings::highlightVisualEnabledKey);
}

void PreviewSessionStore::setHighlightHourlyLimitEnabled(bool value) {
    setHighlightFlag(value, &CaptureEngineSettings::hlHourlyLimitEnabled,
                     CaptureEngineSettings::highlightHourlyLimitEnabledKey);
}

void PreviewSessionStore::setHighlightExtendSeconds(int seconds) {
    settings_.hlExtendSeconds = CaptureEngineSettings::clampedHighlightExtendSeconds(seconds);
    emit changed();
    defaults_.set(QString::fromLatin1(CaptureEngineSettings::highlightExtendSecondsKey), settings_.hlExtendSeconds);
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
