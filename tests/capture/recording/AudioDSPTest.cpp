#include "capture/recording/AudioDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace framewell {
namespace {

using platform::AudioSampleFormat;

AudioDSPSnapshot settings(double gainDB, bool limiter, AudioChannelMode mode = AudioChannelMode::stereo,
                          double gateDB = -96) {
    AudioDSPSnapshot s;
    s.inputGainDB = gainDB;
    s.limiterEnabled = limiter;
    s.channelMode = mode;
    s.noiseGateThresholdDB = gateDB;
    return s;
}

template <typename T>
QByteArray bytesOf(const std::vector<T>& samples) {
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(T)));
}

template <typename T>
std::vector<T> samplesOf(const QByteArray& bytes) {
    std::vector<T> samples(std::size_t(bytes.size()) / sizeof(T));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(T));
    return samples;
}

template <typename T>
platform::SampleBuffer pcmSample(const std::vector<T>& samples, AudioSampleFormat format, int channels,
                                 bool interleaved = true) {
    platform::AudioStreamDescription stream;
    stream.sampleRate = 48000;
    stream.channels = channels;
    stream.sampleFormat = format;
    stream.interleaved = interleaved;
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::audioPCM(stream);
    sample.presentationTime = platform::MediaTime{123456, 48000};
    sample.duration = platform::MediaTime{std::int64_t(samples.size() / std::size_t(channels)), 48000};
    sample.audioData = bytesOf(samples);
    return sample;
}

// A wobbly signal that uses most of the float range.
std::vector<float> testSignal(std::size_t count, float amplitude) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = amplitude * float(std::sin(double(i) * 0.37) * std::cos(double(i) * 0.011));
    }
    return samples;
}

double dbToLinear(double dB) { return std::pow(10.0, dB / 20.0); }

// ---- Neutral settings ----

TEST(AudioDSPTest, NeutralOnlyWithoutGainLimiterModeOrGate) {
    struct Case {
        AudioDSPSnapshot snapshot;
        bool neutral;
    };
    const Case cases[] = {
        {settings(0.04, false), true},
        {settings(-0.049, false), true},
        {settings(0.05, false), false},
        {settings(0, true), false},  // the first-launch default has the limiter on
        {settings(0, false, AudioChannelMode::monoMix), false},
        {settings(0, false, AudioChannelMode::swapLR), false},
        {settings(0, false, AudioChannelMode::stereo, -90), true},
        {settings(0, false, AudioChannelMode::stereo, -89), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audioDSP::isNeutral(c.snapshot), c.neutral)
            << "gain " << c.snapshot.inputGainDB << " gate " << c.snapshot.noiseGateThresholdDB;
    }
    EXPECT_FALSE(audioDSP::isNeutral(AudioDSPSnapshot{}));
}

TEST(AudioDSPTest, InaudibleGainLeavesMonitoredAndRecordedAudioBitIdentical) {
    const std::vector<float> left = testSignal(480, 0.9f);
    const std::vector<float> right = testSignal(480, -0.7f);
    std::vector<float> monitoredLeft = left;
    std::vector<float> monitoredRight = right;
    float* channels[] = {monitoredLeft.data(), monitoredRight.data()};
    audioDSP::applyMonitorDSP(channels, 2, 480, false, AudioChannelMode::stereo, 0.04, -96);
    EXPECT_EQ(std::memcmp(monitoredLeft.data(), left.data(), left.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(monitoredRight.data(), right.data(), right.size() * sizeof(float)), 0);

    // The recorder keeps the sample it has.
    const platform::SampleBuffer recorded = pcmSample(testSignal(960, 0.9f), AudioSampleFormat::float32, 2);
    EXPECT_FALSE(audioDSP::applyRecordingAudioDSP(recorded, settings(0.04, false)).has_value());
}

// ---- Recording kernel ----

TEST(AudioDSPTest, SixteenBitGainClipsToFullScaleOrSoftLimits) {
    const std::vector<std::int16_t> input{20000, -20000, 32767, -32768, 1000, -1000, 9000, -9000};
    const platform::SampleBuffer sample = pcmSample(input, AudioSampleFormat::int16, 2);

    const auto clipped = audioDSP::applyRecordingAudioDSP(sample, settings(12, false));
    ASSERT_TRUE(clipped.has_value());
    const auto out = samplesOf<std::int16_t>(clipped->audioData);
    const double g = dbToLinear(12);
    for (std::size_t i = 0; i < input.size(); ++i) {
        const double scaled = input[i] / 32767.0 * g;
        if (std::abs(scaled) >= 1) {
            EXPECT_EQ(out[i], scaled > 0 ? 32767 : -32767) << i;  // never -32768
        } else {
            EXPECT_EQ(out[i], std::int16_t(std::trunc(scaled * 32767.0))) << i;
        }
    }

    const auto limited = audioDSP::applyRecordingAudioDSP(sample, settings(12, true));
    ASSERT_TRUE(limited.has_value());
    const auto soft = samplesOf<std::int16_t>(limited->audioData);
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_LE(std::abs(int(soft[i])), int(0.944 * 32767)) << i;
        EXPECT_EQ(soft[i] > 0, input[i] > 0) << i;
    }
    // Soft limiting keeps the order of loudness that clipping flattens.
    EXPECT_GT(soft[2], soft[0]);
}

