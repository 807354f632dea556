#pragma once

#include "capture/engine/ReplayRingWriter.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace framewell {

// A replay writer for tests: records each start and what each segment was
// given, and writes an empty file at the segment path so that its deletion
// can be seen. A start answers `startSucceeds`; a segment's finish counts as
// a close of its path.
class StandInReplayRingWriter final : public ReplayRingWriter {
public:
    struct Appended {
        bool isVideo = false;
        platform::SampleBuffer sample;  // as re-timed by the ring
    };
    // One segment's record, shared with the segment writer.
    struct Segment {
        QString path;
        std::atomic<bool> ready{true};  // isReadyForMoreMediaData, both media
        // Appends answer noRoom (a full queue) while set.
        std::atomic<bool> noRoom{false};
        std::atomic<bool> refuseAppends{false};
        mutable std::mutex mutex;
        bool sessionStarted = false;
        bool failed = false;
        bool finished = false;
        std::vector<Appended> appended;

        std::vector<Appended> samples() const {
            std::lock_guard lock(mutex);
            return appended;
        }
    };

    explicit StandInReplayRingWriter(bool startSucceeds = false) : startSucceeds_(startSucceeds) {}

    std::expected<std::unique_ptr<ReplaySegmentWriter>, ReplayWriterStartFailure> makeSegmentWriter(
        const ReplayWriterStart& request) override {
        std::lock_guard lock(mutex_);
        starts_.push_back(request);
        if (!startSucceeds_) {
            return std::unexpected(ReplayWriterStartFailure{ReplayWriterStartFailure::Kind::creationFailed,
                                                            QStringLiteral("stand-in writer refused")});
        }
        QFile file(request.segmentPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.close();
        }
        auto segment = std::make_shared<Segment>();
        segment->path = request.segmentPath;
        segments_.push_back(segment);
        return std::make_unique<Writer>(segment);
    }

    void setStartSucceeds(bool succeeds) {
        std::lock_guard lock(mutex_);
        startSucceeds_ = succeeds;
    }
    std::vector<ReplayWriterStart> starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    // Paths of the segments whose writer was finished.
    QStringList closes() const {
        std::lock_guard lock(mutex_);
        QStringList closed;
        for (const std::shared_ptr<Segment>& segment : segments_) {
            std::lock_guard segmentLock(segment->mutex);
            if (segment->finished) {
                closed << segment->path;
            }
        }
        return closed;
    }
    std::vector<std::shared_ptr<Segment>> segments() const {
        std::lock_guard lock(mutex_);
        return segments_;
    }

private:
    class Writer final : public ReplaySegmentWriter {
    public:
        explicit Writer(std::shared_ptr<Segment> segment) : segment_(std::move(segment)) {}
        const QString& path() const override { return segment_->path; }
        bool isWriting() const override {
            std::lock_guard lock(segment_->mutex);
            return !segment_->failed && !segment_->finished;
        }
        bool startSession() override {
            std::lock_guard lock(segment_->mutex);
            segment_->sessionStarted = true;
            return true;
        }
        bool isReadyForMoreMediaData(bool) const override { return segment_->ready.load(); }
        ReplayAppendResult append(const platform::SampleBuffer& sample, bool isVideo) override {
            std::lock_guard lock(segment_->mutex);
            if (segment_->refuseAppends.load()) {
                segment_->failed = true;
                return ReplayAppendResult::failed;
            }
            if (segment_->noRoom.load()) {
                return ReplayAppendResult::noRoom;
            }
            segment_->appended.push_back({isVideo, sample});
            return ReplayAppendResult::accepted;
        }
        QString errorDescription() const override {
            std::lock_guard lock(segment_->mutex);
            return segment_->failed ? QStringLiteral("stand-in append refused") : QString();
        }
        ReplaySegmentOutcome finish() override {
            bool failed = false;
            {
                std::lock_guard lock(segment_->mutex);
                segment_->finished = true;
                failed = segment_->failed;
            }
            ReplaySegmentOutcome outcome;
            outcome.status = failed ? 3 : ReplaySegmentOutcome::completedStatus;
            if (failed) {
                outcome.errorDescription = QStringLiteral("stand-in append refused");
            }
            return outcome;
        }

    private:
        std::shared_ptr<Segment> segment_;
    };

    bool startSucceeds_;
    mutable std::mutex mutex_;
    std::vector<ReplayWriterStart> starts_;
    std::vector<std::shared_ptr<Segment>> segments_;
};

}  // namespace framewell
