#pragma once

#include <QString>

#include <cstdint>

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

// The replay ring's segment writer, owned by the recording side. The engine
// decides when the ring runs and with which choices; the writer encodes,
// rotates and saves. Both calls come from worker threads, never the main
// thread.
class ReplayRingWriter {
public:
    virtual ~ReplayRingWriter() = default;

    // Builds and starts the segment writer; false when it could not.
    virtual bool startReplayWriter(const ReplayWriterStart& request) = 0;
    // Finishes the segment at `segmentPath` and deletes it; a failure to
    // delete leaves the file in the working folder.
    virtual void closeReplayWriter(const QString& segmentPath) = 0;
};

}  // namespace framewell
