// The engine's audio and video telemetry windows: gap classification, the
// logging cadence, anomaly lines, the monitor state in the audio line, and
// resets asked for from another thread.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace framewell {

struct AVTelemetryTestAccess {
    // Published on the main thread, as the session start does.
    static void setSessionStart(PreviewSessionStore& store, double start, const QString& pixelFormat = "420v") {
        store.lifecycle_.setSessionStartTime(start);
        store.activePixelFormat_ = pixelFormat;
        store.refreshSampleRoadMirror();
    }
    struct Delivery {
        int pending = 0;
        int drops = 0;
    };
    static void setDeliveryCounts(PreviewSessionStore& store, Delivery counts) {
        std::lock_guard lock(store.passthroughDeliveryPendingLock_);
        store.passthroughDeliveryPendingCount_ = counts.pending;
        store.passthroughDeliveryDropCount_ = counts.drops;
    }
    static PreviewSessionStore::AudioTelemetryWindow audio(const PreviewSessionStore& store) {
        return store.audioTelemetry_;
    }
    static PreviewSessionStore::VideoTelemetryWindow video(const PreviewSessionStore& store) {
        return store.videoTelemetry_;
    }
    static void openVideoWindow(PreviewSessionStore& store, double start, double end) {
        store.videoTelemetry_.windowStart = start;
        store.videoTelemetry_.nextLogTime = end;
    }
    struct Monitor {
        std::optional<double> prerollOverride;
        bool stabilizes = false;
        bool playbackStarted = false;
        std::int64_t scheduledFrames = 0;
        std::int64_t completedFrames = 0;
        double outputRate = 0;
    };
    static void setMonitor(PreviewSessionStore& store, const Monitor& monitor) {
        std::lock_guard lock(store.passthroughLock_);
        store.externalSourceAudioPrerollOverrideSeconds_ = monitor.prerollOverride;
        store.stabilizesStandaloneUACOutputTiming_ = monitor.stabilizes;
        store.passthroughPlaybackStarted_ = monitor.playbackStarted;
        store.passthroughScheduledFrames_ = monitor.scheduledFrames;
        store.passthroughCompletedFrames_ = monitor.completedFrames;
        store.passthroughOutputSampleRate_ = monitor.outputRate;
    }
};

namespace {

using Access = AVTelemetryTestAccess;

// Presentation times in whole milliseconds, so steps are exact.
platform::SampleBuffer audioSample(std::int64_t ptsMs) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::audioPCM({48000, 2, platform::AudioSampleFormat::float32, true});
    sample.presentationTime = platform::MediaTime{ptsMs, 1000};
    return sample;
}

platform::SampleBuffer videoSample(std::int64_t ptsMs) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, 1920, 1080);
    sample.presentationTime = platform::MediaTime{ptsMs, 1000};
    return sample;
}

// From callback `atIndex` on, callbacks come later by `extraWallMs` and
// presentation times by `extraPTSMs`: one longer step of each.
struct Disturbance {
    int atIndex = -1;
    int extraWallMs = 0;
    int extraPTSMs = 0;
};

class AVTelemetryTest : public test::EngineTestFixture {
protected:
    void SetUp() override { makeStore(); }

    QStringList linesWith(const QString& fragment) {
        QStringList found;
        for (const QString& line : logLines()) {
            if (line.contains(fragment)) {
                found << line;
            }
        }
        return found;
    }

    // Audio every 20 ms (presentation times likewise) from `from` to `to`
    // seconds after `start`; the callback at i / 50 s keeps the window ends
    // exact. `disturb` may shift one callback's time and presentation time.
    void feedAudio(double start, int fromIndex, int toIndex, Disturbance disturbance = {}) {
        feed(start, fromIndex, toIndex, 50, disturbance, [this](std::int64_t ptsMs, double t) {
            store->recordAudioTelemetry(audioSample(ptsMs), t);
        });
    }
    // Video at 25 fps, likewise.
    void feedVideo(double start, int fromIndex, int toIndex, Disturbance disturbance = {}) {
        feed(start, fromIndex, toIndex, 25, disturbance, [this](std::int64_t ptsMs, double t) {
            store->recordVideoTelemetry(videoSample(ptsMs), t);
        });
    }

