// The audio monitor on a fake playback graph: graph build and bounded
// retries, the delivery queue, the per-buffer path, preroll and the
// playback start.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>

using namespace std::chrono_literals;

namespace framewell {

struct AudioPassthroughTestAccess {
    // Waits until every delivery queued so far has been processed.
    static void syncDeliveries(PreviewSessionStore& store) { store.passthroughDeliveryQueue_->sync([] {}); }
    static void blockDeliveries(PreviewSessionStore& store, std::shared_future<void> release) {
        store.passthroughDeliveryQueue_->async([release] { release.wait(); });
    }
    static int pendingDeliveries(PreviewSessionStore& store) {
        std::lock_guard lock(store.passthroughDeliveryPendingLock_);
        return store.passthroughDeliveryPendingCount_;
    }
    static void setExternalDeliveryGeneration(PreviewSessionStore& store, std::optional<std::uint64_t> generation) {
        std::lock_guard lock(store.externalAudioDeliveryLock_);
        store.externalAudioDeliveryGeneration_ = generation;
    }
    static void setExternalPreroll(PreviewSessionStore& store, std::optional<double> seconds) {
        std::lock_guard lock(store.passthroughLock_);
        store.externalSourceAudioPrerollOverrideSeconds_ = seconds;
    }
    static void setStabilizedOutputTiming(PreviewSessionStore& store, bool on) {
        store.stabilizesStandaloneUACOutputTiming_ = on;
    }
    static void setMuteUntil(PreviewSessionStore& store, double seconds) { store.audioMuteUntil_ = seconds; }
    static double now(const PreviewSessionStore& store) { return store.now(); }
    static int prerollFrames(PreviewSessionStore& store) {
        std::lock_guard lock(store.passthroughLock_);
        return store.passthroughPrerollFrames_;
    }
    static std::int64_t completedFrames(PreviewSessionStore& store) {
        std::lock_guard lock(store.passthroughLock_);
        return store.passthroughCompletedFrames_;
    }
    static bool startInFlight(PreviewSessionStore& store) {
        std::lock_guard lock(store.passthroughLock_);
        return store.audioPassthroughStartInFlight_;
    }
    static bool retryPending(const PreviewSessionStore& store) {
        return store.audioPassthroughRetryWorkItem_.isValid() && !store.audioPassthroughRetryWorkItem_.isCancelled();
    }
    static bool watchdogSeesAGraph(const PreviewSessionStore& store) {
        return store.passthroughPlaybackGraph_ != nullptr;
    }
};

namespace {

using Access = AudioPassthroughTestAccess;
using platform::AudioSampleFormat;
using platform::AudioStreamDescription;
using platform::SampleBuffer;
using test::FakeAudioPlaybackEngine;

constexpr int bufferFrames = 480;  // 10 ms at 48 kHz
// The first buffer reveals the format and the twelve after it are dropped.
constexpr int skippedBuffers = 13;
const AudioStreamDescription planarStereo48k{48000, 2, AudioSampleFormat::float32, false};

// A PCM buffer whose sample (channel, frame) is `value(channel)`.
SampleBuffer pcm(int channels, int frames, AudioSampleFormat format = AudioSampleFormat::int16,
                 bool interleaved = true, double rate = 48000,
                 const std::function<double(int)>& value = [](int channel) { return 0.1 * (channel + 1); }) {
    const AudioStreamDescription description{rate, channels, format, interleaved};
    SampleBuffer buffer;
    buffer.format = platform::FormatDescription::audioPCM(description);
    buffer.audioData.resize(qsizetype(frames) * description.bytesPerFrame());
    char* bytes = buffer.audioData.data();
    for (int c = 0; c < channels; ++c) {
        for (int f = 0; f < frames; ++f) {
            const std::size_t i = interleaved ? std::size_t(f) * std::size_t(channels) + std::size_t(c)
                                              : std::size_t(c) * std::size_t(frames) + std::size_t(f);
            if (format == AudioSampleFormat::int16) {
                const std::int16_t s = std::int16_t(value(c) * 32767.0);
                std::memcpy(bytes + i * 2, &s, 2);
            } else {
                const float s = float(value(c));
                std::memcpy(bytes + i * 4, &s, 4);
            }
        }
    }
    return buffer;
}

SampleBuffer stereoInt16(int frames = bufferFrames) { return pcm(2, frames); }

float firstSample(const SampleBuffer& planar, int side) {
    float value = 0;
    std::memcpy(&value, planar.audioData.constData() + std::size_t(side) * std::size_t(planar.audioFrameCount()) * 4, 4);
    return value;
}

class AudioPassthroughTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        clock.advance(100s);
        makeStore();
        // Neutral monitoring settings: what is played is what came in.
        store->setLimiterEnabled(false);
    }
    void TearDown() override {
        if (store) {
            Access::syncDeliveries(*store);
        }
    }

