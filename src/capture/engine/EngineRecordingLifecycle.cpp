// The recording lifecycle's state machine: the busy predicate, the stop
// and its completions, the pause, the disk check, recording generations,
// the timer around the writer's, and the completion that returns a
// generation to idle.

#include "capture/engine/EngineRecordingLifecycle.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/RecordingPaths.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QVariant>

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

EngineRecordingLifecycle::EngineRecordingLifecycle(Host host)
    : host_(std::move(host)),
      freeSpaceProbe_(homeVolumeAvailableCapacity),
      shadowRecorder_(std::make_shared<StandInHighlightShadowRecorder>()) {}

EngineRecordingLifecycle::~EngineRecordingLifecycle() = default;

void EngineRecordingLifecycle::logInfo(const QString& message) const {
    host_.logger->log(QStringLiteral("I"), recordingCategory, message);
}

void EngineRecordingLifecycle::logWarning(const QString& message) const {
    host_.logger->log(QStringLiteral("W"), recordingCategory, message);
}

void EngineRecordingLifecycle::logError(const QString& message) const {
    host_.logger->log(QStringLiteral("E"), recordingCategory, message);
}

QString EngineRecordingLifecycle::text(const QString& key) const {
    return host_.l10n->text(key);
}

// ---- Busy predicate and activity ----

bool EngineRecordingLifecycle::isActive() const {
    if (isActive_.load()) {
        return true;
    }
    return host_.recorder->hasWriter();
}

void EngineRecordingLifecycle::refreshActivity() {
    platform::assertMainThread();
    const bool movieFileRecords = host_.recordingPaths().isMovieFileRecording();
    movieFileRecordingRuns_.store(movieFileRecords &&
                                  movieFileRecordingPhase_.kind() != MovieFileRecordingPhase::Kind::idle);
    isActive_.store(activeGeneration_.has_value() ||
                    movieFileRecordingPhase_.kind() != MovieFileRecordingPhase::Kind::idle || movieFileRecords);
}

// ---- Start ----

std::uint64_t EngineRecordingLifecycle::beginGeneration(const QString& staging, const QString& publication,
                                                        const LUTOutputRecipe& recipe) {
    platform::assertMainThread();
    const std::uint64_t generation = ++lifecycleGeneration_;
    activeGeneration_ = generation;
    activeURL_ = staging;
    shadowRecorder_->noteRecordingStarted(publication);
    generationByURL_[standardizedPath(staging)] = generation;
    stagingFiles_[standardizedPath(staging)] = StagingFile{generation, publication, recipe};
    outputRecipeByGeneration_[generation] = recipe;
    auto timeline = std::make_shared<LUTOutputTimeline>(recipe.selection);
    styleTimelines_[generation] = timeline;
    host_.recorder->setActiveStyleTimeline(timeline);
    publicationURLByGeneration_[generation] = publication;
    shadowHighlightStopGenerations_.erase(generation);
    publish(isFinalizing_, false);
    refreshActivity();
    return generation;
}

void EngineRecordingLifecycle::markStarted() {
    isRecording_ = true;
    startedAt_ = host_.mainScheduler->clock().currentDateTimeUtc();
    duration_ = 0;
    host_.changed();
    startTimer();
}

std::uint64_t EngineRecordingLifecycle::startMovieFile(const QString& staging, const QString& publication,
                                                       const LUTOutputRecipe& recipe, RecordingCodec codec,
                                                       std::shared_ptr<platform::CaptureOutput> output) {
    const std::uint64_t generation = beginGeneration(staging, publication, recipe);
    movieFileRecordingPhase_ = MovieFileRecordingPhase::starting(generation);
    refreshActivity();
    host_.recordingPaths().startMovieFileRecording(
        RecordingPaths::MovieFileStart{std::move(output), staging, codec, generation});
    markStarted();
    return generation;
}

// ---- Stop ----

