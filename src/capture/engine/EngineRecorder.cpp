#include "capture/engine/EngineRecorder.h"

#include "app/FileLogger.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "platform/MainThread.h"

#include <chrono>
#include <utility>

namespace framewell {

namespace {

const QString recordingCategory = QStringLiteral("Recording");

}  // namespace

EngineRecorder::EngineRecorder(Host host) : host_(std::move(host)) {
    finishQueue_ = std::make_shared<platform::SerialQueue>(QStringLiteral("ravik.capture.recording-finish"));
    FourKRecordingWriter::Services services;
    services.bus = host_.processedFrameBus ? host_.processedFrameBus : &ProcessedFrameBus::shared();
    services.logger = host_.logger;
    services.now = [bus = services.bus] { return bus->now(); };
    services.audioDSPSnapshot = host_.audioSettings;
    // Runs on the sample queues: the committed look goes into the running
    // recording's timeline; a frame that already carries the look records none.
    services.recordLook = [weakStyle = std::weak_ptr<StyleTimeline>(style_)](double seconds, bool styled) {
        const std::shared_ptr<StyleTimeline> owner = weakStyle.lock();
        if (!owner) {
            return;
        }
        std::shared_ptr<LUTOutputTimeline> timeline;
        {
            std::lock_guard guard(owner->lock);
            timeline = owner->active;
        }
        if (timeline) {
            timeline->record(styled ? std::nullopt : LUTOutputSnapshotStore::shared().selection(), seconds);
        }
    };
    services.finishQueue = finishQueue_;
    writer_ = std::make_unique<FourKRecordingWriter>(std::move(services));
}

EngineRecorder::~EngineRecorder() {
    timer_.cancel();
    // A finish under way completes before the writer goes.
    if (finishQueue_) {
        finishQueue_->sync([] {});
    }
}

void EngineRecorder::logInfo(const QString& message) const {
    host_.logger->log(QStringLiteral("I"), recordingCategory, message);
}

// ---- Writer ----

std::expected<void, RecordingWriterError> EngineRecorder::start(const Start& start) {
    platform::assertMainThread();
    const CaptureEngineSettings& settings = host_.settings();
    FourKRecordingPlanInputs inputs = start.choices;
    inputs.rateControl = settings.recordingRateControl;
    inputs.audioBitrate = settings.recordingAudioBitrate;
    inputs.hardwareEncoder = settings.recordingHardwareEncoder;
    inputs.verifiedFourK = host_.verifiedFourK();
    inputs.verifiedFPS = host_.verifiedFPS();
    inputs.measuredFPS = host_.measuredFPS();
    if (inputs.matchPreview) {
        const PreviewOutput enhancement = host_.previewOutput();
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
    platform::Scheduler* mainScheduler = host_.mainScheduler;
    auto openFailed = [alive = host_.engineAlive, mainScheduler, generationSlot, publish = host_.publishActiveOutput,
                       finished = host_.writerFinished](FourKRecordingFinish finish) {
        mainScheduler->post([alive, generationSlot, publish, finished, finish = std::move(finish)] {
            if (!alive.expired()) {
                publish(nullptr);
                finished(*generationSlot, finish);
            }
        });
    };
    if (const auto started = writer_->start(start.stagingURL, plan, std::move(openFailed)); !started) {
        return std::unexpected(started.error());
    }
    host_.publishActiveOutput(&plan);
    *generationSlot = host_.beginGeneration(start.stagingURL, start.publicationURL, start.recipe);
    lateVideoFramesAtStart_ = host_.lateVideoFramesDiscarded();
    host_.markRecordingStarted();
    if (const QString line = plan.startLogLine(); !line.isEmpty()) {
        logInfo(line);
    }
    return {};
}

bool EngineRecorder::finish(std::uint64_t generation) {
    platform::Scheduler* mainScheduler = host_.mainScheduler;
    const bool finishing = writer_->finish([alive = host_.engineAlive, mainScheduler, generation,
                                            finished = host_.writerFinished](FourKRecordingFinish finish) {
        mainScheduler->post([alive, generation, finished, finish = std::move(finish)] {
            if (!alive.expired()) {
                finished(generation, finish);
            }
        });
    });
    if (finishing) {
        host_.publishActiveOutput(nullptr);
        // Frames the capture output let go while its delivery queue was still
        // busy with an earlier one never reached the writer's count.
        const std::optional<std::uint64_t> now = host_.lateVideoFramesDiscarded();
        if (const std::optional<std::uint64_t> atStart = std::exchange(lateVideoFramesAtStart_, {}); atStart && now) {
            logInfo(QStringLiteral("[Recording] capture discarded late frames=") + QString::number(*now - *atStart));
        }
    }
    return finishing;
}

std::optional<bool> EngineRecorder::togglePause() {
    return writer_->togglePause();
}

bool EngineRecorder::hasWriter() const {
    return writer_ && writer_->hasWriter();
}

bool EngineRecorder::isReadyForMoreMediaData(bool isVideo) const {
    return writer_->isReadyForMoreMediaData(isVideo);
}

// ---- Samples ----

void EngineRecorder::append(const platform::SampleBuffer& sample, bool isVideo,
                            std::optional<std::uint64_t> sourceGeneration,
                            const std::optional<ProcessedFrame>& processedFrame) {
    if (writer_->append(sample, isVideo, sourceGeneration, processedFrame) !=
        FourKRecordingWriter::AppendResult::noWriter) {
        return;
    }
    // No writer: while the movie-file output records, the look timeline
    // follows its recorded time.
    if (!isVideo || !host_.movieFileRecordingRuns()) {
        return;
    }
    const std::optional<double> seconds = host_.movieFileRecordedSeconds();
    if (!seconds) {
        return;
    }
    if (const std::shared_ptr<LUTOutputTimeline> timeline = activeStyleTimeline()) {
        timeline->record(LUTOutputSnapshotStore::shared().selection(), *seconds);
    }
}

void EngineRecorder::setExternalSourceGeneration(std::optional<std::uint64_t> generation) {
    writer_->setExternalSourceGeneration(generation);
}

void EngineRecorder::setActiveStyleTimeline(std::shared_ptr<LUTOutputTimeline> timeline) {
    std::lock_guard guard(style_->lock);
    style_->active = std::move(timeline);
}

std::shared_ptr<LUTOutputTimeline> EngineRecorder::activeStyleTimeline() const {
    std::lock_guard guard(style_->lock);
    return style_->active;
}

// ---- Timer ----

void EngineRecorder::startTimer() {
    platform::assertMainThread();
    timer_.cancel();
    timer_ = host_.mainScheduler->repeat(std::chrono::seconds(1), [this, alive = host_.engineAlive] {
        if (!alive.expired()) {
            tick();
        }
    });
}

void EngineRecorder::stopTimer() {
    timer_.cancel();
    timer_ = {};
}

void EngineRecorder::tick() {
    const std::optional<QDateTime> since = host_.countingSince();
    if (!since) {
        return;
    }
    const QDateTime now = host_.mainScheduler->clock().currentDateTimeUtc();
    host_.publishDuration(double(since->msecsTo(now)) / 1000.0);
    // The writer's own count of bytes handed to the file: no lock that an
    // encode could hold, no file system call on the main thread.
    std::int64_t size = writer_->bytesWritten();
    if (size <= 0) {
        size = host_.movieFileRecordedSize();
    }
    if (size > 0) {
        host_.publishFileSize(size);
    }
}

}  // namespace framewell
