#pragma once

// Threads: everything here belongs to the main thread, except where a
// comment says "any thread": the two activity atomics, which the lifecycle
// queue and the sample queues read, and the verified-folder memory, which
// has its own lock. Finished files are read and removed on the engine's
// utility queue; their answers come back to the main queue while the
// engine lives.

#include "capture/engine/EngineRecorder.h"
#include "capture/engine/HighlightShadowRecorder.h"
#include "imaging/looks/LUTOutputRecipe.h"
#include "imaging/looks/LUTOutputTimeline.h"
#include "capture/engine/MovieFileRecordingPhase.h"
#include "capture/engine/PublishedField.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/recording/FourKRecordingWriter.h"
#include "capture/recording/OutputFinalizer.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"

#include <QDateTime>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace framewell {

class FileLogger;
class L10nManager;
namespace platform {
class NotificationCenter;
}  // namespace platform

// The single-source engine's recording lifecycle: the recording
// generations and their staging files, the published recording state
// (recording, finishing, pause, duration, size, paths, the writer's
// output), the stop and its completions, the movie-file output's and the
// sample-buffer writer's finish reports, the reading of finished files and
// their hand-off to the finaliser and publication. The writer itself is
// EngineRecorder; the start, which reads the source and the user's
// choices, stays with the engine and calls in here. Owned by
// PreviewSessionStore, which forwards its public recording calls here.
class EngineRecordingLifecycle {
public:
    using RecordingPaths = PreviewSessionStore::RecordingPaths;
    using HighlightShadowRecorder = PreviewSessionStore::HighlightShadowRecorder;
    using MovieFileRecordingError = PreviewSessionStore::MovieFileRecordingError;
    using RecordingOutput = PreviewSessionStore::RecordingOutput;
    using FreeSpaceProbe = PreviewSessionStore::FreeSpaceProbe;
    using RecordedMovieProbe = PreviewSessionStore::RecordedMovieProbe;

    // The capture as a failed movie-file recording's diagnostic line
    // reports it.
    struct CaptureState {
        QString format = QStringLiteral("unknown");  // "WxH" of the device's active format
        bool deviceConnected = false;
        bool sessionRunning = false;
    };

    // What the lifecycle needs of its engine; every pointer and function is set.
    struct Host {
        platform::Scheduler* mainScheduler = nullptr;
        FileLogger* logger = nullptr;
        L10nManager* l10n = nullptr;
        platform::NotificationCenter* notifications = nullptr;
        std::shared_ptr<platform::SerialQueue> utilityQueue;  // reads and removes finished files
        std::weak_ptr<int> engineAlive;                       // expires when the engine starts to go
        EngineRecorder* recorder = nullptr;                   // the sample-buffer writer and the timer
        std::function<void()> changed;                        // the engine's changed() signal
        std::function<void(const QString&)> setLastError;
        std::function<RecordingPaths&()> recordingPaths;
        std::function<bool()> hasMovieOutput;
        std::function<void(const QString& stage)> recordStage;  // the capture diagnostics
        std::function<std::optional<QSize>()> sourceResolution;  // what the capture delivers
        std::function<CaptureState()> captureState;
        std::function<void(const QString& raw, const std::optional<QString>& destination,
                           const LUTOutputRecipe& recipe, OutputFinalizer::Completion completion)>
            finalizeOutput;
        // Published outputs: the recent list (first, without older entries of
        // the same path when `removeExisting`) and the latest one.
        std::function<void(const QString& url, bool removeExisting)> listRecentOutput;
        std::function<void(const QString& url)> publishLatestOutput;
    };

    explicit EngineRecordingLifecycle(Host host);
    ~EngineRecordingLifecycle();
    EngineRecordingLifecycle(const EngineRecordingLifecycle&) = delete;
    EngineRecordingLifecycle& operator=(const EngineRecordingLifecycle&) = delete;

