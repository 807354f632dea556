#include "platform/codec/MovieWriter.h"

#include "platform/codec/FFmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace framewell::platform {

namespace {

// Video times are kept in this many units per second: fine enough for any
// capture clock, and a multiple of the common frame rates.
constexpr int kVideoTimescale = 90'000;
// Encoders without a fixed frame size (PCM) still get audio in chunks.
constexpr int kDefaultAudioFrameSize = 1024;

QString ffmpegMessage(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}


std::optional<AVSampleFormat> ffmpegSampleFormat(const AudioStreamDescription& audio) {
    switch (audio.sampleFormat) {
    case AudioSampleFormat::float32: return audio.interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    case AudioSampleFormat::int16: return audio.interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
    case AudioSampleFormat::int32: return audio.interleaved ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S32P;
    }
    return std::nullopt;
}

std::int64_t toTimescale(MediaTime time, std::int64_t timescale) {
    return av_rescale_rnd(time.value, timescale, time.timescale, AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

bool validSettings(const MovieWriter::Settings& s) {
    if (s.width <= 0 || s.height <= 0 || s.width % 2 != 0 || s.height % 2 != 0) return false;
    if (!std::isfinite(s.expectedFrameRate) || s.expectedFrameRate <= 0 || s.expectedFrameRate > 1000) return false;
    if (s.keyFrameInterval < 1) return false;
    if (s.videoCodec != MovieVideoCodec::proRes && s.averageBitRate <= 0) return false;
    if (s.videoCodec == MovieVideoCodec::proRes && s.container != MovieContainer::mov) return false;
    if (s.audio) {
        if (s.audio->sampleRate <= 0 || s.audio->channels < 1 || s.audio->channels > 8) return false;
        if (s.audio->codec == MovieAudioCodec::aac && s.audio->bitRate <= 0) return false;
        if (s.audio->codec == MovieAudioCodec::linearPCM && s.container != MovieContainer::mov) return false;
    }
    return true;
}

}  // namespace

struct MovieWriter::State {
    QString path;
    Settings settings;
    MovieWriterStatus status = MovieWriterStatus::unknown;
    std::optional<MovieWriterError> error;
    QString errorDescription;
    bool fileCreated = false;

    ffmpeg::OutputContextPtr format;
    ffmpeg::CodecContextPtr video;
    ffmpeg::CodecContextPtr audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    ffmpeg::FramePtr videoFrame;
    ffmpeg::FramePtr audioFrame;
    ffmpeg::PacketPtr packet;
    std::int64_t videoFrameDuration = 0;  // in kVideoTimescale units

    ffmpeg::ScaleContextPtr scaler;
    AVPixelFormat scalerSource = AV_PIX_FMT_NONE;
    int scalerWidth = 0;
    int scalerHeight = 0;
    ffmpeg::ResampleContextPtr resampler;
    std::optional<AudioStreamDescription> resamplerSource;
    ffmpeg::AudioFifoPtr fifo;
    int audioFrameSize = kDefaultAudioFrameSize;
    std::vector<std::uint8_t> resampled;

    std::optional<MediaTime> sessionStart;
    std::optional<std::int64_t> lastVideoPts;
    std::optional<std::int64_t> nextAudioPts;

    std::unexpected<MovieWriterError> fail(MovieWriterError reason, QString description) {
        status = MovieWriterStatus::failed;
        error = reason;
        errorDescription = std::move(description);
        return std::unexpected(reason);
    }

    // Frees every FFmpeg object; the file is closed as it stands.
    void release() {
        scaler.reset();
        resampler.reset();
        fifo.reset();
        videoFrame.reset();
        audioFrame.reset();
        packet.reset();
        video.reset();
        audio.reset();
        videoStream = nullptr;
        audioStream = nullptr;
        format.reset();
    }

    void removeFile() {
        release();
        if (fileCreated) {
            QFile::remove(path);
            fileCreated = false;
        }
    }

    std::expected<void, MovieWriterError> open();
    std::expected<void, MovieWriterError> openVideo();
    std::expected<void, MovieWriterError> openAudio();
    std::expected<void, MovieWriterError> encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame,
                                                 std::int64_t defaultDuration);
    std::expected<void, MovieWriterError> drainAudio(bool final);
};

std::expected<void, MovieWriterError> MovieWriter::State::openVideo() {
    const AVCodec* encoder = nullptr;
    bool intraFallback = false;
    switch (settings.videoCodec) {
    case MovieVideoCodec::h264: encoder = avcodec_find_encoder_by_name("libx264"); break;
    case MovieVideoCodec::hevc: encoder = avcodec_find_encoder_by_name("libx265"); break;
    case MovieVideoCodec::proRes:
        encoder = avcodec_find_encoder_by_name("prores_ks");
        if (encoder == nullptr) {
            encoder = avcodec_find_encoder_by_name("libx264");
            intraFallback = true;
        }
        break;
    }
    if (encoder == nullptr) {
        return fail(MovieWriterError::encoderUnavailable, QStringLiteral("no encoder for the video codec"));
    }
    video.reset(avcodec_alloc_context3(encoder));
    if (!video) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));

    AVCodecContext* ctx = video.get();
    ctx->width = settings.width;
    ctx->height = settings.height;
    ctx->time_base = AVRational{1, kVideoTimescale};
    ctx->framerate = av_d2q(settings.expectedFrameRate, 100'000);
    ctx->gop_size = settings.keyFrameInterval;
    ctx->max_b_frames = 0;  // no reordering: decode order is presentation order
    ctx->color_primaries = AVCOL_PRI_BT709;
    ctx->color_trc = AVCOL_TRC_BT709;
    ctx->colorspace = AVCOL_SPC_BT709;
    ctx->color_range = AVCOL_RANGE_MPEG;
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    AVDictionary* rawOptions = nullptr;
    const bool proResEncoder = settings.videoCodec == MovieVideoCodec::proRes && !intraFallback;
    if (proResEncoder) {
        ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
        av_dict_set(&rawOptions, "profile", "lt", 0);
    } else if (intraFallback) {
        // Every frame a key frame at near-transparent quality: cuts anywhere,
        // like the intra codec it stands in for.
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->gop_size = 1;
        av_dict_set(&rawOptions, "crf", "12", 0);
        av_dict_set(&rawOptions, "preset", settings.realTime ? "veryfast" : "medium", 0);
    } else {
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->bit_rate = settings.averageBitRate;
        if (settings.videoCodec == MovieVideoCodec::h264) {
            av_dict_set(&rawOptions, "preset", settings.realTime ? "veryfast" : "medium", 0);
        } else {
            av_dict_set(&rawOptions, "preset", settings.realTime ? "ultrafast" : "medium", 0);
            av_dict_set(&rawOptions, "x265-params", "log-level=error:bframes=0", 0);
            // QuickTime plays HEVC only under the hvc1 sample entry.
            ctx->codec_tag = MKTAG('h', 'v', 'c', '1');
        }
        if (settings.realTime) {
            // No look-ahead queue: each frame is out as soon as it is in, so
            // a cut-short file loses the least.
            av_dict_set(&rawOptions, "tune", "zerolatency", 0);
        }
    }
    ffmpeg::DictionaryPtr options(rawOptions);
    rawOptions = options.release();
    const int opened = avcodec_open2(ctx, encoder, &rawOptions);
    options.reset(rawOptions);
    if (opened < 0) {
        return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(opened));
    }

    videoStream = avformat_new_stream(format.get(), nullptr);
    if (videoStream == nullptr) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));
    videoStream->time_base = ctx->time_base;
    videoStream->avg_frame_rate = ctx->framerate;
    if (const int rc = avcodec_parameters_from_context(videoStream->codecpar, ctx); rc < 0) {
        return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(rc));
    }

    videoFrame.reset(av_frame_alloc());
    if (!videoFrame) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));
    videoFrame->format = ctx->pix_fmt;
    videoFrame->width = ctx->width;
    videoFrame->height = ctx->height;
    if (const int rc = av_frame_get_buffer(videoFrame.get(), 0); rc < 0) {
        return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(rc));
    }
    videoFrameDuration = std::max<std::int64_t>(1, std::llround(kVideoTimescale / settings.expectedFrameRate));
    return {};
}

