#pragma once

// Threads: `lock_` ("the replay lock") guards the generation, the studio
// reservation, the current segment's file and the ring (see ReplayRing);
// it is held briefly, never across a writer's start or finish, I/O or a
// callback. The main thread starts, rotates, stops and publishes; writer
// starts, rotations and disposals run on the engine's utility queue;
// saves run on "ravik.capture.replay-save"; samples arrive on any thread
// and the processed-frame bus pushes from its own thread. The fields under
// "main thread" are touched by the main thread alone.

#include "capture/engine/AudioDSPSnapshot.h"
#include "capture/engine/CaptureEngineSettings.h"
#include "imaging/looks/LUTOutputRecipe.h"
#include "imaging/looks/LUTOutputSelection.h"
#include "capture/engine/PublishedField.h"
#include "capture/engine/ReplayRingWriter.h"
#include "capture/recording/OutputFinalizer.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "capture/recording/ReplayRing.h"
#include "platform/FileError.h"
#include "platform/RunFolder.h"
#include "platform/media/SampleBuffer.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/WorkItem.h"

#include <QSize>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace framewell {

class FileLogger;

// The single-source engine's replay ring: its start with bounded retries,
// the two-minute segment rotation, the stop, the studio's output
// reservation (which shares the ring's generation) and the save chain
// that turns the current segment into a published clip. Owned by
// PreviewSessionStore, which forwards its public replay calls here.
class EngineReplayBuffer {
public:
    // What the buffer needs of its engine; every function is set.
    struct Host {
        platform::Scheduler* mainScheduler = nullptr;
        FileLogger* logger = nullptr;
        std::shared_ptr<platform::SerialQueue> utilityQueue;  // writer starts, rotations, disposals
        ProcessedFrameBus* processedFrameBus = nullptr;
        std::weak_ptr<int> engineAlive;  // expires when the engine starts to go
        // Main-queue posts that run only while the engine lives.
        std::function<void(std::function<void()>)> post;
        std::function<platform::WorkItem(double seconds, std::function<void()>)> postAfter;
        std::function<void()> changed;  // the engine's changed() signal
        // Engine state, read on the main thread.
        std::function<const CaptureEngineSettings&()> settings;
        std::function<bool()> isRunning;
        std::function<bool()> isStudioProgramActive;
        std::function<bool()> isExternalVideoSourceActive;
        std::function<std::optional<QSize>()> enhancedOutputExtent;  // the preview's render size, if any
        std::function<QSize()> sourceSize;                           // what the device delivers
        std::function<bool()> usesHEVC;
        std::function<std::optional<QString>()> diskSpaceRefusal;  // none: room enough
        std::function<QString()> cacheFolder;                       // the application's cache folder
        std::function<QString()> replayDirectory;                   // a user save's folder
        std::function<std::expected<QString, platform::FileError>()> stagingRunDirectory;
        std::function<std::expected<QString, platform::FileError>()> privateTempFolder;
        // The ring's inputs; any thread.
        std::function<double()> now;
        std::function<AudioDSPSnapshot()> audioSettings;
        // Publishing; any thread.
        std::function<void(const QString& raw, const std::optional<QString>& destination,
                           const LUTOutputRecipe& recipe, OutputFinalizer::Completion completion)>
            finalizeOutput;
        std::function<void(const QString& url)> announcePublished;  // main thread: latest and recent outputs
    };

    explicit EngineReplayBuffer(Host host);
    ~EngineReplayBuffer();
    EngineReplayBuffer(const EngineReplayBuffer&) = delete;
    EngineReplayBuffer& operator=(const EngineReplayBuffer&) = delete;

    // -- control (main thread) --
    // Starts a new ring generation when replay is on, the capture runs and
    // neither the studio program nor its reservation holds the outputs.
    void start();
    // Stops the ring; also runs when no ring runs.
    void stop();
    void setRingWriter(std::shared_ptr<ReplayRingWriter> writer);
    QString qualityText() const;  // e.g. "1920×1080 · 8Mbps"
    // Parent of the run folders of ring segments.
    QString cacheDirectory() const;
    // Published (main thread).
    bool isBuffering() const { return isBuffering_; }
    bool isReady() const { return isReady_; }
    bool justSaved() const { return justSaved_; }
    void clearJustSaved();  // main thread
    const std::optional<QString>& saveFailureKey() const { return saveFailureKey_; }

    // -- studio reservation (main thread) --
    // Takes the outputs for `owner` unless they are reserved or a segment
    // is being written; a replay step still pending finds itself stale.
    bool reserveForStudio(const QUuid& owner);
    // False when `owner` does not hold the reservation.
    bool releaseStudio(const QUuid& owner);
    bool isStudioOwner(const QUuid& owner);

    // -- samples (any thread, never blocks) --
    void append(const platform::SampleBuffer& sample, bool isVideo, std::optional<std::uint64_t> externalGeneration,
                const std::optional<ProcessedFrame>& processedFrame);
    void setExternalSourceGeneration(std::optional<std::uint64_t> generation);