    std::shared_ptr<FakeAudioPlaybackEngine> startMonitor() {
        store->startAudioPassthrough();
        drain();
        return harness.audioEngines.last();
    }
    void deliver(const SampleBuffer& sample, std::optional<std::uint64_t> externalGeneration = std::nullopt,
                 int times = 1) {
        for (int i = 0; i < times; ++i) {
            store->enqueuePassthroughAudio(sample, externalGeneration);
            Access::syncDeliveries(*store);
        }
    }
    // Delivers the buffers a new source loses, then `count` that play.
    void deliverPastSkip(const SampleBuffer& sample, int count,
                         std::optional<std::uint64_t> externalGeneration = std::nullopt) {
        deliver(sample, externalGeneration, skippedBuffers + count);
    }
    std::size_t scheduled(const std::shared_ptr<FakeAudioPlaybackEngine>& engine) const {
        return engine->scheduledFrames().size();
    }
    // Lines of `category` with exactly this level and message, written since
    // the last markLog().
    int lines(const QString& level, const QString& message, const QString& category = QStringLiteral("Audio")) {
        const QStringList all = logLines();
        int n = 0;
        for (qsizetype i = logMark_; i < all.size(); ++i) {
            const QString& line = all[i];
            n += line.contains(QStringLiteral("] [") + level + QStringLiteral("] [")) &&
                         line.endsWith(QStringLiteral("[") + category + QStringLiteral("] ") + message)
                     ? 1
                     : 0;
        }
        return n;
    }
    void markLog() { logMark_ = logLines().size(); }
    int linesSinceMark(const QString& fragment) {
        const QStringList all = logLines();
        int n = 0;
        for (qsizetype i = logMark_; i < all.size(); ++i) {
            n += all[i].contains(fragment) ? 1 : 0;
        }
        return n;
    }
    qsizetype logMark_ = 0;

    QString failureText(int attempt, const QString& description) const {
        return l10n.localized(QStringLiteral("error.audio_passthrough_failed"), {attempt, description});
    }
};

// ---- Per-buffer path, preroll and playback start ----

TEST_F(AudioPassthroughTest, StereoCardPlaysAfterThirteenSkippedBuffersOnceEightyMillisecondsAreQueued) {
    const auto engine = startMonitor();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(store->isAudioPassthroughEnabled());
    EXPECT_EQ(engine->connectedFormat(), planarStereo48k);
    EXPECT_EQ(Access::prerollFrames(*store), 3840);
    EXPECT_TRUE(Access::watchdogSeesAGraph(*store));

    deliver(stereoInt16(), std::nullopt, skippedBuffers);
    EXPECT_EQ(scheduled(engine), 0u);
    EXPECT_EQ(lines(QStringLiteral("I"), QStringLiteral("[Audio Source] 2ch 48000.0Hz bits=16 bytesFrame=4 flags=0xc "
                                                         "common=3 interleaved=true layoutFallback=false")),
              1);
    EXPECT_EQ(lines(QStringLiteral("E"),
                    QStringLiteral("[Audio Format] source changed previous=nil current=2 ch, 48000 Hz, Int16, inter"),
                    QStringLiteral("PreviewSessionStore")),
              1);

    // 7 × 480 frames: still below the preroll.
    deliver(stereoInt16(), std::nullopt, 7);
    drain();
    EXPECT_EQ(scheduled(engine), 7u);
    EXPECT_EQ(engine->playCalls(), 0);

    deliver(stereoInt16());  // 3840 frames = 80 ms
    EXPECT_EQ(engine->playCalls(), 0) << "playback starts on the main thread";
    drain();
    EXPECT_EQ(engine->playCalls(), 1);
    EXPECT_EQ(lines(QStringLiteral("I"),
                    QStringLiteral("[Audio Preroll] playback started after 80ms buffered start_hop_excess_ms=0")),
              1);

    // Converted into the player's format, the channels kept apart.
    const std::vector<SampleBuffer> buffers = engine->scheduledBuffers();
    EXPECT_EQ(buffers.back().format.audio, planarStereo48k);
    EXPECT_NEAR(firstSample(buffers.back(), 0), 0.1f, 1e-3);
    EXPECT_NEAR(firstSample(buffers.back(), 1), 0.2f, 1e-3);

    // Completions count what the output consumed.
    engine->consume(3);
    EXPECT_EQ(Access::completedFrames(*store), 3 * bufferFrames);

    // Later buffers keep flowing, shaped by the monitoring settings; the
    // source line is logged only once.
    store->setInputGainDB(20 * std::log10(2.0));
    deliver(stereoInt16(), std::nullopt, 2);
    EXPECT_EQ(scheduled(engine), 10u);
    EXPECT_NEAR(firstSample(engine->scheduledBuffers().back(), 0), 0.2f, 1e-3);
    EXPECT_EQ(countLines(QStringLiteral("[Audio Source]")), 1);

    store->stopAudioPassthrough(false, false);
    EXPECT_FALSE(Access::watchdogSeesAGraph(*store));
    EXPECT_GE(engine->stops(), 1);
    EXPECT_FALSE(store->isAudioPassthroughEnabled());
}

