// The capture engine's audio monitor against a real PulseAudio daemon that
// the test starts on a private socket: a capture card's 16-bit stereo tone
// fed to the monitor is converted, played into a null output and recorded
// from that output's monitor with parec. It must arrive at the level the
// card sent, shortly after it was fed, and the sync offset must hold it back
// by the offset. Recording always starts before playing, so the monitor
// holds the rate the output was made with.
#include "../capture/engine/EngineTestFixture.h"

#include "platform/audio/AudioPlaybackEngine.h"
#include "support/PrivatePulseAudio.h"
#include "support/PulseToneRecording.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace framewell::test {
namespace {

constexpr int kRate = 48'000;
constexpr int kPiece = kRate / 100;  // 10 ms, as capture cards deliver
constexpr double kAmplitude = 0.25;   // -12 dBFS
const QString kSink = QStringLiteral("ravik_monitor");

// `frames` frames of a 1 kHz tone as a card sends it: interleaved 16-bit
// stereo, the phase running on from `startFrame`.
platform::SampleBuffer cardTone(int startFrame, int frames) {
    const platform::AudioStreamDescription format{kRate, 2, platform::AudioSampleFormat::int16, true};
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double v = kAmplitude * std::sin(2 * std::numbers::pi * kToneHz * double(startFrame + i) / kRate);
        samples[2 * std::size_t(i)] = samples[2 * std::size_t(i) + 1] = std::int16_t(std::lround(v * 32767));
    }
    platform::SampleBuffer buffer;
    buffer.format = platform::FormatDescription::audioPCM(format);
    buffer.presentationTime = platform::MediaTime{startFrame, kRate};
    buffer.duration = platform::MediaTime{frames, kRate};
    buffer.audioData =
        QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(std::int16_t)));
    return buffer;
}

class AudioMonitorPeerTest : public EngineTestFixture {
protected:
    void SetUp() override {
        const auto pulseaudio = findTool(QStringLiteral("pulseaudio"));
        parec_ = findTool(QStringLiteral("parec"));
        if (!pulseaudio || !parec_) {
            GTEST_SKIP() << "pulseaudio or parec is not installed (Debian packages pulseaudio, pulseaudio-utils)";
        }
        daemon_ = std::make_unique<PrivatePulseAudio>(
            *pulseaudio, dir_,
            QStringList{QStringLiteral("module-null-sink sink_name=%1 rate=48000 channels=2").arg(kSink)});
        ASSERT_TRUE(daemon_->started()) << daemon_->output().toStdString();
        const auto ready = daemon_->waitForSources();
        ASSERT_TRUE(ready.has_value()) << ready.error().message.toStdString();

        // The engine plays through the real sound server.
        PreviewSessionStore::Services services = harness.services();
        services.audioPlaybackEngineFactory = platform::makePulseAudioPlaybackEngine;
        services.audioConverterFactory = platform::AudioConverter::make;
        store = std::make_unique<PreviewSessionStore>(services);
        store->setSelectedOutputDeviceUID(kSink);
        store->setAudioSyncMode(MacAudioSyncMode::manual);
        store->setAudioSyncManualTrimMs(0);
    }

    void TearDown() override {
        if (store) {
            store->stopAudioPassthrough(false, false);
            store->waitForQueuedWork();
            drain();
        }
    }

    // Feeds `pieces` pieces of one continuous tone to the monitor as the
    // capture path does, in runs that stay below the delivery queue's limit,
    // and lets the main thread start playback once the preroll is queued.
    // The first piece goes alone, as a card's first buffer arrives alone: it
    // sets up the conversion, and pieces queued behind it belong to the
    // player's earlier generation and would be dropped.
    void feedTone(int pieces) {
        store->enqueuePassthroughAudio(cardTone(0, kPiece), std::nullopt);
        store->waitForQueuedWork();
        for (int i = 1; i < pieces; ++i) {
            store->enqueuePassthroughAudio(cardTone(i * kPiece, kPiece), std::nullopt);
            if (i % 32 == 31) {
                store->waitForQueuedWork();
                drain();
            }
        }
        store->waitForQueuedWork();
        drain();
    }

