#include "platform/codec/MovieWriter.h"

#include "platform/codec/AudioPlacement.h"
#include "platform/codec/FFmpegHandles.h"
#include "platform/codec/VideoEncoderChoice.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <QFile>

#include <fcntl.h>
#include <sys/resource.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace framewell::platform {

namespace {

// Video times are kept in this many units per second: fine enough for any
// capture clock, and a multiple of the common frame rates.
constexpr int kVideoTimescale = 90'000;
// Encoders without a fixed frame size (PCM) still get audio in chunks.
constexpr int kDefaultAudioFrameSize = 1024;
// The muxer holds packets of one stream back at most this long (µs) waiting
// for the other's: a pause in the sound must not keep video out of the file.
constexpr std::int64_t kMaxInterleaveDelay = 1'000'000;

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

int sampleRateOf(const AudioStreamDescription& audio) { return int(std::lround(audio.sampleRate)); }

std::int64_t toTimescale(MediaTime time, std::int64_t timescale) {
    return av_rescale_rnd(time.value, timescale, time.timescale, AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// How much lower than its creator's the encode thread's scheduling priority
// is (a nice value step; Linux keeps one per thread).
constexpr int kEncodeNiceIncrement = 4;

void lowerCurrentThreadPriority() {
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        (void)::setpriority(PRIO_PROCESS, thread, std::min(current + kEncodeNiceIncrement, 19));
    }
}

bool positive(MediaTime time) { return time.isValid() && time.value > 0; }

bool fragmentedIn(const MovieWriter::Settings& s) { return positive(s.movieFragmentInterval); }

// A video frame waiting for the encode thread, with its movie time.
struct QueuedVideo {
    SampleBuffer sample;
    std::int64_t pts = 0;  // kVideoTimescale units from the session start
};

struct QueuedAudio {
    SampleBuffer sample;
    std::int64_t microseconds = 0;  // its length, for the queue bound
};

}  // namespace

// Threads: the setup thread (startWriting, startSession, finishWriting,
// cancelWriting, the destructor), up to two appending threads, and the
// encode thread. Fields under "shared" are guarded by `mutex`; fields under
// "encoder" belong to the encode thread while it runs (it also opens them)
// and to the setup thread after it is joined.
struct MovieWriter::State {
    // Fixed at construction.
    QString path;
    Settings settings;

    // Shared.
    mutable std::mutex mutex;
    std::condition_variable workAvailable;  // wakes the encode thread
    std::condition_variable progressed;     // wakes finishWriting
    MovieWriterStatus status = MovieWriterStatus::unknown;
    std::optional<MovieWriterError> error;
    QString errorDescription;
    std::optional<MediaTime> sessionStart;
    std::optional<std::int64_t> lastQueuedVideoPts;
    std::optional<AudioStreamDescription> audioFormat;  // of the first audio accepted
    std::deque<QueuedVideo> videoQueue;
    std::deque<QueuedAudio> audioQueue;
    std::int64_t queuedAudioMicroseconds = 0;
    bool encoding = false;  // the encode thread holds a sample
    bool finishing = false;
    bool stopRequested = false;
    // What opening the file and the encoders on the encode thread came to.
    std::optional<std::expected<void, MovieWriterError>> openResult;
    Statistics statistics;

    // Encoder.
    std::thread thread;
    bool fileCreated = false;
    ffmpeg::OutputContextPtr format;
    ffmpeg::CodecContextPtr video;
    ffmpeg::CodecContextPtr audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    ffmpeg::FramePtr videoFrame;  // the converted picture, in memory
    ffmpeg::FramePtr surface;     // the picture on the GPU (VA-API only)
    AVBufferRef* hardwareDevice = nullptr;
    ffmpeg::FramePtr audioFrame;
    ffmpeg::PacketPtr packet;
    std::int64_t videoFrameDuration = 0;  // in kVideoTimescale units
    std::int64_t encodedVideoEnd = 0;     // where the last encoded frame ends, same units
    QString videoEncoderName;

    ffmpeg::ScaleContextPtr scaler;
    AVPixelFormat scalerSource = AV_PIX_FMT_NONE;
    int scalerWidth = 0;
    int scalerHeight = 0;
    ffmpeg::ResampleContextPtr resampler;
    ffmpeg::AudioFifoPtr fifo;
    int audioFrameSize = kDefaultAudioFrameSize;
    std::vector<std::uint8_t> resampled;
    std::vector<std::uint8_t> silence;  // one encoder frame of silence
    AudioPlacement placement;
    std::int64_t nextAudioPts = 0;