    // The `tag` lines logged since `before` lines of it: none when `expected`
    // is empty, else one, for the window `head` names, holding `expected`.
    void expectAnomaly(const QString& tag, int before, const QString& head, const std::optional<QString>& expected) {
        const QStringList anomalies = linesWith(tag).mid(before);
        if (!expected) {
            EXPECT_TRUE(anomalies.isEmpty()) << anomalies.join('\n').toStdString();
            return;
        }
        ASSERT_EQ(anomalies.size(), 1) << anomalies.join('\n').toStdString();
        EXPECT_TRUE(anomalies[0].contains(head));
        EXPECT_TRUE(anomalies[0].contains(*expected)) << anomalies[0].toStdString();
    }

private:
    template <typename Record>
    static void feed(double start, int fromIndex, int toIndex, int perSecond, Disturbance disturbance, Record record) {
        int wallShift = 0;
        int ptsShift = 0;
        for (int i = fromIndex; i <= toIndex; ++i) {
            if (i == disturbance.atIndex) {
                wallShift = disturbance.extraWallMs;
                ptsShift = disturbance.extraPTSMs;
            }
            record(std::int64_t(i) * (1000 / perSecond) + ptsShift, start + i / double(perSecond) + wallShift / 1000.0);
        }
    }
};

TEST_F(AVTelemetryTest, AudioCallbackAndPresentationStepsAreClassifiedAtTheirBounds) {
    struct Case {
        int wallMs;
        int ptsMs;
        int bursts;
        int largeGaps;
        int jumps;
    };
    const std::vector<Case> cases = {
        {4, 20, 1, 0, 0},  {5, 20, 0, 0, 0},  {40, 20, 0, 0, 0}, {41, 20, 0, 1, 0},
        {20, 40, 0, 0, 0}, {20, 41, 0, 0, 1}, {0, 0, 1, 0, 0},
    };
    std::int64_t jumpsBefore = Access::audio(*store).ptsJumpTotal;
    for (const double base : {100.0, 1234.567}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "base " << base << " wall " << c.wallMs << " pts " << c.ptsMs);
            store->resetAudioTelemetry();
            store->recordAudioTelemetry(audioSample(5000), base);
            store->recordAudioTelemetry(audioSample(5000 + c.ptsMs), base + c.wallMs / 1000.0);
            const auto window = Access::audio(*store);
            EXPECT_EQ(window.callbackCount, 2);
            EXPECT_EQ(window.burstCount, c.bursts);
            EXPECT_EQ(window.largeGapCount, c.largeGaps);
            EXPECT_EQ(window.maxWallGapMs, c.wallMs);
            EXPECT_EQ(window.maxPTSGapMs, c.ptsMs);
            EXPECT_EQ(window.ptsJumpWindowCount, c.jumps);
            // The total survives every reset.
            EXPECT_EQ(window.ptsJumpTotal, jumpsBefore + c.jumps);
            jumpsBefore = window.ptsJumpTotal;
        }
    }
}

TEST_F(AVTelemetryTest, PresentationStepNeedsTwoValidTimesAndCountsBackwardSteps) {
    store->recordAudioTelemetry(audioSample(1000), 50.0);
    platform::SampleBuffer untimed = audioSample(0);
    untimed.presentationTime = platform::MediaTime::invalid();
    store->recordAudioTelemetry(untimed, 50.02);
    store->recordAudioTelemetry(audioSample(9000), 50.04);  // after an invalid time: no step
    EXPECT_EQ(Access::audio(*store).maxPTSGapMs, 0);
    store->recordAudioTelemetry(audioSample(8900), 50.06);  // 100 ms backwards
    EXPECT_EQ(Access::audio(*store).maxPTSGapMs, 100);
    EXPECT_EQ(Access::audio(*store).ptsJumpWindowCount, 1);
}

