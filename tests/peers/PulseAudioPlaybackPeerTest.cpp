// The playback graph against a real PulseAudio daemon that the test starts
// on a private socket: a tone scheduled through the engine into a null
// output is recorded from the output's monitor with parec and must arrive
// at the level the main volume sets, on the output chosen by name only,
// delayed by the delay line by the amount set, and not at all once the
// player was reset. Recording always starts before playing, so the monitor
// holds the rate the output was made with.
#include "platform/audio/PulseAudioPlaybackEngine.h"

#include "support/PrivatePulseAudio.h"
#include "support/PulseToneRecording.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

using namespace framewell;
using framewell::test::PrivatePulseAudio;
using framewell::test::TempDir;
using framewell::test::MonitorRecording;
using framewell::test::ToneMeasure;
using framewell::test::firstAbove;
using framewell::test::measureTone;
using framewell::test::tone;
using framewell::test::kToneHz;

namespace {

constexpr int kRate = 48'000;
constexpr int kEventTimeoutMs = 15'000;
constexpr int kStopTimeoutMs = 5'000;
// A roomy buffer, so that a busy machine cannot starve the stream: these
// tests measure what is played, not how soon.
constexpr std::chrono::milliseconds kServerTimeout{5'000};
constexpr std::chrono::milliseconds kLatency{250};

struct Tools {
    QString pulseaudio;
    QString parec;
};

std::optional<Tools> findTools() {
    const auto pulseaudio = test::findTool(QStringLiteral("pulseaudio"));
    const auto parec = test::findTool(QStringLiteral("parec"));
    if (!pulseaudio || !parec) return std::nullopt;
    return Tools{*pulseaudio, *parec};
}

// Counts completions and notes the threads they ran on.
class Completions {
public:
    std::function<void()> next() {
        return [this] {
            const std::lock_guard guard(lock_);
            ++count_;
            if (std::this_thread::get_id() == owner_) ++onCallerThread_;
            changed_.notify_all();
        };
    }
    bool waitFor(int count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(kEventTimeoutMs), [&] { return count_ >= count; });
    }
    int count() const {
        const std::lock_guard guard(lock_);
        return count_;
    }
    int onCallerThread() const {
        const std::lock_guard guard(lock_);
        return onCallerThread_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    const std::thread::id owner_ = std::this_thread::get_id();
    int count_ = 0;
    int onCallerThread_ = 0;
};

const platform::AudioStreamDescription kPlayerFormat{kRate, 2, platform::AudioSampleFormat::float32, false};

// Schedules `buffers` pieces of `piece` frames (10 ms unless told) of one
// continuous tone, back to back.
void scheduleTone(platform::AudioPlaybackEngine& engine, Completions& completions, int buffers, double amplitude,
                  int piece = kRate / 100) {
    for (int i = 0; i < buffers; ++i) engine.scheduleBuffer(tone(i * piece, piece, amplitude), completions.next());
}

std::optional<std::size_t> lastAbove(const std::vector<float>& samples, float threshold) {
    for (std::size_t i = samples.size(); i > 0; --i)
        if (std::fabs(samples[i - 1]) > threshold) return i - 1;
    return std::nullopt;
}

class PulseAudioPlaybackPeerTest : public ::testing::Test {
protected:
    // Starts a daemon with these outputs; false (with a failure) when it
    // does not come up.
    bool startDaemon(const QStringList& modules) {
        daemon_ = std::make_unique<PrivatePulseAudio>(tools_->pulseaudio, dir_, modules);
        if (!daemon_->started()) {
            ADD_FAILURE() << daemon_->output().toStdString();
            return false;
        }
        const auto ready = daemon_->waitForSources();
        if (!ready) {
            ADD_FAILURE() << ready.error().message.toStdString() << "\n" << daemon_->output().toStdString();
            return false;
        }
        return true;
    }

    void SetUp() override { tools_ = findTools(); }

    std::optional<Tools> tools_;
    TempDir dir_;
    std::unique_ptr<PrivatePulseAudio> daemon_;
};

#define SKIP_WITHOUT_TOOLS() \
    if (!tools_) GTEST_SKIP() << "pulseaudio or parec is not installed (Debian packages pulseaudio, pulseaudio-utils)"

struct LevelCase {
    double volume;
    double expectedDb;
};

class PulseAudioPlaybackLevelTest : public PulseAudioPlaybackPeerTest,
                                    public ::testing::WithParamInterface<LevelCase> {};

TEST_P(PulseAudioPlaybackLevelTest, PlaysScheduledBuffersBackToBackAtTheMainVolume) {
    SKIP_WITHOUT_TOOLS();
    const LevelCase& c = GetParam();
    ASSERT_TRUE(startDaemon({QStringLiteral("module-null-sink sink_name=ravik_out rate=48000 channels=2")}));

    platform::PulseAudioPlaybackEngine engine(kServerTimeout, kLatency);
    ASSERT_TRUE(engine.setOutputDevice(QStringLiteral("ravik_out")).has_value());
    EXPECT_EQ(engine.outputRouteFormat(),
              (platform::AudioStreamDescription{kRate, 2, platform::AudioSampleFormat::float32, true}));
    engine.setMainVolume(c.volume);
    // A delay with no wet share leaves the signal as it is.
    engine.setDelay(0.2, 0);
    engine.connect(kPlayerFormat);

    MonitorRecording recording(tools_->parec, QStringLiteral("ravik_out"), kRate);
    ASSERT_TRUE(recording.waitForStart()) << recording.errors().toStdString();

    const auto started = engine.start();
    ASSERT_TRUE(started.has_value()) << started.error().message.toStdString();
    EXPECT_TRUE(engine.isRunning());
    constexpr double amplitude = 0.5;
    constexpr int buffers = 50;  // half a second
    Completions completions;
    scheduleTone(engine, completions, buffers, amplitude);
    EXPECT_FALSE(engine.playerRenderSampleTime().has_value());
    engine.play();
    EXPECT_TRUE(engine.isPlayerPlaying());
    ASSERT_TRUE(completions.waitFor(buffers));
    EXPECT_EQ(completions.onCallerThread(), 0);
    ASSERT_TRUE(engine.playerRenderSampleTime().has_value());
    EXPECT_GE(*engine.playerRenderSampleTime(), buffers * kRate / 100);

    // The whole tone and some silence after it.
    const float threshold = float(amplitude * c.volume / 4);
    ASSERT_TRUE(recording.waitUntil([&](const std::vector<float>& s) {
        const auto first = firstAbove(s, threshold);
        return first && s.size() / 2 > *first / 2 + std::size_t(buffers * kRate / 100 + kRate / 10);
    })) << recording.errors().toStdString();
    engine.stop();
    EXPECT_FALSE(engine.isRunning());

    for (int side = 0; side < 2; ++side) {
        const std::vector<float> samples = recording.channel(side);
        const auto first = firstAbove(samples, threshold);
        const auto last = lastAbove(samples, threshold);
        ASSERT_TRUE(first && last);
        // Back to back, no gap and no repeat: the tone lasts as long as it was.
        EXPECT_NEAR(double(*last - *first), buffers* kRate / 100, kRate / 200.0);
        const ToneMeasure m = measureTone(samples, *first + kRate / 50, *last - kRate / 50);
        EXPECT_NEAR(20 * std::log10(m.amplitude / amplitude), c.expectedDb, 0.3) << "side " << side;
        EXPECT_GT(m.purity, 0.99) << "side " << side;
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, PulseAudioPlaybackLevelTest,
                         ::testing::Values(LevelCase{1.0, 0.0}, LevelCase{0.5, -6.02}),
                         [](const ::testing::TestParamInfo<LevelCase>& param) {
                             return param.param.volume == 1.0 ? std::string("Full") : std::string("Half");
                         });

TEST_F(PulseAudioPlaybackPeerTest, PlaysOnlyToTheOutputChosenByName) {
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(startDaemon({QStringLiteral("module-null-sink sink_name=ravik_a rate=48000 channels=2"),
                             QStringLiteral("module-null-sink sink_name=ravik_b rate=44100 channels=2")}));

    platform::PulseAudioPlaybackEngine engine(kServerTimeout, kLatency);
    // The default output is the first one.
    EXPECT_EQ(engine.outputRouteFormat().sampleRate, 48'000);
    const auto absent = engine.setOutputDevice(QStringLiteral("ravik_absent"));
    ASSERT_FALSE(absent.has_value());
    EXPECT_NE(absent.error().code, 0);
    EXPECT_FALSE(absent.error().message.isEmpty());
    EXPECT_EQ(engine.outputRouteFormat().sampleRate, 48'000);
    ASSERT_TRUE(engine.setOutputDevice(QStringLiteral("ravik_b")).has_value());
    EXPECT_EQ(engine.outputRouteFormat(),
              (platform::AudioStreamDescription{44'100, 2, platform::AudioSampleFormat::float32, true}));
    engine.connect(kPlayerFormat);

    MonitorRecording onA(tools_->parec, QStringLiteral("ravik_a"), 48'000);
    ASSERT_TRUE(onA.waitForStart()) << onA.errors().toStdString();
    MonitorRecording onB(tools_->parec, QStringLiteral("ravik_b"), 44'100);
    ASSERT_TRUE(onB.waitForStart()) << onB.errors().toStdString();

    const auto started = engine.start();
    ASSERT_TRUE(started.has_value()) << started.error().message.toStdString();
    Completions completions;
    scheduleTone(engine, completions, 30, 0.5);
    engine.play();
    ASSERT_TRUE(completions.waitFor(30));

    // The tone reaches the chosen output...
    std::size_t toneEndOnB = 0;
    ASSERT_TRUE(onB.waitUntil([&](const std::vector<float>& s) {
        const auto first = firstAbove(s, 0.125F);
        if (!first) return false;
        toneEndOnB = *first / 2 + 44'100 * 3 / 10;
        return s.size() / 2 > toneEndOnB + 4'410;
    })) << onB.errors().toStdString();
    // ...and the other one, recording since before B did, stays silent over
    // at least the same time.
    const std::size_t coveredOnA = toneEndOnB * 48'000 / 44'100 + 4'800;
    ASSERT_TRUE(onA.waitUntil([&](const std::vector<float>& s) { return s.size() / 2 > coveredOnA; }));
    engine.stop();
    EXPECT_FALSE(firstAbove(onA.channel(0), 0.01F).has_value());
    EXPECT_FALSE(firstAbove(onA.channel(1), 0.01F).has_value());
    EXPECT_GT(measureTone(onB.channel(0), 0, onB.frames()).amplitude, 0.0);
}

TEST_F(PulseAudioPlaybackPeerTest, TheDelayLineDelaysTheWetShareByTheSetTime) {
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(startDaemon({QStringLiteral("module-null-sink sink_name=ravik_out rate=48000 channels=2")}));

    platform::PulseAudioPlaybackEngine engine(kServerTimeout, kLatency);
    ASSERT_TRUE(engine.setOutputDevice(QStringLiteral("ravik_out")).has_value());
    constexpr double delaySeconds = 0.2;
    // Half dry, half delayed: the tone starts at half its level and rises to
    // full level once the delayed copy joins it (1 kHz stays in phase over
    // 200 ms), then the delayed copy rings on alone for the delay's length.
    engine.setDelay(delaySeconds, 50);
    engine.connect(kPlayerFormat);

    MonitorRecording recording(tools_->parec, QStringLiteral("ravik_out"), kRate);
    ASSERT_TRUE(recording.waitForStart()) << recording.errors().toStdString();
    ASSERT_TRUE(engine.start().has_value());
    constexpr double amplitude = 0.4;
    constexpr int buffers = 60;
    constexpr int toneFrames = buffers * kRate / 100;
    constexpr int delayFrames = int(delaySeconds * kRate);
    Completions completions;
    scheduleTone(engine, completions, buffers, amplitude);
    engine.play();
    ASSERT_TRUE(completions.waitFor(buffers));
    ASSERT_TRUE(recording.waitUntil([&](const std::vector<float>& s) {
        const auto first = firstAbove(s, float(amplitude / 4));
        return first && s.size() / 2 > *first / 2 + std::size_t(toneFrames + delayFrames + kRate / 10);
    }));
    engine.stop();

    const std::vector<float> samples = recording.channel(0);
    const auto dryOnset = firstAbove(samples, float(amplitude / 4));
    ASSERT_TRUE(dryOnset);
    const auto wetOnset = firstAbove(samples, float(amplitude * 0.75), *dryOnset);
    const auto end = lastAbove(samples, float(amplitude / 4));
    ASSERT_TRUE(wetOnset && end);
    constexpr double tolerance = kRate / 100.0;  // 10 ms
    EXPECT_NEAR(double(*wetOnset - *dryOnset), delayFrames, tolerance);
    EXPECT_NEAR(double(*end - *dryOnset), toneFrames + delayFrames, tolerance);

    const std::size_t margin = kRate / 100;
    EXPECT_NEAR(measureTone(samples, *dryOnset + margin, *wetOnset - margin).amplitude, amplitude / 2, 0.02);
    EXPECT_NEAR(measureTone(samples, *wetOnset + margin, *dryOnset + toneFrames - margin).amplitude, amplitude, 0.02);
    EXPECT_NEAR(measureTone(samples, *dryOnset + toneFrames + margin, *end - margin).amplitude, amplitude / 2, 0.02);
}

TEST_F(PulseAudioPlaybackPeerTest, ResetPlayerDropsWhatIsQueuedAndCompletesEveryBuffer) {
    SKIP_WITHOUT_TOOLS();
    ASSERT_TRUE(startDaemon({QStringLiteral("module-null-sink sink_name=ravik_out rate=48000 channels=2")}));

    platform::PulseAudioPlaybackEngine engine(kServerTimeout, kLatency);
    ASSERT_TRUE(engine.setOutputDevice(QStringLiteral("ravik_out")).has_value());
    engine.connect(kPlayerFormat);
    MonitorRecording recording(tools_->parec, QStringLiteral("ravik_out"), kRate);
    ASSERT_TRUE(recording.waitForStart()) << recording.errors().toStdString();
    ASSERT_TRUE(engine.start().has_value());

    // Ten seconds of tone in pieces of 100 ms; reset once two have played.
    constexpr int buffers = 100;
    Completions completions;
    scheduleTone(engine, completions, buffers, 0.3, kRate / 10);
    engine.play();
    ASSERT_TRUE(completions.waitFor(2));
    engine.resetPlayer();
    EXPECT_TRUE(engine.isPlayerPlaying());
    ASSERT_TRUE(completions.waitFor(buffers));

    // The player plays on: a loud marker scheduled now follows the little
    // that was played before the reset, not ten seconds of tone.
    Completions marker;
    engine.scheduleBuffer(tone(0, kRate / 10, 0.9), marker.next());
    ASSERT_TRUE(marker.waitFor(1));
    ASSERT_TRUE(recording.waitUntil([](const std::vector<float>& s) { return firstAbove(s, 0.8F).has_value(); }));
    engine.stop();

    EXPECT_EQ(completions.count(), buffers);
    EXPECT_EQ(marker.count(), 1);
    // Played and dropped alike completed on the stream's thread.
    EXPECT_EQ(completions.onCallerThread(), 0);
    const std::vector<float> samples = recording.channel(0);
    const auto toneOnset = firstAbove(samples, 0.15F);
    const auto markerOnset = firstAbove(samples, 0.8F);
    ASSERT_TRUE(toneOnset && markerOnset);
    EXPECT_LT(*markerOnset - *toneOnset, std::size_t(kRate));
}

}  // namespace