    // Encoder: progress, published to `statistics` after each sample.
    std::int64_t videoFramesEncoded = 0;
    std::int64_t audioBuffersPlaced = 0;
    std::int64_t audioFramesWritten = 0;
    std::int64_t silenceFramesInserted = 0;
    std::int64_t audioFramesTrimmed = 0;
    std::int64_t bytesWritten = 0;

    // Encoder: getting fragments to the disk.
    bool fragmented = false;
    int syncDescriptor = -1;  // the same file, for fdatasync
    std::int64_t flushedPosition = 0;
    bool unsynced = false;
    std::chrono::steady_clock::time_point lastSync;

    ~State() { release(); }

    std::unexpected<MovieWriterError> fail(MovieWriterError reason, QString description) {
        {
            const std::lock_guard lock(mutex);
            if (status != MovieWriterStatus::failed) {
                status = MovieWriterStatus::failed;
                error = reason;
                errorDescription = std::move(description);
            }
        }
        workAvailable.notify_all();
        progressed.notify_all();
        return std::unexpected(reason);
    }

    void setStatus(MovieWriterStatus value) {
        const std::lock_guard lock(mutex);
        status = value;
    }

    // Ends the encode thread; whatever is still queued is dropped.
    void stopThread() {
        {
            const std::lock_guard lock(mutex);
            stopRequested = true;
            videoQueue.clear();
            audioQueue.clear();
            queuedAudioMicroseconds = 0;
        }
        workAvailable.notify_all();
        if (thread.joinable()) thread.join();
    }

    // Frees every FFmpeg object; the file is closed as it stands.
    void release() {
        scaler.reset();
        resampler.reset();
        fifo.reset();
        videoFrame.reset();
        surface.reset();
        audioFrame.reset();
        packet.reset();
        video.reset();
        audio.reset();
        av_buffer_unref(&hardwareDevice);
        videoStream = nullptr;
        audioStream = nullptr;
        format.reset();
        if (syncDescriptor >= 0) {
            ::close(syncDescriptor);
            syncDescriptor = -1;
        }
    }

    void removeFile() {
        release();
        if (fileCreated) {
            QFile::remove(path);
            fileCreated = false;
        }
    }

    void publishProgress() {
        const std::lock_guard lock(mutex);
        statistics.videoFramesEncoded = videoFramesEncoded;
        statistics.audioBuffersPlaced = audioBuffersPlaced;
        statistics.audioFramesWritten = audioFramesWritten;
        statistics.silenceFramesInserted = silenceFramesInserted;
        statistics.audioFramesTrimmed = audioFramesTrimmed;
        statistics.bytesWritten = bytesWritten;
    }

    std::expected<void, MovieWriterError> open();
    std::expected<void, MovieWriterError> openVideo();
    std::expected<void, MovieWriterError> openVideoEncoder(const QString& name, const QString& renderNode);
    std::expected<void, MovieWriterError> openAudio();
    std::expected<void, MovieWriterError> encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame,
                                                 std::int64_t defaultDuration);
    std::expected<void, MovieWriterError> handOver();
    std::expected<void, MovieWriterError> drainAudio(bool final);
    std::expected<void, MovieWriterError> writeAudio(const std::uint8_t* const* planes, int frames);
    std::expected<void, MovieWriterError> writeSilence(std::int64_t frames);
    std::expected<void, MovieWriterError> encodeVideo(const QueuedVideo& queued);
    std::expected<void, MovieWriterError> encodeAudio(const QueuedAudio& queued);
    std::expected<void, MovieWriterError> flushResampler();
    std::expected<void, MovieWriterError> finish();
    void run();
};

