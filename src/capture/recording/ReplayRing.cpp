#include "capture/recording/ReplayRing.h"

#include "capture/recording/AudioDSP.h"
#include "capture/recording/ProcessedFrameBus.h"

#include <cmath>
#include <utility>

namespace framewell {

namespace {

// A processed frame may carry a producedAt a hair later than the clock the
// sample path reads.
constexpr double producedAtTolerance = 0.001;

bool isNumeric(const platform::MediaTime& time) {
    return time.isValid();
}

}  // namespace

ReplayRing::ReplayRing(std::mutex& replayLock, Sources sources) : lock_(replayLock), sources_(std::move(sources)) {}

std::unique_ptr<ReplaySegmentWriter> ReplayRing::installLocked(std::unique_ptr<ReplaySegmentWriter> writer,
                                                               Layout layout) {
    std::unique_ptr<ReplaySegmentWriter> previous = std::exchange(writer_, std::move(writer));
    clearSegmentLocked();
    lastVideoPTS_ = platform::MediaTime::invalid();
    processedSize_ = layout.processedSize;
    pushesProcessed_ = layout.pushesProcessed;
    file_ = writer_ ? std::optional<QString>(writer_->path()) : std::nullopt;
    return previous;
}

std::unique_ptr<ReplaySegmentWriter> ReplayRing::resetLocked() {
    std::unique_ptr<ReplaySegmentWriter> previous = std::move(writer_);
    clearSegmentLocked();
    file_.reset();
    processedSize_.reset();
    pushesProcessed_ = false;
    lastVideoPTS_ = platform::MediaTime::invalid();
    return previous;
}

void ReplayRing::clearSegmentLocked() {
    sessionStarted_ = false;
    started_ = false;
    styleTimeline_.reset();
    videoOrigin_ = platform::MediaTime::invalid();
    audioOrigin_ = platform::MediaTime::invalid();
    lastVideoEnd_ = platform::MediaTime::invalid();
    counters_ = {};
}

std::expected<ReplayRing::HandOver, ReplayRing::TakeRefusal> ReplayRing::takeSegmentLocked() {
    if (!started_) {
        return std::unexpected(TakeRefusal::noVideoFrame);
    }
    HandOver handOver;
    handOver.writer = std::move(writer_);
    handOver.file = file_.value_or(QString());
    const std::shared_ptr<LUTOutputTimeline> timeline = std::exchange(styleTimeline_, nullptr);
    if (timeline) {
        handOver.recipe.timeline = timeline->moments();
        if (!handOver.recipe.timeline.empty()) {
            handOver.recipe.selection = handOver.recipe.timeline.front().selection;
        }
    }
    handOver.counters = counters_;
    if (isNumeric(lastVideoEnd_)) {
        handOver.trackedDuration = std::max(0.0, lastVideoEnd_.seconds());
    }
    clearSegmentLocked();
    if (!handOver.writer || !file_) {
        return std::unexpected(TakeRefusal::noWriter);
    }
    return handOver;
}

void ReplayRing::append(const platform::SampleBuffer& sample, bool isVideo,
                        std::optional<std::uint64_t> externalGeneration,
                        const std::optional<ProcessedFrame>& processedFrame) {
    // The recording audio settings shape the sound before the lock: the
    // processing depends on the sample and the settings alone.
    AudioDSPSnapshot settings;
    std::optional<platform::SampleBuffer> processed;
    if (!isVideo) {
        settings = sources_.audioSettings ? sources_.audioSettings() : AudioDSPSnapshot{};
        if (!audioDSP::isNeutral(settings) && sample.isAudio()) {
            processed = audioDSP::applyRecordingAudioDSP(sample, settings);
        }
    }
    // Everyone holds the lock only briefly (appends only queue the sample
    // for the segment's encode thread; swaps and saves move pointers), so
    // the sample waits for it rather than being lost.
    std::lock_guard lock(lock_);
    appendLocked(processed ? *processed : sample, isVideo, externalGeneration, processedFrame, settings);
}

void ReplayRing::appendLocked(const platform::SampleBuffer& sample, bool isVideo,
                              std::optional<std::uint64_t> externalGeneration,
                              const std::optional<ProcessedFrame>& processedFrame,
                              const AudioDSPSnapshot& audioSettings) {
    if (externalSourceGeneration_ != externalGeneration) {
        return;
    }
    if (!writer_ || !writer_->isWriting()) {
        return;
    }
    if (sample.format.mediaType != (isVideo ? platform::MediaType::video : platform::MediaType::audio)) {
        return;
    }
    if (!sessionStarted_) {
        if (!isVideo || !isNumeric(sample.presentationTime)) {
            return;  // a segment begins with a picture
        }
        videoOrigin_ = sample.presentationTime;
        styleTimeline_ = std::make_shared<LUTOutputTimeline>(sources_.lookSelection ? sources_.lookSelection()
                                                                                    : std::nullopt);
        writer_->startSession();
        sessionStarted_ = true;
    }

    const double now = sources_.now ? sources_.now() : 0.0;
    if (isVideo) {
        // In preview-matching mode the bus pushes the enhanced copy of this
        // picture itself; the capture frame stands in only when those stall.
        if (!externalGeneration && !processedFrame && pushesProcessed_ && sources_.latestProcessedFrame) {
            const std::optional<ProcessedFrame> latest = sources_.latestProcessedFrame();
            if (latest && now - latest->producedAt <= processedFrameFreshness) {
                return;
            }
        }
        if (isNumeric(sample.presentationTime) && isNumeric(lastVideoPTS_) &&
            sample.presentationTime <= lastVideoPTS_) {
            return;
        }
    }

    int& dropped = isVideo ? counters_.videoDropped : counters_.audioDropped;
    if (!writer_->isReadyForMoreMediaData(isVideo)) {
        ++dropped;
        return;
    }

    platform::SampleBuffer toWrite = sample;
    bool styled = false;
    platform::MediaTime origin;
    if (isVideo) {
        if (processedFrame) {
            styled = processedFrame->includesColorStyle;
        } else if (!externalGeneration && processedSize_) {
            if (std::optional<platform::SampleBuffer> pulled = pulledProcessedSample(sample, styled)) {
                toWrite = std::move(*pulled);
            }
        }
        origin = videoOrigin_;
    } else {
        if (!audioOrigin_.isValid() && isNumeric(sample.presentationTime)) {
            // The first audio lands where the written video currently ends.
            audioOrigin_ = sample.presentationTime -
                           (isNumeric(lastVideoEnd_) ? lastVideoEnd_ : platform::MediaTime::zero());
        }
        origin = audioOrigin_;
        if (origin.isValid() && audioSettings.applySyncOffsetToRecording && std::abs(audioSettings.syncOffsetMs) >= 1) {
            // A positive offset delays the sound in the file.
            origin = origin - platform::MediaTime{std::llround(audioSettings.syncOffsetMs), 1000};
        }
    }

    if (!origin.isValid() || !toWrite.presentationTime.isValid()) {
        ++dropped;
        return;
    }
    // Sound goes at its own time: the writer fills gaps with silence and
    // cuts what falls before the segment's start, so nothing is moved here.
    platform::SampleBuffer retimed = toWrite;
    retimed.presentationTime = toWrite.presentationTime - origin;

    const ReplayAppendResult appended = writer_->append(retimed, isVideo);
    if (appended == ReplayAppendResult::noRoom) {
        ++dropped;
        return;
    }
    if (appended == ReplayAppendResult::failed) {
        QString description = writer_->errorDescription();
        if (description.isEmpty()) {
            description = QStringLiteral("unknown");
        }
        if (sources_.logError) {
            sources_.logError(QStringLiteral("Replay append failed media=") +
                              QLatin1String(isVideo ? "video" : "audio") + QStringLiteral(": ") + description);
        }
        return;
    }
    if (!isVideo) {
        ++counters_.audioAccepted;
        return;
    }
    ++counters_.videoAccepted;
    if (isNumeric(sample.presentationTime)) {
        lastVideoPTS_ = sample.presentationTime;
    }
    if (styleTimeline_) {
        const std::optional<LUTOutputSelection> selection =
            styled ? std::nullopt : (sources_.lookSelection ? sources_.lookSelection() : std::nullopt);
        styleTimeline_->record(selection, retimed.presentationTime.seconds());
    }
    lastVideoEnd_ = retimed.duration.isValid() && retimed.duration.value > 0
                        ? retimed.presentationTime + retimed.duration
                        : retimed.presentationTime;
    if (!started_) {
        started_ = true;
        if (sources_.firstFrameWritten) {
            sources_.firstFrameWritten();
        }
    }
}

std::optional<platform::SampleBuffer> ReplayRing::pulledProcessedSample(const platform::SampleBuffer& sample,
                                                                        bool& styled) {
    if (!sources_.latestProcessedFrame || !sample.presentationTime.isValid()) {
        return std::nullopt;
    }
    const std::optional<ProcessedFrame> latest = sources_.latestProcessedFrame();
    if (!latest || !latest->pixelBuffer) {
        return std::nullopt;
    }
    const double now = sources_.now ? sources_.now() : 0.0;
    if (now - latest->producedAt > processedFrameFreshness || now < latest->producedAt - producedAtTolerance) {
        return std::nullopt;
    }
    if (QSize(latest->pixelBuffer->width(), latest->pixelBuffer->height()) != *processedSize_) {
        return std::nullopt;
    }
    std::optional<platform::SampleBuffer> wrapped =
        makeReadySampleBuffer(latest->pixelBuffer, sample.presentationTime, sample.duration);
    if (wrapped) {
        styled = latest->includesColorStyle;
    }
    return wrapped;
}

}  // namespace framewell
