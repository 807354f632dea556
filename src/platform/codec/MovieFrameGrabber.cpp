#include "platform/codec/MovieFrameGrabber.h"

#include "platform/codec/FFmpegHandles.h"
#include "platform/codec/SafeMovieOpen.h"
#include "platform/codec/StreamTiming.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace framewell::platform {

namespace {

// The colour conversion works at up to this many times the still's size
// (bounded per side) before the final, higher-quality step down.
constexpr int workingFactor = 4;
constexpr int maxWorkingSide = 4096;

// Far beyond any clip, small enough that microseconds stay in 64 bits.
constexpr double latestTimeSeconds = 1.0e9;

using ffmpeg::CodecContextPtr;
using ffmpeg::FormatContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;
using ffmpeg::ScaleContextPtr;

std::expected<FormatContextPtr, MovieFrameError> openMovie(const QString& moviePath) {
    FormatContextPtr context = ffmpeg::openLocalMovie(moviePath);
    if (!context) {
        return std::unexpected(MovieFrameError::cannotOpen);
    }
    return context;
}

// The frame's size as shown, with non-square pixels made square.
QSize displaySize(const AVFrame& frame, AVRational sampleAspect) {
    if (sampleAspect.num <= 0 || sampleAspect.den <= 0 || sampleAspect.num == sampleAspect.den) {
        return {frame.width, frame.height};
    }
    const int64_t width = av_rescale(frame.width, sampleAspect.num, sampleAspect.den);
    return {static_cast<int>(std::clamp<int64_t>(width, 1, 16 * frame.width)), frame.height};
}

// `still` turned clockwise by `degrees` (90, 180 or 270).
MovieStill rotated(const MovieStill& still, int degrees) {
    const int width = still.size.width();
    const int height = still.size.height();
    const bool quarterTurn = degrees != 180;
    MovieStill turned{quarterTurn ? QSize(height, width) : still.size, QByteArray(still.pixels.size(), Qt::Uninitialized)};
    const auto* source = reinterpret_cast<const uint32_t*>(still.pixels.constData());
    auto* target = reinterpret_cast<uint32_t*>(turned.pixels.data());
    const int turnedWidth = turned.size.width();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int toX = width - 1 - x;
            int toY = height - 1 - y;
            if (degrees == 90) {
                toX = height - 1 - y;
                toY = x;
            } else if (degrees == 270) {
                toX = y;
                toY = width - 1 - x;
            }
            target[qsizetype(toY) * turnedWidth + toX] = source[qsizetype(y) * width + x];
        }
    }
    return turned;
}