void EngineRecordingLifecycle::stop(std::function<void()> completion) {
    platform::assertMainThread();
    if (completion) {
        stopCompletions_.push_back(std::move(completion));
    }
    if (isFinalizing_) {
        return;  // the stop under way runs it
    }
    if (!isRecording_ && !isActive()) {
        runStopCompletions();
        return;
    }
    if (!activeGeneration_) {
        isRecording_ = false;
        isPaused_ = false;
        host_.changed();
        stopTimer();
        host_.setLastError(text(QStringLiteral("error.recording_terminated")));
        refreshActivity();
        runStopCompletions();
        return;
    }
    const std::uint64_t generation = *activeGeneration_;
    finalizeHighlightShadowAtStop(generation, std::nullopt);
    publish(isFinalizing_, true);
    // The timer stops counting; the start time stays for the completion's
    // duration.
    host_.recorder->stopTimer();

    if (host_.recorder->finish(generation)) {
        publish(isPaused_, false);
        return;
    }
    RecordingPaths& paths = host_.recordingPaths();
    if (!host_.hasMovieOutput() || !paths.hasMovieFileRecorder()) {
        host_.setLastError(text(QStringLiteral("error.recording_terminated")));
        completeGeneration(generation, std::nullopt);
        return;
    }
    using Kind = MovieFileRecordingPhase::Kind;
    const MovieFileRecordingPhase phase = movieFileRecordingPhase_;
    const bool ownPhase = phase.generation() == generation;
    if (ownPhase && (phase.kind() == Kind::starting || phase.kind() == Kind::stopRequested)) {
        movieFileRecordingPhase_ = MovieFileRecordingPhase::stopRequested(generation);
        logInfo(QStringLiteral("[Recording] stop requested while MovieFileOutput is starting generation=") +
                QString::number(generation));
    } else if (ownPhase && phase.kind() == Kind::recording) {
        movieFileRecordingPhase_ = MovieFileRecordingPhase::finalizing(generation);
        paths.stopMovieFileRecording();
    } else if (paths.isMovieFileRecording()) {
        movieFileRecordingPhase_ = MovieFileRecordingPhase::finalizing(generation);
        paths.stopMovieFileRecording();
    } else {
        host_.setLastError(text(QStringLiteral("error.recording_terminated")));
        completeGeneration(generation, std::nullopt);
        return;
    }
    refreshActivity();
    host_.changed();
    publish(isPaused_, false);
}

void EngineRecordingLifecycle::runStopCompletions() {
    std::vector<std::function<void()>> completions = std::exchange(stopCompletions_, {});
    for (std::function<void()>& completion : completions) {
        completion();
    }
}

// ---- Pause ----

void EngineRecordingLifecycle::togglePause() {
    platform::assertMainThread();
    if (!isRecording_) {
        return;
    }
    // The sample-buffer writer owns its pause flag; the published state
    // follows what it answers.
    if (const std::optional<bool> paused = host_.recorder->togglePause()) {
        publish(isPaused_, *paused);
        return;
    }
    // A movie-file recording that is still starting (or already finishing)
    // is left alone: only the recording of the current generation is paused.
    if (!host_.hasMovieOutput() || movieFileRecordingPhase_.kind() != MovieFileRecordingPhase::Kind::recording) {
        return;
    }
    const bool pause = !isPaused_;
    if (host_.recordingPaths().setMovieFileRecordingPaused(movieFileRecordingPhase_.generation(), pause)) {
        publish(isPaused_, pause);
    }
}

// ---- Disk space, folders, collaborators ----

std::optional<QString> EngineRecordingLifecycle::checkDiskSpace() {
    const std::optional<std::int64_t> free = freeSpaceProbe_ ? freeSpaceProbe_() : std::nullopt;
    if (!free) {
        return std::nullopt;
    }
    const qint64 mebibytes = *free / mebibyte;
    if (*free <= refuseRecordingAtOrBelowBytes) {
        return host_.l10n->localized(QStringLiteral("device.disk_low_cannot_record"), {QVariant(mebibytes)});
    }
    if (*free <= warnRecordingAtOrBelowBytes) {
        publish(diskSpaceWarning_, std::optional<QString>(host_.l10n->localized(
                                       QStringLiteral("device.disk_low_warning"), {QVariant(mebibytes)})));
    }
    return std::nullopt;
}

void EngineRecordingLifecycle::setFreeSpaceProbe(FreeSpaceProbe probe) {
    platform::assertMainThread();
    freeSpaceProbe_ = probe ? std::move(probe) : FreeSpaceProbe(homeVolumeAvailableCapacity);
}

void EngineRecordingLifecycle::setRecordedMovieProbe(RecordedMovieProbe probe) {
    platform::assertMainThread();
    recordedMovieProbe_ = std::move(probe);
}

void EngineRecordingLifecycle::setHighlightShadowRecorder(std::shared_ptr<HighlightShadowRecorder> recorder) {
    platform::assertMainThread();
    shadowRecorder_ = recorder ? std::move(recorder) : std::make_shared<StandInHighlightShadowRecorder>();
}

void EngineRecordingLifecycle::rememberVerifiedDirectory(const QString& preferred, const QString& verified) {
    std::lock_guard guard(verifiedDirectoryLock_);
    lastVerifiedDirectory_ = std::make_pair(preferred, verified);
}

QString EngineRecordingLifecycle::verifiedDirectory(const QString& preferred) const {
    std::lock_guard guard(verifiedDirectoryLock_);
    if (lastVerifiedDirectory_ && lastVerifiedDirectory_->first == preferred) {
        return lastVerifiedDirectory_->second;
    }
    return preferred;
}

LUTOutputRecipe EngineRecordingLifecycle::frozenOutputRecipe(std::uint64_t generation) const {
    const auto stored = outputRecipeByGeneration_.find(generation);
    if (stored == outputRecipeByGeneration_.end()) {
        logError(QStringLiteral("[Recording] missing frozen output recipe generation=") + QString::number(generation));
        return {};
    }
    if (const auto timeline = styleTimelines_.find(generation); timeline != styleTimelines_.end() && timeline->second) {
        return timeline->second->recipe();
    }
    return stored->second;
}