    // -- published state --
    bool isRecording() const { return isRecording_; }
    bool isFinalizing() const { return isFinalizing_; }
    bool isPaused() const { return isPaused_; }
    MovieFileRecordingPhase movieFileRecordingPhase() const { return movieFileRecordingPhase_; }
    std::optional<QDateTime> startedAt() const { return startedAt_; }
    double duration() const { return duration_; }
    std::int64_t recordedFileSize() const { return recordedFileSize_; }
    const std::optional<QString>& diskSpaceWarning() const { return diskSpaceWarning_; }
    const QString& lastRecordingPath() const { return lastRecordingPath_; }
    const std::optional<RecordingOutput>& activeOutput() const { return activeOutput_; }
    std::uint64_t lifecycleGeneration() const { return lifecycleGeneration_; }
    std::optional<std::uint64_t> activeGeneration() const { return activeGeneration_; }

    // -- activity (any thread) --
    // The mirror of the main-thread state: a generation, a movie-file phase
    // or a movie-file recording. isActive() also asks the writer.
    bool activityMirror() const { return isActive_.load(); }
    bool isActive() const;
    bool movieFileRecordingRuns() const { return movieFileRecordingRuns_.load(); }

    // -- start and stop --
    // A new generation for a recording into `staging`, published at
    // `publication` with the look `recipe` at its start.
    std::uint64_t beginGeneration(const QString& staging, const QString& publication, const LUTOutputRecipe& recipe);
    // The recording runs: the flag, the start time and the timer.
    void markStarted();
    // A movie-file recording of `output` into `staging`; answers its generation.
    std::uint64_t startMovieFile(const QString& staging, const QString& publication, const LUTOutputRecipe& recipe,
                                 RecordingCodec codec, std::shared_ptr<platform::CaptureOutput> output);
    // Ends the running recording; `completion` runs once the stop has fully
    // finished (at once when nothing records).
    void stop(std::function<void()> completion);
    // Pauses or resumes the running recording; nothing while none runs or
    // while the movie-file output is still starting.
    void togglePause();
    // Returns `generation` to idle once its file is finished with; ignored
    // (and logged) for any generation but the active one.
    void completeGeneration(std::uint64_t generation, const std::optional<QString>& rawURL);

    // -- the writer's view (EngineRecorder's host) --
    void publishActiveOutput(const FourKRecordingPlan* plan);  // null: none
    std::optional<QDateTime> countingSince() const;  // none: the timer shows nothing
    void publishDuration(double seconds);
    void publishFileSize(std::int64_t bytes);

    // -- finish reports --
    void handleMovieFileStarted(const QString& url);
    void handleMovieFileFinished(const QString& url, const std::optional<MovieFileRecordingError>& error);
    void handleWriterFinished(std::uint64_t generation, const FourKRecordingFinish& finish);

    // -- checks, folders, collaborators --
    // The refusal text when the home volume has too little space to record;
    // sets the low-space warning (never clears it) when space is short.
    std::optional<QString> checkDiskSpace();
    void setFreeSpaceProbe(FreeSpaceProbe probe);  // none: the home volume's
    void setRecordedMovieProbe(RecordedMovieProbe probe);  // none: the movie reader
    void setHighlightShadowRecorder(std::shared_ptr<HighlightShadowRecorder> recorder);  // none: a stand-in
    const std::shared_ptr<HighlightShadowRecorder>& highlightShadowRecorder() const { return shadowRecorder_; }
    // The look recipe a finished file of `generation` is rendered with.
    LUTOutputRecipe frozenOutputRecipe(std::uint64_t generation) const;
    // Any thread: the folder verified for the preferred folder `preferred`
    // at the last start; `preferred` itself when the settings moved on.
    void rememberVerifiedDirectory(const QString& preferred, const QString& verified);
    QString verifiedDirectory(const QString& preferred) const;

private:
    friend struct ReplayControlTestAccess;  // tests: the recording flags, the movie-file phase

    // What a finished raw file holds, read on the utility queue so the main
    // thread never waits on the disk or the demuxer.
    struct RecordedFileState {
        bool isFile = false;
        std::int64_t size = 0;
        bool readableMovie = false;  // asked only from `probeFromBytes` on
    };
    // Every staging file a recording wrote, until it is handed to the
    // finaliser or removed: a late report for a generation that is already
    // over can still publish its file instead of abandoning it.
    struct StagingFile {
        std::uint64_t generation = 0;
        QString publicationURL;
        LUTOutputRecipe recipe;  // frozen when the generation completed
    };

