#include "platform/codec/MovieExporter.h"

#include "platform/codec/FFmpegHandles.h"
#include "platform/codec/Nv12Conversion.h"
#include "platform/codec/SafeMovieOpen.h"
#include "platform/codec/StreamTiming.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace framewell::platform {

using ffmpeg::CodecContextPtr;
using ffmpeg::FormatContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::OutputContextPtr;
using ffmpeg::PacketPtr;

namespace {

using Result = std::expected<void, MovieExportError>;

// The muxer for a destination, from its suffix; nullptr for any other.
const char* muxerFor(const QString& destination) {
    const QString suffix = QFileInfo(destination).suffix().toLower();
    if (suffix == QLatin1String("mov")) {
        return "mov";
    }
    if (suffix == QLatin1String("mp4") || suffix == QLatin1String("m4v")) {
        return "mp4";
    }
    return nullptr;
}

// The movie being written: a temporary file beside the destination (same
// folder, so the final move is a rename on one file system), removed unless
// commit() moved it into place.
class PendingMovie {
public:
    explicit PendingMovie(const QString& destination)
        : destination_(QFileInfo(destination).absoluteFilePath()),
          file_(QFileInfo(destination_).absolutePath() + QStringLiteral("/.") + QFileInfo(destination_).fileName() +
                QStringLiteral(".XXXXXX.part")) {}

    // Creates the file and a muxer writing to it.
    bool open(const char* muxer) {
        if (!file_.open()) {
            return false;
        }
        file_.close();
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, muxer, nullptr) < 0 || raw == nullptr) {
            return false;
        }
        context_.reset(raw);
        // The "file:" prefix pins the protocol whatever the folder is called.
        const QByteArray url = "file:" + QFile::encodeName(file_.fileName());
        return avio_open(&context_->pb, url.constData(), AVIO_FLAG_WRITE) >= 0;
    }

    AVFormatContext* context() const { return context_.get(); }

    // Finishes the file and moves it over the destination.
    bool commit() {
        if (av_write_trailer(context_.get()) < 0) {
            return false;
        }
        context_.reset();  // flushes and closes the file
        const QByteArray from = QFile::encodeName(file_.fileName());
        const QByteArray to = QFile::encodeName(destination_);
        if (std::rename(from.constData(), to.constData()) != 0) {
            return false;
        }
        file_.setAutoRemove(false);
        return true;
    }

private:
    QString destination_;
    QTemporaryFile file_;
    OutputContextPtr context_;
};

int64_t microseconds(MediaTime time) { return av_rescale(time.value, AV_TIME_BASE, time.timescale); }

// Carries the track's display matrix (its rotation) over to `output`.
bool copyDisplayMatrix(const AVStream& input, AVStream& output) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(&input, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix == nullptr || size == 0) {
        return true;
    }
    uint8_t* copy = av_stream_new_side_data(&output, AV_PKT_DATA_DISPLAYMATRIX, size);
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, matrix, size);
    return true;
}

// An output stream copying `input`'s coded data.
AVStream* addCopiedStream(AVFormatContext* output, const AVStream& input) {
    AVStream* stream = avformat_new_stream(output, nullptr);
    if (stream == nullptr || avcodec_parameters_copy(stream->codecpar, input.codecpar) < 0) {
        return nullptr;
    }
    stream->codecpar->codec_tag = 0;  // the muxer chooses the tag for its container
    stream->time_base = input.time_base;
    stream->avg_frame_rate = input.avg_frame_rate;
    stream->r_frame_rate = input.r_frame_rate;
    stream->sample_aspect_ratio = input.sample_aspect_ratio;
    return copyDisplayMatrix(input, *stream) ? stream : nullptr;
}

}  // namespace

void MovieExporter::report(double done) {
    done = std::clamp(done, 0.0, 1.0);
    if (progress_ && (done >= reported_ + 0.01 || (done == 1.0 && reported_ < 1.0))) {
        reported_ = done;
        progress_(done);
    }
}