std::expected<void, MovieWriterError> MovieWriter::State::openVideoEncoder(const QString& name,
                                                                           const QString& renderNode) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(name.toLatin1().constData());
    bool intraFallback = false;
    if (encoder == nullptr && settings.videoCodec == MovieVideoCodec::proRes) {
        encoder = avcodec_find_encoder_by_name("libx264");
        intraFallback = true;
    }
    if (encoder == nullptr) {
        return std::unexpected(MovieWriterError::encoderUnavailable);
    }
    video.reset(avcodec_alloc_context3(encoder));
    if (!video) return std::unexpected(MovieWriterError::encoderUnavailable);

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
    const bool hardware = isHardwareVideoEncoder(name);
    const bool proResEncoder = settings.videoCodec == MovieVideoCodec::proRes && !intraFallback;
    if (hardware) {
        hardwareDevice = openVaapiDevice(renderNode);
        if (hardwareDevice == nullptr || !attachVaapiFrames(ctx, hardwareDevice)) {
            return std::unexpected(MovieWriterError::encoderUnavailable);
        }
        ctx->bit_rate = settings.averageBitRate;
        if (settings.videoCodec == MovieVideoCodec::hevc) ctx->codec_tag = MKTAG('h', 'v', 'c', '1');
    } else if (proResEncoder) {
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
        return std::unexpected(MovieWriterError::encoderUnavailable);
    }
    videoEncoderName = QString::fromLatin1(encoder->name);
    return {};
}

std::expected<void, MovieWriterError> MovieWriter::State::openVideo() {
    const HardwareEncoderSupport support =
        settings.preferHardwareEncoder ? hardwareEncoderSupport() : HardwareEncoderSupport{};
    const QString chosen = chooseVideoEncoder(settings.videoCodec, settings.preferHardwareEncoder, support);
    auto opened = openVideoEncoder(chosen, support.renderNode);
    if (!opened && isHardwareVideoEncoder(chosen)) {
        // The device refused these settings: software encoding still records.
        // The caller learns which encoder runs from the statistics.
        video.reset();
        av_buffer_unref(&hardwareDevice);
        opened = openVideoEncoder(softwareVideoEncoder(settings.videoCodec), {});
    }
    if (!opened) {
        return fail(MovieWriterError::encoderUnavailable,
                    QStringLiteral("the video encoder %1 does not open with these settings").arg(chosen));
    }
    AVCodecContext* ctx = video.get();

    videoStream = avformat_new_stream(format.get(), nullptr);
    if (videoStream == nullptr) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));
    videoStream->time_base = ctx->time_base;
    videoStream->avg_frame_rate = ctx->framerate;
    if (const int rc = avcodec_parameters_from_context(videoStream->codecpar, ctx); rc < 0) {
        return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(rc));
    }

    // Pictures are converted into this frame; a hardware encoder gets them
    // uploaded from it as NV12.
    videoFrame.reset(av_frame_alloc());
    if (!videoFrame) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));
    videoFrame->format = hardwareDevice != nullptr ? AV_PIX_FMT_NV12 : ctx->pix_fmt;
    videoFrame->width = ctx->width;
    videoFrame->height = ctx->height;
    if (const int rc = av_frame_get_buffer(videoFrame.get(), 0); rc < 0) {
        return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(rc));
    }
    if (hardwareDevice != nullptr) {
        surface.reset(av_frame_alloc());
        if (!surface) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));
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
    const int silenceBytes =
        av_samples_get_buffer_size(nullptr, wanted.channels, audioFrameSize, ctx->sample_fmt, 1);
    if (silenceBytes < 0) return fail(MovieWriterError::encoderUnavailable, ffmpegMessage(silenceBytes));
    silence.assign(std::size_t(silenceBytes), 0);
    std::uint8_t* planes[8] = {};
    av_samples_fill_arrays(planes, nullptr, silence.data(), wanted.channels, audioFrameSize, ctx->sample_fmt, 1);
    av_samples_set_silence(planes, 0, audioFrameSize, wanted.channels, ctx->sample_fmt);
    placement = AudioPlacement(toTimescale(settings.audioPlacementTolerance, wanted.sampleRate));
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
    format->max_interleave_delta = kMaxInterleaveDelay;
    packet.reset(av_packet_alloc());
    if (!packet) return fail(MovieWriterError::encoderUnavailable, QStringLiteral("out of memory"));

    if (auto opened = openVideo(); !opened) return opened;
    if (settings.audio) {
        if (auto opened = openAudio(); !opened) return opened;
    }

    // Through the file protocol explicitly, so a path that looks like a URL
    // is still only a file name.
    const QByteArray file = QFile::encodeName(path);
    const QByteArray url = QByteArrayLiteral("file:") + file;
    if (const int rc = avio_open(&format->pb, url.constData(), AVIO_FLAG_WRITE); rc < 0) {
        return fail(MovieWriterError::cannotCreateFile, ffmpegMessage(rc));
    }
    fileCreated = true;

    AVDictionary* rawOptions = nullptr;
    fragmented = fragmentedIn(settings);
    if (fragmented) {
        const std::int64_t microseconds =
            std::max<std::int64_t>(1, toTimescale(settings.movieFragmentInterval, 1'000'000));
        av_dict_set(&rawOptions, "movflags", "+empty_moov+default_base_moof", 0);
        av_dict_set_int(&rawOptions, "frag_duration", microseconds, 0);
        // A second descriptor of the same file, to sync what the muxer wrote.
        syncDescriptor = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
        lastSync = std::chrono::steady_clock::now();
    }
    ffmpeg::DictionaryPtr options(rawOptions);
    rawOptions = options.release();
    const int written = avformat_write_header(format.get(), &rawOptions);
    options.reset(rawOptions);
    if (written < 0) {
        return fail(MovieWriterError::writeFailed, ffmpegMessage(written));
    }
    return handOver();
}

