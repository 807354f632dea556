// The PulseAudio playback graph without a server (PULSE_SERVER names a
// socket nobody listens on): the formats a connection takes, misuse thrown
// as the platform's exception, failures returned with the server's reason,
// and the completion of every scheduled buffer exactly once when it is
// dropped. Playing into a real server is covered by the peer tests.
#include "platform/audio/PulseAudioPlaybackEngine.h"

#include "platform/ObjCExceptionCatcher.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace framewell::platform;
using framewell::test::ScopedEnv;
using framewell::test::TempDir;

namespace {

AudioStreamDescription pcm(double rate, int channels, AudioSampleFormat format = AudioSampleFormat::float32,
                           bool interleaved = true) {
    return AudioStreamDescription{rate, channels, format, interleaved};
}

SampleBuffer silence(const AudioStreamDescription& format, int frames) {
    SampleBuffer buffer;
    buffer.format = FormatDescription::audioPCM(format);
    buffer.duration = MediaTime{frames, std::int32_t(format.sampleRate)};
    buffer.audioData = QByteArray(qsizetype(frames) * format.bytesPerFrame(), '\0');
    return buffer;
}

// A server address where nothing answers, for the length of one test.
class NoServer {
public:
    NoServer()
        : server_("PULSE_SERVER", (QStringLiteral("unix:") + dir_.file(QStringLiteral("absent"))).toUtf8()),
          noAutospawn_("PULSE_NO_AUTOSPAWN", "1") {}

private:
    TempDir dir_;
    ScopedEnv server_;
    ScopedEnv noAutospawn_;
};

bool throwsMisuse(const std::function<void()>& work) {
    try {
        work();
    } catch (const FrameworkException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("com.apple.coreaudio.avfaudio"));
        EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
        return true;
    }
    return false;
}

TEST(PulseAudioPlaybackEngineTest, ConnectsOnlyFormatsTheOutputCanTake) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<AudioStreamDescription> refused = {
        pcm(0, 2),      pcm(7'999, 2),  pcm(192'001, 2), pcm(nan, 2),
        pcm(48'000, 0), pcm(48'000, 9), pcm(48'000, -1), pcm(48'000, 2, static_cast<AudioSampleFormat>(7)),
    };
    const std::vector<AudioStreamDescription> accepted = {
        pcm(8'000, 1),
        pcm(192'000, 8, AudioSampleFormat::float32, false),
        pcm(44'100, 2, AudioSampleFormat::int16, false),
        pcm(48'000, 6, AudioSampleFormat::int32, true),
    };
    for (const AudioStreamDescription& format : refused) {
        PulseAudioPlaybackEngine engine;
        EXPECT_TRUE(throwsMisuse([&] { engine.connect(format); })) << format.sampleRate << " Hz " << format.channels;
        EXPECT_EQ(engine.playerOutputFormat().sampleRate, 0);
        EXPECT_EQ(engine.playerOutputFormat().channels, 0);
    }
    for (const AudioStreamDescription& format : accepted) {
        PulseAudioPlaybackEngine engine;
        EXPECT_FALSE(throwsMisuse([&] { engine.connect(format); })) << format.sampleRate << " Hz " << format.channels;
        EXPECT_EQ(engine.playerOutputFormat(), format);
    }
}

TEST(PulseAudioPlaybackEngineTest, WithoutAServerReportsWhyAndRefusesToPlay) {
    const NoServer noServer;
    PulseAudioPlaybackEngine engine(std::chrono::seconds(2));

    // Nothing connected yet: no start, no play.
    EXPECT_FALSE(engine.start().has_value());
    EXPECT_TRUE(throwsMisuse([&] { engine.play(); }));

    const AudioStreamDescription route = engine.outputRouteFormat();
    EXPECT_EQ(route.sampleRate, 0);
    EXPECT_EQ(route.channels, 0);
    const auto device = engine.setOutputDevice(QStringLiteral("ravik_out"));
    ASSERT_FALSE(device.has_value());
    EXPECT_FALSE(device.error().message.isEmpty());

    engine.connect(pcm(48'000, 2));
    const auto started = engine.start();
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(started.error().code, 0);
    // The server library's own reason is passed on.
    EXPECT_TRUE(started.error().message.contains(QStringLiteral("Connection refused")))
        << started.error().message.toStdString();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_TRUE(throwsMisuse([&] { engine.play(); }));
    EXPECT_FALSE(engine.isPlayerPlaying());
    EXPECT_FALSE(engine.playerRenderSampleTime().has_value());
}

TEST(PulseAudioPlaybackEngineTest, EveryScheduledBufferCompletesOnceWhenDropped) {
    const AudioStreamDescription format = pcm(48'000, 2, AudioSampleFormat::int16, false);
    std::vector<int> completions(8, 0);
    auto completion = [&completions](int index) {
        return [&completions, index] { ++completions[std::size_t(index)]; };
    };

    auto engine = std::make_unique<PulseAudioPlaybackEngine>();
    // Not connected: nothing can be played, so the buffer completes at once.
    engine->scheduleBuffer(silence(format, 480), completion(0));
    EXPECT_EQ(completions[0], 1);

    engine->connect(format);
    engine->scheduleBuffer(silence(format, 480), completion(1));
    engine->scheduleBuffer(silence(format, 480), completion(2));
    // A buffer in another layout or empty is dropped at once.
    engine->scheduleBuffer(silence(pcm(48'000, 2, AudioSampleFormat::int16, true), 480), completion(3));
    engine->scheduleBuffer(silence(format, 0), completion(4));
    EXPECT_EQ(completions, (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 0}));

    engine->resetPlayer();
    EXPECT_EQ(completions, (std::vector<int>{1, 1, 1, 1, 1, 0, 0, 0}));
    engine->resetPlayer();  // nothing left to drop

    // A new format drops what was scheduled in the old one.
    engine->scheduleBuffer(silence(format, 480), completion(5));
    engine->connect(pcm(44'100, 1));
    EXPECT_EQ(completions[5], 1);

    engine->scheduleBuffer(silence(pcm(44'100, 1), 441), completion(6));
    engine->stop();
    EXPECT_EQ(completions[6], 1);

    engine->scheduleBuffer(silence(pcm(44'100, 1), 441), completion(7));
    engine.reset();
    EXPECT_EQ(completions, (std::vector<int>(8, 1)));
}

}  // namespace