    template <typename T>
    void publish(T& field, T value) {
        if (assignPublished(field, std::move(value))) {
            host_.changed();
        }
    }
    void logInfo(const QString& message) const;
    void logWarning(const QString& message) const;
    void logError(const QString& message) const;
    QString text(const QString& key) const;

    void refreshActivity();  // the atomic mirror
    void startTimer();
    void stopTimer();
    void runStopCompletions();
    QString publicationURLForGeneration(std::uint64_t generation, const QString& fallback);
    void finalizeHighlightShadowAtStop(std::uint64_t generation, const std::optional<QString>& fallback);
    std::int64_t durationMs() const;
    std::optional<QString> resolutionText() const;
    void sendRecordLifecycle(const QString& event, std::int64_t durationMs, const std::optional<QString>& errorCode,
                             const std::optional<QString>& resolution);
    // Reads `raw` on the utility queue and runs `then` with the answer on
    // the main queue while the engine exists; the movie probe runs only for
    // a file of at least `probeFromBytes` (none: never).
    void inspectRecordedFile(const QString& raw, std::optional<std::int64_t> probeFromBytes,
                             std::function<void(const RecordedFileState&)> then);
    void removeRecordedFile(const QString& raw);  // on the utility queue
    void finishMovieRecording(std::uint64_t generation, const QString& url, const QString& publication,
                              const std::optional<MovieFileRecordingError>& error, const RecordedFileState& file);
    void finishFailedWriter(std::uint64_t generation, const QString& url, const QString& description,
                            const RecordedFileState& file);
    // Hands a usable raw file to the finaliser and publishes the result;
    // `interruptionText` set: published as an interrupted recording.
    void finalizeRecordingFile(std::uint64_t generation, const QString& raw, const QString& publication,
                               std::optional<QString> interruptionText);
    void publishRecordingOutput(const OutputFinalizer::Result& result, std::int64_t durationMs,
                                const std::optional<QString>& resolution, std::uint64_t generation, const QString& raw);
    void publishInterruptedRecording(const OutputFinalizer::Result& result, std::uint64_t generation,
                                     const QString& raw, const QString& interruptionText);
    // A report of a generation that is over, for a raw file that still
    // exists: the file is finalised and listed, nothing else changes.
    void rescueStaleRecordingFile(std::uint64_t generation, const QString& raw);

    Host host_;

    // Published.
    bool isRecording_ = false;
    bool isFinalizing_ = false;
    bool isPaused_ = false;  // set from what the writer or the movie-file output did
    MovieFileRecordingPhase movieFileRecordingPhase_;
    std::optional<QDateTime> startedAt_;
    double duration_ = 0;
    std::int64_t recordedFileSize_ = 0;
    std::optional<QString> diskSpaceWarning_;
    QString lastRecordingPath_;  // the publication path of the latest recording
    std::optional<RecordingOutput> activeOutput_;
    // Every recording takes the next generation; reports of any other
    // generation than the active one change nothing.
    std::uint64_t lifecycleGeneration_ = 0;
    std::optional<std::uint64_t> activeGeneration_;
    std::optional<QString> activeURL_;
    // Any thread: the mirror above, and whether the movie-file output
    // records (for the look timeline of samples on other threads).
    std::atomic<bool> isActive_{false};
    std::atomic<bool> movieFileRecordingRuns_{false};

    // Per generation; the maps by path use cleaned absolute paths.
    std::map<QString, std::uint64_t> generationByURL_;
    std::map<std::uint64_t, LUTOutputRecipe> outputRecipeByGeneration_;
    std::map<std::uint64_t, std::shared_ptr<LUTOutputTimeline>> styleTimelines_;
    std::map<std::uint64_t, QString> publicationURLByGeneration_;
    std::set<std::uint64_t> shadowHighlightStopGenerations_;
    std::map<QString, StagingFile> stagingFiles_;
    std::vector<std::function<void()>> stopCompletions_;

    FreeSpaceProbe freeSpaceProbe_;
    RecordedMovieProbe recordedMovieProbe_;  // none: the movie reader
    std::shared_ptr<HighlightShadowRecorder> shadowRecorder_;

    // (preferred folder, folder verified for it).
    mutable std::mutex verifiedDirectoryLock_;
    std::optional<std::pair<QString, QString>> lastVerifiedDirectory_;
};

}  // namespace framewell