Result MovieExporter::copyRange(const QString& source, const QString& destination, MediaTime start, MediaTime end) {
    reported_ = -1;
    const char* muxer = muxerFor(destination);
    if (source.isEmpty() || muxer == nullptr) {
        return std::unexpected(MovieExportError::invalidArgument);
    }
    if (!start.isValid() || !end.isValid() || start < MediaTime::zero() || end <= start) {
        return std::unexpected(MovieExportError::invalidRange);
    }
    FormatContextPtr input = ffmpeg::openLocalMovie(source);
    if (!input) {
        return std::unexpected(MovieExportError::cannotOpen);
    }
    const int64_t base = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
    const int64_t startUs = microseconds(start);
    int64_t endUs = microseconds(end);
    if (input->duration > 0) {
        if (startUs >= input->duration) {
            return std::unexpected(MovieExportError::invalidRange);
        }
        endUs = std::min(endUs, input->duration);
    }

    PendingMovie pending(destination);
    if (!pending.open(muxer)) {
        return std::unexpected(MovieExportError::writeFailed);
    }
    AVFormatContext* output = pending.context();
    std::vector<int> mapping(input->nb_streams, -1);
    const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int anchorIndex = videoIndex;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream& stream = *input->streams[i];
        const AVMediaType type = stream.codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) {
            input->streams[i]->discard = AVDISCARD_ALL;
            continue;
        }
        AVStream* copied = addCopiedStream(output, stream);
        if (copied == nullptr) {
            return std::unexpected(MovieExportError::writeFailed);
        }
        mapping[i] = copied->index;
        if (anchorIndex < 0) {
            anchorIndex = static_cast<int>(i);  // audio only: every packet starts cleanly
        }
    }
    if (anchorIndex < 0) {
        return std::unexpected(MovieExportError::noVideoTrack);
    }
    if (avformat_write_header(output, nullptr) < 0) {
        return std::unexpected(MovieExportError::writeFailed);
    }

    // From the key frame at or before the start; when the seek fails, reading
    // from the beginning still finds it.
    const AVStream& anchorStream = *input->streams[anchorIndex];
    av_seek_frame(input.get(), anchorIndex, av_rescale_q(startUs + base, AV_TIME_BASE_Q, anchorStream.time_base),
                  AVSEEK_FLAG_BACKWARD);

    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        return std::unexpected(MovieExportError::writeFailed);
    }
    std::vector<PacketPtr> early;  // packets read before the anchor key frame
    int64_t anchorUs = -1;         // the key frame's time on the movie's timeline
    std::vector<bool> ended(input->nb_streams, false);

    // Writes one packet of the range, rebased so that the key frame is at 0.
    const auto write = [&](AVPacket& p) -> Result {
        const AVStream& in = *input->streams[p.stream_index];
        if (p.pts == AV_NOPTS_VALUE) {
            return {};
        }
        const int64_t atUs = av_rescale_q(p.pts, in.time_base, AV_TIME_BASE_Q) - base;
        if (atUs < anchorUs || atUs >= endUs) {
            return {};  // before the key frame (unusable) or past the range
        }
        const int64_t shift = av_rescale_q(anchorUs + base, AV_TIME_BASE_Q, in.time_base);
        p.pts -= shift;
        if (p.dts != AV_NOPTS_VALUE) {
            p.dts -= shift;
        }
        AVStream* out = output->streams[mapping[size_t(p.stream_index)]];
        av_packet_rescale_ts(&p, in.time_base, out->time_base);
        p.stream_index = out->index;
        p.pos = -1;
        if (av_interleaved_write_frame(output, &p) < 0) {
            return std::unexpected(MovieExportError::writeFailed);
        }
        report(double(atUs - anchorUs) / double(std::max<int64_t>(endUs - anchorUs, 1)));
        return {};
    };

    while (true) {
        if (isCancelled()) {
            return std::unexpected(MovieExportError::cancelled);
        }
        if (av_read_frame(input.get(), packet.get()) < 0) {
            break;  // the end, or a truncated file: keep what was read
        }
        const int index = packet->stream_index;
        if (index < 0 || size_t(index) >= mapping.size() || mapping[size_t(index)] < 0 || ended[size_t(index)]) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVStream& in = *input->streams[index];
        const int64_t orderUs = packet->dts != AV_NOPTS_VALUE ? av_rescale_q(packet->dts, in.time_base, AV_TIME_BASE_Q) - base
                                                               : -1;
        if (orderUs >= endUs) {
            ended[size_t(index)] = true;  // decode order has passed the range
        }
        if (anchorUs < 0) {
            if (index == anchorIndex && (packet->flags & AV_PKT_FLAG_KEY) != 0 && packet->pts != AV_NOPTS_VALUE) {
                anchorUs = av_rescale_q(packet->pts, in.time_base, AV_TIME_BASE_Q) - base;
                if (anchorUs >= endUs) {
                    return std::unexpected(MovieExportError::invalidRange);
                }
                for (PacketPtr& held : early) {
                    if (auto written = write(*held); !written) {
                        return written;
                    }
                }
                early.clear();
            } else if (index != anchorIndex) {
                early.emplace_back(av_packet_clone(packet.get()));
                av_packet_unref(packet.get());
                if (!early.back()) {
                    return std::unexpected(MovieExportError::writeFailed);
                }
                continue;
            } else {
                av_packet_unref(packet.get());
                continue;
            }
        }
        const Result written = write(*packet);
        av_packet_unref(packet.get());
        if (!written) {
            return written;
        }
        bool allEnded = true;
        for (size_t i = 0; i < mapping.size(); ++i) {
            allEnded = allEnded && (mapping[i] < 0 || ended[i]);
        }
        if (allEnded) {
            break;
        }
    }
    if (anchorUs < 0) {
        return std::unexpected(MovieExportError::invalidRange);
    }
    if (!pending.commit()) {
        return std::unexpected(MovieExportError::writeFailed);
    }
    report(1.0);
    return {};
}

