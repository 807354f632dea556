#pragma once

// Threads: the main thread starts, pauses and finishes the writer and runs
// the one-second timer; samples arrive on the capture, external and
// processed-frame threads; the writer opens and finishes on
// "ravik.capture.recording-finish". `style_->lock` ("the look timeline lock")
// guards the running recording's look timeline alone, held only to copy
// the pointer; the writer guards its own state (FourKRecordingWriter's
// lock). The timer, the late-frame count and the start are main thread alone.

#include "capture/engine/AudioDSPSnapshot.h"
#include "capture/engine/CaptureEngineSettings.h"
#include "imaging/looks/LUTOutputRecipe.h"
#include "imaging/looks/LUTOutputSelection.h"
#include "imaging/looks/LUTOutputTimeline.h"
#include "capture/recording/FourKRecordingWriter.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "platform/media/SampleBuffer.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/WorkItem.h"

#include <QDateTime>
#include <QSize>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace framewell {

class FileLogger;

// The single-source engine's sample-buffer recording writer: its start
// from the user's choices and the engine's settings, the pause, the
// samples (and the look timeline they feed), the finish, and the
// one-second timer that shows duration and size. The recording's
// generations, staging files and published state stay with the engine,
// which forwards its writer calls here.
class EngineRecorder {
public:
    // What the engine's preview renderer makes, for a recording that
    // matches the preview.
    struct PreviewOutput {
        bool isEnabled = false;
        std::optional<QSize> outputExtent;
        bool frameGenerationBlends = false;
    };

    // What the recorder needs of its engine; every function is set.
    struct Host {
        platform::Scheduler* mainScheduler = nullptr;
        FileLogger* logger = nullptr;
        ProcessedFrameBus* processedFrameBus = nullptr;
        std::weak_ptr<int> engineAlive;  // expires when the engine starts to go
        // Any thread.
        std::function<AudioDSPSnapshot()> audioSettings;
        std::function<bool()> movieFileRecordingRuns;
        std::function<std::optional<double>()> movieFileRecordedSeconds;  // none: no movie-file recording
        // Main thread: the writer's start inputs.
        std::function<const CaptureEngineSettings&()> settings;
        std::function<bool()> verifiedFourK;
        std::function<int()> verifiedFPS;
        std::function<double()> measuredFPS;
        std::function<PreviewOutput()> previewOutput;
        std::function<std::optional<std::uint64_t>()> lateVideoFramesDiscarded;  // none: no video output
        // Main thread: the engine's published recording state.
        std::function<void(const FourKRecordingPlan* plan)> publishActiveOutput;  // null: none
        std::function<std::uint64_t(const QString& staging, const QString& publication, const LUTOutputRecipe&)>
            beginGeneration;
        std::function<void()> markRecordingStarted;  // recording flag, start time, timer
        // Main thread, while the engine lives: the writer finished or failed to open.
        std::function<void(std::uint64_t generation, const FourKRecordingFinish&)> writerFinished;
        // The timer: the start time while the count runs (none: no tick),
        // the published duration and size, the movie-file output's size.
        std::function<std::optional<QDateTime>()> countingSince;
        std::function<void(double seconds)> publishDuration;
        std::function<void(std::int64_t bytes)> publishFileSize;
        std::function<std::int64_t()> movieFileRecordedSize;
    };

    // The running recording's paths and look with the user's choices for it
    // (source size, codec, bit rate, audio format, container, frame source,
    // limits); the recorder adds the settings, rates and preview state.
    struct Start {
        QString stagingURL;
        QString publicationURL;
        LUTOutputRecipe recipe;
        FourKRecordingPlanInputs choices;
    };

    explicit EngineRecorder(Host host);
    ~EngineRecorder();
    EngineRecorder(const EngineRecorder&) = delete;
    EngineRecorder& operator=(const EngineRecorder&) = delete;

    // -- writer (main thread) --
    // Errors: the writer's refusals (codes 24 and 25 of "RavikFramewell").
    std::expected<void, RecordingWriterError> start(const Start& start);
    // False (nothing changes) when no writer runs.
    bool finish(std::uint64_t generation);
    std::optional<bool> togglePause();  // none: no writer runs
    bool hasWriter() const;              // any thread
    bool isReadyForMoreMediaData(bool isVideo) const;  // any thread

    // -- samples (any thread) --
    void append(const platform::SampleBuffer& sample, bool isVideo, std::optional<std::uint64_t> sourceGeneration,
                const std::optional<ProcessedFrame>& processedFrame);
    void setExternalSourceGeneration(std::optional<std::uint64_t> generation);
    // The look timeline samples record into; none: no recording runs.
    void setActiveStyleTimeline(std::shared_ptr<LUTOutputTimeline> timeline);

    // -- timer (main thread) --
    void startTimer();
    void stopTimer();
    void tick();

    platform::SerialQueue& finishQueue() { return *finishQueue_; }

private:
    struct StyleTimeline {
        std::mutex lock;
        std::shared_ptr<LUTOutputTimeline> active;
    };
    std::shared_ptr<LUTOutputTimeline> activeStyleTimeline() const;
    void logInfo(const QString& message) const;

    Host host_;
    // Shared with the writer's look callback, which may outlive a sample.
    std::shared_ptr<StyleTimeline> style_ = std::make_shared<StyleTimeline>();
    platform::WorkItem timer_;
    // The video output's count of late frames it discarded when the running
    // recording started.
    std::optional<std::uint64_t> lateVideoFramesAtStart_;
    std::shared_ptr<platform::SerialQueue> finishQueue_;
    std::unique_ptr<FourKRecordingWriter> writer_;
};

}  // namespace framewell
