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
    book->finishQueue = std::make_shared<platform::SerialQueue>(QStringLiteral("ravik.capture.recording-finish"));
    FourKRecordingWriter::Services services;
    services.bus = services_.processedFrameBus ? services_.processedFrameBus : &ProcessedFrameBus::shared();
    services.logger = &logger_;
    services.now = [bus = services.bus] { return bus->now(); };
    services.audioDSPSnapshot = [this] {
        std::lock_guard guard(audioDSPLock_);
        return audioDSPSnapshot_;
    };
    // Runs on the sample queues: the live look goes into the running
    // recording's timeline; a frame that already carries the look records none.
    services.recordLook = [this, weakBook = std::weak_ptr<RecordingBookkeeping>(book)](double seconds, bool styled) {
        const std::shared_ptr<RecordingBookkeeping> owner = weakBook.lock();
        if (!owner) {
            return;
        }
        std::shared_ptr<LUTOutputTimeline> timeline;
        {
            std::lock_guard guard(owner->recordingStyleLock);
            timeline = owner->activeRecordingStyleTimeline;
        }
        if (timeline) {
            timeline->record(styled ? std::nullopt : currentLUTOutputSelection(), seconds);
        }
    };
    services.finishQueue = book->finishQueue;
    book->writer = std::make_unique<FourKRecordingWriter>(std::move(services));
    return book;
}

// ---- Busy predicate and stop ----

bool PreviewSessionStore::isRecordingActive() const {
    if (isRecordingActive_.load()) {
        return true;
    }
    return recordingBook_ && recordingBook_->writer && recordingBook_->writer->hasWriter();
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
    recordingBook_->recordingTimer.cancel();
    recordingBook_->recordingTimer = {};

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
    {
        std::lock_guard guard(book.recordingStyleLock);
        book.activeRecordingStyleTimeline = timeline;
    }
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
    {
        std::lock_guard guard(book.recordingStyleLock);
        book.activeRecordingStyleTimeline.reset();
    }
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
    recordingBook_->recordingTimer.cancel();
    if (!recordingStartedAt_) {
        recordingStartedAt_ = mainScheduler_.clock().currentDateTimeUtc();
    }
    publish(recordedFileSize_, std::int64_t{0});
    QPointer<PreviewSessionStore> weakSelf(this);
    recordingBook_->recordingTimer = mainScheduler_.repeat(std::chrono::seconds(1), [weakSelf] {
        if (PreviewSessionStore* store = weakSelf.data()) {
            store->recordingTimerTick();
        }
    });
}

void PreviewSessionStore::recordingTimerTick() {
    if (!isRecording_ || isFinalizingRecording_ || !recordingStartedAt_) {
        return;
    }
    const QDateTime now = mainScheduler_.clock().currentDateTimeUtc();
    publish(recordingDuration_, double(recordingStartedAt_->msecsTo(now)) / 1000.0);
    // The writer's own count of bytes handed to the file: no lock that an
    // encode could hold, no file system call on the main thread.
    std::int64_t size = recordingBook_->writer->bytesWritten();
    if (size <= 0) {
        size = recordingPaths().movieFileRecordedSize();
    }
    if (size > 0) {
        publish(recordedFileSize_, size);
    }
}

void PreviewSessionStore::stopRecordingTimer() {
    recordingBook_->recordingTimer.cancel();
    recordingBook_->recordingTimer = {};
    recordingStartedAt_.reset();
}

// ---- Sample-buffer writer ----