std::expected<void, MovieWriterError> MovieWriter::State::openAudio() {
    const AudioSettings& wanted = *settings.audio;
    const AVCodec* encoder = avcodec_find_encoder(wanted.codec == MovieAudioCodec::aac ? AV_CODEC_ID_AAC
                                                                                        : AV_CODEC_ID_PCM_S16LE);
    if (encoder == nullptr) {
        return fail(MovieWriterError::encoderUnavailable, QStringLiteral("no encoder for the audio codec"));
    }
    audio.reset(avcodec_alloc_context3(encoder));
    if (!audio) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));
    AVCodecContext* ctx = audio.get();
    ctx->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    ctx->sample_rate = wanted.sampleRate;
    av_channel_layout_default(&ctx->ch_layout, wanted.channels);
    ctx->time_base = AVRational{1, wanted.sampleRate};
    if (wanted.codec == MovieAudioCodec::aac) {
        ctx->bit_rate = wanted.bitRate;
    }
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (const int rc = avcodec_open2(ctx, encoder, nullptr); rc < 0) {
        return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(rc));
    }
    audioFrameSize = ctx->frame_size > 0 ? ctx->frame_size : kDefaultAudioFrameSize;

    audioStream = avformat_new_stream(format.get(), nullptr);
    if (audioStream == nullptr) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));
    audioStream->time_base = ctx->time_base;
    if (const int rc = avcodec_parameters_from_context(audioStream->codecpar, ctx); rc < 0) {
        return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(rc));
    }

    fifo.reset(av_audio_fifo_alloc(ctx->sample_fmt, wanted.channels, audioFrameSize * 4));
    audioFrame.reset(av_frame_alloc());
    if (!fifo || !audioFrame) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));
    audioFrame->format = ctx->sample_fmt;
    audioFrame->sample_rate = ctx->sample_rate;
    audioFrame->nb_samples = audioFrameSize;
    if (const int rc = av_channel_layout_copy(&audioFrame->ch_layout, &ctx->ch_layout); rc < 0) {
        return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(rc));
    }
    if (const int rc = av_frame_get_buffer(audioFrame.get(), 0); rc < 0) {
        return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(rc));
    }
    return {};
}