TEST_F(AudioPassthroughTest, PrerollLengthFollowsTheSourceKind) {
    struct Case {
        const char* name;
        bool stabilized;
        std::optional<double> externalSeconds;
        int frames;
    };
    const Case cases[] = {
        {"capture card", false, std::nullopt, 3840},
        {"stabilised standalone audio", true, std::nullopt, 40800},  // 0.85 s
        {"phone source", true, 0.2, 9600},
        {"phone source below the minimum", false, 0.01, 1920},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->stopAudioPassthrough(false, false);
        Access::setStabilizedOutputTiming(*store, c.stabilized);
        Access::setExternalPreroll(*store, c.externalSeconds);
        startMonitor();
        EXPECT_EQ(Access::prerollFrames(*store), c.frames);
    }
}

TEST_F(AudioPassthroughTest, SourceFormatChangeResetsThePlayerAndSkipsAgain) {
    const auto engine = startMonitor();
    deliverPastSkip(stereoInt16(), 1);
    ASSERT_EQ(scheduled(engine), 1u);
    const int resetsBefore = engine->resets();

    const SampleBuffer mono = pcm(1, bufferFrames, AudioSampleFormat::float32, false);
    deliver(mono, std::nullopt, skippedBuffers);
    EXPECT_EQ(scheduled(engine), 1u);
    EXPECT_EQ(engine->resets(), resetsBefore + 1);
    EXPECT_EQ(lines(QStringLiteral("E"),
                    QStringLiteral("[Audio Format] source changed previous=2 ch, 48000 Hz, Int16, inter current=1 ch, "
                                   "48000 Hz, Float32, non-inter"),
                    QStringLiteral("PreviewSessionStore")),
              1);
    deliver(mono);
    ASSERT_EQ(scheduled(engine), 2u);
    // Mono plays on both sides.
    const SampleBuffer played = engine->scheduledBuffers().back();
    EXPECT_NEAR(firstSample(played, 0), 0.1f, 1e-4);
    EXPECT_NEAR(firstSample(played, 1), 0.1f, 1e-4);
}