// Runs `scaler` over a whole picture into `into`'s packed pixels.
bool scaleInto(SwsContext* scaler, const uint8_t* const source[], const int sourceStride[], int sourceHeight,
               MovieStill& into) {
    uint8_t* destination[4] = {reinterpret_cast<uint8_t*>(into.pixels.data()), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {into.size.width() * 4, 0, 0, 0};
    return sws_scale(scaler, source, sourceStride, 0, sourceHeight, destination, destinationStride) ==
           into.size.height();
}

std::expected<MovieStill, MovieFrameError> toImage(const AVFrame& frame, AVRational sampleAspect, int rotation,
                                               QSize maxSize) {
    if (frame.width <= 0 || frame.height <= 0 ||
        av_image_check_size(static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 0, nullptr) <
            0) {
        return std::unexpected(MovieFrameError::conversionFailed);
    }
    // Colour conversion, then the turn, then the fit: the still is the upright
    // picture scaled down, as the display would show it. The conversion
    // already shrinks a large frame to a few times the final size, which keeps
    // the working copy small whatever the movie's size.
    const bool quarterTurn = rotation == 90 || rotation == 270;
    QSize shown = displaySize(frame, sampleAspect);
    if (quarterTurn) {
        shown.transpose();
    }
    const QSize target = MovieFrameGrabber::fittedSize(shown, maxSize);
    QSize working = MovieFrameGrabber::fittedSize(
        shown, QSize(std::min(maxSize.width(), maxWorkingSide) * workingFactor,
                     std::min(maxSize.height(), maxWorkingSide) * workingFactor));
    if (quarterTurn) {
        working.transpose();  // converted before turning
    }

    const auto sourceFormat = static_cast<AVPixelFormat>(frame.format);
    ScaleContextPtr converter(sws_getContext(frame.width, frame.height, sourceFormat, working.width(),
                                             working.height(), AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr,
                                             nullptr));
    if (!converter) {
        return std::unexpected(MovieFrameError::conversionFailed);
    }
    // Honour the matrix and range the track declares; the library's defaults
    // (BT.601, limited range) otherwise. Fails harmlessly for RGB sources.
    const int colorspace = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
    const int sourceFullRange = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(converter.get(), sws_getCoefficients(colorspace), sourceFullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    MovieStill full{working, QByteArray(qsizetype(working.width()) * working.height() * 4, Qt::Uninitialized)};
    if (!scaleInto(converter.get(), frame.data, frame.linesize, frame.height, full)) {
        return std::unexpected(MovieFrameError::conversionFailed);
    }
    if (rotation != 0) {
        full = rotated(full, rotation);
    }
    if (target == full.size) {
        return full;
    }
    ScaleContextPtr scaler(sws_getContext(full.size.width(), full.size.height(), AV_PIX_FMT_RGB32, target.width(),
                                          target.height(), AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) {
        return std::unexpected(MovieFrameError::conversionFailed);
    }
    const uint8_t* const source[4] = {reinterpret_cast<const uint8_t*>(full.pixels.constData()), nullptr, nullptr,
                                      nullptr};
    const int sourceStride[4] = {full.size.width() * 4, 0, 0, 0};
    MovieStill still{target, QByteArray(qsizetype(target.width()) * target.height() * 4, Qt::Uninitialized)};
    if (!scaleInto(scaler.get(), source, sourceStride, full.size.height(), still)) {
        return std::unexpected(MovieFrameError::conversionFailed);
    }
    return still;
}

int64_t frameTimestamp(const AVFrame& frame) {
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

std::expected<MovieStill, MovieFrameError> grabUnchecked(const QString& moviePath, double atSeconds, QSize maxSize) {
    auto opened = openMovie(moviePath);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    AVFormatContext* format = opened->get();

    const AVCodec* decoder = nullptr;
    const int streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex == AVERROR_STREAM_NOT_FOUND) {
        return std::unexpected(MovieFrameError::noVideoTrack);
    }
    if (streamIndex < 0 || decoder == nullptr) {
        return std::unexpected(MovieFrameError::decoderUnavailable);
    }
    AVStream* stream = format->streams[streamIndex];
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != streamIndex) {
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) {
        return std::unexpected(MovieFrameError::decoderUnavailable);
    }
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return std::unexpected(MovieFrameError::decoderUnavailable);
    }

    // The time on the track's own clock, which may not start at zero.
    const AVRational timeBase = stream->time_base;
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const auto microseconds = static_cast<int64_t>(std::llround(atSeconds * AV_TIME_BASE));
    const int64_t target = start + av_rescale_q(microseconds, AV_TIME_BASE_Q, timeBase);

    // From the key frame at or before the time; when the seek fails, decoding
    // from the beginning still finds the frame.
    av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD);

    // A frame lasts until the next one; the last one for its own duration,
    // or one frame interval when it has none.
    const AVRational frameRate = av_guess_frame_rate(format, stream, nullptr);
    const int64_t frameInterval =
        frameRate.num > 0 && frameRate.den > 0 ? av_rescale_q(1, av_inv_q(frameRate), timeBase) : 0;

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    FramePtr shown(av_frame_alloc());
    if (!packet || !frame || !shown) {
        return std::unexpected(MovieFrameError::decodeFailed);
    }
    bool haveShown = false;
    int64_t shownAt = 0;
    int64_t shownDuration = 0;
    const int rotation = ffmpeg::displayRotation(*stream);
    const auto finish = [&](AVFrame& chosen) {
        return toImage(chosen, av_guess_sample_aspect_ratio(format, stream, &chosen), rotation, maxSize);
    };

    bool draining = false;
    while (true) {
        if (!draining) {
            const int read = av_read_frame(format, packet.get());
            if (read < 0) {
                // End of file, or a truncated one: take what the decoder holds.
                draining = true;
                avcodec_send_packet(codec.get(), nullptr);
            } else {
                if (packet->stream_index == streamIndex) {
                    const int sent = avcodec_send_packet(codec.get(), packet.get());
                    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
                        av_packet_unref(packet.get());
                        return std::unexpected(MovieFrameError::decodeFailed);
                    }
                }
                av_packet_unref(packet.get());
            }
        }
        while (true) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == AVERROR(EAGAIN)) {
                break;
            }
            if (received == AVERROR_EOF) {
                if (!haveShown) {
                    return std::unexpected(draining ? MovieFrameError::noFrameAtTime : MovieFrameError::decodeFailed);
                }
                const int64_t lasts = shownDuration > 0 ? shownDuration : frameInterval;
                if (target >= shownAt + std::max<int64_t>(lasts, 1)) {
                    return std::unexpected(MovieFrameError::noFrameAtTime);
                }
                return finish(*shown);
            }
            if (received < 0) {
                return std::unexpected(MovieFrameError::decodeFailed);
            }
            const int64_t at = frameTimestamp(*frame);
            if (at != AV_NOPTS_VALUE && at > target) {
                // The frame before this one is on screen at the time; when the
                // time precedes the first frame, the first frame is.
                return finish(haveShown ? *shown : *frame);
            }
            av_frame_unref(shown.get());
            av_frame_move_ref(shown.get(), frame.get());
            haveShown = true;
            shownAt = at != AV_NOPTS_VALUE ? at : shownAt;
            shownDuration = shown->pkt_duration;
        }
    }
}

}  // namespace