std::expected<void, MovieWriterError> MovieWriter::State::open() {
    const char* muxer = settings.container == MovieContainer::mp4 ? "mp4" : "mov";
    AVFormatContext* raw = nullptr;
    // The muxer is named, never guessed from the path's extension.
    if (const int rc = avformat_alloc_output_context2(&raw, nullptr, muxer, nullptr); rc < 0 || raw == nullptr) {
        return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(rc));
    }
    format.reset(raw);
    packet.reset(av_packet_alloc());
    if (!packet) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));

    if (auto opened = openVideo(); !opened) return opened;
    if (settings.audio) {
        if (auto opened = openAudio(); !opened) return opened;
    }

    // Through the file protocol explicitly, so a path that looks like a URL
    // is still only a file name.
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    if (const int rc = avio_open(&format->pb, url.constData(), AVIO_FLAG_WRITE); rc < 0) {
        return fail(MovieWriterError::cannotCreateFile, ffmpegMessage(rc));
    }
    fileCreated = true;

    AVDictionary* rawOptions = nullptr;
    const MediaTime fragment = settings.movieFragmentInterval;
    if (fragment.isValid() && fragment.value > 0) {
        const std::int64_t microseconds = std::max<std::int64_t>(1, toTimescale(fragment, 1'000'000));
        av_dict_set(&rawOptions, "movflags", "+empty_moov+default_base_moof", 0);
        av_dict_set_int(&rawOptions, "frag_duration", microseconds, 0);
    }
    ffmpeg::DictionaryPtr options(rawOptions);
    rawOptions = options.release();
    const int written = avformat_write_header(format.get(), &rawOptions);
    options.reset(rawOptions);
    if (written < 0) {
        return fail(MovieWriterError::writeFailed, ffmpegMessage(written));
    }
    return {};
}

std::expected<void, MovieWriterError> MovieWriter::State::encode(AVCodecContext* codec, AVStream* stream,
                                                                  AVFrame* frame, std::int64_t defaultDuration) {
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        return fail(MovieWriterError::encodeFailed, ffmpegMessage(rc));
    }
    for (;;) {
        rc = avcodec_receive_packet(codec, packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
        if (rc < 0) return fail(MovieWriterError::encodeFailed, ffmpegMessage(rc));
        if (packet->duration <= 0) packet->duration = defaultDuration;
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        rc = av_interleaved_write_frame(format.get(), packet.get());
        if (rc < 0) return fail(MovieWriterError::writeFailed, ffmpegMessage(rc));
    }
}

