#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

#include <QSize>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

namespace framewell::platform {

enum class MovieReaderError {
    cannotOpen,          // missing, unreadable, or not a QuickTime/MPEG-4 movie
    noTracks,            // neither a video nor an audio track
    decoderUnavailable,  // no decoder for a track's codec, or it would not open
    decodeFailed,        // a track's data could not be decoded or converted
};

// What a movie holds. Times are on the movie's timeline, starting at 0.
struct MovieDescription {
    MediaTime duration;
    bool hasVideo = false;
    QSize videoSize;
    QString videoCodec;  // the decoder's short name, e.g. "h264"
    // One frame's duration exactly as the track states it (1001/30000 for
    // 29.97 frames per second); invalid when the track states no rate.
    MediaTime frameDuration;
    // Clockwise degrees the picture is turned for display (0, 90, 180, 270),
    // from the track's display matrix.
    int rotation = 0;
    bool hasAudio = false;
    QString audioCodec;
    int audioSampleRate = 0;
    int audioChannels = 0;

    double nominalFrameRate() const {
        return frameDuration.isValid() && frameDuration.value > 0 ? 1.0 / frameDuration.seconds() : 0.0;
    }
};

// Reads a local movie's first video and first audio track, decoded, in file
// order: video as NV12 pixel buffers, audio as interleaved 32-bit float.
// Blocks while it reads; one reader belongs to one thread at a time.
class MovieReader final {
public:
    static std::expected<std::unique_ptr<MovieReader>, MovieReaderError> open(const QString& moviePath);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    const MovieDescription& description() const;

    // The next decoded sample of either track, in presentation order per
    // track; nullopt once both tracks are finished.
    std::expected<std::optional<SampleBuffer>, MovieReaderError> nextSample();

    // The next decoded video frame, skipping audio; nullopt at the end.
    std::expected<std::optional<SampleBuffer>, MovieReaderError> nextVideoFrame();

private:
    struct State;
    explicit MovieReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace framewell::platform