TEST_F(AVTelemetryTest, HealthyAudioLogsEveryWindowFor35SecondsThenOnlyInANewMinute) {
    const double start = 1000.0;
    Access::setSessionStart(*store, start);
    feedAudio(start, 0, 150 * 50);
    const QStringList lines = linesWith(QStringLiteral("[Audio"));
    QStringList stamps;
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(QStringLiteral("[Audio Telemetry] +"))) << line.toStdString();
        stamps << line.section(QStringLiteral("[Audio Telemetry] "), 1).section(QLatin1Char(' '), 0, 0);
    }
    EXPECT_EQ(stamps, (QStringList{"+5s", "+10s", "+15s", "+20s", "+25s", "+30s", "+35s", "+60s", "+120s"}));
    EXPECT_EQ(linesWith(QStringLiteral(
                  "[Audio Telemetry] +10s window=5000ms callbacks=250 burst<5ms=0 gap>40ms=0 maxWallGap=20ms "
                  "maxCallbackWork=0ms maxPTSGap=20ms ptsJumpsWindow=0 ptsJumpsTotal=0 passthrough=false "
                  "prerollMs=80 queuedMs=0 prerollLatched=false deliveryPending=0 deliveryDrops=0"))
                  .size(),
              1);
    EXPECT_EQ(linesWith(QStringLiteral("[Audio Telemetry] +5s window=5000ms callbacks=251 ")).size(), 1)
        << "the first window counts its opening callback";
}

TEST_F(AVTelemetryTest, AudioWindowWithTroubleAfter35SecondsLogsAnAnomaly) {
    struct Case {
        const char* name;
        Disturbance disturbance;  // at 42 s into the session
        std::optional<QString> expected;  // the counters of the "[Audio Anomaly] +45s" line
    };
    const int at = 42 * 50;
    const std::vector<Case> cases = {
        {"41 ms callback gap", {at, 21, 21},
         QStringLiteral("burst<5ms=0 gap>40ms=1 maxWallGap=41ms maxCallbackWork=0ms maxPTSGap=41ms "
                        "ptsJumpsWindow=1 ptsJumpsTotal=1")},
        {"40 ms presentation step: no jump, still an anomaly", {at, 0, 20},
         QStringLiteral("burst<5ms=0 gap>40ms=0 maxWallGap=20ms maxCallbackWork=0ms maxPTSGap=40ms "
                        "ptsJumpsWindow=0 ptsJumpsTotal=0")},
        {"39 ms presentation step", {at, 0, 19}, std::nullopt},
        {"40 ms callback gap", {at, 20, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        const double start = 1000.0;
        Access::setSessionStart(*store, start);
        const int anomaliesBefore = countLines(QStringLiteral("[Audio Anomaly]"));
        feedAudio(start, 0, 55 * 50, c.disturbance);
        expectAnomaly(QStringLiteral("[Audio Anomaly]"), anomaliesBefore, QStringLiteral("[Audio Anomaly] +45s window="),
                      c.expected);
    }
}

TEST_F(AVTelemetryTest, AudioLineReportsTheMonitorPrerollQueueAndWork) {
    struct Case {
        const char* name;
        Access::Monitor monitor;
        Access::Delivery delivery;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"standalone card timing", {std::nullopt, true, true, 9600, 4800, 48000}, {3, 7},
         QStringLiteral("prerollMs=850 queuedMs=100 prerollLatched=true deliveryPending=3 deliveryDrops=7")},
        {"phone preroll below the floor", {0.01, true, false, 100, 400, 48000}, {0, 0},
         QStringLiteral("prerollMs=40 queuedMs=0 prerollLatched=false deliveryPending=0 deliveryDrops=0")},
        {"phone preroll", {0.25, false, false, 4800, 0, 0}, {128, 0},
         QStringLiteral("prerollMs=250 queuedMs=0 prerollLatched=false deliveryPending=128 deliveryDrops=0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        Access::setSessionStart(*store, 500.0);
        Access::setMonitor(*store, c.monitor);
        Access::setDeliveryCounts(*store, c.delivery);
        feedAudio(500.0, 0, 100);
        store->noteAudioCallbackWork(7);
        store->noteAudioCallbackWork(3);
        feedAudio(500.0, 101, 250);
        const QStringList lines = linesWith(QStringLiteral("[Audio Telemetry] +5s"));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().contains(QStringLiteral("maxCallbackWork=7ms"))) << lines.last().toStdString();
        EXPECT_TRUE(lines.last().contains(c.expected)) << lines.last().toStdString();
    }
}

TEST_F(AVTelemetryTest, NoLineBeforeTheSessionStarts) {
    feedAudio(200.0, 0, 20 * 50);
    feedVideo(200.0, 0, 20 * 25);
    EXPECT_EQ(countLines(QStringLiteral("Telemetry]")), 0);
    // The window stays open until a session gives it a start.
    EXPECT_EQ(Access::video(*store).frameCount, 20 * 25 + 1);
}

TEST_F(AVTelemetryTest, HealthyVideoLogsEveryWindowForTheFirstMinuteOnly) {
    const double start = 2000.0;
    Access::setSessionStart(*store, start);
    feedVideo(start, 0, 150 * 25);
    const QStringList lines = linesWith(QStringLiteral("[Video"));
    ASSERT_EQ(lines.size(), 12);
    EXPECT_TRUE(lines.first().contains(QStringLiteral(
        "[Video Telemetry] +5s window=5000ms frames=126 fps=25.2 gap>80ms=0 maxWallGap=40ms maxPTSGap=40ms "
        "activeFormat=420v")))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral(
        "[Video Telemetry] +60s window=5000ms frames=125 fps=25.0 gap>80ms=0 maxWallGap=40ms maxPTSGap=40ms")))
        << lines.last().toStdString();
}