std::expected<void, MovieWriterError> MovieWriter::State::drainAudio(bool final) {
    AVCodecContext* ctx = audio.get();
    const bool shortFrameAllowed =
        (ctx->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    while (av_audio_fifo_size(fifo.get()) >= audioFrameSize || (final && av_audio_fifo_size(fifo.get()) > 0)) {
        const int available = std::min(av_audio_fifo_size(fifo.get()), audioFrameSize);
        audioFrame->nb_samples = audioFrameSize;
        if (const int rc = av_frame_make_writable(audioFrame.get()); rc < 0) {
            return fail(MovieWriterError::encodeFailed, ffmpegMessage(rc));
        }
        const int read = av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(audioFrame->data), available);
        if (read < 0) return fail(MovieWriterError::encodeFailed, ffmpegMessage(read));
        if (read < audioFrameSize) {
            if (shortFrameAllowed) {
                audioFrame->nb_samples = read;
            } else {
                av_samples_set_silence(audioFrame->data, read, audioFrameSize - read, ctx->ch_layout.nb_channels,
                                       ctx->sample_fmt);
            }
        }
        audioFrame->pts = *nextAudioPts;
        *nextAudioPts += audioFrame->nb_samples;
        if (auto encoded = encode(ctx, audioStream, audioFrame.get(), audioFrame->nb_samples); !encoded) {
            return encoded;
        }
    }
    return {};
}

MovieWriter::MovieWriter(QString path, Settings settings) : state_(std::make_unique<State>()) {
    state_->path = std::move(path);
    state_->settings = std::move(settings);
}

MovieWriter::~MovieWriter() { state_->release(); }

std::expected<void, MovieWriterError> MovieWriter::startWriting() {
    // The encoders describe their settings at the information level on
    // standard error at every start; the application wants their warnings
    // and errors only.
    static std::once_flag quietEncoders;
    std::call_once(quietEncoders, [] {
        if (av_log_get_level() > AV_LOG_WARNING) {
            av_log_set_level(AV_LOG_WARNING);
        }
    });
    State& s = *state_;
    if (s.status != MovieWriterStatus::unknown) return std::unexpected(MovieWriterError::notWriting);
    if (!validSettings(s.settings)) {
        return s.fail(MovieWriterError::invalidSettings, QStringLiteral("invalid output settings"));
    }
    if (s.path.isEmpty()) {
        return s.fail(MovieWriterError::cannotCreateFile, QStringLiteral("no output path"));
    }
    if (auto opened = s.open(); !opened) {
        s.removeFile();
        return opened;
    }
    s.status = MovieWriterStatus::writing;
    return {};
}

std::expected<void, MovieWriterError> MovieWriter::startSession(MediaTime atSourceTime) {
    State& s = *state_;
    if (s.status != MovieWriterStatus::writing || s.sessionStart) return std::unexpected(MovieWriterError::notWriting);
    if (!atSourceTime.isValid()) return std::unexpected(MovieWriterError::unsupportedSample);
    s.sessionStart = atSourceTime;
    return {};
}

bool MovieWriter::isReadyForMoreMediaData() const {
    return state_->status == MovieWriterStatus::writing && state_->sessionStart.has_value();
}

