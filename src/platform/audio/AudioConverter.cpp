#include "platform/audio/AudioPlaybackEngine.h"

#include "platform/codec/FFmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace framewell::platform {

namespace {

// The resampler's own limit on channels.
constexpr int maximumChannels = 64;
constexpr double maximumSampleRate = 1'000'000;

bool usable(const AudioStreamDescription& d) {
    return std::isfinite(d.sampleRate) && std::lround(d.sampleRate) >= 1 && d.sampleRate <= maximumSampleRate &&
           d.channels >= 1 && d.channels <= maximumChannels;
}

// Mono is the same bytes either way; the resampler takes it as packed.
bool isPlanar(const AudioStreamDescription& d) { return !d.interleaved && d.channels > 1; }

AVSampleFormat avSampleFormat(const AudioStreamDescription& d) {
    const bool planar = isPlanar(d);
    switch (d.sampleFormat) {
        case AudioSampleFormat::float32:
            return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
        case AudioSampleFormat::int16:
            return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
        case AudioSampleFormat::int32:
            return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    }
    return AV_SAMPLE_FMT_NONE;
}

QString avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Scales every output row whose gains add up to more than one back to one,
// so no mix of full-scale inputs can go beyond full scale.
void neverBoost(std::vector<double>& matrix, int inputs, int outputs) {
    for (int out = 0; out < outputs; ++out) {
        double sum = 0;
        for (int in = 0; in < inputs; ++in) sum += std::fabs(matrix[std::size_t(out * inputs + in)]);
        if (sum > 1.0) {
            for (int in = 0; in < inputs; ++in) matrix[std::size_t(out * inputs + in)] /= sum;
        }
    }
}

// The gains from each input channel (columns) to each output channel (rows),
// or none when the counts match and the channels pass through unchanged.
// Mono is copied at full level (the resampler's own up-mix is 3 dB down),
// a mix to mono is the mean, and other counts follow the usual layouts for
// those counts (centre and surrounds folded in at -3 dB, LFE left out).
std::vector<double> channelMatrix(int inputs, int outputs) {
    if (inputs == outputs) return {};
    std::vector<double> matrix(std::size_t(inputs * outputs), 0.0);
    if (outputs == 1) {
        std::fill(matrix.begin(), matrix.end(), 1.0 / inputs);
        return matrix;
    }
    if (inputs == 1 && outputs == 2) {
        std::fill(matrix.begin(), matrix.end(), 1.0);
        return matrix;
    }
    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    av_channel_layout_default(&inLayout, inputs);
    av_channel_layout_default(&outLayout, outputs);
    // The builder touches whole rows of the largest size whatever the
    // counts, so it writes into a full-size scratch matrix.
    std::vector<double> full(std::size_t(maximumChannels * maximumChannels), 0.0);
    const int built = swr_build_matrix2(&inLayout, &outLayout, M_SQRT1_2, M_SQRT1_2, 0.0, 1.0, 1.0, full.data(),
                                        maximumChannels, AV_MATRIX_ENCODING_NONE, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (built >= 0) {
        for (int out = 0; out < outputs; ++out)
            for (int in = 0; in < inputs; ++in)
                matrix[std::size_t(out * inputs + in)] = full[std::size_t(out * maximumChannels + in)];
    } else {
        // Counts without a usual layout: channel i goes to output i mod n.
        std::fill(matrix.begin(), matrix.end(), 0.0);
        for (int in = 0; in < inputs; ++in) matrix[std::size_t((in % outputs) * inputs + in)] = 1.0;
    }
    neverBoost(matrix, inputs, outputs);
    return matrix;
}

class ResamplingAudioConverter final : public AudioConverter {
public:
    ResamplingAudioConverter(const AudioStreamDescription& input, const AudioStreamDescription& output,
                             ffmpeg::ResampleContextPtr context)
        : input_(input),
          output_(output),
          inputRate_(int(std::lround(input.sampleRate))),
          outputRate_(int(std::lround(output.sampleRate))),
          context_(std::move(context)) {}

    const AudioStreamDescription& inputFormat() const override { return input_; }
    const AudioStreamDescription& outputFormat() const override { return output_; }

    std::expected<SampleBuffer, QString> convert(const SampleBuffer& input) override {
        if (!input.isAudio() || input.format.audio != input_) {
            return std::unexpected(QStringLiteral("the buffer is not in the converter's input format"));
        }
        const int frames = input.audioFrameCount();
        if (frames <= 0) return std::unexpected(QStringLiteral("the buffer holds no audio frames"));
        const qsizetype inBytesPerFrame = input_.bytesPerFrame();
        if (input.audioData.size() != qsizetype(frames) * inBytesPerFrame) {
            return std::unexpected(QStringLiteral("the buffer's size is not a whole number of frames"));
        }

        const std::int64_t capacity = std::int64_t(frames) * outputRate_ / inputRate_ + 1;
        const qsizetype outBytesPerFrame = output_.bytesPerFrame();
        if (capacity > INT_MAX / outBytesPerFrame) return std::unexpected(QStringLiteral("the buffer is too large"));

        const auto* in = reinterpret_cast<const std::uint8_t*>(input.audioData.constData());
        const std::uint8_t* inPlanes[maximumChannels] = {};
        const qsizetype inPlaneBytes = qsizetype(frames) * input_.bytesPerSample();
        if (isPlanar(input_)) {
            for (int c = 0; c < input_.channels; ++c) inPlanes[c] = in + c * inPlaneBytes;
        } else {
            inPlanes[0] = in;
        }

        QByteArray out(qsizetype(capacity) * outBytesPerFrame, Qt::Uninitialized);
        auto* outBase = reinterpret_cast<std::uint8_t*>(out.data());
        std::uint8_t* outPlanes[maximumChannels] = {};
        const qsizetype outSampleBytes = output_.bytesPerSample();
        const bool planarOut = isPlanar(output_);
        if (planarOut) {
            for (int c = 0; c < output_.channels; ++c)
                outPlanes[c] = outBase + c * qsizetype(capacity) * outSampleBytes;
        } else {
            outPlanes[0] = outBase;
        }

        const int converted = swr_convert(context_.get(), outPlanes, int(capacity), inPlanes, frames);
        if (converted < 0) return std::unexpected(avErrorText(converted));
        if (planarOut && converted < capacity) {
            // The planes were laid out for the full capacity: close the gaps.
            for (int c = 1; c < output_.channels; ++c) {
                std::memmove(outBase + c * qsizetype(converted) * outSampleBytes, outPlanes[c],
                             std::size_t(qsizetype(converted) * outSampleBytes));
            }
        }
        out.resize(qsizetype(converted) * outBytesPerFrame);

        SampleBuffer result;
        result.format = FormatDescription::audioPCM(output_);
        result.presentationTime = input.presentationTime;
        result.duration = MediaTime{converted, outputRate_};
        result.audioData = std::move(out);
        return result;
    }

private:
    const AudioStreamDescription input_;
    const AudioStreamDescription output_;
    const int inputRate_;
    const int outputRate_;
    ffmpeg::ResampleContextPtr context_;
};

}  // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioStreamDescription& input,
                                                     const AudioStreamDescription& output) {
    if (!usable(input) || !usable(output)) return nullptr;
    const AVSampleFormat inFormat = avSampleFormat(input);
    const AVSampleFormat outFormat = avSampleFormat(output);
    if (inFormat == AV_SAMPLE_FMT_NONE || outFormat == AV_SAMPLE_FMT_NONE) return nullptr;

    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    av_channel_layout_default(&inLayout, input.channels);
    av_channel_layout_default(&outLayout, output.channels);
    SwrContext* raw = nullptr;
    const int allocated = swr_alloc_set_opts2(&raw, &outLayout, outFormat, int(std::lround(output.sampleRate)),
                                              &inLayout, inFormat, int(std::lround(input.sampleRate)), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    ffmpeg::ResampleContextPtr context(raw);
    if (allocated < 0 || !context) return nullptr;

    const std::vector<double> matrix = channelMatrix(input.channels, output.channels);
    if (!matrix.empty() && swr_set_matrix(context.get(), matrix.data(), input.channels) < 0) return nullptr;
    if (swr_init(context.get()) < 0) return nullptr;
    return std::make_unique<ResamplingAudioConverter>(input, output, std::move(context));
}

}  // namespace framewell::platform
