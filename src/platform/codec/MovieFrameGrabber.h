#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <expected>

namespace framewell::platform {

// Why a still could not be read from a movie.
enum class MovieFrameError {
    invalidArgument,     // negative or non-finite time, or an empty maximum size
    cannotOpen,          // missing, unreadable, or not a QuickTime/MPEG-4 movie
    noVideoTrack,        // the movie has no video track
    decoderUnavailable,  // no decoder for the track's codec, or it would not open
    noFrameAtTime,       // the time lies past the last frame
    decodeFailed,        // the track's data could not be decoded
    conversionFailed,    // the decoded frame could not be turned into an image
};

// One decoded still: `size.width() * size.height()` pixels of 32 bits,
// 0xffRRGGBB in native byte order (the layout of QImage::Format_RGB32), rows of
// `size.width() * 4` bytes from the top.
struct MovieStill {
    QSize size;
    QByteArray pixels;
};

// Reads single stills out of movie files, the way a thumbnail is taken from a
// saved clip. Only local files in the QuickTime/MPEG-4 family are opened: the
// demuxers that follow playlists, concat lists or other protocols are refused,
// so a file from outside can never make us read anything but itself.
class MovieFrameGrabber final {
public:
    // The frame shown at `atSeconds` on the movie's timeline, turned upright by
    // the track's display rotation (multiples of 90 degrees) and scaled down,
    // aspect kept, to fit inside `maxSize` (never scaled up). Blocks while it
    // decodes; safe on any thread.
    static std::expected<MovieStill, MovieFrameError> grab(const QString& moviePath, double atSeconds, QSize maxSize);

    // The size an image of `displaySize` takes when fitted inside `maxSize`
    // with its aspect kept and without being enlarged; each side at least 1.
    static QSize fittedSize(QSize displaySize, QSize maxSize);
};

}  // namespace framewell::platform
