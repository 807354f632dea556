#pragma once

#include "capture/recording/ReplaySegmentWriter.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <memory>

namespace framewell {

// The codec of the replay ring's segments.
enum class ReplayCodec { h264, hevc };

// What one start of the replay ring asks of its writer: the ring generation
// it belongs to, where the segment goes and how it is encoded.
struct ReplayWriterStart {
    std::uint64_t generation = 0;
    QString workingFolder;  // private to the user (0700)
    QString segmentPath;    // inside workingFolder, named with a fresh UUID
    ReplayCodec codec = ReplayCodec::h264;
    int width = 0;
    int height = 0;
    int bitRate = 0;  // bits per second
    bool useProcessed = false;
    bool matchPreview = false;

    friend bool operator==(const ReplayWriterStart&, const ReplayWriterStart&) = default;
};

// Why no segment writer could be made.
struct ReplayWriterStartFailure {
    enum class Kind {
        creationFailed,  // the writer could not be set up
        notWriting,      // it was set up but never reached the writing status
    };
    Kind kind = Kind::creationFailed;
    QString description;  // "unknown" when the writer gave none
};

// Makes the replay ring's segment writers; the ring decides when. Called
// from worker threads, never the main thread. The engine's default writes
// movie files; tests give their own.
class ReplayRingWriter {
public:
    virtual ~ReplayRingWriter() = default;

    // A writer that already reports the writing status, or why there is none
    // (nothing is left at the segment path then).
    virtual std::expected<std::unique_ptr<ReplaySegmentWriter>, ReplayWriterStartFailure> makeSegmentWriter(
        const ReplayWriterStart& request) = 0;
};

}  // namespace framewell