Result MovieExporter::reencode(const QString& source, const QString& destination, const FrameFilter& filter,
                               std::int64_t videoBitRate) {
    reported_ = -1;
    const char* muxer = muxerFor(destination);
    if (source.isEmpty() || muxer == nullptr || videoBitRate <= 0) {
        return std::unexpected(MovieExportError::invalidArgument);
    }
    FormatContextPtr input = ffmpeg::openLocalMovie(source);
    if (!input) {
        return std::unexpected(MovieExportError::cannotOpen);
    }
    const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) {
        return std::unexpected(MovieExportError::noVideoTrack);
    }
    const int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != videoIndex && static_cast<int>(i) != audioIndex) {
            input->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    const AVStream& videoIn = *input->streams[videoIndex];

    const AVCodec* decoderCodec = avcodec_find_decoder(videoIn.codecpar->codec_id);
    CodecContextPtr decoder(decoderCodec != nullptr ? avcodec_alloc_context3(decoderCodec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), videoIn.codecpar) < 0) {
        return std::unexpected(MovieExportError::decoderUnavailable);
    }
    decoder->pkt_timebase = videoIn.time_base;
    if (avcodec_open2(decoder.get(), decoderCodec, nullptr) < 0) {
        return std::unexpected(MovieExportError::decoderUnavailable);
    }

    // The track's own frame duration, exactly: 29.97 stays 1001/30000. A track
    // that states no rate keeps its own clock.
    AVRational rate = ffmpeg::exactFrameRate(videoIn);
    const AVRational encoderTimeBase = rate.num > 0 ? av_inv_q(rate) : videoIn.time_base;

    const AVCodec* encoderCodec = avcodec_find_encoder_by_name("libx264");
    if (encoderCodec == nullptr) {
        return std::unexpected(MovieExportError::encoderUnavailable);
    }
    CodecContextPtr encoder(avcodec_alloc_context3(encoderCodec));
    if (!encoder) {
        return std::unexpected(MovieExportError::encoderUnavailable);
    }
    const int width = videoIn.codecpar->width;
    const int height = videoIn.codecpar->height;
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = encoderTimeBase;
    if (rate.num > 0) {
        encoder->framerate = rate;
    }
    encoder->bit_rate = videoBitRate;
    encoder->sample_aspect_ratio = videoIn.codecpar->sample_aspect_ratio;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->color_primaries = videoIn.codecpar->color_primaries;
    encoder->color_trc = videoIn.codecpar->color_trc;
    encoder->colorspace = videoIn.codecpar->color_space;

    PendingMovie pending(destination);
    if (!pending.open(muxer)) {
        return std::unexpected(MovieExportError::writeFailed);
    }
    AVFormatContext* output = pending.context();
    if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (avcodec_open2(encoder.get(), encoderCodec, nullptr) < 0) {
        return std::unexpected(MovieExportError::encoderUnavailable);
    }
    AVStream* videoOut = avformat_new_stream(output, nullptr);
    if (videoOut == nullptr || avcodec_parameters_from_context(videoOut->codecpar, encoder.get()) < 0) {
        return std::unexpected(MovieExportError::writeFailed);
    }
    videoOut->time_base = encoderTimeBase;
    if (!copyDisplayMatrix(videoIn, *videoOut)) {
        return std::unexpected(MovieExportError::writeFailed);
    }
    if (rate.num > 0) {
        videoOut->avg_frame_rate = rate;
        videoOut->r_frame_rate = rate;
    }
    AVStream* audioOut = nullptr;
    if (audioIndex >= 0) {
        audioOut = addCopiedStream(output, *input->streams[audioIndex]);
        if (audioOut == nullptr) {
            return std::unexpected(MovieExportError::writeFailed);
        }
    }
    if (avformat_write_header(output, nullptr) < 0) {
        return std::unexpected(MovieExportError::writeFailed);
    }

    const int64_t base = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
    const int64_t durationUs = input->duration > 0 ? input->duration : 0;
    PacketPtr packet(av_packet_alloc());
    PacketPtr encoded(av_packet_alloc());
    FramePtr decoded(av_frame_alloc());
    FramePtr picture(av_frame_alloc());
    if (!packet || !encoded || !decoded || !picture) {
        return std::unexpected(MovieExportError::writeFailed);
    }
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) {
        return std::unexpected(MovieExportError::writeFailed);
    }
    ffmpeg::Nv12Conversion conversion;
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t nextPts = 0;

    const auto drainEncoder = [&]() -> Result {
        while (true) {
            const int received = avcodec_receive_packet(encoder.get(), encoded.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return {};
            }
            if (received < 0) {
                return std::unexpected(MovieExportError::writeFailed);
            }
            av_packet_rescale_ts(encoded.get(), encoderTimeBase, videoOut->time_base);
            encoded->stream_index = videoOut->index;
            const int written = av_interleaved_write_frame(output, encoded.get());
            av_packet_unref(encoded.get());
            if (written < 0) {
                return std::unexpected(MovieExportError::writeFailed);
            }
        }
    };

    const auto drainDecoder = [&]() -> Result {
        while (true) {
            const int received = avcodec_receive_frame(decoder.get(), decoded.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return {};
            }
            if (received < 0) {
                return std::unexpected(MovieExportError::decodeFailed);
            }
            const int64_t at = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp
                                                                                  : decoded->pts;
            std::shared_ptr<PixelBuffer> buffer = conversion.toNv12(*decoded);
            av_frame_unref(decoded.get());
            if (!buffer) {
                return std::unexpected(MovieExportError::decodeFailed);
            }
            frameTime_ = at != AV_NOPTS_VALUE
                             ? ffmpeg::mediaTime(at - av_rescale_q(base, AV_TIME_BASE_Q, videoIn.time_base),
                                                 videoIn.time_base)
                             : ffmpeg::mediaTime(nextPts, encoderTimeBase);
            if (filter) {
                filter(*buffer);
            }
            if (av_frame_make_writable(picture.get()) < 0 || !conversion.fromNv12(*buffer, *picture)) {
                return std::unexpected(MovieExportError::decodeFailed);
            }
            // Each frame keeps its time, counted in whole frames of the track;
            // a frame without one follows its predecessor.
            int64_t pts = nextPts;
            if (at != AV_NOPTS_VALUE) {
                pts = av_rescale_q_rnd(at - av_rescale_q(base, AV_TIME_BASE_Q, videoIn.time_base),
                                       videoIn.time_base, encoderTimeBase,
                                       static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
            }
            if (lastPts != AV_NOPTS_VALUE && pts <= lastPts) {
                pts = lastPts + 1;
            }
            lastPts = pts;
            nextPts = pts + 1;
            picture->pts = pts;
            if (avcodec_send_frame(encoder.get(), picture.get()) < 0) {
                return std::unexpected(MovieExportError::writeFailed);
            }
            if (auto drained = drainEncoder(); !drained) {
                return drained;
            }
            if (durationUs > 0) {
                report(double(av_rescale_q(pts, encoderTimeBase, AV_TIME_BASE_Q)) / double(durationUs));
            }
        }
    };

    while (true) {
        if (isCancelled()) {
            return std::unexpected(MovieExportError::cancelled);
        }
        if (av_read_frame(input.get(), packet.get()) < 0) {
            break;  // the end, or a truncated file: keep what was read
        }
        Result step;
        if (packet->stream_index == videoIndex) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
                step = std::unexpected(MovieExportError::decodeFailed);
            } else {
                step = drainDecoder();
            }
        } else if (packet->stream_index == audioIndex && audioOut != nullptr) {
            const AVStream& in = *input->streams[audioIndex];
            const int64_t shift = av_rescale_q(base, AV_TIME_BASE_Q, in.time_base);
            if (packet->pts != AV_NOPTS_VALUE) {
                packet->pts -= shift;
            }
            if (packet->dts != AV_NOPTS_VALUE) {
                packet->dts -= shift;
            }
            av_packet_rescale_ts(packet.get(), in.time_base, audioOut->time_base);
            packet->stream_index = audioOut->index;
            packet->pos = -1;
            if (av_interleaved_write_frame(output, packet.get()) < 0) {
                step = std::unexpected(MovieExportError::writeFailed);
            }
        }
        av_packet_unref(packet.get());
        if (!step) {
            return step;
        }
    }
    avcodec_send_packet(decoder.get(), nullptr);
    if (auto drained = drainDecoder(); !drained) {
        return drained;
    }
    avcodec_send_frame(encoder.get(), nullptr);
    if (auto drained = drainEncoder(); !drained) {
        return drained;
    }
    if (isCancelled()) {
        return std::unexpected(MovieExportError::cancelled);
    }
    if (!pending.commit()) {
        return std::unexpected(MovieExportError::writeFailed);
    }
    report(1.0);
    return {};
}

}  // namespace framewell::platform