TEST_F(AudioPassthroughTest, EightChannelSourcePlaysItsDominantPair) {
    struct Case {
        const char* name;
        double pair23Right;  // pair (0,1) is (0.3, 0), pair (2,3) is (0.3, this)
        float expectedRight;
    };
    const Case cases[] = {{"more than twice the energy", 0.4, 0.4f}, {"exactly twice the energy", 0.3, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->stopAudioPassthrough(false, false);
        const auto engine = startMonitor();
        const SampleBuffer eight = pcm(8, bufferFrames, AudioSampleFormat::int16, true, 48000, [&](int channel) {
            return channel == 0 || channel == 2 ? 0.3 : channel == 3 ? c.pair23Right : 0.0;
        });
        deliverPastSkip(eight, 1);
        ASSERT_EQ(scheduled(engine), 1u);
        const SampleBuffer played = engine->scheduledBuffers().back();
        EXPECT_NEAR(firstSample(played, 0), 0.3f, 1e-3);
        EXPECT_NEAR(firstSample(played, 1), c.expectedRight, 1e-3);
    }
    EXPECT_EQ(lines(QStringLiteral("I"),
                    QStringLiteral("Audio multichannel source 8ch/48000Hz will use adaptive stereo-pair downmix"),
                    QStringLiteral("PreviewSessionStore")),
              2);
}

TEST_F(AudioPassthroughTest, ThreeChannelSourceNeverPlaysItsThirdChannel) {
    const auto engine = startMonitor();
    deliverPastSkip(pcm(3, bufferFrames, AudioSampleFormat::int16, true, 48000,
                        [](int channel) { return channel == 2 ? 0.9 : 0.05; }),
                    1);
    ASSERT_EQ(scheduled(engine), 1u);
    EXPECT_NEAR(firstSample(engine->scheduledBuffers().back(), 0), 0.05f, 1e-3);
    EXPECT_NEAR(firstSample(engine->scheduledBuffers().back(), 1), 0.05f, 1e-3);
}

TEST_F(AudioPassthroughTest, UnusableDescriptionFallsBackToStereoOnlyForMultichannelSources) {
    struct Case {
        int channels;
        int sourceLines;
    };
    for (const Case& c : {Case{6, 1}, Case{2, 0}}) {
        SCOPED_TRACE(c.channels);
        store.reset();
        markLog();
        makeStore();
        const auto engine = startMonitor();
        deliverPastSkip(pcm(c.channels, bufferFrames, AudioSampleFormat::int16, true, 0.0), 2);
        EXPECT_EQ(scheduled(engine), 0u);
        EXPECT_EQ(lines(QStringLiteral("I"), QStringLiteral("[Audio Source] %1ch 0.0Hz bits=16 bytesFrame=%2 flags=0xc "
                                                             "common=1 interleaved=false layoutFallback=true")
                                                 .arg(c.channels)
                                                 .arg(c.channels * 2)),
                  c.sourceLines);
    }
    EXPECT_EQ(countLines(QStringLiteral("[Audio Buffer] no converter")), 1) << "the failure is logged once";
}

TEST_F(AudioPassthroughTest, MutedOrStudioOwnedOrStoppedDeliveriesAreDropped) {
    const auto engine = startMonitor();
    deliverPastSkip(stereoInt16(), 1);
    ASSERT_EQ(scheduled(engine), 1u);

    Access::setMuteUntil(*store, Access::now(*store) + 1.0);
    deliver(stereoInt16());
    EXPECT_EQ(scheduled(engine), 1u);
    advance(1s);
    deliver(stereoInt16());
    EXPECT_EQ(scheduled(engine), 2u);

    store->stopAudioPassthrough(false, false);
    deliver(stereoInt16());
    EXPECT_EQ(scheduled(engine), 2u);
}

TEST_F(AudioPassthroughTest, OnlyTheCurrentSourceGenerationIsPlayed) {
    const auto engine = startMonitor();
    Access::setExternalDeliveryGeneration(*store, 5);
    deliverPastSkip(stereoInt16(), 1, 5);
    ASSERT_EQ(scheduled(engine), 1u);

    struct Case {
        const char* name;
        std::optional<std::uint64_t> generation;
        std::size_t scheduledAfter;
    };
    const Case cases[] = {
        {"the replaced phone source", 4, 1},
        {"the capture card while a phone source is active", std::nullopt, 1},
        {"the phone source in force", 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deliver(stereoInt16(), c.generation);
        EXPECT_EQ(scheduled(engine), c.scheduledAfter);
    }
    // Back to the card: its audio plays again, the phone's does not.
    Access::setExternalDeliveryGeneration(*store, std::nullopt);
    deliver(stereoInt16(), 5);
    EXPECT_EQ(scheduled(engine), 2u);
    deliver(stereoInt16());
    EXPECT_EQ(scheduled(engine), 3u);
}

TEST_F(AudioPassthroughTest, FullDeliveryQueueDropsAndCountsThe129thSample) {
    startMonitor();
    std::promise<void> release;
    Access::blockDeliveries(*store, release.get_future().share());
    for (int i = 0; i < 128; ++i) {
        store->enqueuePassthroughAudio(stereoInt16(), std::nullopt);
    }
    EXPECT_EQ(Access::pendingDeliveries(*store), 128);
    EXPECT_EQ(store->passthroughDeliveryDropCount(), 0);
    store->enqueuePassthroughAudio(stereoInt16(), std::nullopt);
    EXPECT_EQ(store->passthroughDeliveryDropCount(), 1);
    EXPECT_EQ(Access::pendingDeliveries(*store), 128);

    release.set_value();
    Access::syncDeliveries(*store);
    EXPECT_EQ(Access::pendingDeliveries(*store), 0);
    store->enqueuePassthroughAudio(stereoInt16(), std::nullopt);
    Access::syncDeliveries(*store);
    EXPECT_EQ(Access::pendingDeliveries(*store), 0);
    EXPECT_EQ(store->passthroughDeliveryDropCount(), 1);
}

TEST_F(AudioPassthroughTest, StartHopExcessBeyondTwentyMillisecondsIsTrimmedInWholeBuffers) {
    struct Case {
        int hopBuffers;  // scheduled while the start waits for the main thread
        const char* line;
        int droppedAfter;
    };
    const Case cases[] = {
        {2, "[Audio Preroll] playback started after 80ms buffered start_hop_excess_ms=20", 0},
        {3, "[Audio Preroll] playback started after 80ms buffered start_hop_excess_ms=30 trimmed", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hopBuffers);
        store->stopAudioPassthrough(false, false);
        markLog();
        const auto engine = startMonitor();
        deliverPastSkip(stereoInt16(), 8);  // the preroll is reached; the start is posted
        deliver(stereoInt16(), std::nullopt, c.hopBuffers);
        drain();
        ASSERT_EQ(engine->playCalls(), 1);
        EXPECT_EQ(lines(QStringLiteral("I"), QLatin1String(c.line)), 1);

        const std::size_t before = scheduled(engine);
        deliver(stereoInt16(), std::nullopt, c.droppedAfter);
        EXPECT_EQ(scheduled(engine), before);
        deliver(stereoInt16());
        EXPECT_EQ(scheduled(engine), before + 1);
    }
}

TEST_F(AudioPassthroughTest, BufferLargerThanTheRemainingExcessEndsTheDiscardAndPlays) {
    const auto engine = startMonitor();
    deliverPastSkip(stereoInt16(), 8);
    deliver(stereoInt16(), std::nullopt, 3);  // 1440 frames: 30 ms
    drain();
    const std::size_t before = scheduled(engine);
    deliver(stereoInt16());  // 960 frames left to drop
    EXPECT_EQ(scheduled(engine), before);
    deliver(stereoInt16(1000));
    EXPECT_EQ(scheduled(engine), before + 1);
    EXPECT_EQ(engine->scheduledFrames().back(), 1000);
}

TEST_F(AudioPassthroughTest, PlayerThatRefusesToPlayStopsTheMonitor) {
    harness.audioEngines.script().playThrows = true;
    const auto engine = startMonitor();
    deliverPastSkip(stereoInt16(), 8);
    drain();
    EXPECT_FALSE(store->isAudioPassthroughEnabled());
    EXPECT_EQ(store->lastError(), failureText(1, QStringLiteral("player started when engine not running")));
    EXPECT_EQ(lines(QStringLiteral("E"), QStringLiteral("[Audio Preroll] player start rejected; passthrough stopped")), 1);
    advance(5s);
    EXPECT_EQ(harness.audioEngines.count(), 1u) << "no automatic restart";
}

TEST_F(AudioPassthroughTest, StoppedEngineFoundByADeliveryRebuildsTheGraph) {
    const auto engine = startMonitor();
    engine->setRunning(false);
    deliver(stereoInt16());
    drain();
    EXPECT_EQ(lines(QStringLiteral("E"), QStringLiteral("[Audio Graph] full passthrough rebuild requested")), 1);
    EXPECT_EQ(harness.audioEngines.count(), 2u);
    EXPECT_TRUE(store->isAudioPassthroughEnabled());
}

// ---- Graph build and bounded retries ----

TEST_F(AudioPassthroughTest, RouteNotReadyIsRetriedAfterHalfASecondThenASecond) {
    struct Case {
        const char* name;
        std::vector<double> routeRates;  // per attempt
        bool starts;
    };
    const Case cases[] = {{"ready at the third attempt", {0, 0, 48000}, true},
                          {"never ready", {0, 0, 0}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        markLog();
        harness.audioEngines = test::FakeAudioPlaybackEngines{};
        for (double rate : c.routeRates) {
            harness.audioEngines.script().routeFormatsPerEngine.push_back(
                AudioStreamDescription{rate, 2, AudioSampleFormat::float32, false});
        }
        makeStore();
        store->startAudioPassthrough();
        EXPECT_EQ(harness.audioEngines.count(), 1u);
        advance(499ms);
        EXPECT_EQ(harness.audioEngines.count(), 1u);
        advance(1ms);
        EXPECT_EQ(harness.audioEngines.count(), 2u);
        advance(999ms);
        EXPECT_EQ(harness.audioEngines.count(), 2u);
        advance(1ms);  // 1.5 s after the first attempt
        EXPECT_EQ(harness.audioEngines.count(), 3u);
        EXPECT_EQ(store->isAudioPassthroughEnabled(), c.starts);
        EXPECT_FALSE(Access::startInFlight(*store));
        advance(10s);
        EXPECT_EQ(harness.audioEngines.count(), 3u) << "at most three attempts";
        const int notReady = lines(QStringLiteral("W"), QStringLiteral("Audio output route is not ready (sampleRate=0.0 "
                                                                        "channels=2); deferring passthrough start"));
        const int exhausted = lines(QStringLiteral("E"), QStringLiteral("Audio passthrough exhausted bounded retries: "
                                                                         "sampleRate=0.0 channels=2"));
        EXPECT_EQ(notReady, c.starts ? 2 : 3);
        EXPECT_EQ(exhausted, c.starts ? 0 : 1);
        EXPECT_TRUE(store->lastError().isEmpty()) << "no engine failed to start";
    }
}

TEST_F(AudioPassthroughTest, ConnectionFormatsAreTriedInOrderUntilOneIsTaken) {
    harness.audioEngines.script().routeFormat = AudioStreamDescription{96000, 6, AudioSampleFormat::float32, true};
    harness.audioEngines.script().rejectedConnectRates = {96000, 48000};
    const auto engine = startMonitor();
    ASSERT_TRUE(store->isAudioPassthroughEnabled());
    EXPECT_EQ(engine->connectedFormat(), (AudioStreamDescription{44100, 2, AudioSampleFormat::float32, false}));
    EXPECT_EQ(engine->connectAttempts().size(), 3u);
    EXPECT_EQ(lines(QStringLiteral("E"), QStringLiteral("Audio connect(96000.0Hz) threw NSException: format not supported")),
              1);
    EXPECT_EQ(lines(QStringLiteral("E"), QStringLiteral("Audio connect(48000.0Hz) threw NSException: format not supported")),
              1);
    EXPECT_EQ(Access::prerollFrames(*store), 3528);  // 80 ms at 44.1 kHz
    // The route's format is what the diagnostics report.
    const QJsonObject audio = store->makeCaptureDiagnosticSnapshot().value(QStringLiteral("audio")).toObject();
    EXPECT_EQ(audio.value(QStringLiteral("last_setup_output_rate_hz")).toDouble(), 96000.0);
    EXPECT_EQ(audio.value(QStringLiteral("last_setup_output_channels")).toInt(), 6);
}

TEST_F(AudioPassthroughTest, FailuresOfEveryAttemptEndInTheExhaustionLine) {
    struct Case {
        const char* name;
        std::function<void(test::FakeAudioPlaybackEngines&)> script;
        const char* exhaustedLine;
        bool hasError;
        QString lastError;
    };
    const QString busy = QStringLiteral("sink busy");
    const QString noOutput = QStringLiteral("no audio output available");
    const Case cases[] = {
        {"every connection format rejected",
         [](test::FakeAudioPlaybackEngines& engines) {
             engines.script().rejectedConnectRates = {48000, 44100};
         },
         "Audio passthrough exhausted bounded retries: all connection formats rejected", false, QString()},
        {"the engine refuses to start",
         [](test::FakeAudioPlaybackEngines& engines) { engines.script().startFailures = 3; },
         "Audio passthrough exhausted bounded retries: sink busy | sink busy", true, failureText(3, busy)},
        {"no sound server", [](test::FakeAudioPlaybackEngines& engines) { engines.setUnavailable(true); },
         "Audio passthrough exhausted bounded retries: no audio output available | no audio output available", true,
         failureText(3, noOutput)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        markLog();
        harness.audioEngines = test::FakeAudioPlaybackEngines{};
        c.script(harness.audioEngines);
        makeStore();
        store->startAudioPassthrough();
        advance(500ms);
        advance(1s);
        EXPECT_FALSE(store->isAudioPassthroughEnabled());
        EXPECT_FALSE(Access::startInFlight(*store));
        EXPECT_EQ(lines(QStringLiteral("E"), QLatin1String(c.exhaustedLine)), 1);
        EXPECT_EQ(store->lastError(), c.lastError);
        EXPECT_EQ(linesSinceMark(QStringLiteral("Capture lifecycle stage=audio_passthrough_retries_exhausted")),
                  c.hasError ? 1 : 0);
        EXPECT_EQ(linesSinceMark(QStringLiteral("Runtime evidence phase=audio_passthrough_start")), c.hasError ? 1 : 0);
        EXPECT_EQ(linesSinceMark(QStringLiteral("Audio connect: all format candidates failed")), c.hasError ? 0 : 3);
    }
}

TEST_F(AudioPassthroughTest, EngineStartFailureThenSuccessKeepsTheAttemptText) {
    harness.audioEngines.script().startFailures = 1;
    store->startAudioPassthrough();
    EXPECT_EQ(store->lastError(), failureText(1, QStringLiteral("sink busy")));
    EXPECT_TRUE(Access::retryPending(*store));
    advance(500ms);
    EXPECT_TRUE(store->isAudioPassthroughEnabled());
    EXPECT_FALSE(Access::retryPending(*store));
}

TEST_F(AudioPassthroughTest, StopWhileARetryIsPendingCancelsIt) {
    harness.audioEngines.script().routeFormat = AudioStreamDescription{};
    store->startAudioPassthrough();
    ASSERT_TRUE(Access::retryPending(*store));
    store->stopAudioPassthrough(false, false);
    EXPECT_FALSE(Access::retryPending(*store));
    EXPECT_FALSE(Access::startInFlight(*store));
    advance(5s);
    EXPECT_EQ(harness.audioEngines.count(), 1u);

    // A new start supersedes the old one; its own retries go on.
    store->startAudioPassthrough();
    advance(500ms);
    EXPECT_EQ(harness.audioEngines.count(), 3u);
}

TEST_F(AudioPassthroughTest, GraphTakesTheSettingsOfTheMonitor) {
    struct Case {
        const char* name;
        double syncOffsetMs;
        double delaySeconds;
        double wetDryMix;
    };
    const Case cases[] = {
        {"negative offset: transparent", -40, 0, 0},
        {"half a millisecond: transparent", 0.5, 0.0005, 0},
        {"positive offset: delayed", 23, 0.023, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->stopAudioPassthrough(false, false);
        store->setAudioSyncOffsetMs(c.syncOffsetMs);
        store->setMonitorVolume(0.25);
        const auto engine = startMonitor();
        EXPECT_DOUBLE_EQ(engine->delaySeconds().value_or(-1), c.delaySeconds);
        EXPECT_DOUBLE_EQ(engine->wetDryMix().value_or(-1), c.wetDryMix);
        EXPECT_DOUBLE_EQ(engine->volume().value_or(-1), 0.25);
    }
}

TEST_F(AudioPassthroughTest, SelectedOutputDeviceIsUsedWhenListed) {
    platform::AudioOutputList outputs;
    outputs.outputs = {{3, QStringLiteral("sink-a"), QStringLiteral("Speakers")},
                       {7, QStringLiteral("sink-b"), QStringLiteral("Headphones")}};
    harness.audioDevices.setOutputs(outputs);

    struct Case {
        const char* name;
        QString uid;
        std::optional<int> failure;
        QString expectedDevice;
        int warnings;
    };
    const Case cases[] = {
        {"listed", QStringLiteral("sink-b"), std::nullopt, QStringLiteral("sink-b"), 0},
        {"not listed: the default output", QStringLiteral("sink-gone"), std::nullopt, QString(), 0},
        {"refused: the default output", QStringLiteral("sink-a"), -5, QString(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->stopAudioPassthrough(false, false);
        harness.audioEngines.script().outputDeviceFailure = c.failure;
        markLog();
        store->setSelectedOutputDeviceUID(c.uid);
        const auto engine = startMonitor();
        EXPECT_TRUE(store->isAudioPassthroughEnabled());
        EXPECT_EQ(engine->outputDevice(), c.expectedDevice);
        EXPECT_EQ(lines(QStringLiteral("W"),
                        QStringLiteral("Audio output device override failed status=-5 uid=") + c.uid),
                  c.warnings);
    }
}

}  // namespace
}  // namespace framewell