std::expected<void, MovieWriterError> MovieWriter::appendVideo(const SampleBuffer& sample) {
    State& s = *state_;
    if (s.status != MovieWriterStatus::writing) return std::unexpected(MovieWriterError::notWriting);
    if (!s.sessionStart) return std::unexpected(MovieWriterError::notReady);
    const auto source = sample.pixelBuffer ? ffmpeg::pixelFormatOf(sample.pixelBuffer->format()) : std::nullopt;
    if (!sample.isVideo() || !source || !sample.presentationTime.isValid()) {
        return std::unexpected(MovieWriterError::unsupportedSample);
    }
    const std::int64_t pts = toTimescale(sample.presentationTime - *s.sessionStart, kVideoTimescale);
    if (pts < 0) return {};  // before the session: not part of the movie
    if (s.lastVideoPts && pts <= *s.lastVideoPts) return std::unexpected(MovieWriterError::outOfOrder);

    const PixelBuffer& pixels = *sample.pixelBuffer;
    if (!s.scaler || s.scalerSource != *source || s.scalerWidth != pixels.width() ||
        s.scalerHeight != pixels.height()) {
        s.scaler.reset(sws_getCachedContext(s.scaler.release(), pixels.width(), pixels.height(), *source,
                                            s.video->width, s.video->height, s.video->pix_fmt, SWS_BILINEAR, nullptr,
                                            nullptr, nullptr));
        if (!s.scaler) return std::unexpected(MovieWriterError::unsupportedSample);
        // Capture YUV is video range; pictures of this size are BT.709.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(s.scaler.get(), bt709, 0, bt709, 0, 0, 1 << 16, 1 << 16);
        s.scalerSource = *source;
        s.scalerWidth = pixels.width();
        s.scalerHeight = pixels.height();
    }

    if (const int rc = av_frame_make_writable(s.videoFrame.get()); rc < 0) {
        return s.fail(MovieWriterError::encodeFailed, ffmpegMessage(rc));
    }
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < pixels.planeCount(); ++i) {
        planes[i] = reinterpret_cast<const std::uint8_t*>(pixels.plane(i).data);
        strides[i] = int(pixels.plane(i).bytesPerRow);
    }
    sws_scale(s.scaler.get(), planes, strides, 0, pixels.height(), s.videoFrame->data, s.videoFrame->linesize);
    s.videoFrame->pts = pts;
    if (auto encoded = s.encode(s.video.get(), s.videoStream, s.videoFrame.get(), s.videoFrameDuration); !encoded) {
        return encoded;
    }
    s.lastVideoPts = pts;
    return {};
}

std::expected<void, MovieWriterError> MovieWriter::appendAudio(const SampleBuffer& sample) {
    State& s = *state_;
    if (s.status != MovieWriterStatus::writing) return std::unexpected(MovieWriterError::notWriting);
    if (!s.sessionStart) return std::unexpected(MovieWriterError::notReady);
    if (!s.audio) return std::unexpected(MovieWriterError::unsupportedSample);
    const AudioStreamDescription& in = sample.format.audio;
    const auto sourceFormat = ffmpegSampleFormat(in);
    const int inRate = int(std::lround(in.sampleRate));
    if (!sample.isAudio() || !sourceFormat || in.channels < 1 || in.channels > 8 || inRate <= 0 ||
        !sample.presentationTime.isValid()) {
        return std::unexpected(MovieWriterError::unsupportedSample);
    }
    if (s.resamplerSource && *s.resamplerSource != in) return std::unexpected(MovieWriterError::unsupportedSample);
    if (!s.resampler) {
        AVChannelLayout inLayout{};
        av_channel_layout_default(&inLayout, in.channels);
        SwrContext* raw = nullptr;
        const int rc = swr_alloc_set_opts2(&raw, &s.audio->ch_layout, s.audio->sample_fmt, s.audio->sample_rate,
                                           &inLayout, *sourceFormat, inRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        s.resampler.reset(raw);
        const int outChannels = s.audio->ch_layout.nb_channels;
        if (rc >= 0 && s.resampler && in.channels != outChannels && (in.channels == 1 || outChannels == 1)) {
            // The resampler's own mono mixes are 3 dB down: a mono microphone
            // goes to every channel at full level, and a mix to mono averages.
            const double gain = in.channels == 1 ? 1.0 : 1.0 / in.channels;
            const std::vector<double> matrix(std::size_t(outChannels * in.channels), gain);
            swr_set_matrix(s.resampler.get(), matrix.data(), in.channels);
        }
        if (rc < 0 || !s.resampler || swr_init(s.resampler.get()) < 0) {
            s.resampler.reset();
            return std::unexpected(MovieWriterError::unsupportedSample);
        }
        s.resamplerSource = in;
    }

    const int frames = sample.audioFrameCount();
    int skip = 0;
    if (!s.nextAudioPts) {
        // The first audio sample sets where the sound starts; what lies before
        // the session start is cut off.
        const double offset = (sample.presentationTime - *s.sessionStart).seconds();
        if (offset < 0) {
            skip = int(std::min<double>(frames, std::ceil(-offset * inRate)));
            if (skip >= frames) return {};
        }
        s.nextAudioPts = std::max<std::int64_t>(0, std::llround(offset * s.audio->sample_rate));
    }
    const int count = frames - skip;
    if (count <= 0) return {};

    const auto* data = reinterpret_cast<const std::uint8_t*>(sample.audioData.constData());
    const int bytesPerSample = in.bytesPerSample();
    const std::uint8_t* inputs[8] = {};
    if (in.interleaved) {
        inputs[0] = data + std::size_t(skip) * std::size_t(in.bytesPerFrame());
    } else {
        for (int c = 0; c < in.channels; ++c) {
            inputs[c] = data + (std::size_t(c) * std::size_t(frames) + std::size_t(skip)) * std::size_t(bytesPerSample);
        }
    }

    const int capacity = swr_get_out_samples(s.resampler.get(), count);
    const int channels = s.audio->ch_layout.nb_channels;
    const int bytes = av_samples_get_buffer_size(nullptr, channels, std::max(capacity, 1), s.audio->sample_fmt, 1);
    if (bytes < 0) return s.fail(MovieWriterError::encodeFailed, ffmpegMessage(bytes));
    s.resampled.resize(std::size_t(bytes));
    std::uint8_t* outputs[8] = {};
    av_samples_fill_arrays(outputs, nullptr, s.resampled.data(), channels, std::max(capacity, 1), s.audio->sample_fmt,
                           1);
    const int converted = swr_convert(s.resampler.get(), outputs, capacity, inputs, count);
    if (converted < 0) return s.fail(MovieWriterError::encodeFailed, ffmpegMessage(converted));
    if (converted > 0 && av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(outputs), converted) < converted) {
        return s.fail(MovieWriterError::encodeFailed, QStringLiteral("audio queue full"));
    }
    return s.drainAudio(false);
}

