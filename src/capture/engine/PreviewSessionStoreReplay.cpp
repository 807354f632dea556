// The replay façade, play time, health labels and the user's replay and
// highlight settings.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/EngineReplayBuffer.h"
#include "capture/engine/RecordingPaths.h"
#include "platform/AppFolders.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <array>
#include <utility>

namespace framewell {

namespace {

constexpr double secondsPerHour = 3600;

}  // namespace

// ---- Replay ring (EngineReplayBuffer) ----

void PreviewSessionStore::makeReplayBuffer() {
    EngineReplayBuffer::Host host;
    host.mainScheduler = &mainScheduler_;
    host.logger = &logger_;
    host.utilityQueue = utilityQueue_;
    host.processedFrameBus = processedFrameBus_;  // set in the constructor's body before this runs
    host.engineAlive = lifetimeToken_;
    host.post = [this](std::function<void()> task) { post(std::move(task)); };
    host.postAfter = [this](double seconds, std::function<void()> task) { return postAfter(seconds, std::move(task)); };
    host.changed = [this] { emit changed(); };
    host.settings = [this]() -> const CaptureEngineSettings& { return settings_; };
    host.isRunning = [this] { return isRunning_; };
    host.isStudioProgramActive = [this] { return isStudioProgramActive_.load(); };
    host.isExternalVideoSourceActive = [this] { return isExternalVideoSourceActive_.load(); };
    host.enhancedOutputExtent = [this] {
        std::lock_guard guard(outputLookLock_);
        return enhancementOutputState_.outputExtent;
    };
    host.sourceSize = [this] { return replaySourceSize(); };
    host.usesHEVC = [this] { return usesFourKRecordingWriter(); };
    host.diskSpaceRefusal = [this] { return checkRecordingDiskSpace(); };
    host.cacheFolder = [this] { return cacheFolder_.isEmpty() ? platform::AppFolders::current().cache() : cacheFolder_; };
    host.replayDirectory = [this] { return replayDirectory(); };
    host.stagingRunDirectory = [this] { return stagingRunDirectory(); };
    host.privateTempFolder = [this] {
        return privateTempFolder_ ? privateTempFolder_() : platform::AppFolders::current().privateTemp();
    };
    host.now = [this] { return now(); };
    host.audioSettings = [this] {
        std::lock_guard guard(audioDSPLock_);
        return audioDSPSnapshot_;
    };
    host.finalizeOutput = [this](const QString& raw, const std::optional<QString>& destination,
                                 const LUTOutputRecipe& recipe, OutputFinalizer::Completion completion) {
        outputFinalizer_->finalizeOutput(raw, destination, recipe, std::move(completion));
    };
    host.announcePublished = [this](const QString& url) {
        publish(lastRecordingURL_, std::optional<QString>(url));
        pushRecentRecordingURL(url, false);
    };
    replay_ = std::make_unique<EngineReplayBuffer>(std::move(host));
}

void PreviewSessionStore::setReplayRingWriter(std::shared_ptr<ReplayRingWriter> writer) {
    replay_->setRingWriter(std::move(writer));
}

QSize PreviewSessionStore::replaySourceSize() const {
    if (actualResolution_ && actualResolution_->width() > 0 && actualResolution_->height() > 0) {
        return *actualResolution_;
    }
    if (graph_.videoInput && graph_.videoInput->device()) {
        const auto format = graph_.videoInput->device()->activeFormat();
        if (format && format->width > 0 && format->height > 0) {
            return QSize(format->width, format->height);
        }
    }
    return QSize(1920, 1080);
}

QString PreviewSessionStore::replayQualityText() const {
    return replay_->qualityText();
}

QString PreviewSessionStore::replayCacheDirectory() const {
    return replay_->cacheDirectory();
}

void PreviewSessionStore::startReplayBuffer() {
    replay_->start();
}

void PreviewSessionStore::stopReplayRing() {
    replay_->stop();
}

// The flags are read by changed() observers, which may run while the
// engine's members are made or go: no buffer reads as not buffering.
bool PreviewSessionStore::isReplayBuffering() const {
    return replay_ && replay_->isBuffering();
}

bool PreviewSessionStore::isReplayReady() const {
    return replay_ && replay_->isReady();
}

bool PreviewSessionStore::replayJustSaved() const {
    return replay_->justSaved();
}

void PreviewSessionStore::clearReplayJustSaved() {
    replay_->clearJustSaved();
}

const std::optional<QString>& PreviewSessionStore::replaySaveFailureKey() const {
    return replay_->saveFailureKey();
}

void PreviewSessionStore::requestReplaySave(ReplayURLCallback urlCallback, std::function<void(bool saved)> completion,
                                            double seconds) {
    replay_->requestSave(std::move(urlCallback), std::move(completion), seconds);
}

void PreviewSessionStore::appendReplaySample(const platform::SampleBuffer& sample, bool isVideo,
                                             std::optional<std::uint64_t> externalGeneration,
                                             const std::optional<ProcessedFrame>& processedFrame) {
    replay_->append(sample, isVideo, externalGeneration, processedFrame);
}

void PreviewSessionStore::setReplayExternalSourceGeneration(std::optional<std::uint64_t> generation) {
    replay_->setExternalSourceGeneration(generation);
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

void PreviewSessionStore::setReplayEnabled(bool enabled) {
    storeSetting(&CaptureEngineSettings::isReplayEnabled, enabled, CaptureEngineSettings::replayEnabledKey);
    if (enabled && isRunning_) {
        startReplayBuffer();
    } else if (!enabled) {
        stopReplayBuffer();
    }
}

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