    // Plays one tone of `pieces` pieces through a freshly started monitor;
    // answers the recorded frames from the feed to the tone's onset, and
    // where the onset lies in the recording.
    struct Arrival {
        std::size_t feedFrame = 0;
        std::size_t onsetFrame = 0;
        double latencyMs() const { return double(onsetFrame - feedFrame) * 1000.0 / kRate; }
    };
    std::optional<Arrival> playTone(MonitorRecording& recording, int pieces) {
        store->startAudioPassthrough();
        drain();
        if (!store->isAudioPassthroughEnabled()) {
            ADD_FAILURE() << "the monitor did not start: " << store->lastError().toStdString();
            return std::nullopt;
        }
        // What has been recorded until now is silence: the tone starts after.
        recording.waitUntil([](const std::vector<float>&) { return true; });
        Arrival arrival;
        arrival.feedFrame = recording.frames();
        feedTone(pieces);
        const bool heard = recording.waitUntil([&](const std::vector<float>& s) {
            const auto onset = firstAbove(s, 0.05F, 2 * arrival.feedFrame);
            return onset && s.size() / 2 > *onset / 2 + std::size_t(kRate * 6 / 5);
        });
        if (!heard) {
            ADD_FAILURE() << "the tone never arrived: " << recording.errors().toStdString();
            return std::nullopt;
        }
        const std::vector<float> left = recording.channel(0);
        arrival.onsetFrame = *firstAbove(left, 0.05F, arrival.feedFrame);
        store->stopAudioPassthrough(false, false);
        store->waitForQueuedWork();
        drain();
        return arrival;
    }

    std::optional<QString> parec_;
    TempDir dir_;
    std::unique_ptr<PrivatePulseAudio> daemon_;
};

TEST_F(AudioMonitorPeerTest, CardToneArrivesAtItsLevelSoonAfterItWasFed) {
    MonitorRecording recording(*parec_, kSink, kRate);
    ASSERT_TRUE(recording.waitForStart()) << recording.errors().toStdString();

    const std::optional<Arrival> arrival = playTone(recording, 100);
    ASSERT_TRUE(arrival.has_value());
    // Near real time: the preroll (80 ms) plus the output's own buffering;
    // generous, as a busy machine may be slow to run the feed.
    EXPECT_LT(arrival->latencyMs(), 600.0);

    // Both sides carry the card's tone at its level (the limiter shaves
    // 0.2 dB off a -12 dBFS tone) and nothing else.
    for (int side = 0; side < 2; ++side) {
        const std::vector<float> samples = recording.channel(side);
        const std::size_t begin = arrival->onsetFrame + kRate / 10;
        const ToneMeasure tone = measureTone(samples, begin, begin + kRate / 2);
        EXPECT_NEAR(20 * std::log10(tone.amplitude / kAmplitude), -0.2, 0.1) << "side " << side;
        EXPECT_GT(tone.purity, 0.98) << "side " << side;
    }
}

TEST_F(AudioMonitorPeerTest, SyncOffsetHoldsTheMonitorBackByTheOffset) {
    MonitorRecording recording(*parec_, kSink, kRate);
    ASSERT_TRUE(recording.waitForStart()) << recording.errors().toStdString();

    const std::optional<Arrival> plain = playTone(recording, 60);
    ASSERT_TRUE(plain.has_value());
    store->setAudioSyncManualTrimMs(250);
    const std::optional<Arrival> delayed = playTone(recording, 60);
    ASSERT_TRUE(delayed.has_value());

    // Both runs go through the same preroll and output; only the delay unit
    // differs. Each arrival is timed against what parec had delivered when
    // the feed began, which a busy machine blurs by tens of milliseconds, so
    // the bounds are wide; the delay line's own accuracy is measured by the
    // playback graph's peer test within a single recording.
    const double added = delayed->latencyMs() - plain->latencyMs();
    EXPECT_GT(added, 120.0) << "plain " << plain->latencyMs() << " ms, delayed " << delayed->latencyMs() << " ms";
    EXPECT_LT(added, 400.0) << "plain " << plain->latencyMs() << " ms, delayed " << delayed->latencyMs() << " ms";
}

}  // namespace
}  // namespace framewell::test
