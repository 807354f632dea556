#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>

namespace framewell::platform {

enum class MovieExportError {
    invalidArgument,     // empty path, or a destination that is not .mov, .mp4 or .m4v
    cannotOpen,          // the source is missing, unreadable, or not a QuickTime/MPEG-4 movie
    invalidRange,        // the time range is empty, negative or starts past the movie's end
    noVideoTrack,        // a re-export of a movie without video
    decoderUnavailable,  // the source's video cannot be decoded
    encoderUnavailable,  // no H.264 encoder, or it refused the settings
    decodeFailed,        // the source's data could not be decoded or converted
    writeFailed,         // the output could not be created or written
    cancelled,           // cancel() was called while the export ran
};

// Writes new movies out of local QuickTime/MPEG-4 movies: a time range copied
// without re-encoding (a saved replay clip), or the whole movie re-encoded
// with a filter applied to every frame (a look applied to a recording).
// Each export writes a temporary file beside the destination and moves it
// into place only when it succeeds, replacing any file there; a failed or
// cancelled export leaves the destination as it was. The export calls block;
// run them off the main thread. cancel() may be called from any thread.
class MovieExporter final {
public:
    // Changes the pixels of one decoded frame (NV12) in place.
    using FrameFilter = std::function<void(PixelBuffer&)>;
    // Share of the export done, 0...1, rising; called on the exporting thread.
    using ProgressHandler = std::function<void(double)>;

    void setProgressHandler(ProgressHandler handler) { progress_ = std::move(handler); }

    // Makes the running (or the next) export stop with `cancelled`.
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

    // The time of the frame being filtered on the movie's timeline (from 0);
    // meaningful inside a FrameFilter call of reencode().
    MediaTime currentFrameTime() const { return frameTime_; }

    // Copies [start, end) of every video and audio track into `destination`
    // (.mov or .mp4) without re-encoding. The copy begins at the key frame at
    // or before `start`, and its timestamps start at 0. An end past the
    // movie's end copies to the end.
    std::expected<void, MovieExportError> copyRange(const QString& source, const QString& destination,
                                                    MediaTime start, MediaTime end);

    // Re-encodes the first video track as H.264 at `videoBitRate` bits per
    // second after passing every frame through `filter`, keeping each frame's
    // time and the track's exact frame duration; the first audio track is
    // copied as it is.
    std::expected<void, MovieExportError> reencode(const QString& source, const QString& destination,
                                                   const FrameFilter& filter, std::int64_t videoBitRate);

private:
    void report(double done);

    ProgressHandler progress_;
    std::atomic<bool> cancelled_{false};
    double reported_ = -1;
    MediaTime frameTime_ = MediaTime::invalid();
};

}  // namespace framewell::platform