// Hands what the muxer wrote to the file system: in a fragmented file that
// happens once per finished fragment (the muxer keeps the fragment being
// built to itself), and it is synced to the disk every sync interval.
std::expected<void, MovieWriterError> MovieWriter::State::handOver() {
    AVIOContext* io = format->pb;
    const std::int64_t position = avio_tell(io);
    if (fragmented && position != flushedPosition) {
        avio_flush(io);
        if (io->error < 0) return fail(MovieWriterError::writeFailed, ffmpegMessage(io->error));
        flushedPosition = position;
        unsynced = true;
    }
    bytesWritten = position;
    const auto now = std::chrono::steady_clock::now();
    const auto interval = std::chrono::microseconds(toTimescale(settings.syncInterval, 1'000'000));
    if (unsynced && syncDescriptor >= 0 && now - lastSync >= interval) {
        if (::fdatasync(syncDescriptor) != 0) {
            return fail(MovieWriterError::writeFailed, QString::fromLocal8Bit(std::strerror(errno)));
        }
        lastSync = now;
        unsynced = false;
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
        if (auto handed = handOver(); !handed) return handed;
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
        audioFrame->pts = nextAudioPts;
        nextAudioPts += audioFrame->nb_samples;
        if (auto encoded = encode(ctx, audioStream, audioFrame.get(), audioFrame->nb_samples); !encoded) {
            return encoded;
        }
    }
    return {};
}

// Adds converted sound (in the encoder's layout) to the track.
std::expected<void, MovieWriterError> MovieWriter::State::writeAudio(const std::uint8_t* const* planes, int frames) {
    if (frames <= 0) return {};
    auto* data = const_cast<void**>(reinterpret_cast<const void* const*>(planes));
    if (av_audio_fifo_write(fifo.get(), data, frames) < frames) {
        return fail(MovieWriterError::encodeFailed, QStringLiteral("out of memory for audio"));
    }
    audioFramesWritten += frames;
    return drainAudio(false);
}

std::expected<void, MovieWriterError> MovieWriter::State::writeSilence(std::int64_t frames) {
    std::uint8_t* planes[8] = {};
    const AVCodecContext* ctx = audio.get();
    av_samples_fill_arrays(planes, nullptr, silence.data(), ctx->ch_layout.nb_channels, audioFrameSize,
                           ctx->sample_fmt, 1);
    while (frames > 0) {
        const int chunk = int(std::min<std::int64_t>(frames, audioFrameSize));
        if (auto written = writeAudio(planes, chunk); !written) return written;
        silenceFramesInserted += chunk;
        frames -= chunk;
    }
    return {};
}

