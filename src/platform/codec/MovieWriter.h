#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

#include <QString>

#include <cstdint>
#include <expected>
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
// does: set up with the output settings, startWriting() creates the file,
// startSession() fixes the source time that becomes the movie's zero, then
// video and audio samples are appended until finishWriting() completes the
// file or cancelWriting() throws it away.
//
// Video frames (NV12, P010, YUY2, UYVY or BGRA) are converted and scaled to
// the output size and encoded without frame reordering; audio (PCM of any of
// the sample layouts) is resampled to the output rate and cut into encoder
// frames. Audio is laid out gaplessly after the first audio sample, which is
// placed at its own time relative to the session start.
//
// With a movie fragment interval the file is written as fragments of about
// that length behind an empty header, so a recording cut short (the process
// ends, the writer is destroyed without finishing) stays readable up to the
// last fragment written.
//
// Not thread-safe: callers serialise their calls (the recorder holds its lock).
// Encoding is synchronous, so back-pressure shows only as notReady before the
// session starts.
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
        std::optional<AudioSettings> audio;
        // Invalid or non-positive: one movie header written at the end.
        MediaTime movieFragmentInterval = MediaTime::invalid();
    };

    MovieWriter(QString path, Settings settings);
    // An unfinished file is closed as it stands: what was written stays, as
    // after a crash (readable when fragmented).
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Creates the file (replacing one at the path), opens the encoders and
    // writes the header. Only from the unknown status; on failure the status
    // becomes failed and nothing is left at the path.
    std::expected<void, MovieWriterError> startWriting();
    // Source time that becomes time zero of the movie; samples before it are
    // left out. Once, while writing.
    std::expected<void, MovieWriterError> startSession(MediaTime atSourceTime);

    bool isReadyForMoreMediaData() const;
    std::expected<void, MovieWriterError> appendVideo(const SampleBuffer& sample);
    std::expected<void, MovieWriterError> appendAudio(const SampleBuffer& sample);

    // Drains the encoders, writes the trailer and closes the file.
    std::expected<void, MovieWriterError> finishWriting();
    // Stops writing and removes the file. No effect once completed.
    void cancelWriting();

    MovieWriterStatus status() const;
    // Why the writer failed; none unless the status is failed.
    std::optional<MovieWriterError> error() const;
    // A readable account of the failure for logs (FFmpeg's message), or empty.
    QString errorDescription() const;
    const QString& path() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace framewell::platform