TEST(AudioDSPTest, RecordingKernelAppliesModeAndGainPerFormat) {
    constexpr double twice = 6.020599913279624;  // 20 log10(2)
    struct FloatCase {
        const char* name;
        double gainDB;
        AudioChannelMode mode;
        int channels;
        std::vector<float> input;
        std::vector<float> expected;
    };
    const FloatCase floatCases[] = {
        {"swap", 0, AudioChannelMode::swapLR, 2, {0.1f, 0.2f, -0.3f, 0.4f}, {0.2f, 0.1f, 0.4f, -0.3f}},
        {"mono mix", 0, AudioChannelMode::monoMix, 2, {0.1f, 0.3f, -0.5f, 0.1f}, {0.2f, 0.2f, -0.2f, -0.2f}},
        {"clip", twice, AudioChannelMode::stereo, 2, {0.3f, 0.6f, -0.7f, 0.1f}, {0.6f, 1.0f, -1.0f, 0.2f}},
        {"third channel kept", twice, AudioChannelMode::swapLR, 3, {0.1f, 0.2f, 0.9f}, {0.4f, 0.2f, 0.9f}},
        {"swap on mono", 0, AudioChannelMode::swapLR, 1, {0.1f, -0.2f, 0.3f}, {0.1f, -0.2f, 0.3f}},
    };
    for (const FloatCase& c : floatCases) {
        std::vector<float> buffer = c.input;
        audioDSP::processInterleavedPCMForRecording(buffer.data(), buffer.size() * sizeof(float), true, 32, c.channels,
                                                    dbToLinear(c.gainDB), 0, false, c.mode);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            EXPECT_NEAR(buffer[i], c.expected[i], 1e-6) << c.name << " sample " << i;
        }
    }

    struct Int32Case {
        const char* name;
        double gainDB;
        AudioChannelMode mode;
        int channels;
        std::vector<std::int32_t> input;
        std::vector<std::int32_t> expected;
    };
    const Int32Case int32Cases[] = {
        {"swap", 0, AudioChannelMode::swapLR, 2, {1000, -2000, 7, 9}, {-2000, 1000, 9, 7}},
        {"clip", twice, AudioChannelMode::stereo, 2, {1500000000, -1500000000}, {2147483647, -2147483647}},
        {"mono mix", 0, AudioChannelMode::monoMix, 2, {2147483647, -2147483647}, {0, 0}},
        {"swap on mono", 0, AudioChannelMode::swapLR, 1, {123456789, -987654321}, {123456789, -987654321}},
    };
    for (const Int32Case& c : int32Cases) {
        std::vector<std::int32_t> buffer = c.input;
        audioDSP::processInterleavedPCMForRecording(buffer.data(), buffer.size() * sizeof(std::int32_t), false, 32,
                                                    c.channels, dbToLinear(c.gainDB), 0, false, c.mode);
        EXPECT_EQ(buffer, c.expected) << c.name;
    }

    // Sixteen-bit on mono: swapping has nothing to exchange.
    std::vector<std::int16_t> mono{12345, -12345, 32767, -32767, 1};
    const std::vector<std::int16_t> monoBefore = mono;
    audioDSP::processInterleavedPCMForRecording(mono.data(), mono.size() * 2, false, 16, 1, 1.0, 0, false,
                                                AudioChannelMode::swapLR);
    EXPECT_EQ(mono, monoBefore);
}

