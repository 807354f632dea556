#include "platform/codec/MovieReader.h"

#include "platform/codec/FFmpegHandles.h"
#include "platform/codec/Nv12Conversion.h"
#include "platform/codec/SafeMovieOpen.h"
#include "platform/codec/StreamTiming.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <deque>

namespace framewell::platform {

using ffmpeg::CodecContextPtr;
using ffmpeg::FormatContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;
using ffmpeg::ResampleContextPtr;

namespace {

// A decoder for one stream; null when the stream has none that opens.
CodecContextPtr openDecoder(const AVStream& stream) {
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (decoder == nullptr) {
        return nullptr;
    }
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) {
        return nullptr;
    }
    codec->pkt_timebase = stream.time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return nullptr;
    }
    return codec;
}

int64_t frameTimestamp(const AVFrame& frame) {
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

}  // namespace

struct MovieReader::State {
    FormatContextPtr format;
    MovieDescription description;
    int videoIndex = -1;
    int audioIndex = -1;
    CodecContextPtr video;
    CodecContextPtr audio;
    ResampleContextPtr resampler;
    ffmpeg::Nv12Conversion conversion;
    PacketPtr packet{av_packet_alloc()};
    FramePtr frame{av_frame_alloc()};
    std::deque<SampleBuffer> ready;
    int64_t startTime = 0;  // the movie's first time, in microseconds
    bool draining = false;
    bool finished = false;

    // Samples are placed on the movie's timeline, which starts at 0.
    MediaTime timeOf(int64_t timestamp, const AVStream& stream) const {
        if (timestamp == AV_NOPTS_VALUE) {
            return MediaTime::invalid();
        }
        return ffmpeg::mediaTime(timestamp - av_rescale_q(startTime, AV_TIME_BASE_Q, stream.time_base),
                                 stream.time_base);
    }

    bool receiveVideo() {
        const AVStream& stream = *format->streams[videoIndex];
        while (true) {
            const int received = avcodec_receive_frame(video.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return true;
            }
            if (received < 0) {
                return false;
            }
            auto buffer = conversion.toNv12(*frame);
            if (!buffer) {
                av_frame_unref(frame.get());
                return false;
            }
            SampleBuffer sample;
            sample.format = FormatDescription::video(PixelFormat::nv12, buffer->width(), buffer->height());
            sample.presentationTime = timeOf(frameTimestamp(*frame), stream);
            sample.duration = frame->pkt_duration > 0 ? ffmpeg::mediaTime(frame->pkt_duration, stream.time_base)
                                                      : description.frameDuration;
            sample.pixelBuffer = std::move(buffer);
            ready.push_back(std::move(sample));
            av_frame_unref(frame.get());
        }
    }

    bool receiveAudio() {
        const AVStream& stream = *format->streams[audioIndex];
        while (true) {
            const int received = avcodec_receive_frame(audio.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return true;
            }
            if (received < 0) {
                return false;
            }
            const bool converted = appendAudio(*frame, stream);
            av_frame_unref(frame.get());
            if (!converted) {
                return false;
            }
        }
    }

    bool appendAudio(const AVFrame& decoded, const AVStream& stream) {
        const int channels = decoded.ch_layout.nb_channels;
        if (channels <= 0 || decoded.sample_rate <= 0 || decoded.nb_samples <= 0) {
            return channels > 0;
        }
        if (!resampler) {
            SwrContext* raw = nullptr;
            // This library version takes the layouts as non-const; it only reads them.
            auto* layout = const_cast<AVChannelLayout*>(&decoded.ch_layout);
            if (swr_alloc_set_opts2(&raw, layout, AV_SAMPLE_FMT_FLT, decoded.sample_rate, layout, static_cast<AVSampleFormat>(decoded.format),
                                    decoded.sample_rate, 0, nullptr) < 0) {
                return false;
            }
            resampler.reset(raw);
            if (swr_init(resampler.get()) < 0) {
                return false;
            }
        }
        const AudioStreamDescription layout{double(decoded.sample_rate), channels, AudioSampleFormat::float32, true};
        QByteArray data(qsizetype(decoded.nb_samples) * layout.bytesPerFrame(), Qt::Uninitialized);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(data.data())};
        const int converted = swr_convert(resampler.get(), out, decoded.nb_samples,
                                          const_cast<const uint8_t**>(decoded.extended_data), decoded.nb_samples);
        if (converted < 0) {
            return false;
        }
        data.truncate(qsizetype(converted) * layout.bytesPerFrame());
        SampleBuffer sample;
        sample.format = FormatDescription::audioPCM(layout);
        sample.presentationTime = timeOf(frameTimestamp(decoded), stream);
        sample.duration = MediaTime{converted, decoded.sample_rate};
        sample.audioData = std::move(data);
        ready.push_back(std::move(sample));
        return true;
    }

    // Feeds the decoders until at least one sample is ready or both end.
    std::expected<void, MovieReaderError> fill() {
        while (ready.empty() && !finished) {
            if (draining) {
                const bool ok = (!video || receiveVideo()) && (!audio || receiveAudio());
                finished = true;
                if (!ok) {
                    return std::unexpected(MovieReaderError::decodeFailed);
                }
                break;
            }
            const int read = av_read_frame(format.get(), packet.get());
            if (read < 0) {
                // End of file, or a truncated one: take what the decoders hold.
                draining = true;
                if (video) {
                    avcodec_send_packet(video.get(), nullptr);
                }
                if (audio) {
                    avcodec_send_packet(audio.get(), nullptr);
                }
                continue;
            }
            AVCodecContext* codec = packet->stream_index == videoIndex   ? video.get()
                                    : packet->stream_index == audioIndex ? audio.get()
                                                                         : nullptr;
            if (codec != nullptr) {
                const int sent = avcodec_send_packet(codec, packet.get());
                if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
                    av_packet_unref(packet.get());
                    return std::unexpected(MovieReaderError::decodeFailed);
                }
            }
            const bool isVideo = codec != nullptr && codec == video.get();
            av_packet_unref(packet.get());
            if (codec != nullptr && !(isVideo ? receiveVideo() : receiveAudio())) {
                return std::unexpected(MovieReaderError::decodeFailed);
            }
        }
        return {};
    }
};

