#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

#include <QString>

#include <optional>

namespace framewell {

// How a segment writer ended. `status` keeps the asset-writer numbering the
// log lines show: 0 unknown, 1 writing, 2 completed, 3 failed, 4 cancelled.
struct ReplaySegmentOutcome {
    static constexpr int completedStatus = 2;

    int status = 0;
    QString errorDescription;        // empty when the writer reports none
    std::optional<QString> details;  // the writer's error kind, when it failed

    bool completed() const { return status == completedStatus; }
};

// What became of one appended sample.
enum class ReplayAppendResult {
    accepted,
    noRoom,  // the writer's queue for that medium is full: a dropped sample
    failed,  // the writer refused it or failed (errorDescription says why)
};

// The writer of one replay segment: one movie file encoded as the samples
// arrive. Appends only queue the sample for the writer's own encode thread.
// Not thread-safe: the ring calls it under its lock, and the code that takes
// a writer out of the ring owns it alone afterwards.
class ReplaySegmentWriter {
public:
    virtual ~ReplaySegmentWriter() = default;

    virtual const QString& path() const = 0;
    // The writer takes samples (it reached and kept the writing status).
    virtual bool isWriting() const = 0;
    // Movie time zero; samples are appended already re-timed to it.
    virtual bool startSession() = 0;
    // Whether the writer's queue for that medium has room.
    virtual bool isReadyForMoreMediaData(bool isVideo) const = 0;
    // Audio is placed by the writer at its own presentation time (silence
    // in gaps, overlaps and sound before zero cut off).
    virtual ReplayAppendResult append(const platform::SampleBuffer& sample, bool isVideo) = 0;
    virtual QString errorDescription() const = 0;
    // Marks both inputs finished and finishes the file; blocks until done.
    virtual ReplaySegmentOutcome finish() = 0;
};

}  // namespace framewell