    // -- saves (any thread, returns at once) --
    using URLCallback = std::function<void(std::optional<QString> url, std::optional<double> handOverTime)>;
    void requestSave(URLCallback urlCallback, std::function<void(bool saved)> completion, double seconds);

private:
    friend struct ReplayControlTestAccess;  // tests: guarded fields, rotation timer, frame choice
    friend struct ReplayRingTestAccess;     // tests: the ring, the save queue
    friend struct SamplePathTestAccess;     // tests: the buffering flag
    struct Save;                            // one save's request and what it took

    template <typename T>
    void publish(T& field, T value) {
        if (assignPublished(field, std::move(value))) {
            host_.changed();
        }
    }
    void logInfo(const QString& message) const;
    void logWarning(const QString& message) const;
    void logError(const QString& message) const;
    void logError(const QString& category, const QString& message) const;

    static int bitRate(QSize sourceSize);
    // This run's folder for ring segments inside "Replay" in the user's
    // cache folder (0700, owner and no-symlink checked, owner lock held).
    std::expected<QString, platform::FileError> workingDirectory() const;
    ReplayRing::Sources ringSources();

    // -- ring start, rotation and disposal (replay control) --
    void beginStart();  // the start without resetting the retry count (the retries' entry)
    ReplayWriterStart makeWriterStart(std::uint64_t generation, const QString& folder, QSize target, QSize source,
                                      bool useProcessed, bool matchPreview) const;
    void runWriterStart(ReplayWriterStart request, std::shared_ptr<ReplayRingWriter> writers);  // utilityQueue
    void confirmWriterStarted(std::uint64_t generation);                                          // main thread
    void handleWriterStartFailure(std::uint64_t generation);                                      // main thread
    // Makes `writer` the ring's segment for `request`; answers the writer it
    // replaces. lock_ held.
    std::unique_ptr<ReplaySegmentWriter> installWriterLocked(const ReplayWriterStart& request,
                                                             std::unique_ptr<ReplaySegmentWriter> writer);
    void logWriterStartFailure(const ReplayWriterStartFailure& failure, bool rotation);
    void publishStopped();  // neither buffering nor ready, one change at most; main thread
    void rotationTick();                                                                          // main thread
    void rotateWriter(ReplayWriterStart request, std::shared_ptr<ReplayRingWriter> writers);      // utilityQueue
    // Finishes an abandoned writer and deletes its file, on the utility queue.
    void disposeWriter(std::unique_ptr<ReplaySegmentWriter> writer);
    // Registers or removes the ring's bus tap for the picture mode; no lock held.
    void registerTap(const ReplayWriterStart& request);
    void pushProcessedFrame(const ProcessedFrame& frame);  // the bus's thread

    // -- the save chain, on saveQueue_ unless noted --
    void saveSegment(std::shared_ptr<Save> save);
    void finalizeWriter(std::shared_ptr<Save> save, const ReplaySegmentOutcome& outcome);
    void stageOutput(std::shared_ptr<Save> save);
    void finishPublication(std::shared_ptr<Save> save, const OutputFinalizer::Result& result,
                           bool trimmed);                                                  // any thread
    void announceSaved(std::shared_ptr<Save> save, const QString& url, bool deleteSegment);  // main thread
    void failSave(const std::shared_ptr<Save>& save, const std::optional<QString>& toastKey);
    void setSaveFailureKey(std::optional<QString> key);  // posts to the main thread

    static constexpr int maxStartRetries = 3;
    static constexpr double rotationSeconds = 120.0;

    Host host_;
    // Shared with the writer start, the sample path and the studio reservation.
    std::mutex lock_;
    std::uint64_t generation_ = 0;            // lock_
    bool studioOutputReserved_ = false;       // lock_
    std::optional<QUuid> studioOutputOwner_;  // lock_
    std::optional<QString> fileURL_;          // lock_; the current segment, present while a writer runs
    std::unique_ptr<ReplayRing> ring_;        // lock_ (the ring uses this lock: see ReplayRing)
    // Main thread.
    bool useProcessedOnMain_ = false;
    bool matchPreviewOnMain_ = false;
    int targetWidthOnMain_ = 0;
    int targetHeightOnMain_ = 0;
    platform::WorkItem rotationTimer_;
    int startFailures_ = 0;
    platform::WorkItem startRetry_;
    std::shared_ptr<ReplayRingWriter> ringWriter_;
    bool isBuffering_ = false;                // published
    bool isReady_ = false;                    // published
    bool justSaved_ = false;                  // published
    std::optional<QString> saveFailureKey_;   // published
    // This run's folder for segments, made on first use; its lock tells
    // later runs that the files in it are still in use.
    std::unique_ptr<platform::LazyRunFolder> run_ = std::make_unique<platform::LazyRunFolder>();
    // Answers "this buffer still exists" to work posted to the main queue.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The bus's push handler reaches the buffer through this; cleared (and
    // waited for) before the ring's state goes away.
    struct PushTarget {
        std::mutex lock;
        EngineReplayBuffer* buffer = nullptr;
    };
    std::shared_ptr<PushTarget> pushTarget_ = std::make_shared<PushTarget>();
    // Saves finish writers, probe and cut files here, so the ring's restart
    // on the utility queue never waits for them. Declared after everything
    // the save chain uses: it is destroyed (running what is queued) first.
    std::unique_ptr<platform::SerialQueue> saveQueue_ =
        std::make_unique<platform::SerialQueue>(QStringLiteral("ravik.capture.replay-save"));
};

}  // namespace framewell
