#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace framewell::platform {

enum class MovieContainer { mov, mp4 };

enum class MovieVideoCodec {
    h264,
    hevc,
    // Written with FFmpeg's ProRes encoder (422 LT profile, 10-bit 4:2:2) when
    // the FFmpeg build has it; otherwise as intra-only, high-quality H.264 so
    // that an edit-friendly recording is still made. Needs the mov container.
    proRes,
};

enum class MovieAudioCodec {
    aac,
    linearPCM,  // 16-bit signed little-endian; mov container only
};

enum class MovieWriterStatus { unknown, writing, completed, failed, cancelled };

enum class MovieWriterError {
    invalidSettings,     // sizes, rates or codec/container pairing that cannot be written
    cannotCreateFile,    // the file could not be created at the path
    encoderUnavailable,  // this FFmpeg build lacks the encoder, or it refused the settings
    notWriting,          // called in a status that does not allow it (before startWriting, after finish)
    notReady,            // the writer takes no samples yet (no session started); try again later
    unsupportedSample,   // wrong media type, unknown layout, invalid time or a format change mid-stream
    outOfOrder,          // a video frame not later than the previous one
    encodeFailed,        // the encoder failed; the writer has failed
    writeFailed,         // the file could not be written; the writer has failed
};

// Writes one movie file from timed samples, the way a platform asset writer
// does: set up with the output settings, startWriting() creates the file and
// opens the encoders, startSession() fixes the source time that becomes the
// movie's zero, then video and audio samples are appended until
// finishWriting() completes the file or cancelWriting() throws it away.
//
// Threads: setup (startWriting, startSession), finishWriting and
// cancelWriting come from one thread at a time, never the main thread
// (opening encoders and finishing take long). appendVideo and appendAudio
// may be called from two threads at once (capture delivers video and audio
// on their own queues); they only check the sample and put it on a bounded
// queue. Conversion, encoding and muxing run on the writer's own encode
// thread. Status, error and statistics may be read from any thread.
//
// Back-pressure: each medium has a bounded queue (a few video frames, about
// a second of audio). isReadyForMoreMediaData(type) answers whether that
// queue has room; an append to a full queue is refused with notReady and
// the caller counts it as a dropped sample. Nothing is dropped silently.
//
// Video frames (NV12, P010, YUY2, UYVY or BGRA) are converted and scaled to
// the output size and encoded without frame reordering. Audio (PCM of any of
// the sample layouts) is placed at its own presentation time: a gap before a
// buffer is filled with silence (also before the first buffer, back to time
// zero), sound that overlaps what is already written is trimmed, and
// differences within the placement tolerance (clock jitter) are laid back
// to back. Sound before time zero is cut off.
//
// With a movie fragment interval the file is written as fragments of about
// that length behind an empty header; every finished fragment is handed to
// the file system at once and synced to the disk at least every
// `syncInterval`, so a recording cut short (the process is killed, the
// writer is destroyed without finishing) stays readable up to the last
// fragment written.
class MovieWriter final {
public:
    struct AudioSettings {
        MovieAudioCodec codec = MovieAudioCodec::aac;
        std::int64_t bitRate = 192'000;  // AAC only
        int sampleRate = 48'000;
        int channels = 2;
    };

    struct Settings {
        MovieContainer container = MovieContainer::mov;
        MovieVideoCodec videoCodec = MovieVideoCodec::h264;
        int width = 0;  // output size; even, positive
        int height = 0;
        std::int64_t averageBitRate = 0;  // bits per second; H.264 and HEVC
        int keyFrameInterval = 60;        // frames between key frames, at most
        double expectedFrameRate = 30;
        bool realTime = true;  // favour encoding speed and low latency over compression
        // H.264 and HEVC through a VA-API encoder when the machine has one
        // that opens (see VideoEncoderChoice.h); otherwise libx264/libx265.
        bool preferHardwareEncoder = false;
        std::optional<AudioSettings> audio;
        // Invalid or non-positive: one movie header written at the end.
        MediaTime movieFragmentInterval = MediaTime::invalid();
        // Queue bounds between the appending threads and the encode thread.
        int videoQueueFrames = 4;
        MediaTime audioQueueDuration = MediaTime{1, 1};
        // Audio within this distance of where the written sound ends is laid
        // back to back; further away it is realigned (silence or trim).
        MediaTime audioPlacementTolerance = MediaTime{20, 1000};
        // Fragmented files: written data is synced to the disk at least this often.
        MediaTime syncInterval = MediaTime{2, 1};
        // Test seam: runs on the encode thread before each video frame is
        // converted and encoded (a slow encoder in tests).
        std::function<void()> beforeVideoEncode;
    };

    // What the writer has done so far; any thread.
    struct Statistics {
        std::int64_t videoFramesQueued = 0;   // appends accepted
        std::int64_t videoFramesEncoded = 0;  // frames handed to the encoder
        std::int64_t audioBuffersQueued = 0;
        std::int64_t audioBuffersPlaced = 0;   // taken by the encode thread (written or trimmed)
        std::int64_t audioFramesWritten = 0;   // PCM frames at the output rate, silence included
        std::int64_t silenceFramesInserted = 0;
        std::int64_t audioFramesTrimmed = 0;   // input frames cut as overlap or before zero
        std::int64_t bytesWritten = 0;         // handed to the file so far
        QString videoEncoderName;              // "libx264", "h264_vaapi", ...
    };

    MovieWriter(QString path, Settings settings);
    // Stops the encode thread; an unfinished file is closed as it stands:
    // what was written stays, as after a crash (readable when fragmented).
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Whether the settings can be written at all (sizes, rates, codec and
    // container pairing); startWriting fails with invalidSettings otherwise.
    static bool isValid(const Settings& settings);

    // Creates the file (replacing one at the path), opens the encoders and
    // writes the header. Only from the unknown status; on failure the status
    // becomes failed and nothing is left at the path. Blocks: not on the
    // main thread. Errors: invalidSettings, cannotCreateFile,
    // encoderUnavailable, writeFailed, notWriting (called twice).
    std::expected<void, MovieWriterError> startWriting();
    // Source time that becomes time zero of the movie; samples before it are
    // left out. Once, while writing. Errors: notWriting, unsupportedSample.
    std::expected<void, MovieWriterError> startSession(MediaTime atSourceTime);

    // Whether the queue of that medium has room (and the writer takes samples).
    bool isReadyForMoreMediaData(MediaType type) const;
    // Errors: notWriting (not started, finished or failed: error() says
    // why), notReady (no session yet, or the queue is full), unsupportedSample
    // (wrong media type, unknown layout, invalid time, format change),
    // outOfOrder (video not later than the previous frame).
    std::expected<void, MovieWriterError> appendVideo(const SampleBuffer& sample);
    std::expected<void, MovieWriterError> appendAudio(const SampleBuffer& sample);

    // Waits for the queues to be encoded, drains the encoders, writes the
    // trailer and closes the file. Blocks: not on the main thread. Errors:
    // notWriting, or the failure that stopped the writer (encodeFailed,
    // writeFailed).
    std::expected<void, MovieWriterError> finishWriting();
    // Stops writing and removes the file. No effect once completed.
    void cancelWriting();

    MovieWriterStatus status() const;
    // Why the writer failed; none unless the status is failed.
    std::optional<MovieWriterError> error() const;
    // A readable account of the failure for logs (FFmpeg's message), or empty.
    QString errorDescription() const;
    const QString& path() const;
    Statistics statistics() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace framewell::platform