std::expected<void, MovieWriterError> MovieWriter::State::encodeVideo(const QueuedVideo& queued) {
    if (settings.beforeVideoEncode) settings.beforeVideoEncode();
    const PixelBuffer& pixels = *queued.sample.pixelBuffer;
    const AVPixelFormat source = *ffmpeg::pixelFormatOf(pixels.format());
    const auto target = AVPixelFormat(videoFrame->format);
    if (!scaler || scalerSource != source || scalerWidth != pixels.width() || scalerHeight != pixels.height()) {
        scaler.reset(sws_getCachedContext(scaler.release(), pixels.width(), pixels.height(), source, videoFrame->width,
                                          videoFrame->height, target, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler) return fail(MovieWriterError::encodeFailed, QStringLiteral("cannot convert the picture"));
        // Capture YUV is video range; pictures of this size are BT.709.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(scaler.get(), bt709, 0, bt709, 0, 0, 1 << 16, 1 << 16);
        scalerSource = source;
        scalerWidth = pixels.width();
        scalerHeight = pixels.height();
    }
    if (const int rc = av_frame_make_writable(videoFrame.get()); rc < 0) {
        return fail(MovieWriterError::encodeFailed, ffmpegMessage(rc));
    }
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < pixels.planeCount(); ++i) {
        planes[i] = reinterpret_cast<const std::uint8_t*>(pixels.plane(i).data);
        strides[i] = int(pixels.plane(i).bytesPerRow);
    }
    sws_scale(scaler.get(), planes, strides, 0, pixels.height(), videoFrame->data, videoFrame->linesize);

    AVFrame* input = videoFrame.get();
    if (surface) {
        av_frame_unref(surface.get());
        if (const int rc = av_hwframe_get_buffer(video->hw_frames_ctx, surface.get(), 0); rc < 0) {
            return fail(MovieWriterError::encodeFailed, ffmpegMessage(rc));
        }
        if (const int rc = av_hwframe_transfer_data(surface.get(), videoFrame.get(), 0); rc < 0) {
            return fail(MovieWriterError::encodeFailed, ffmpegMessage(rc));
        }
        input = surface.get();
    }
    input->pts = queued.pts;
    auto encoded = encode(video.get(), videoStream, input, videoFrameDuration);
    if (surface) av_frame_unref(surface.get());
    if (!encoded) return encoded;
    ++videoFramesEncoded;
    encodedVideoEnd = queued.pts + videoFrameDuration;
    return {};
}