// ---- Generations ----

QString EngineRecordingLifecycle::publicationURLForGeneration(std::uint64_t generation, const QString& fallback) {
    const auto stored = publicationURLByGeneration_.find(generation);
    if (stored != publicationURLByGeneration_.end()) {
        return stored->second;
    }
    logError(QStringLiteral("[Recording] missing publication URL generation=") + QString::number(generation) +
             QStringLiteral("; preserving raw fallback"));
    return fallback;
}

void EngineRecordingLifecycle::finalizeHighlightShadowAtStop(std::uint64_t generation,
                                                             const std::optional<QString>& fallback) {
    if (!shadowHighlightStopGenerations_.insert(generation).second) {
        return;
    }
    std::optional<QString> destination = fallback;
    if (const auto stored = publicationURLByGeneration_.find(generation); stored != publicationURLByGeneration_.end()) {
        destination = stored->second;
    }
    shadowRecorder_->noteRecordingStopped(destination);
    logInfo(QStringLiteral("[Recording] V2.1 highlight shadow finalized at stop generation=") +
            QString::number(generation) + QStringLiteral(" destination=") +
            (destination ? QFileInfo(*destination).fileName() : QStringLiteral("none")));
}

void EngineRecordingLifecycle::completeGeneration(std::uint64_t generation, const std::optional<QString>& rawURL) {
    platform::assertMainThread();
    if (activeGeneration_ != generation) {
        logWarning(QStringLiteral("[Recording] ignored stale completion generation=") + QString::number(generation) +
                   QStringLiteral(" active=") +
                   (activeGeneration_ ? QString::number(*activeGeneration_) : QStringLiteral("none")));
        return;
    }
    std::optional<QString> published;
    if (!rawURL) {
        if (const auto stored = publicationURLByGeneration_.find(generation);
            stored != publicationURLByGeneration_.end()) {
            published = stored->second;
        }
    } else {
        published = publicationURLForGeneration(generation, *rawURL);
    }
    finalizeHighlightShadowAtStop(generation, published);
    host_.notifications->post(QStringLiteral("MacHighlightShadowRecorderRecordingOutputPublished"),
                              published ? std::any(*published) : std::any());

    // Files of this generation not handed to the finaliser keep the look
    // they were recorded with, for a report that may still come.
    const LUTOutputRecipe frozen = frozenOutputRecipe(generation);
    for (auto& [path, file] : stagingFiles_) {
        if (file.generation == generation) {
            file.recipe = frozen;
        }
    }
    if (!rawURL) {
        std::erase_if(generationByURL_, [generation](const auto& entry) { return entry.second == generation; });
    } else {
        generationByURL_.erase(standardizedPath(*rawURL));
    }
    outputRecipeByGeneration_.erase(generation);
    styleTimelines_.erase(generation);
    publicationURLByGeneration_.erase(generation);
    host_.recorder->setActiveStyleTimeline(nullptr);
    activeGeneration_.reset();
    activeURL_.reset();
    if (movieFileRecordingPhase_.kind() != MovieFileRecordingPhase::Kind::idle &&
        movieFileRecordingPhase_.generation() == generation) {
        movieFileRecordingPhase_ = MovieFileRecordingPhase::idle();
    }
    isFinalizing_ = false;
    isRecording_ = false;
    isPaused_ = false;
    refreshActivity();
    host_.changed();
    stopTimer();
    runStopCompletions();
}

// ---- Timer and the writer's view ----

void EngineRecordingLifecycle::startTimer() {
    platform::assertMainThread();
    if (!startedAt_) {
        startedAt_ = host_.mainScheduler->clock().currentDateTimeUtc();
    }
    publish(recordedFileSize_, std::int64_t{0});
    host_.recorder->startTimer();
}

void EngineRecordingLifecycle::stopTimer() {
    host_.recorder->stopTimer();
    startedAt_.reset();
}

void EngineRecordingLifecycle::publishActiveOutput(const FourKRecordingPlan* plan) {
    publish(activeOutput_, plan ? std::optional<RecordingOutput>(RecordingOutput{plan->outputSize.width(),
                                                                                 plan->outputSize.height(),
                                                                                 plan->recordedFPS,
                                                                                 plan->generatedFrames})
                                : std::optional<RecordingOutput>());
}

std::optional<QDateTime> EngineRecordingLifecycle::countingSince() const {
    if (!isRecording_ || isFinalizing_ || !startedAt_) {
        return std::nullopt;
    }
    return startedAt_;
}

void EngineRecordingLifecycle::publishDuration(double seconds) {
    publish(duration_, seconds);
}

void EngineRecordingLifecycle::publishFileSize(std::int64_t bytes) {
    publish(recordedFileSize_, bytes);
}

}  // namespace framewell