std::expected<void, MovieWriterError> MovieWriter::finishWriting() {
    State& s = *state_;
    if (s.status != MovieWriterStatus::writing) return std::unexpected(MovieWriterError::notWriting);
    if (s.audio) {
        if (s.resampler && s.nextAudioPts) {
            // What the resampler still holds back.
            const int capacity = std::max(swr_get_out_samples(s.resampler.get(), 0), 1);
            const int channels = s.audio->ch_layout.nb_channels;
            const int bytes = av_samples_get_buffer_size(nullptr, channels, capacity, s.audio->sample_fmt, 1);
            if (bytes > 0) {
                s.resampled.resize(std::size_t(bytes));
                std::uint8_t* outputs[8] = {};
                av_samples_fill_arrays(outputs, nullptr, s.resampled.data(), channels, capacity, s.audio->sample_fmt,
                                       1);
                const int converted = swr_convert(s.resampler.get(), outputs, capacity, nullptr, 0);
                if (converted > 0) {
                    av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(outputs), converted);
                }
            }
            if (auto drained = s.drainAudio(true); !drained) return drained;
        }
        if (auto flushed = s.encode(s.audio.get(), s.audioStream, nullptr, s.audioFrameSize); !flushed) return flushed;
    }
    if (auto flushed = s.encode(s.video.get(), s.videoStream, nullptr, s.videoFrameDuration); !flushed) return flushed;
    if (const int rc = av_write_trailer(s.format.get()); rc < 0) {
        return s.fail(MovieWriterError::writeFailed, ffmpegMessage(rc));
    }
    if (const int rc = avio_closep(&s.format->pb); rc < 0) {
        return s.fail(MovieWriterError::writeFailed, ffmpegMessage(rc));
    }
    s.release();
    s.status = MovieWriterStatus::completed;
    return {};
}

void MovieWriter::cancelWriting() {
    State& s = *state_;
    if (s.status == MovieWriterStatus::completed || s.status == MovieWriterStatus::cancelled) return;
    s.removeFile();
    s.status = MovieWriterStatus::cancelled;
}

MovieWriterStatus MovieWriter::status() const { return state_->status; }

std::optional<MovieWriterError> MovieWriter::error() const {
    return state_->status == MovieWriterStatus::failed ? state_->error : std::nullopt;
}

QString MovieWriter::errorDescription() const {
    return state_->status == MovieWriterStatus::failed ? state_->errorDescription : QString();
}

const QString& MovieWriter::path() const { return state_->path; }

}  // namespace framewell::platform