QSize MovieFrameGrabber::fittedSize(QSize displaySize, QSize maxSize) {
    const int64_t width = std::max(displaySize.width(), 1);
    const int64_t height = std::max(displaySize.height(), 1);
    const int64_t maxWidth = std::max(maxSize.width(), 1);
    const int64_t maxHeight = std::max(maxSize.height(), 1);
    if (width <= maxWidth && height <= maxHeight) {
        return {static_cast<int>(width), static_cast<int>(height)};
    }
    if (maxWidth * height <= maxHeight * width) {
        // The width binds.
        return {static_cast<int>(maxWidth), static_cast<int>(std::max<int64_t>(av_rescale(maxWidth, height, width), 1))};
    }
    return {static_cast<int>(std::max<int64_t>(av_rescale(maxHeight, width, height), 1)), static_cast<int>(maxHeight)};
}

std::expected<MovieStill, MovieFrameError> MovieFrameGrabber::grab(const QString& moviePath, double atSeconds,
                                                               QSize maxSize) {
    if (!std::isfinite(atSeconds) || atSeconds < 0 || maxSize.width() <= 0 || maxSize.height() <= 0 ||
        moviePath.isEmpty()) {
        return std::unexpected(MovieFrameError::invalidArgument);
    }
    if (atSeconds > latestTimeSeconds) {
        return std::unexpected(MovieFrameError::noFrameAtTime);
    }
    try {
        return grabUnchecked(moviePath, atSeconds, maxSize);
    } catch (...) {
        // Only allocation failures can be thrown here; nothing crosses the layer.
        return std::unexpected(MovieFrameError::conversionFailed);
    }
}

}  // namespace framewell::platform