TEST(AudioDSPTest, UnsupportedLayoutsAndTrailingBytesStayUntouched) {
    std::vector<std::uint8_t> eightBit{10, 200, 30, 40};
    const auto eightBitBefore = eightBit;
    audioDSP::processInterleavedPCMForRecording(eightBit.data(), eightBit.size(), false, 8, 2, 4.0, 0, false,
                                                AudioChannelMode::swapLR);
    EXPECT_EQ(eightBit, eightBitBefore);

    // Two whole stereo frames and one stray sample: only whole frames change.
    std::vector<float> buffer{0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    audioDSP::processInterleavedPCMForRecording(buffer.data(), buffer.size() * sizeof(float), true, 32, 2, 1.0, 0,
                                                false, AudioChannelMode::swapLR);
    EXPECT_EQ(buffer, (std::vector<float>{0.2f, 0.1f, 0.4f, 0.3f, 0.5f}));
}

TEST(AudioDSPTest, RecordingCopyKeepsFormatAndTimingAndLeavesTheSampleAlone) {
    // Planar stereo: the left plane, then the right one.
    const std::vector<float> planar{0.1f, 0.2f, 0.3f, -0.1f, -0.2f, -0.3f};
    const platform::SampleBuffer sample = pcmSample(planar, AudioSampleFormat::float32, 2, false);
    const auto processed =
        audioDSP::applyRecordingAudioDSP(sample, settings(0, false, AudioChannelMode::swapLR));
    ASSERT_TRUE(processed.has_value());
    EXPECT_EQ(processed->format, sample.format);
    EXPECT_EQ(processed->presentationTime, sample.presentationTime);
    EXPECT_EQ(processed->duration, sample.duration);
    EXPECT_EQ(samplesOf<float>(processed->audioData), (std::vector<float>{-0.1f, -0.2f, -0.3f, 0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(samplesOf<float>(sample.audioData), planar);

    platform::SampleBuffer video;
    video.format = platform::FormatDescription::video(platform::PixelFormat::nv12, 16, 16);
    EXPECT_FALSE(audioDSP::applyRecordingAudioDSP(video, settings(6, true)).has_value());
    EXPECT_FALSE(audioDSP::applyRecordingAudioDSP(pcmSample(std::vector<float>{}, AudioSampleFormat::float32, 2),
                                                  settings(6, true))
                     .has_value());
}

// ---- Noise gate ----

TEST(AudioDSPTest, GateSilencesBuffersQuieterThanTheThreshold) {
    struct Case {
        double levelDB;  // RMS after gain
        double gateDB;
        bool silenced;
    };
    const Case cases[] = {
        {-50, -40, true},
        {-30, -40, false},
        {-95, -90, false},  // -90 dB is still off
        {-95, -89, true},
    };
    for (const Case& c : cases) {
        // A constant level, so the RMS is the level itself; limiter off and
        // no gain, so only the gate can change anything.
        const auto level = float(dbToLinear(c.levelDB));
        std::vector<float> left(256, level);
        std::vector<float> right(256, -level);
        float* channels[] = {left.data(), right.data()};
        audioDSP::applyMonitorDSP(channels, 2, 256, false, AudioChannelMode::stereo, 0, c.gateDB);
        EXPECT_EQ(left[0] == 0 && right[255] == 0, c.silenced) << c.levelDB << " vs " << c.gateDB << " monitored";

        const auto recorded = audioDSP::applyRecordingAudioDSP(
            pcmSample(std::vector<float>(512, level), AudioSampleFormat::float32, 2),
            settings(0, false, AudioChannelMode::stereo, c.gateDB));
        if (c.gateDB <= -90) {
            EXPECT_FALSE(recorded.has_value());  // neutral: the sample is kept as it is
            continue;
        }
        ASSERT_TRUE(recorded.has_value());
        const auto out = samplesOf<float>(recorded->audioData);
        EXPECT_EQ(std::all_of(out.begin(), out.end(), [](float x) { return x == 0; }), c.silenced)
            << c.levelDB << " vs " << c.gateDB << " recorded";
    }

    // Sixteen-bit, with the gain bringing the level below the gate.
    const auto quiet = std::int16_t(32767 * dbToLinear(-44));
    const auto gated = audioDSP::applyRecordingAudioDSP(
        pcmSample(std::vector<std::int16_t>(64, quiet), AudioSampleFormat::int16, 2),
        settings(-6, false, AudioChannelMode::stereo, -40));
    ASSERT_TRUE(gated.has_value());
    const auto out = samplesOf<std::int16_t>(gated->audioData);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t x) { return x == 0; }));
}

// ---- Monitoring kernel ----

TEST(AudioDSPTest, MonitorShapesTheFirstPairOnly) {
    std::vector<float> left{0.5f, -0.25f};
    std::vector<float> right{0.1f, 0.2f};
    std::vector<float> third{0.3f, 0.3f};
    float* channels[] = {left.data(), right.data(), third.data()};
    audioDSP::applyMonitorDSP(channels, 3, 2, false, AudioChannelMode::swapLR, 12, -96);
    const float g = float(dbToLinear(12));
    EXPECT_FLOAT_EQ(left[0], 0.1f * g);
    EXPECT_FLOAT_EQ(right[0], 0.5f * g);  // beyond full scale: the float output is not clipped
    EXPECT_GT(right[0], 1.0f);
    EXPECT_EQ(third, (std::vector<float>{0.3f, 0.3f}));

    std::vector<float> mono = testSignal(128, 1.0f);
    const std::vector<float> monoBefore = mono;
    float* monoChannels[] = {mono.data()};
    audioDSP::applyMonitorDSP(monoChannels, 1, 128, false, AudioChannelMode::swapLR, 0, -96);
    EXPECT_EQ(mono, monoBefore);

    audioDSP::applyMonitorDSP(monoChannels, 1, 128, true, AudioChannelMode::stereo, 12, -96);
    for (float x : mono) {
        EXPECT_LE(std::abs(x), 0.944f);
    }

    // Nothing to work on: untouched.
    float* missing[] = {left.data(), nullptr};
    const std::vector<float> leftBefore = left;
    audioDSP::applyMonitorDSP(missing, 2, 2, true, AudioChannelMode::monoMix, 6, -40);
    audioDSP::applyMonitorDSP(channels, 3, 0, true, AudioChannelMode::monoMix, 6, -40);
    EXPECT_EQ(left, leftBefore);
}

// ---- Level ----

TEST(AudioDSPTest, LevelIsTheLouderOfTheFirstTwoChannels) {
    EXPECT_DOUBLE_EQ(
        audioDSP::audioSampleBufferLevel(pcmSample(std::vector<float>(100, 0.5f), AudioSampleFormat::float32, 1)), 0.5);
    EXPECT_DOUBLE_EQ(audioDSP::audioSampleBufferLevel(
                         pcmSample(std::vector<float>{0.25f, 0.5f, -0.25f, -0.5f}, AudioSampleFormat::float32, 2)),
                     0.5);
    // Planar: the left plane is silent, the right one loud.
    EXPECT_DOUBLE_EQ(audioDSP::audioSampleBufferLevel(
                         pcmSample(std::vector<float>{0, 0, 0.5f, 0.5f}, AudioSampleFormat::float32, 2, false)),
                     0.5);
    EXPECT_DOUBLE_EQ(audioDSP::audioSampleBufferLevel(
                         pcmSample(std::vector<std::int16_t>{32767, 0, -32767, 0}, AudioSampleFormat::int16, 2)),
                     1.0);
    EXPECT_NEAR(audioDSP::audioSampleBufferLevel(pcmSample(std::vector<std::int32_t>{1073741824, 1073741824},
                                                           AudioSampleFormat::int32, 2)),
                0.5, 1e-9);
    // Float beyond full scale counts as full scale.
    EXPECT_DOUBLE_EQ(
        audioDSP::audioSampleBufferLevel(pcmSample(std::vector<float>{2.0f, 3.0f}, AudioSampleFormat::float32, 2)),
        1.0);

    const std::vector<std::uint8_t> eightBit{192, 128, 64, 128};  // left +-0.5, right silent
    EXPECT_DOUBLE_EQ(audioDSP::interleavedPCMLevel(eightBit.data(), eightBit.size(), false, 8, 2), 0.5);
    const std::vector<double> sixtyFour{0.25, 0.75};
    EXPECT_DOUBLE_EQ(audioDSP::interleavedPCMLevel(sixtyFour.data(), 16, true, 64, 2), 0.75);

    EXPECT_EQ(audioDSP::audioSampleBufferLevel(pcmSample(std::vector<float>{}, AudioSampleFormat::float32, 2)), 0);
    EXPECT_EQ(audioDSP::interleavedPCMLevel(eightBit.data(), 1, false, 16, 2), 0);  // no whole frame
    platform::SampleBuffer video;
    video.format = platform::FormatDescription::video(platform::PixelFormat::nv12, 16, 16);
    EXPECT_EQ(audioDSP::audioSampleBufferLevel(video), 0);
}

}  // namespace
}  // namespace framewell
