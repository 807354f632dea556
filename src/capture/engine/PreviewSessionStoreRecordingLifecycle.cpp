// The recording state machine: the busy predicate, the stop, the disk and
// folder checks, staging files, recording generations, the recording timer,
// the sample-buffer writer's start, samples and finish, and the completion
// that returns a generation to idle.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "app/LogRedaction.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/engine/PreviewSessionStoreRecordingState.h"
#include "capture/engine/RecordingPaths.h"
#include "platform/FileOps.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>
#include <QTimeZone>
#include <QUuid>

#include <cmath>
#include <utility>

namespace framewell {

namespace {

const QString recordingCategory = QStringLiteral("Recording");

constexpr std::int64_t mebibyte = 1'048'576;
// At or below these many free bytes a recording is refused, or warned about.
constexpr std::int64_t refuseRecordingAtOrBelowBytes = 524'287'999;  // under 500 MiB
constexpr std::int64_t warnRecordingAtOrBelowBytes = 1'073'741'823;  // under 1 GiB

QString standardizedPath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Asked on the main thread because a start answers its refusal at once:
// one statvfs of the home volume (Qt finds the volume in the kernel's mount
// table, which is read from memory, not from a disk).
std::optional<std::int64_t> homeVolumeAvailableCapacity() {
    QStorageInfo volume(QDir::homePath());
    if (!volume.isValid() || !volume.isReady() || volume.bytesAvailable() < 0) {
        return std::nullopt;
    }
    return volume.bytesAvailable();
}

}  // namespace

std::shared_ptr<PreviewSessionStore::RecordingBookkeeping> PreviewSessionStore::makeRecordingBookkeeping() {
    auto book = std::make_shared<RecordingBookkeeping>();
    book->homeVolumeFreeSpace = homeVolumeAvailableCapacity;
    return book;
}

std::unique_ptr<EngineRecorder> PreviewSessionStore::makeRecorder() {
    EngineRecorder::Host host;
    host.mainScheduler = &mainScheduler_;
    host.logger = &logger_;
    host.processedFrameBus = services_.processedFrameBus;
    host.engineAlive = lifetimeToken_;
    host.lookSelection = [this] { return currentLUTOutputSelection(); };
    host.audioSettings = [this] {
        std::lock_guard guard(audioDSPLock_);
        return audioDSPSnapshot_;
    };
    host.movieFileRecordingRuns = [this] { return movieFileRecordingRuns_.load(); };
    host.movieFileRecordedSeconds = [this]() -> std::optional<double> {
        const std::shared_ptr<RecordingPaths> paths = recordingPathsForAnyThread();
        return paths ? paths->movieFileRecordedSeconds() : std::nullopt;
    };
    host.settings = [this]() -> const CaptureEngineSettings& { return settings_; };
    host.verifiedFourK = [this] { return usesFourKRecordingWriter(); };
    host.verifiedFPS = [this] { return resolution4K_->verifiedFPS(); };
    host.measuredFPS = [this] { return measuredFPS_; };
    host.previewOutput = [this] {
        std::lock_guard guard(outputLookLock_);
        return EngineRecorder::PreviewOutput{enhancementOutputState_.isEnabled, enhancementOutputState_.outputExtent,
                                             enhancementOutputState_.frameGenerationBlends};
    };
    host.lateVideoFramesDiscarded = [this] {
        return videoDataOutput_ ? std::optional<std::uint64_t>(videoDataOutput_->lateVideoFramesDiscarded())
                                : std::nullopt;
    };
    host.publishActiveOutput = [this](const FourKRecordingPlan* plan) {
        publish(activeRecordingOutput_,
                plan ? std::optional<RecordingOutput>(RecordingOutput{plan->outputSize.width(),
                                                                      plan->outputSize.height(), plan->recordedFPS,
                                                                      plan->generatedFrames})
                     : std::optional<RecordingOutput>());
    };
    host.beginGeneration = [this](const QString& staging, const QString& publication, const LUTOutputRecipe& recipe) {
        return beginRecordingGeneration(staging, publication, recipe);
    };
    host.markRecordingStarted = [this] {
        isRecording_ = true;
        recordingStartedAt_ = mainScheduler_.clock().currentDateTimeUtc();
        recordingDuration_ = 0;
        emit changed();
        startRecordingTimer();
    };
    host.writerFinished = [this](std::uint64_t generation, const FourKRecordingFinish& finish) {
        handleFourKWriterFinished(generation, finish);
    };
    host.countingSince = [this]() -> std::optional<QDateTime> {
        if (!isRecording_ || isFinalizingRecording_ || !recordingStartedAt_) {
            return std::nullopt;
        }
        return recordingStartedAt_;
    };
    host.publishDuration = [this](double seconds) { publish(recordingDuration_, seconds); };
    host.publishFileSize = [this](std::int64_t bytes) { publish(recordedFileSize_, bytes); };
    host.movieFileRecordedSize = [this] { return recordingPaths().movieFileRecordedSize(); };
    return std::make_unique<EngineRecorder>(std::move(host));
}

// ---- Busy predicate and stop ----

bool PreviewSessionStore::isRecordingActive() const {
    if (isRecordingActive_.load()) {
        return true;
    }
    return recorder_ && recorder_->hasWriter();
}

void PreviewSessionStore::refreshRecordingActivity() {
    platform::assertMainThread();
    const bool movieFileRecords = recordingPaths().isMovieFileRecording();
    movieFileRecordingRuns_.store(movieFileRecords &&
                                  movieFileRecordingPhase_.kind() != MovieFileRecordingPhase::Kind::idle);
    isRecordingActive_.store(activeRecordingGeneration_.has_value() ||
                             movieFileRecordingPhase_.kind() != MovieFileRecordingPhase::Kind::idle ||
                             movieFileRecords);
}

void PreviewSessionStore::stopRecording(std::function<void()> completion) {
    if (!platform::isMainThread()) {
        QPointer<PreviewSessionStore> weakSelf(this);
        mainScheduler_.post([weakSelf, completion = std::move(completion)]() mutable {
            if (PreviewSessionStore* store = weakSelf.data()) {
                store->stopRecording(std::move(completion));
            }
        });
        return;
    }
    if (completion) {
        recordingBook_->recordingStopCompletions.push_back(std::move(completion));
    }
    if (isFinalizingRecording_) {
        return;  // the stop under way runs it
    }
    if (!isRecording_ && !isRecordingActive()) {
        runRecordingStopCompletions();
        return;
    }
    if (!activeRecordingGeneration_) {
        isRecording_ = false;
        isPaused_ = false;
        emit changed();
        stopRecordingTimer();
        setLastError(text(QStringLiteral("error.recording_terminated")));
        refreshRecordingActivity();
        runRecordingStopCompletions();
        return;
    }
    const std::uint64_t generation = *activeRecordingGeneration_;
    finalizeHighlightShadowAtStop(generation, std::nullopt);
    publish(isFinalizingRecording_, true);
    // The timer stops counting; the start time stays for the completion's
    // duration.
    recorder_->stopTimer();

    if (finishFourKRecordingWriter(generation)) {
        publish(isPaused_, false);
        return;
    }
    RecordingPaths& paths = recordingPaths();
    if (!movieOutput_ || !paths.hasMovieFileRecorder()) {
        setLastError(text(QStringLiteral("error.recording_terminated")));
        completeRecordingGeneration(generation, std::nullopt);
        return;
    }
    using Kind = MovieFileRecordingPhase::Kind;
    const MovieFileRecordingPhase phase = movieFileRecordingPhase_;
    const bool ownPhase = phase.generation() == generation;
    if (ownPhase && (phase.kind() == Kind::starting || phase.kind() == Kind::stopRequested)) {
        movieFileRecordingPhase_ = MovieFileRecordingPhase::stopRequested(generation);
        logInfo(recordingCategory,
                QStringLiteral("[Recording] stop requested while MovieFileOutput is starting generation=") +
                    QString::number(generation));
    } else if (ownPhase && phase.kind() == Kind::recording) {
        movieFileRecordingPhase_ = MovieFileRecordingPhase::finalizing(generation);
        paths.stopMovieFileRecording();
    } else if (paths.isMovieFileRecording()) {
        movieFileRecordingPhase_ = MovieFileRecordingPhase::finalizing(generation);
        paths.stopMovieFileRecording();
    } else {
        setLastError(text(QStringLiteral("error.recording_terminated")));
        completeRecordingGeneration(generation, std::nullopt);
        return;
    }
    refreshRecordingActivity();
    emit changed();
    publish(isPaused_, false);
}

void PreviewSessionStore::runRecordingStopCompletions() {
    std::vector<std::function<void()>> completions = std::exchange(recordingBook_->recordingStopCompletions, {});
    for (std::function<void()>& completion : completions) {
        completion();
    }
}

// ---- Disk space and folders ----

std::optional<QString> PreviewSessionStore::checkRecordingDiskSpace() {
    const std::optional<std::int64_t> free =
        recordingBook_->homeVolumeFreeSpace ? recordingBook_->homeVolumeFreeSpace() : std::nullopt;
    if (!free) {
        return std::nullopt;
    }
    const qint64 mebibytes = *free / mebibyte;
    if (*free <= refuseRecordingAtOrBelowBytes) {
        return l10n_.localized(QStringLiteral("device.disk_low_cannot_record"), {QVariant(mebibytes)});
    }
    if (*free <= warnRecordingAtOrBelowBytes) {
        publish(diskSpaceWarning_,
                std::optional<QString>(l10n_.localized(QStringLiteral("device.disk_low_warning"), {QVariant(mebibytes)})));
    }
    return std::nullopt;
}

void PreviewSessionStore::setHomeVolumeFreeSpaceProbe(FreeSpaceProbe probe) {
    platform::assertMainThread();
    recordingBook_->homeVolumeFreeSpace = probe ? std::move(probe) : FreeSpaceProbe(homeVolumeAvailableCapacity);
}

void PreviewSessionStore::setCustomRecordingDirectory(const QString& path) {
    platform::assertMainThread();
    customRecordingDir_ = path;
}

// The user's chosen media root belongs to the account's storage settings,
// which do not exist yet: the media base is the default root until then.
QString PreviewSessionStore::storageRootPath() const {
    return outputDirectories_.storageRoot(std::nullopt);
}

QString PreviewSessionStore::preferredRecordingDirectory() const {
    QString folder = customRecordingDir_.isEmpty()
                         ? storageRootPath() + QLatin1Char('/') + QLatin1String(OutputDirectories::recordingsFolderName)
                         : customRecordingDir_;
    if (defaults_.boolValue(QString::fromLatin1(OutputDirectories::organizeByDateKey)).value_or(false)) {
        const QString day = OutputDirectories::dateFolderName(mainScheduler_.clock().currentDateTimeUtc(),
                                                              QTimeZone::systemTimeZone());
        if (!day.isEmpty()) {
            folder += QLatin1Char('/') + day;
        }
    }
    return QDir::cleanPath(folder);
}

QString PreviewSessionStore::recordingDirectory() {
    const QString selection = preferredRecordingDirectory();
    const QString fallback = outputDirectories_.roots().fallbackStorageRoot + QLatin1Char('/') +
                             QLatin1String(OutputDirectories::recordingsFolderName);
    QStringList candidates;
    if (!customRecordingDir_.isEmpty()) {
        logInfo(QStringLiteral("PreviewSessionStore"),
                QStringLiteral("[Recording] Using custom dir: ") + logFolder(customRecordingDir_));
        candidates << customRecordingDir_;
    }
    candidates << storageRootPath() + QLatin1Char('/') + QLatin1String(OutputDirectories::recordingsFolderName)
               << fallback;
    const QString base = outputDirectories_.writableOutputDirectory(candidates).value_or(QDir::cleanPath(fallback));
    logInfo(QStringLiteral("PreviewSessionStore"), QStringLiteral("[Recording] dir=") + logFolder(base) +
                                                       QStringLiteral(", storageRoot=") +
                                                       logFolder(storageRootPath()) +
                                                       QStringLiteral(", SM.root=nil"));
    const QString result = OutputDirectories::datedMediaDirectory(
        base, defaults_.boolValue(QString::fromLatin1(OutputDirectories::organizeByDateKey)).value_or(false),
        mainScheduler_.clock().currentDateTimeUtc());
    {
        std::lock_guard guard(recordingBook_->recordingDirectoryDisplayLock);
        recordingBook_->lastVerifiedRecordingDirectory = std::make_pair(selection, result);
    }
    return result;
}

QString PreviewSessionStore::recordingDirectoryForDisplay() const {
    const QString preferred = preferredRecordingDirectory();
    std::lock_guard guard(recordingBook_->recordingDirectoryDisplayLock);
    const auto& verified = recordingBook_->lastVerifiedRecordingDirectory;
    if (verified && verified->first == preferred) {
        return verified->second;
    }
    return preferred;
}

std::expected<QString, CaptureEngineError> PreviewSessionStore::rawStagingURL(const QString& finalURL) const {
    const auto made = stagingRunDirectory();
    if (!made) {
        CaptureEngineError error;
        error.errorDomain = QStringLiteral("NSPOSIXErrorDomain");
        error.code = made.error().systemError;
        error.localizedDescription = made.error().describe();
        return std::unexpected(error);
    }
    const QString& folder = *made;
    QString name = QStringLiteral("raw-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const QString extension = QFileInfo(finalURL).suffix(); !extension.isEmpty()) {
        name += QLatin1Char('.') + extension;
    }
    return folder + QLatin1Char('/') + name;
}

LUTOutputRecipe PreviewSessionStore::frozenOutputRecipe(std::uint64_t generation) const {
    const auto stored = recordingBook_->recordingOutputRecipeByGeneration.find(generation);
    if (stored == recordingBook_->recordingOutputRecipeByGeneration.end()) {
        logError(recordingCategory,
                 QStringLiteral("[Recording] missing frozen output recipe generation=") + QString::number(generation));
        return {};
    }
    if (const auto timeline = recordingBook_->recordingStyleTimelines.find(generation);
        timeline != recordingBook_->recordingStyleTimelines.end() && timeline->second) {
        return timeline->second->recipe();
    }
    return stored->second;
}

// ---- Generations ----

std::uint64_t PreviewSessionStore::beginRecordingGeneration(const QString& outputURL, const QString& publicationURL,
                                                            const LUTOutputRecipe& recipe) {
    platform::assertMainThread();
    const std::uint64_t generation = ++recordingLifecycleGeneration_;
    activeRecordingGeneration_ = generation;
    activeRecordingURL_ = outputURL;
    recordingBook_->highlightShadowRecorder->noteRecordingStarted(publicationURL);
    RecordingBookkeeping& book = *recordingBook_;
    book.recordingGenerationByURL[standardizedPath(outputURL)] = generation;
    book.stagingFiles[standardizedPath(outputURL)] = RecordingBookkeeping::StagingFile{generation, publicationURL, recipe};
    book.recordingOutputRecipeByGeneration[generation] = recipe;
    auto timeline = std::make_shared<LUTOutputTimeline>(recipe.selection);
    book.recordingStyleTimelines[generation] = timeline;
    recorder_->setActiveStyleTimeline(timeline);
    book.recordingPublicationURLByGeneration[generation] = publicationURL;
    book.shadowHighlightStopGenerations.erase(generation);
    publish(isFinalizingRecording_, false);
    refreshRecordingActivity();
    return generation;
}

QString PreviewSessionStore::publicationURLForGeneration(std::uint64_t generation, const QString& fallback) {
    const auto stored = recordingBook_->recordingPublicationURLByGeneration.find(generation);
    if (stored != recordingBook_->recordingPublicationURLByGeneration.end()) {
        return stored->second;
    }
    logError(recordingCategory, QStringLiteral("[Recording] missing publication URL generation=") +
                                    QString::number(generation) + QStringLiteral("; preserving raw fallback"));
    return fallback;
}

void PreviewSessionStore::finalizeHighlightShadowAtStop(std::uint64_t generation,
                                                        const std::optional<QString>& fallback) {
    if (!recordingBook_->shadowHighlightStopGenerations.insert(generation).second) {
        return;
    }
    std::optional<QString> destination = fallback;
    if (const auto stored = recordingBook_->recordingPublicationURLByGeneration.find(generation);
        stored != recordingBook_->recordingPublicationURLByGeneration.end()) {
        destination = stored->second;
    }
    recordingBook_->highlightShadowRecorder->noteRecordingStopped(destination);
    logInfo(recordingCategory, QStringLiteral("[Recording] V2.1 highlight shadow finalized at stop generation=") +
                                   QString::number(generation) + QStringLiteral(" destination=") +
                                   (destination ? QFileInfo(*destination).fileName() : QStringLiteral("none")));
}

void PreviewSessionStore::completeRecordingGeneration(std::uint64_t generation, const std::optional<QString>& rawURL) {
    platform::assertMainThread();
    if (activeRecordingGeneration_ != generation) {
        logWarning(recordingCategory,
                   QStringLiteral("[Recording] ignored stale completion generation=") + QString::number(generation) +
                       QStringLiteral(" active=") +
                       (activeRecordingGeneration_ ? QString::number(*activeRecordingGeneration_)
                                                   : QStringLiteral("none")));
        return;
    }
    RecordingBookkeeping& book = *recordingBook_;
    std::optional<QString> published;
    if (!rawURL) {
        if (const auto stored = book.recordingPublicationURLByGeneration.find(generation);
            stored != book.recordingPublicationURLByGeneration.end()) {
            published = stored->second;
        }
    } else {
        published = publicationURLForGeneration(generation, *rawURL);
    }
    finalizeHighlightShadowAtStop(generation, published);
    notifications_.post(QStringLiteral("MacHighlightShadowRecorderRecordingOutputPublished"),
                        published ? std::any(*published) : std::any());

    // Files of this generation not handed to the finaliser keep the look
    // they were recorded with, for a report that may still come.
    const LUTOutputRecipe frozen = frozenOutputRecipe(generation);
    for (auto& [path, file] : book.stagingFiles) {
        if (file.generation == generation) {
            file.recipe = frozen;
        }
    }
    if (!rawURL) {
        std::erase_if(book.recordingGenerationByURL, [generation](const auto& entry) { return entry.second == generation; });
    } else {
        book.recordingGenerationByURL.erase(standardizedPath(*rawURL));
    }
    book.recordingOutputRecipeByGeneration.erase(generation);
    book.recordingStyleTimelines.erase(generation);
    book.recordingPublicationURLByGeneration.erase(generation);
    recorder_->setActiveStyleTimeline(nullptr);
    activeRecordingGeneration_.reset();
    activeRecordingURL_.reset();
    if (movieFileRecordingPhase_.kind() != MovieFileRecordingPhase::Kind::idle &&
        movieFileRecordingPhase_.generation() == generation) {
        movieFileRecordingPhase_ = MovieFileRecordingPhase::idle();
    }
    isFinalizingRecording_ = false;
    isRecording_ = false;
    isPaused_ = false;
    refreshRecordingActivity();
    emit changed();
    stopRecordingTimer();
    runRecordingStopCompletions();
}

// ---- Recording timer ----

void PreviewSessionStore::startRecordingTimer() {
    platform::assertMainThread();
    if (!recordingStartedAt_) {
        recordingStartedAt_ = mainScheduler_.clock().currentDateTimeUtc();
    }
    publish(recordedFileSize_, std::int64_t{0});
    recorder_->startTimer();
}

void PreviewSessionStore::recordingTimerTick() {
    recorder_->tick();
}

void PreviewSessionStore::stopRecordingTimer() {
    recorder_->stopTimer();
    recordingStartedAt_.reset();
}

// ---- Sample-buffer writer (EngineRecorder) ----

std::expected<void, CaptureEngineError> PreviewSessionStore::startFourKRecordingWriter(const FourKWriterStart& start) {
    if (const auto started = recorder_->start(start); !started) {
        CaptureEngineError error;
        error.errorDomain = started.error().domain;
        error.code = started.error().code;
        error.localizedDescription = started.error().description;
        return std::unexpected(error);
    }
    return {};
}

bool PreviewSessionStore::finishFourKRecordingWriter(std::uint64_t generation) {
    return recorder_->finish(generation);
}

std::optional<bool> PreviewSessionStore::toggleFourKRecordingPause() {
    return recorder_->togglePause();
}

void PreviewSessionStore::appendFourKRecordingSample(const platform::SampleBuffer& sample, bool isVideo,
                                                     std::optional<std::uint64_t> sourceGeneration,
                                                     const std::optional<ProcessedFrame>& processedFrame) {
    recorder_->append(sample, isVideo, sourceGeneration, processedFrame);
}

void PreviewSessionStore::setFourKRecordingExternalSourceGeneration(std::optional<std::uint64_t> generation) {
    recorder_->setExternalSourceGeneration(generation);
}

namespace {

// The ingest sink of an engine: every call reaches the engine.
class EngineRecordingSampleSink final : public RecordingSampleSink {
public:
    explicit EngineRecordingSampleSink(PreviewSessionStore& store) : store_(store) {}
    void recordVideoTelemetry(const platform::SampleBuffer& sample, double now) override {
        store_.recordVideoTelemetry(sample, now);
    }
    void recordAudioTelemetry(const platform::SampleBuffer& sample, double now) override {
        store_.recordAudioTelemetry(sample, now);
    }
    void resetVideoTelemetry() override { store_.resetVideoTelemetry(); }
    void resetAudioTelemetry() override { store_.resetAudioTelemetry(); }
    void setReplayExternalSourceGeneration(std::optional<std::uint64_t> generation) override {
        store_.setReplayExternalSourceGeneration(generation);
    }
    void setFourKRecordingExternalSourceGeneration(std::optional<std::uint64_t> generation) override {
        store_.setFourKRecordingExternalSourceGeneration(generation);
    }
    void appendReplaySample(const platform::SampleBuffer& sample, bool isVideo, std::uint64_t generation) override {
        store_.appendReplaySample(sample, isVideo, generation);
    }
    void appendFourKRecordingSample(const platform::SampleBuffer& sample, bool isVideo,
                                    std::uint64_t generation) override {
        store_.appendFourKRecordingSample(sample, isVideo, generation);
    }
    void enqueuePassthroughAudio(const platform::SampleBuffer& sample, std::uint64_t generation) override {
        store_.enqueuePassthroughAudio(sample, generation);
    }

private:
    PreviewSessionStore& store_;  // the engine owns the sink
};

}  // namespace

std::shared_ptr<RecordingSampleSink> PreviewSessionStore::makeRecordingSampleSink() {
    return std::make_shared<EngineRecordingSampleSink>(*this);
}

platform::SerialQueue& PreviewSessionStore::recordingFinishQueue() {
    return recorder_->finishQueue();
}

void PreviewSessionStore::setHighlightShadowRecorder(std::shared_ptr<HighlightShadowRecorder> recorder) {
    platform::assertMainThread();
    recordingBook_->highlightShadowRecorder =
        recorder ? std::move(recorder) : std::make_shared<StandInHighlightShadowRecorder>();
}

}  // namespace framewell