std::expected<void, CaptureEngineError> PreviewSessionStore::startFourKRecordingWriter(const FourKWriterStart& start) {
    platform::assertMainThread();
    FourKRecordingPlanInputs inputs = start.choices;
    inputs.rateControl = settings_.recordingRateControl;
    inputs.audioBitrate = settings_.recordingAudioBitrate;
    inputs.hardwareEncoder = settings_.recordingHardwareEncoder;
    inputs.verifiedFourK = usesFourKRecordingWriter();
    inputs.verifiedFPS = resolution4K_->verifiedFPS();
    inputs.measuredFPS = measuredFPS_;
    if (inputs.matchPreview) {
        EnhancementOutputState enhancement;
        {
            std::lock_guard guard(outputLookLock_);
            enhancement = enhancementOutputState_;
        }
        if (enhancement.isEnabled && enhancement.outputExtent && enhancement.outputExtent->width() > 0 &&
            enhancement.outputExtent->height() > 0) {
            inputs.previewExtent = enhancement.outputExtent;
            inputs.frameGenerationBlends = enhancement.frameGenerationBlends;
        }
    }
    const FourKRecordingPlan plan = FourKRecordingPlan::make(inputs);
    // The writer opens the file and its encoders on its finish queue; when
    // that fails, the recording ends as after a failed writer. The
    // generation is known once the start below succeeded, before any
    // posted step runs.
    auto generationSlot = std::make_shared<std::uint64_t>(0);
    QPointer<PreviewSessionStore> weakSelf(this);
    platform::Scheduler* mainScheduler = &mainScheduler_;
    auto openFailed = [weakSelf, mainScheduler, generationSlot](FourKRecordingFinish finish) {
        mainScheduler->post([weakSelf, generationSlot, finish = std::move(finish)] {
            if (PreviewSessionStore* store = weakSelf.data()) {
                store->publish(store->activeRecordingOutput_, std::optional<RecordingOutput>());
                store->handleFourKWriterFinished(*generationSlot, finish);
            }
        });
    };
    if (const auto started = recordingBook_->writer->start(start.stagingURL, plan, std::move(openFailed));
        !started) {
        CaptureEngineError error;
        error.errorDomain = started.error().domain;
        error.code = started.error().code;
        error.localizedDescription = started.error().description;
        return std::unexpected(error);
    }
    publish(activeRecordingOutput_, std::optional<RecordingOutput>(RecordingOutput{
                                        plan.outputSize.width(), plan.outputSize.height(), plan.recordedFPS,
                                        plan.generatedFrames}));
    *generationSlot = beginRecordingGeneration(start.stagingURL, start.publicationURL, start.recipe);
    recordingBook_->lateVideoFramesAtStart =
        videoDataOutput_ ? std::optional<std::uint64_t>(videoDataOutput_->lateVideoFramesDiscarded()) : std::nullopt;
    isRecording_ = true;
    recordingStartedAt_ = mainScheduler_.clock().currentDateTimeUtc();
    recordingDuration_ = 0;
    emit changed();
    startRecordingTimer();
    if (const QString line = plan.startLogLine(); !line.isEmpty()) {
        logInfo(recordingCategory, line);
    }
    return {};
}

bool PreviewSessionStore::finishFourKRecordingWriter(std::uint64_t generation) {
    QPointer<PreviewSessionStore> weakSelf(this);
    platform::Scheduler* mainScheduler = &mainScheduler_;
    const bool finishing = recordingBook_->writer->finish([weakSelf, mainScheduler, generation](FourKRecordingFinish finish) {
        mainScheduler->post([weakSelf, generation, finish = std::move(finish)] {
            if (PreviewSessionStore* store = weakSelf.data()) {
                store->handleFourKWriterFinished(generation, finish);
            }
        });
    });
    if (finishing) {
        publish(activeRecordingOutput_, std::optional<RecordingOutput>());
        // Frames the capture output let go while its delivery queue was still
        // busy with an earlier one never reached the writer's count.
        if (const std::optional<std::uint64_t> atStart = std::exchange(recordingBook_->lateVideoFramesAtStart, {});
            atStart && videoDataOutput_) {
            logInfo(recordingCategory, QStringLiteral("[Recording] capture discarded late frames=") +
                                           QString::number(videoDataOutput_->lateVideoFramesDiscarded() - *atStart));
        }
    }
    return finishing;
}

std::optional<bool> PreviewSessionStore::toggleFourKRecordingPause() {
    return recordingBook_->writer->togglePause();
}

void PreviewSessionStore::appendFourKRecordingSample(const platform::SampleBuffer& sample, bool isVideo,
                                                     std::optional<std::uint64_t> sourceGeneration,
                                                     const std::optional<ProcessedFrame>& processedFrame) {
    if (recordingBook_->writer->append(sample, isVideo, sourceGeneration, processedFrame) !=
        FourKRecordingWriter::AppendResult::noWriter) {
        return;
    }
    // No writer: while the movie-file output records, the look timeline
    // follows its recorded time.
    if (!isVideo || !movieFileRecordingRuns_.load()) {
        return;
    }
    const std::shared_ptr<RecordingPaths> paths = recordingPathsForAnyThread();
    const std::optional<double> seconds = paths ? paths->movieFileRecordedSeconds() : std::nullopt;
    if (!seconds) {
        return;
    }
    std::shared_ptr<LUTOutputTimeline> timeline;
    {
        std::lock_guard guard(recordingBook_->recordingStyleLock);
        timeline = recordingBook_->activeRecordingStyleTimeline;
    }
    if (timeline) {
        timeline->record(currentLUTOutputSelection(), *seconds);
    }
}

void PreviewSessionStore::setFourKRecordingExternalSourceGeneration(std::optional<std::uint64_t> generation) {
    recordingBook_->writer->setExternalSourceGeneration(generation);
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
    return *recordingBook_->finishQueue;
}

void PreviewSessionStore::setHighlightShadowRecorder(std::shared_ptr<HighlightShadowRecorder> recorder) {
    platform::assertMainThread();
    recordingBook_->highlightShadowRecorder =
        recorder ? std::move(recorder) : std::make_shared<StandInHighlightShadowRecorder>();
}

}  // namespace framewell