std::expected<void, MovieWriterError> MovieWriter::State::encodeAudio(const QueuedAudio& queued) {
    const SampleBuffer& sample = queued.sample;
    const AudioStreamDescription& in = sample.format.audio;
    const int inRate = sampleRateOf(in);
    const int outRate = audio->sample_rate;
    if (!resampler) {
        AVChannelLayout inLayout{};
        av_channel_layout_default(&inLayout, in.channels);
        SwrContext* raw = nullptr;
        const int rc = swr_alloc_set_opts2(&raw, &audio->ch_layout, audio->sample_fmt, outRate, &inLayout,
                                           *ffmpegSampleFormat(in), inRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        resampler.reset(raw);
        const int outChannels = audio->ch_layout.nb_channels;
        if (rc >= 0 && resampler && in.channels != outChannels && (in.channels == 1 || outChannels == 1)) {
            // The resampler's own mono mixes are 3 dB down: a mono microphone
            // goes to every channel at full level, and a mix to mono averages.
            const double gain = in.channels == 1 ? 1.0 : 1.0 / in.channels;
            const std::vector<double> matrix(std::size_t(outChannels * in.channels), gain);
            swr_set_matrix(resampler.get(), matrix.data(), in.channels);
        }
        if (rc < 0 || !resampler || swr_init(resampler.get()) < 0) {
            resampler.reset();
            return fail(MovieWriterError::encodeFailed, QStringLiteral("cannot convert the sound"));
        }
    }

    // Where the buffer belongs on the track, in output frames.
    const int frames = sample.audioFrameCount();
    MediaTime sessionZero;
    {
        const std::lock_guard lock(mutex);
        sessionZero = *sessionStart;
    }
    const std::int64_t start = toTimescale(sample.presentationTime - sessionZero, outRate);
    const std::int64_t length = av_rescale_rnd(frames, outRate, inRate, AV_ROUND_NEAR_INF);
    const AudioPlacement::Placement placed = placement.place(start, length);
    ++audioBuffersPlaced;
    if (placed.silenceFrames > 0) {
        if (auto written = writeSilence(placed.silenceFrames); !written) return written;
    }
    const int skip = placed.keptFrames <= 0
                         ? frames
                         : int(std::min<std::int64_t>(frames, av_rescale_rnd(placed.trimFrames, inRate, outRate,
                                                                             AV_ROUND_NEAR_INF)));
    audioFramesTrimmed += skip;
    const int count = frames - skip;
    if (count <= 0) return {};

    const auto* data = reinterpret_cast<const std::uint8_t*>(sample.audioData.constData());
    const std::uint8_t* inputs[8] = {};
    if (in.interleaved) {
        inputs[0] = data + std::size_t(skip) * std::size_t(in.bytesPerFrame());
    } else {
        for (int c = 0; c < in.channels; ++c) {
            inputs[c] =
                data + (std::size_t(c) * std::size_t(frames) + std::size_t(skip)) * std::size_t(in.bytesPerSample());
        }
    }
    const int capacity = std::max(swr_get_out_samples(resampler.get(), count), 1);
    const int channels = audio->ch_layout.nb_channels;
    const int bytes = av_samples_get_buffer_size(nullptr, channels, capacity, audio->sample_fmt, 1);
    if (bytes < 0) return fail(MovieWriterError::encodeFailed, ffmpegMessage(bytes));
    resampled.resize(std::size_t(bytes));
    std::uint8_t* outputs[8] = {};
    av_samples_fill_arrays(outputs, nullptr, resampled.data(), channels, capacity, audio->sample_fmt, 1);
    const int converted = swr_convert(resampler.get(), outputs, capacity, inputs, count);
    if (converted < 0) return fail(MovieWriterError::encodeFailed, ffmpegMessage(converted));
    return writeAudio(outputs, converted);
}

std::expected<void, MovieWriterError> MovieWriter::State::flushResampler() {
    if (!resampler) return {};
    // What the resampler still holds back.
    const int capacity = std::max(swr_get_out_samples(resampler.get(), 0), 1);
    const int channels = audio->ch_layout.nb_channels;
    const int bytes = av_samples_get_buffer_size(nullptr, channels, capacity, audio->sample_fmt, 1);
    if (bytes <= 0) return {};
    resampled.resize(std::size_t(bytes));
    std::uint8_t* outputs[8] = {};
    av_samples_fill_arrays(outputs, nullptr, resampled.data(), channels, capacity, audio->sample_fmt, 1);
    const int converted = swr_convert(resampler.get(), outputs, capacity, nullptr, 0);
    if (converted < 0) return fail(MovieWriterError::encodeFailed, ffmpegMessage(converted));
    return writeAudio(outputs, converted);
}

// After the encode thread ended: the encoders' last packets, the trailer.
std::expected<void, MovieWriterError> MovieWriter::State::finish() {
    if (audio) {
        if (auto flushed = flushResampler(); !flushed) return flushed;
        // Sound that stopped before the picture (a device gone, a muted
        // source) is carried on as silence to the picture's end, so the two
        // tracks end together.
        const std::int64_t videoEnd = av_rescale(encodedVideoEnd, audio->sample_rate, kVideoTimescale);
        if (const std::int64_t missing = videoEnd - placement.writtenEnd(); missing > placement.toleranceFrames()) {
            if (auto padded = writeSilence(missing); !padded) return padded;
        }
        if (auto drained = drainAudio(true); !drained) return drained;
        if (auto flushed = encode(audio.get(), audioStream, nullptr, audioFrameSize); !flushed) return flushed;
    }
    if (auto flushed = encode(video.get(), videoStream, nullptr, videoFrameDuration); !flushed) return flushed;
    if (const int rc = av_write_trailer(format.get()); rc < 0) {
        return fail(MovieWriterError::writeFailed, ffmpegMessage(rc));
    }
    bytesWritten = avio_tell(format->pb);
    if (const int rc = avio_closep(&format->pb); rc < 0) {
        return fail(MovieWriterError::writeFailed, ffmpegMessage(rc));
    }
    if (syncDescriptor >= 0 && ::fdatasync(syncDescriptor) != 0) {
        return fail(MovieWriterError::writeFailed, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

void MovieWriter::State::run() {
    for (;;) {
        std::optional<QueuedVideo> nextVideo;
        std::optional<QueuedAudio> nextAudio;
        {
            std::unique_lock lock(mutex);
            workAvailable.wait(lock, [&] {
                return stopRequested || status != MovieWriterStatus::writing || !videoQueue.empty() ||
                       !audioQueue.empty();
            });
            if (stopRequested || status != MovieWriterStatus::writing) return;
            // The earlier of the two queues' heads first, so both media reach
            // the muxer in time order whichever thread appended faster. When
            // slow pictures let sound pile up past half its queue, sound goes
            // first: an audio buffer costs little to encode and a lost one is
            // a gap the listener hears.
            const bool audioBacklog =
                2 * queuedAudioMicroseconds > toTimescale(settings.audioQueueDuration, 1'000'000);
            const bool takeVideo =
                !videoQueue.empty() &&
                (audioQueue.empty() ||
                 (!audioBacklog &&
                  videoQueue.front().sample.presentationTime <= audioQueue.front().sample.presentationTime));
            if (takeVideo) {
                nextVideo = std::move(videoQueue.front());
                videoQueue.pop_front();
            } else {
                nextAudio = std::move(audioQueue.front());
                audioQueue.pop_front();
                queuedAudioMicroseconds -= nextAudio->microseconds;
            }
            encoding = true;
        }
        const auto done = nextVideo ? encodeVideo(*nextVideo) : encodeAudio(*nextAudio);
        publishProgress();
        {
            const std::lock_guard lock(mutex);
            encoding = false;
        }
        progressed.notify_all();
        if (!done) return;
    }
}

MovieWriter::MovieWriter(QString path, Settings settings) : state_(std::make_unique<State>()) {
    state_->path = std::move(path);
    state_->settings = std::move(settings);
}

MovieWriter::~MovieWriter() {
    // Queued samples are dropped; the file keeps what reached it.
    state_->stopThread();
}

bool MovieWriter::isValid(const Settings& s) {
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
    if (s.videoQueueFrames < 1 || !positive(s.audioQueueDuration) || !positive(s.syncInterval)) return false;
    if (!s.audioPlacementTolerance.isValid() || s.audioPlacementTolerance.value < 0) return false;
    return true;
}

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
    {
        const std::lock_guard lock(s.mutex);
        if (s.status != MovieWriterStatus::unknown) return std::unexpected(MovieWriterError::notWriting);
    }
    if (!isValid(s.settings)) {
        return s.fail(MovieWriterError::invalidSettings, QStringLiteral("invalid output settings"));
    }
    if (s.path.isEmpty()) {
        return s.fail(MovieWriterError::cannotCreateFile, QStringLiteral("no output path"));
    }
    // The encoders are opened on the encode thread itself, after it has
    // lowered its priority: the encoders' own worker threads start during
    // the open and inherit it, so an overloaded machine keeps capture and the
    // user interface running and the writer's queues show the shortfall as
    // counted drops.
    try {
        s.thread = std::thread([&s] {
            lowerCurrentThreadPriority();
            std::expected<void, MovieWriterError> result = s.open();
            if (!result) s.removeFile();
            {
                const std::lock_guard lock(s.mutex);
                if (result) {
                    s.status = MovieWriterStatus::writing;
                    s.statistics.videoEncoderName = s.videoEncoderName;
                    s.statistics.bytesWritten = s.bytesWritten;
                }
                s.openResult = result;
            }
            s.progressed.notify_all();
            if (result) s.run();
        });
        pthread_setname_np(s.thread.native_handle(), "movie-encode");
    } catch (const std::system_error& failure) {
        return s.fail(MovieWriterError::encoderUnavailable, QString::fromLocal8Bit(failure.what()));
    }
    std::expected<void, MovieWriterError> result;
    {
        std::unique_lock lock(s.mutex);
        s.progressed.wait(lock, [&] { return s.openResult.has_value(); });
        result = *s.openResult;
    }
    if (!result) s.thread.join();
    return result;
}

std::expected<void, MovieWriterError> MovieWriter::startSession(MediaTime atSourceTime) {
    State& s = *state_;
    const std::lock_guard lock(s.mutex);
    if (s.status != MovieWriterStatus::writing || s.finishing || s.sessionStart) {
        return std::unexpected(MovieWriterError::notWriting);
    }
    if (!atSourceTime.isValid()) return std::unexpected(MovieWriterError::unsupportedSample);
    s.sessionStart = atSourceTime;
    return {};
}

bool MovieWriter::isReadyForMoreMediaData(MediaType type) const {
    const State& s = *state_;
    const std::lock_guard lock(s.mutex);
    if (s.status != MovieWriterStatus::writing || s.finishing || !s.sessionStart) return false;
    if (type == MediaType::video) return int(s.videoQueue.size()) < s.settings.videoQueueFrames;
    return s.settings.audio.has_value() &&
           s.queuedAudioMicroseconds < toTimescale(s.settings.audioQueueDuration, 1'000'000);
}

std::expected<void, MovieWriterError> MovieWriter::appendVideo(const SampleBuffer& sample) {
    State& s = *state_;
    const bool wellFormed = sample.isVideo() && sample.pixelBuffer &&
                            ffmpeg::pixelFormatOf(sample.pixelBuffer->format()).has_value() &&
                            sample.presentationTime.isValid();
    {
        std::unique_lock lock(s.mutex);
        if (s.status != MovieWriterStatus::writing || s.finishing) return std::unexpected(MovieWriterError::notWriting);
        if (!s.sessionStart) return std::unexpected(MovieWriterError::notReady);
        if (!wellFormed) return std::unexpected(MovieWriterError::unsupportedSample);
        const std::int64_t pts = toTimescale(sample.presentationTime - *s.sessionStart, kVideoTimescale);
        if (pts < 0) return {};  // before the session: not part of the movie
        if (s.lastQueuedVideoPts && pts <= *s.lastQueuedVideoPts) return std::unexpected(MovieWriterError::outOfOrder);
        if (int(s.videoQueue.size()) >= s.settings.videoQueueFrames) return std::unexpected(MovieWriterError::notReady);
        s.videoQueue.push_back({sample, pts});
        s.lastQueuedVideoPts = pts;
        ++s.statistics.videoFramesQueued;
    }
    s.workAvailable.notify_one();
    return {};
}

std::expected<void, MovieWriterError> MovieWriter::appendAudio(const SampleBuffer& sample) {
    State& s = *state_;
    const AudioStreamDescription& in = sample.format.audio;
    const bool wellFormed = sample.isAudio() && ffmpegSampleFormat(in).has_value() && in.channels >= 1 &&
                            in.channels <= 8 && sampleRateOf(in) > 0 && sample.presentationTime.isValid();
    {
        std::unique_lock lock(s.mutex);
        if (s.status != MovieWriterStatus::writing || s.finishing) return std::unexpected(MovieWriterError::notWriting);
        if (!s.sessionStart) return std::unexpected(MovieWriterError::notReady);
        if (!s.settings.audio || !wellFormed) return std::unexpected(MovieWriterError::unsupportedSample);
        if (s.audioFormat && *s.audioFormat != in) return std::unexpected(MovieWriterError::unsupportedSample);
        const std::int64_t microseconds = av_rescale(sample.audioFrameCount(), 1'000'000, sampleRateOf(in));
        if (!s.audioQueue.empty() &&
            s.queuedAudioMicroseconds + microseconds > toTimescale(s.settings.audioQueueDuration, 1'000'000)) {
            return std::unexpected(MovieWriterError::notReady);
        }
        s.audioFormat = in;
        s.audioQueue.push_back({sample, microseconds});
        s.queuedAudioMicroseconds += microseconds;
        ++s.statistics.audioBuffersQueued;
    }
    s.workAvailable.notify_one();
    return {};
}

std::expected<void, MovieWriterError> MovieWriter::finishWriting() {
    State& s = *state_;
    {
        std::unique_lock lock(s.mutex);
        if (s.status == MovieWriterStatus::failed && s.error) return std::unexpected(*s.error);
        if (s.status != MovieWriterStatus::writing || s.finishing) return std::unexpected(MovieWriterError::notWriting);
        s.finishing = true;
        s.progressed.wait(lock, [&] {
            return s.status != MovieWriterStatus::writing ||
                   (s.videoQueue.empty() && s.audioQueue.empty() && !s.encoding);
        });
    }
    s.stopThread();
    {
        const std::lock_guard lock(s.mutex);
        if (s.status == MovieWriterStatus::failed) return std::unexpected(*s.error);
        if (s.status != MovieWriterStatus::writing) return std::unexpected(MovieWriterError::notWriting);
    }
    if (auto finished = s.finish(); !finished) return finished;
    s.publishProgress();
    s.release();
    s.setStatus(MovieWriterStatus::completed);
    return {};
}

void MovieWriter::cancelWriting() {
    State& s = *state_;
    {
        const std::lock_guard lock(s.mutex);
        if (s.status == MovieWriterStatus::completed || s.status == MovieWriterStatus::cancelled) return;
    }
    s.stopThread();
    s.removeFile();
    s.setStatus(MovieWriterStatus::cancelled);
}

MovieWriterStatus MovieWriter::status() const {
    const std::lock_guard lock(state_->mutex);
    return state_->status;
}

std::optional<MovieWriterError> MovieWriter::error() const {
    const std::lock_guard lock(state_->mutex);
    return state_->status == MovieWriterStatus::failed ? state_->error : std::nullopt;
}

QString MovieWriter::errorDescription() const {
    const std::lock_guard lock(state_->mutex);
    return state_->status == MovieWriterStatus::failed ? state_->errorDescription : QString();
}

const QString& MovieWriter::path() const { return state_->path; }

MovieWriter::Statistics MovieWriter::statistics() const {
    const std::lock_guard lock(state_->mutex);
    return state_->statistics;
}

}  // namespace framewell::platform
