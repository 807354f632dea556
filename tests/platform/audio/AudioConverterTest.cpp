// The PCM converter: exact sample values across sample formats, layouts and
// the explicit channel mixes; a streaming rate change that keeps a tone's
// pitch and level and never hands out more frames than the rate allows; a
// multichannel fold-down that cannot clip; and formats it refuses.
#include "platform/audio/AudioPlaybackEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

using namespace framewell::platform;

namespace {

using Channels = std::vector<std::vector<double>>;  // samples, channel by channel

AudioStreamDescription pcm(double rate, int channels, AudioSampleFormat format, bool interleaved) {
    return AudioStreamDescription{rate, channels, format, interleaved};
}

void writeSample(char* at, AudioSampleFormat format, double value) {
    switch (format) {
        case AudioSampleFormat::float32: {
            const auto v = float(value);
            std::memcpy(at, &v, sizeof v);
            return;
        }
        case AudioSampleFormat::int16: {
            const auto v = std::int16_t(value);
            std::memcpy(at, &v, sizeof v);
            return;
        }
        case AudioSampleFormat::int32: {
            const auto v = std::int32_t(value);
            std::memcpy(at, &v, sizeof v);
            return;
        }
    }
}

double readSample(const char* at, AudioSampleFormat format) {
    switch (format) {
        case AudioSampleFormat::float32: {
            float v = 0;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
        case AudioSampleFormat::int16: {
            std::int16_t v = 0;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
        case AudioSampleFormat::int32: {
            std::int32_t v = 0;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
    }
    return 0;
}

// Where sample `frame` of `channel` lives in a buffer of `frames` frames.
qsizetype offsetOf(const AudioStreamDescription& d, int frames, int channel, int frame) {
    return d.interleaved ? qsizetype(frame) * d.bytesPerFrame() + qsizetype(channel) * d.bytesPerSample()
                         : (qsizetype(channel) * frames + frame) * d.bytesPerSample();
}

SampleBuffer makeBuffer(const AudioStreamDescription& d, const Channels& channels, MediaTime at = {}) {
    const int frames = int(channels.front().size());
    SampleBuffer buffer;
    buffer.format = FormatDescription::audioPCM(d);
    buffer.presentationTime = at;
    buffer.duration = MediaTime{frames, std::int32_t(d.sampleRate)};
    buffer.audioData = QByteArray(qsizetype(frames) * d.bytesPerFrame(), Qt::Uninitialized);
    for (int c = 0; c < d.channels; ++c)
        for (int f = 0; f < frames; ++f)
            writeSample(buffer.audioData.data() + offsetOf(d, frames, c, f), d.sampleFormat,
                        channels[std::size_t(c)][std::size_t(f)]);
    return buffer;
}

Channels readBuffer(const SampleBuffer& buffer) {
    const AudioStreamDescription& d = buffer.format.audio;
    const int frames = buffer.audioFrameCount();
    Channels channels(std::size_t(d.channels), std::vector<double>(std::size_t(frames)));
    for (int c = 0; c < d.channels; ++c)
        for (int f = 0; f < frames; ++f)
            channels[std::size_t(c)][std::size_t(f)] =
                readSample(buffer.audioData.constData() + offsetOf(d, frames, c, f), d.sampleFormat);
    return channels;
}

// -- exact conversions at one rate --------------------------------------------------------------

struct ExactCase {
    const char* name;
    AudioStreamDescription input;
    Channels samples;
    AudioStreamDescription output;
    Channels expected;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

constexpr double k16 = 32768.0;
constexpr double k32 = 2147483648.0;

std::vector<ExactCase> exactCases() {
    using F = AudioSampleFormat;
    return {
        {"Int16StereoToFloatPlanar",
         pcm(48'000, 2, F::int16, true),
         {{0, 16384, -32768, 32767, -1}, {-16384, 8192, 1, 0, 32767}},
         pcm(48'000, 2, F::float32, false),
         {{0, 16384 / k16, -1.0, 32767 / k16, -1 / k16}, {-0.5, 0.25, 1 / k16, 0, 32767 / k16}}},
        {"FloatPlanarToInt16Interleaved",
         pcm(48'000, 2, F::float32, false),
         {{0.5, -1.0, 0.25, 1 / k16}, {-0.5, 0.125, 0, -3 / k16}},
         pcm(48'000, 2, F::int16, true),
         {{16384, -32768, 8192, 1}, {-16384, 4096, 0, -3}}},
        {"Int32MonoToFloat",
         pcm(44'100, 1, F::int32, true),
         {{1 << 30, -(1 << 29), 0, -2147483648.0}},
         pcm(44'100, 1, F::float32, true),
         {{(1 << 30) / k32, -(1 << 29) / k32, 0, -1.0}}},
        {"FloatInterleavedToPlanar",
         pcm(32'000, 3, F::float32, true),
         {{0.125, 0.25}, {0.375, -0.5}, {-0.625, 0.75}},
         pcm(32'000, 3, F::float32, false),
         {{0.125, 0.25}, {0.375, -0.5}, {-0.625, 0.75}}},
        // Mono reaches both sides at its own level, not 3 dB down.
        {"MonoToStereoAtFullLevel",
         pcm(48'000, 1, F::float32, true),
         {{0.5, -0.75, 1.0}},
         pcm(48'000, 2, F::float32, false),
         {{0.5, -0.75, 1.0}, {0.5, -0.75, 1.0}}},
        {"MonoInt16ToStereoFloat",
         pcm(48'000, 1, F::int16, true),
         {{16384, -32768}},
         pcm(48'000, 2, F::float32, true),
         {{0.5, -1.0}, {0.5, -1.0}}},
        // Stereo to mono is the mean of the sides.
        {"StereoToMonoMean",
         pcm(48'000, 2, F::float32, true),
         {{0.5, 1.0, -1.0}, {0.25, 1.0, 0.5}},
         pcm(48'000, 1, F::float32, true),
         {{0.375, 1.0, -0.25}}},
    };
}

class AudioConverterExactTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(AudioConverterExactTest, ConvertsEverySampleExactlyAndKeepsTheTiming) {
    const ExactCase& c = GetParam();
    auto converter = AudioConverter::make(c.input, c.output);
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->inputFormat(), c.input);
    EXPECT_EQ(converter->outputFormat(), c.output);

    const MediaTime at{123'456, 1'000};
    const auto converted = converter->convert(makeBuffer(c.input, c.samples, at));
    ASSERT_TRUE(converted.has_value()) << converted.error().toStdString();
    EXPECT_TRUE(converted->isAudio());
    EXPECT_EQ(converted->format.audio, c.output);
    EXPECT_EQ(converted->presentationTime, at);
    const int frames = int(c.expected.front().size());
    ASSERT_EQ(converted->audioFrameCount(), frames);
    EXPECT_EQ(converted->audioData.size(), qsizetype(frames) * c.output.bytesPerFrame());
    EXPECT_EQ(converted->duration, (MediaTime{frames, std::int32_t(c.output.sampleRate)}));
    EXPECT_EQ(readBuffer(*converted), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioConverterExactTest, ::testing::ValuesIn(exactCases()),
                         [](const ::testing::TestParamInfo<ExactCase>& param) { return param.param.name; });

// -- streaming rate changes ----------------------------------------------------------------------

constexpr double kToneHz = 1'000;
constexpr double kToneAmplitude = 0.5;

struct RateCase {
    int inputRate;
    int outputRate;
    int chunkFrames;
};

class AudioConverterRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(AudioConverterRateTest, StreamsAToneKeepingItsPitchAndLevelWithinTheFrameBound) {
    const RateCase& c = GetParam();
    const auto input = pcm(c.inputRate, 2, AudioSampleFormat::float32, true);
    const auto output = pcm(c.outputRate, 2, AudioSampleFormat::float32, false);
    auto converter = AudioConverter::make(input, output);
    ASSERT_TRUE(converter);

    // One second of tone, cut into chunks; the phase runs on across chunks,
    // so any state the converter lost between calls shows as distortion.
    std::vector<double> out;
    std::int64_t sent = 0;
    while (sent < c.inputRate) {
        const int frames = int(std::min<std::int64_t>(c.chunkFrames, c.inputRate - sent));
        std::vector<double> tone(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i)
            tone[std::size_t(i)] =
                kToneAmplitude * std::sin(2 * std::numbers::pi * kToneHz * double(sent + i) / c.inputRate);
        const MediaTime at{sent, c.inputRate};
        const auto converted = converter->convert(makeBuffer(input, {tone, tone}, at));
        ASSERT_TRUE(converted.has_value()) << converted.error().toStdString();
        EXPECT_EQ(converted->presentationTime, at);
        EXPECT_LE(converted->audioFrameCount(), std::int64_t(frames) * c.outputRate / c.inputRate + 1);
        const Channels channels = readBuffer(*converted);
        EXPECT_EQ(channels[0], channels[1]);
        out.insert(out.end(), channels[0].begin(), channels[0].end());
        sent += frames;
    }
    // Only the resampler's short filter delay is held back.
    EXPECT_LE(std::int64_t(out.size()), c.outputRate);
    EXPECT_GE(std::int64_t(out.size()), c.outputRate - 64);

    // Measure over whole periods after the filter has settled: the tone at
    // its own frequency carries its level and nearly all of the energy.
    const int period = c.outputRate / int(kToneHz);
    const std::size_t begin = std::size_t(10 * period);
    const std::size_t count = (out.size() - begin - std::size_t(period)) / std::size_t(period) * std::size_t(period);
    std::complex<double> bin = 0;
    double energy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = out[begin + i];
        bin += x * std::polar(1.0, -2 * std::numbers::pi * kToneHz * double(i) / c.outputRate);
        energy += x * x;
    }
    const double amplitude = 2 * std::abs(bin) / double(count);
    EXPECT_NEAR(amplitude, kToneAmplitude, 0.01);
    EXPECT_GT(amplitude * amplitude / 2 / (energy / double(count)), 0.99);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioConverterRateTest,
                         ::testing::Values(RateCase{44'100, 48'000, 441}, RateCase{44'100, 48'000, 1'000},
                                           RateCase{48'000, 44'100, 480}, RateCase{48'000, 16'000, 256}),
                         [](const ::testing::TestParamInfo<RateCase>& param) {
                             return std::to_string(param.param.inputRate) + "To" +
                                    std::to_string(param.param.outputRate) + "In" +
                                    std::to_string(param.param.chunkFrames);
                         });

// -- folding many channels down ------------------------------------------------------------------

TEST(AudioConverterTest, FoldsSixChannelsToStereoWithoutClippingAndKeepsTheSidesApart) {
    const auto input = pcm(48'000, 6, AudioSampleFormat::float32, true);
    const auto output = pcm(48'000, 2, AudioSampleFormat::float32, true);
    auto converter = AudioConverter::make(input, output);
    ASSERT_TRUE(converter);

    // Every channel at full scale, in phase: the worst case for a fold-down.
    const Channels full(6, std::vector<double>(64, 1.0));
    const auto loud = converter->convert(makeBuffer(input, full));
    ASSERT_TRUE(loud.has_value());
    ASSERT_EQ(loud->audioFrameCount(), 64);
    for (const auto& side : readBuffer(*loud)) {
        for (const double x : side) {
            EXPECT_LE(std::fabs(x), 1.0);
            EXPECT_GT(std::fabs(x), 0.5);
        }
    }

    // The front left channel alone stays on the left.
    Channels leftOnly(6, std::vector<double>(64, 0.0));
    leftOnly[0].assign(64, 0.8);
    const auto left = converter->convert(makeBuffer(input, leftOnly));
    ASSERT_TRUE(left.has_value());
    const Channels sides = readBuffer(*left);
    EXPECT_GT(sides[0].back(), 0.1);
    EXPECT_LE(sides[0].back(), 0.8);
    EXPECT_EQ(sides[1].back(), 0.0);
}

TEST(AudioConverterTest, NeverBoostsAnyChannelCountUpOrDown) {
    for (int in = 1; in <= 8; ++in) {
        for (int out = 1; out <= 8; ++out) {
            const auto input = pcm(48'000, in, AudioSampleFormat::float32, true);
            auto converter = AudioConverter::make(input, pcm(48'000, out, AudioSampleFormat::float32, true));
            ASSERT_TRUE(converter) << in << " -> " << out;
            const auto converted = converter->convert(makeBuffer(input, Channels(std::size_t(in), {1.0, -1.0})));
            ASSERT_TRUE(converted.has_value()) << in << " -> " << out;
            double peak = 0;
            for (const auto& channel : readBuffer(*converted))
                for (const double x : channel) peak = std::max(peak, std::fabs(x));
            EXPECT_LE(peak, 1.0) << in << " -> " << out;
            EXPECT_GT(peak, 0.1) << in << " -> " << out;
        }
    }
}

// -- what it refuses -----------------------------------------------------------------------------

TEST(AudioConverterTest, RefusesUnusableFormats) {
    const auto good = pcm(48'000, 2, AudioSampleFormat::float32, true);
    const std::vector<AudioStreamDescription> unusable = {
        pcm(0, 2, AudioSampleFormat::float32, true),
        pcm(-48'000, 2, AudioSampleFormat::float32, true),
        pcm(std::numeric_limits<double>::quiet_NaN(), 2, AudioSampleFormat::float32, true),
        pcm(std::numeric_limits<double>::infinity(), 2, AudioSampleFormat::float32, true),
        pcm(48'000, 0, AudioSampleFormat::int16, true),
        pcm(48'000, -1, AudioSampleFormat::int16, false),
        pcm(48'000, 65, AudioSampleFormat::int32, false),
    };
    for (const AudioStreamDescription& bad : unusable) {
        EXPECT_FALSE(AudioConverter::make(bad, good)) << bad.sampleRate << " Hz " << bad.channels << " ch in";
        EXPECT_FALSE(AudioConverter::make(good, bad)) << bad.sampleRate << " Hz " << bad.channels << " ch out";
    }
}

TEST(AudioConverterTest, RefusesBuffersNotInItsInputFormat) {
    const auto input = pcm(48'000, 2, AudioSampleFormat::int16, true);
    auto converter = AudioConverter::make(input, pcm(48'000, 2, AudioSampleFormat::float32, false));
    ASSERT_TRUE(converter);

    SampleBuffer empty;
    empty.format = FormatDescription::audioPCM(input);
    SampleBuffer ragged = makeBuffer(input, {{1, 2}, {3, 4}});
    ragged.audioData.chop(1);
    const std::vector<SampleBuffer> refused = {
        makeBuffer(pcm(44'100, 2, AudioSampleFormat::int16, true), {{1}, {2}}),
        makeBuffer(pcm(48'000, 2, AudioSampleFormat::int16, false), {{1}, {2}}),
        makeBuffer(pcm(48'000, 1, AudioSampleFormat::int16, true), {{1}}),
        empty,
        ragged,
    };
    for (const SampleBuffer& buffer : refused) EXPECT_FALSE(converter->convert(buffer).has_value());
    // It still converts what it was made for afterwards.
    EXPECT_TRUE(converter->convert(makeBuffer(input, {{1}, {2}})).has_value());
}

}  // namespace