TEST_F(AVTelemetryTest, VideoGapsDecideTheAnomalyLineAfterTheFirstMinute) {
    struct Case {
        const char* name;
        Disturbance disturbance;  // at 92 s into the session
        std::optional<QString> expected;  // the gaps of the "[Video Anomaly] +95s" line
    };
    const int at = 92 * 25;
    const std::vector<Case> cases = {
        {"79 ms presentation step", {at, 0, 39}, std::nullopt},
        {"80 ms presentation step", {at, 0, 40}, QStringLiteral("gap>80ms=0 maxWallGap=40ms maxPTSGap=80ms")},
        {"80 ms callback gap", {at, 40, 0}, QStringLiteral("gap>80ms=0 maxWallGap=80ms maxPTSGap=40ms")},
        {"81 ms callback gap", {at, 41, 0}, QStringLiteral("gap>80ms=1 maxWallGap=81ms maxPTSGap=40ms")},
        {"79 ms callback gap", {at, 39, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        const double start = 3000.0;
        Access::setSessionStart(*store, start);
        const int before = countLines(QStringLiteral("[Video Anomaly]"));
        feedVideo(start, 0, 110 * 25, c.disturbance);
        expectAnomaly(QStringLiteral("[Video Anomaly]"), before, QStringLiteral("[Video Anomaly] +95s window="),
                      c.expected ? std::optional(*c.expected + QStringLiteral(" activeFormat=420v")) : std::nullopt);
    }
}

TEST_F(AVTelemetryTest, VideoWindowUnderOneMillisecondReportsZeroFPS) {
    Access::setSessionStart(*store, 10.0);
    Access::openVideoWindow(*store, 20.0, 20.0);
    store->recordVideoTelemetry(videoSample(1000), 20.0005);
    EXPECT_EQ(countLines(QStringLiteral("[Video Telemetry] +10s window=0ms frames=1 fps=0.0 ")), 1);
}

TEST_F(AVTelemetryTest, ResetIsAppliedByTheDeliveringQueueBeforeItsNextSample) {
    platform::SerialQueue audioQueue(QStringLiteral("test.audio"));
    platform::SerialQueue videoQueue(QStringLiteral("test.video"));
    PreviewSessionStore* engine = store.get();
    // Samples on their own queues while the main thread asks for resets.
    for (int round = 0; round < 50; ++round) {
        audioQueue.async([engine, round] {
            for (int i = 0; i < 20; ++i) {
                engine->recordAudioTelemetry(audioSample(round * 1000 + i * 20), 10.0 + round + i / 50.0);
            }
        });
        videoQueue.async([engine, round] {
            for (int i = 0; i < 20; ++i) {
                engine->recordVideoTelemetry(videoSample(round * 1000 + i * 40), 10.0 + round + i / 25.0);
            }
        });
        engine->resetAudioTelemetry();
        engine->resetVideoTelemetry();
    }
    audioQueue.sync([] {});
    videoQueue.sync([] {});

    // A reset only takes effect with the next sample, which then opens a
    // fresh window.
    store->resetAudioTelemetry();
    store->resetVideoTelemetry();
    EXPECT_GT(Access::audio(*store).callbackCount, 0);
    store->recordAudioTelemetry(audioSample(999000), 900.0);
    store->recordVideoTelemetry(videoSample(999000), 900.0);
    const auto audio = Access::audio(*store);
    const auto video = Access::video(*store);
    EXPECT_EQ(audio.callbackCount, 1);
    EXPECT_EQ(audio.windowStart, 900.0);
    EXPECT_EQ(audio.maxWallGapMs, 0);
    EXPECT_EQ(audio.maxPTSGapMs, 0);
    EXPECT_EQ(video.frameCount, 1);
    EXPECT_EQ(video.windowStart, 900.0);
    EXPECT_EQ(video.maxPTSGapMs, 0);
}

TEST_F(AVTelemetryTest, SessionStartOpensFreshWindowsWithoutThePreviousPresentationTimes) {
    // The previous session leaves open windows with counts and its last times.
    feedAudio(10.0, 0, 20);
    feedVideo(10.0, 0, 10);
    ASSERT_GT(Access::audio(*store).callbackCount, 1);
    ASSERT_GT(Access::video(*store).frameCount, 1);

    store->startSession({}, {});
    drain();
    // The new session's clock starts elsewhere; its first samples are not
    // measured against the old ones.
    store->recordAudioTelemetry(audioSample(90000), 70.0);
    store->recordVideoTelemetry(videoSample(90000), 70.0);
    const auto audio = Access::audio(*store);
    const auto video = Access::video(*store);
    EXPECT_EQ(audio.callbackCount, 1);
    EXPECT_EQ(audio.windowStart, 70.0);
    EXPECT_EQ(audio.maxWallGapMs, 0);
    EXPECT_EQ(audio.maxPTSGapMs, 0);
    EXPECT_EQ(audio.ptsJumpWindowCount, 0);
    EXPECT_EQ(video.frameCount, 1);
    EXPECT_EQ(video.windowStart, 70.0);
    EXPECT_EQ(video.maxWallGapMs, 0);
    EXPECT_EQ(video.maxPTSGapMs, 0);
}

TEST_F(AVTelemetryTest, AudioTrackSummaryIsPublishedOnTheMainThreadOnlyWhenItChanges) {
    int changes = 0;
    QObject::connect(store.get(), &PreviewSessionStore::changed, [&changes] { ++changes; });
    store->publishActiveAudioTrackSummary(QStringLiteral("48 kHz · 2 ch"));
    EXPECT_EQ(store->activeAudioTrackSummary(), std::nullopt) << "not before the main thread runs";
    store->publishActiveAudioTrackSummary(QStringLiteral("48 kHz · 2 ch"));
    drain();
    EXPECT_EQ(store->activeAudioTrackSummary(), QStringLiteral("48 kHz · 2 ch"));
    EXPECT_EQ(changes, 1);
    store->publishActiveAudioTrackSummary(std::nullopt);
    drain();
    EXPECT_EQ(store->activeAudioTrackSummary(), std::nullopt);
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace framewell