MovieReader::MovieReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

MovieReader::~MovieReader() = default;

std::expected<std::unique_ptr<MovieReader>, MovieReaderError> MovieReader::open(const QString& moviePath) {
    auto state = std::make_unique<State>();
    state->format = ffmpeg::openLocalMovie(moviePath);
    if (!state->format) {
        return std::unexpected(MovieReaderError::cannotOpen);
    }
    if (!state->packet || !state->frame) {
        return std::unexpected(MovieReaderError::decodeFailed);
    }
    AVFormatContext* format = state->format.get();
    state->videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    state->audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (state->videoIndex < 0 && state->audioIndex < 0) {
        return std::unexpected(MovieReaderError::noTracks);
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != state->videoIndex && static_cast<int>(i) != state->audioIndex) {
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    state->startTime = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    MovieDescription& description = state->description;
    if (format->duration > 0) {
        description.duration = ffmpeg::mediaTime(format->duration, AV_TIME_BASE_Q);
    }
    if (state->videoIndex >= 0) {
        const AVStream& stream = *format->streams[state->videoIndex];
        state->video = openDecoder(stream);
        if (!state->video) {
            return std::unexpected(MovieReaderError::decoderUnavailable);
        }
        description.hasVideo = true;
        description.videoSize = QSize(stream.codecpar->width, stream.codecpar->height);
        description.videoCodec = QString::fromLatin1(avcodec_get_name(stream.codecpar->codec_id));
        const AVRational rate = ffmpeg::exactFrameRate(stream);
        if (rate.num > 0) {
            description.frameDuration = MediaTime{rate.den, rate.num};
        }
        description.rotation = ffmpeg::displayRotation(stream);
    }
    if (state->audioIndex >= 0) {
        const AVStream& stream = *format->streams[state->audioIndex];
        state->audio = openDecoder(stream);
        if (!state->audio) {
            return std::unexpected(MovieReaderError::decoderUnavailable);
        }
        description.hasAudio = true;
        description.audioCodec = QString::fromLatin1(avcodec_get_name(stream.codecpar->codec_id));
        description.audioSampleRate = stream.codecpar->sample_rate;
        description.audioChannels = stream.codecpar->ch_layout.nb_channels;
    }
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(state)));
}

const MovieDescription& MovieReader::description() const { return state_->description; }

std::expected<std::optional<SampleBuffer>, MovieReaderError> MovieReader::nextSample() {
    try {
        if (auto filled = state_->fill(); !filled) {
            return std::unexpected(filled.error());
        }
    } catch (...) {
        // Only allocation failures can be thrown here; nothing crosses the layer.
        return std::unexpected(MovieReaderError::decodeFailed);
    }
    if (state_->ready.empty()) {
        return std::optional<SampleBuffer>();
    }
    SampleBuffer sample = std::move(state_->ready.front());
    state_->ready.pop_front();
    return std::optional<SampleBuffer>(std::move(sample));
}

std::expected<std::optional<SampleBuffer>, MovieReaderError> MovieReader::nextVideoFrame() {
    while (true) {
        auto sample = nextSample();
        if (!sample || !sample->has_value() || (*sample)->isVideo()) {
            return sample;
        }
    }
}

}  // namespace framewell::platform
