// The monitor's reduction of multichannel sources to their loudest stereo
// pair.

#include "capture/engine/PassthroughStereoPair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace framewell {
namespace {

using platform::AudioSampleFormat;
using platform::AudioStreamDescription;
using platform::SampleBuffer;

constexpr int frames = 64;

// A PCM buffer whose sample (channel, frame) is value(channel, frame) in ±1.
SampleBuffer pcm(int channels, AudioSampleFormat format, bool interleaved,
                 const std::function<double(int, int)>& value) {
    AudioStreamDescription description{48000, channels, format, interleaved};
    SampleBuffer buffer;
    buffer.format = platform::FormatDescription::audioPCM(description);
    buffer.presentationTime = platform::MediaTime{4800, 48000};
    buffer.duration = platform::MediaTime{frames, 48000};
    buffer.audioData.resize(qsizetype(frames) * description.bytesPerFrame());
    char* bytes = buffer.audioData.data();
    for (int c = 0; c < channels; ++c) {
        for (int f = 0; f < frames; ++f) {
            const std::size_t i = interleaved ? std::size_t(f) * std::size_t(channels) + std::size_t(c)
                                              : std::size_t(c) * frames + std::size_t(f);
            const double v = value(c, f);
            if (format == AudioSampleFormat::int16) {
                const std::int16_t s = std::int16_t(v * 32767.0);
                std::memcpy(bytes + i * 2, &s, 2);
            } else if (format == AudioSampleFormat::int32) {
                const std::int32_t s = std::int32_t(v * 2147483647.0);
                std::memcpy(bytes + i * 4, &s, 4);
            } else {
                const float s = float(v);
                std::memcpy(bytes + i * 4, &s, 4);
            }
        }
    }
    return buffer;
}

std::vector<float> plane(const SampleBuffer& buffer, int side) {
    std::vector<float> values(std::size_t(buffer.audioFrameCount()));
    std::memcpy(values.data(), buffer.audioData.constData() + std::size_t(side) * values.size() * sizeof(float),
                values.size() * sizeof(float));
    return values;
}

// Each channel carries its own marker level so the chosen pair is
// recognisable; `loud` channels are louder by `factor` in amplitude.
double marker(int channel) { return 0.01 * (channel + 1); }

TEST(DominantStereoPairTest, ALaterPairWinsOnlyWithMoreThanTwiceTheEnergy) {
    struct Case {
        const char* name;
        std::vector<double> energies;
        int expected;
    };
    const Case cases[] = {
        {"no pairs", {}, 0},
        {"one pair", {1.0}, 0},
        {"exactly twice", {1.0, 2.0}, 0},
        {"just above twice", {1.0, 2.0000001}, 1},
        {"silent first pair, any sound wins", {0.0, 1e-12}, 1},
        {"the third pair compares with the chosen second", {1.0, 3.0, 5.0}, 1},
        {"and replaces it past twice", {1.0, 3.0, 6.5}, 2},
        {"everything silent", {0.0, 0.0, 0.0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dominantStereoPairIndex(c.energies), c.expected);
    }
}

TEST(DominantStereoPairTest, EightChannelInt16SourcePlaysThePairWithMoreThanTwiceTheEnergy) {
    struct Case {
        const char* name;
        double pair1Right;  // pair (0,1) is (0.25, 0); pair (2,3) is (0.25, this)
        int expectedPair;
    };
    // (0.25² + 0.25²) is exactly twice 0.25²: a tie stays with (0,1).
    const Case cases[] = {{"more than twice", 0.3, 1}, {"exactly twice", 0.25, 0}, {"less", 0.1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleBuffer source = pcm(8, AudioSampleFormat::int16, true, [&](int channel, int) {
            switch (channel) {
            case 0:
            case 2:
                return 0.25;
            case 1:
                return 0.0;
            case 3:
                return c.pair1Right;
            default:
                return 0.01;
            }
        });
        const std::optional<SampleBuffer> stereo = downmixMultichannelPCMToStereo(source);
        ASSERT_TRUE(stereo.has_value());
        EXPECT_EQ(stereo->format.audio, (AudioStreamDescription{48000, 2, AudioSampleFormat::float32, false}));
        EXPECT_EQ(stereo->audioFrameCount(), frames);
        EXPECT_EQ(stereo->presentationTime, source.presentationTime);
        const double expectedRight = c.expectedPair == 1 ? c.pair1Right : 0.0;
        EXPECT_NEAR(plane(*stereo, 0).front(), 0.25, 1e-4);
        EXPECT_NEAR(plane(*stereo, 1).back(), expectedRight, 1e-4);
        // The generic path agrees with the integer one.
        const std::optional<SampleBuffer> generic = extractDominantStereoPair(source);
        ASSERT_TRUE(generic.has_value());
        EXPECT_EQ(generic->audioData, stereo->audioData);
    }
}

TEST(DominantStereoPairTest, ThreeChannelsKeepPairZeroOneAndNeverTheThird) {
    for (AudioSampleFormat format : {AudioSampleFormat::int16, AudioSampleFormat::int32, AudioSampleFormat::float32}) {
        for (bool interleaved : {true, false}) {
            SCOPED_TRACE(int(format) * 2 + int(interleaved));
            // The odd third channel is by far the loudest; it has no partner.
            const SampleBuffer source = pcm(3, format, interleaved, [](int channel, int) {
                return channel == 2 ? 0.9 : marker(channel);
            });
            const std::optional<SampleBuffer> stereo = extractDominantStereoPair(source);
            ASSERT_TRUE(stereo.has_value());
            EXPECT_NEAR(plane(*stereo, 0)[5], marker(0), 1e-4);
            EXPECT_NEAR(plane(*stereo, 1)[5], marker(1), 1e-4);
        }
    }
}

TEST(DominantStereoPairTest, PlanarAndFloatSourcesAreReadInTheirOwnLayout) {
    const SampleBuffer source = pcm(6, AudioSampleFormat::float32, false, [](int channel, int frame) {
        return channel >= 4 ? 0.5 * ((frame % 2) ? 1 : -1) : marker(channel);
    });
    const std::optional<SampleBuffer> stereo = extractDominantStereoPair(source);
    ASSERT_TRUE(stereo.has_value());
    EXPECT_FLOAT_EQ(plane(*stereo, 0)[0], -0.5f);
    EXPECT_FLOAT_EQ(plane(*stereo, 1)[1], 0.5f);
}

TEST(DominantStereoPairTest, OnlyMultichannelPCMWithFramesIsReduced) {
    const auto any = [](int channel, int) { return marker(channel); };
    struct Case {
        const char* name;
        SampleBuffer buffer;
        bool downmixes;
        bool extracts;
    };
    SampleBuffer empty = pcm(6, AudioSampleFormat::int16, true, any);
    empty.audioData.clear();
    SampleBuffer video;
    const Case cases[] = {
        {"stereo", pcm(2, AudioSampleFormat::int16, true, any), false, false},
        {"no frames", empty, false, false},
        {"planar int16", pcm(6, AudioSampleFormat::int16, false, any), false, true},
        {"float", pcm(6, AudioSampleFormat::float32, true, any), false, true},
        {"interleaved int16", pcm(6, AudioSampleFormat::int16, true, any), true, true},
        {"video", video, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(downmixMultichannelPCMToStereo(c.buffer).has_value(), c.downmixes);
        EXPECT_EQ(extractDominantStereoPair(c.buffer).has_value(), c.extracts);
    }
}

TEST(DominantStereoPairTest, Int16SelectionScalesBeforeComparing) {
    // Pair (2,3) at full scale against a quiet pair (0,1).
    std::vector<std::int16_t> samples;
    for (int f = 0; f < 10; ++f) {
        samples.insert(samples.end(), {100, 100, 32767, -32767});
    }
    EXPECT_EQ(selectDominantStereoPairInt16(samples.data(), 4, 10), 1);
    EXPECT_EQ(selectDominantStereoPairInt16(samples.data(), 4, 0), 0);
    EXPECT_EQ(selectDominantStereoPairInt16(nullptr, 4, 10), 0);
}

}  // namespace
}  // namespace framewell
