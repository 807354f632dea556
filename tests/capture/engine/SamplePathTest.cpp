// The capture card's per-sample road: admission, the phone-source drop, the
// first-frame lines and telemetry, the frame-rate window, the level meter,
// the screenshot cache and the latest-only frame analysis.
#include "capture/engine/EngineTestFixture.h"

#include "capture/engine/AudioTrackSummaryText.h"
#include "capture/engine/CaptureAudioStateReporter.h"
#include "capture/engine/CaptureTelemetry.h"
#include "capture/engine/EngineReplayBuffer.h"
#include "capture/engine/EnhancementEnabledFlag.h"
#include "capture/engine/HighlightFrameAnalysis.h"
#include "capture/engine/MonitorAnalysisHub.h"
#include "capture/engine/PCMLevelMeasurement.h"
#include "capture/engine/RecordingSampleSink.h"
#include "capture/engine/StudioMacMediaHub.h"
#include "capture/recording/MacV21VCamRawFallback.h"
#include "platform/capture/CaptureOutput.h"
#include "platform/capture/SyntheticCaptureDevice.h"

#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

namespace framewell {

struct SamplePathTestAccess {
    static void deliver(PreviewSessionStore& store, platform::CaptureOutput& output,
                        const platform::SampleBuffer& sample) {
        store.handleCaptureSample(output, sample);
    }
    static void syncAnalysis(PreviewSessionStore& store) { store.localFrameAnalysisQueue_->sync([] {}); }
    // Holds the analysis queue until `release` is fulfilled.
    static void blockAnalysis(PreviewSessionStore& store, std::shared_future<void> release) {
        store.localFrameAnalysisQueue_->async([release] { release.wait(); });
    }
    static void setSessionStartTime(PreviewSessionStore& store, double seconds) {
        store.lifecycle_.setSessionStartTime(seconds);
        store.refreshSampleRoadMirror();
    }
    static double now(const PreviewSessionStore& store) { return store.now(); }
    // Highlight detection on with the replay ring buffering, so frames and
    // levels are wanted.
    static void setHighlights(PreviewSessionStore& store, bool enabled, bool visual, bool ai, bool audio) {
        store.settings_.isHighlightEnabled = enabled;
        store.settings_.hlVisualEnabled = visual;
        store.settings_.hlAIEnabled = ai;
        store.settings_.hlAudioEnabled = audio;
        store.replay_->isBuffering_ = enabled;
        store.refreshSampleRoadMirror();
    }
    static void setExternalSourceActive(PreviewSessionStore& store, bool active) {
        {
            std::lock_guard video(store.externalVideoSourceLock_);
            store.isExternalVideoSourceActive_ = active;
        }
        store.refreshSampleRoadMirror();
    }
    // The frame-rate window as a session start leaves it, opened at `start`.
    static void restartFrameRateWindow(PreviewSessionStore& store, double start) {
        store.timing_.frameCount = 0;
        store.timing_.fpsWindowStart = start;
        store.timing_.smoothedFPS = 0;
    }
    static double smoothedFPS(const PreviewSessionStore& store) { return store.timing_.smoothedFPS.load(); }
    static bool nonSilentAudioObserved(const PreviewSessionStore& store) {
        return store.timing_.nonSilentAudioObserved.load();
    }
    static int frameCount(const PreviewSessionStore& store) { return store.timing_.frameCount.load(); }
    static void invalidateCallbacks(PreviewSessionStore& store) { store.captureOutputCallbackGate_.invalidateAll(); }
    static void unregister(PreviewSessionStore& store, std::uint64_t outputID) {
        store.captureOutputCallbackGate_.unregisterOutput(outputID);
    }
    static void setAudioReporter(PreviewSessionStore& store, std::shared_ptr<CaptureAudioStateReporter> reporter) {
        store.services_.audioStateReporter = std::move(reporter);
    }
    static std::shared_ptr<platform::PixelBuffer> cachedPixelBuffer(PreviewSessionStore& store) {
        std::lock_guard latest(store.latestFrameLock_);
        return store.latestScreenshotPixelBuffer_;
    }
    static QSize cachedImageSize(PreviewSessionStore& store) {
        std::lock_guard latest(store.latestFrameLock_);
        return store.latestCGImage_.size();
    }
};

namespace {

using Access = SamplePathTestAccess;
using namespace std::chrono_literals;

const QString cardID = QStringLiteral("0x1420000345f2130");

// Telemetry that is on and keeps the events this road sends.
class FirstFrameTelemetry final : public CaptureTelemetry {
public:
    struct FirstFrame {
        std::int64_t durationMs = 0;
        std::optional<QString> resolution;
        std::optional<int> frameRate;
        QString deviceClass;
    };
    bool isEnabled() const override { return enabled; }
    void reportConnectAttempted(const QUuid&, const QString&) override {}
    void reportConnectFinished(const QUuid&, std::int64_t, bool success, const std::optional<QString>&,
                               const std::optional<QString>&, const QString&) override {
        std::lock_guard guard(lock);
        connectFinished.push_back(success);
    }
    void reportSessionEnded(std::int64_t) override {}
    bool shouldReportDevice(const QString&, const QString&) override { return false; }
    void reportDeviceConnected(const DeviceConnected&) override {}
    void reportCaptureAudioReady(std::int64_t delayMs, const QString& deviceClass) override {
        std::lock_guard guard(lock);
        audioReady.emplace_back(delayMs, deviceClass);
    }
    void sendCaptureFirstFrame(std::int64_t durationMs, const std::optional<QString>& resolution,
                               std::optional<int> frameRate, const QString& deviceClass) override {
        std::lock_guard guard(lock);
        firstFrames.push_back({durationMs, resolution, frameRate, deviceClass});
    }

    bool enabled = true;
    std::mutex lock;
    std::vector<bool> connectFinished;
    std::vector<std::pair<std::int64_t, QString>> audioReady;
    std::vector<FirstFrame> firstFrames;
};

// Keeps what the highlight side was asked to do.
class RecordingHighlights final : public HighlightFrameAnalysis {
public:
    Demand demand() const override { return {}; }
    void analyzeFrame(const FrameAnalysisSourceLease&, const std::shared_ptr<platform::PixelBuffer>&, double, bool,
                      bool) override {}
    void handleAudioSpike(const FrameAnalysisSourceLease&, double level) override {
        std::lock_guard guard(lock);
        spikes.push_back(level);
    }
    void handleVisualChange(const std::shared_ptr<platform::PixelBuffer>& frame,
                            const FrameAnalysisSourceLease&) override {
        std::lock_guard guard(lock);
        visualFrames.push_back(frame);
    }
    void classify(const std::shared_ptr<platform::PixelBuffer>& frame, ClassifierCompletion) override {
        std::lock_guard guard(lock);
        classifiedFrames.push_back(frame);
    }
    std::mutex lock;
    std::vector<double> spikes;
    std::vector<std::shared_ptr<platform::PixelBuffer>> visualFrames;
    std::vector<std::shared_ptr<platform::PixelBuffer>> classifiedFrames;
};

class CountingCamera final : public VirtualCameraFeed {
public:
    void offer(const platform::SampleBuffer&) override { ++offers; }
    std::atomic<int> offers{0};
};

platform::SampleBuffer videoFrame(int width, int height, double presentationSeconds = 0) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, width, height);
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    if (presentationSeconds > 0) {
        sample.presentationTime = platform::MediaTime::fromSeconds(presentationSeconds, 90000);
    }
    return sample;
}

// Stereo float frames of a constant amplitude.
platform::SampleBuffer audioBuffer(float amplitude, int frames = 480) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::audioPCM({48000, 2, platform::AudioSampleFormat::float32, true});
    std::vector<float> values(std::size_t(frames) * 2, amplitude);
    sample.audioData = QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 4));
    return sample;
}

qint64 observedCallbacks(const PreviewSessionStore& store, const char* kind) {
    const QJsonObject snapshot = store.captureDiagnostics().snapshotJSON(
        QStringLiteral("linux"), QStringLiteral("running"), std::nullopt, QStringLiteral("unknown"), 0);
    return snapshot.value(QLatin1String(kind)).toObject().value(QStringLiteral("callbacks_observed")).toInteger();
}

class SamplePathTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        PreviewSessionStore::Services services = harness.services();
        services.telemetry = &firstFrameTelemetry;
        store = std::make_unique<PreviewSessionStore>(services);
        // Away from monotonic zero, which the throttles read as "never".
        advance(10s);
        store->setExternalIngestCollaborators(nullptr, nullptr, highlights);
        card = harness.addDefaultCard(cardID, true);
        ASSERT_TRUE(harness.startRunning(*store, card));
        store->attachAudioInput(nullptr, false);  // the card's embedded sound
        drain();
        ASSERT_TRUE(store->videoDataOutput());
        ASSERT_TRUE(store->audioDataOutput());
    }
    void TearDown() override {
        Access::setHighlights(*store, false, false, false, false);
        store->setGameMode(false);
        enhancementEnabledFlag().store(false);
        drain();
    }

    void deliverVideo(const platform::SampleBuffer& sample) {
        Access::deliver(*store, *store->videoDataOutput(), sample);
    }
    void deliverAudio(const platform::SampleBuffer& sample) {
        Access::deliver(*store, *store->audioDataOutput(), sample);
    }
    // Delivers a frame and lets its analysis and publications finish.
    void deliverVideoAndSettle(const platform::SampleBuffer& sample) {
        deliverVideo(sample);
        Access::syncAnalysis(*store);
        drain();
    }
    void moveClock(double seconds) {
        clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)));
    }

    FirstFrameTelemetry firstFrameTelemetry;
    std::shared_ptr<RecordingHighlights> highlights = std::make_shared<RecordingHighlights>();
    std::shared_ptr<platform::SyntheticCaptureDevice> card;
};

// ---- Admission ----

TEST_F(SamplePathTest, SamplesOfOutputsTheGateDoesNotKnowAreDroppedBeforeAnyCounter) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<platform::CaptureOutput>(PreviewSessionStore&)> output;
        bool isVideo;
    };
    const std::vector<Case> cases{
        {"video output never registered", [](PreviewSessionStore&) { return platform::CaptureOutput::makeVideoDataOutput(); },
         true},
        {"audio output never registered", [](PreviewSessionStore&) { return platform::CaptureOutput::makeAudioDataOutput(); },
         false},
        {"the engine's video output after unregistering",
         [](PreviewSessionStore& engine) {
             Access::unregister(engine, engine.videoDataOutput()->id());
             return engine.videoDataOutput();
         },
         true},
        {"the engine's audio output after unregistering",
         [](PreviewSessionStore& engine) {
             Access::unregister(engine, engine.audioDataOutput()->id());
             return engine.audioDataOutput();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<platform::CaptureOutput> output = c.output(*store);
        Access::deliver(*store, *output, c.isVideo ? videoFrame(1920, 1080) : audioBuffer(0.5f));
        drain();
        EXPECT_EQ(observedCallbacks(*store, "video"), 0);
        EXPECT_EQ(observedCallbacks(*store, "audio"), 0);
        EXPECT_EQ(Access::frameCount(*store), 0);
        EXPECT_FALSE(store->hasLiveFrame());
        EXPECT_FALSE(store->hasReceivedAudioSample());
        EXPECT_EQ(countLines(QStringLiteral("[A/V Sync]")), 0);
    }
}

TEST_F(SamplePathTest, AnActivePhoneSourceDropsTheCardsSamplesIncludingTheRawCameraFeed) {
    auto camera = std::make_shared<CountingCamera>();
    MacV21VCamRawFallback::shared().setCamera(camera);
    MacV21VCamRawFallback::shared().clearCleanFrame();
    Access::setExternalSourceActive(*store, true);

    deliverVideo(videoFrame(1920, 1080));
    deliverAudio(audioBuffer(0.5f));
    drain();

    EXPECT_EQ(camera->offers.load(), 0);
    EXPECT_EQ(observedCallbacks(*store, "video"), 0);
    EXPECT_EQ(observedCallbacks(*store, "audio"), 0);
    EXPECT_FALSE(store->hasLiveFrame());
    EXPECT_FALSE(store->hasReceivedAudioSample());
    EXPECT_EQ(store->audioMeter().level(), 0.0);
    EXPECT_EQ(countLines(QStringLiteral("[A/V Sync]")), 0);

    // Once the phone lets go, the same card frame reaches the camera.
    Access::setExternalSourceActive(*store, false);
    deliverVideo(videoFrame(1920, 1080));
    EXPECT_EQ(camera->offers.load(), 1);
    MacV21VCamRawFallback::shared().setCamera(nullptr);
}

TEST_F(SamplePathTest, SamplesOnTheDeliveryQueuesPublishTheLiveState) {
    Access::setSessionStartTime(*store, Access::now(*store));
    ASSERT_GT(card->emitAudioBuffers(4), 0);
    ASSERT_GT(card->emitVideoFrames(4), 0);
    // The main thread keeps announcing changes while both queues work.
    Access::setHighlights(*store, true, true, true, true);
    Access::setHighlights(*store, false, false, false, false);
    drain();
    Access::syncAnalysis(*store);
    drain();

    EXPECT_TRUE(store->hasLiveFrame());
    EXPECT_TRUE(store->hasReceivedAudioSample());
    EXPECT_EQ(store->actualResolution(), std::optional<QSize>(QSize(1920, 1080)));
    EXPECT_GT(store->audioMeter().level(), 0.0);
    EXPECT_EQ(store->activeAudioTrackSummary(), std::optional<QString>(QStringLiteral("48 kHz \u00B7 2 ch")));
    // The video output discards frames that find its queue busy.
    EXPECT_GE(observedCallbacks(*store, "video"), 1);
    EXPECT_EQ(observedCallbacks(*store, "audio"), 4);
    EXPECT_EQ(countLines(QStringLiteral("[A/V Sync] FIRST VIDEO frame")), 1);
    EXPECT_EQ(countLines(QStringLiteral("[A/V Sync] FIRST AUDIO frame")), 1);
    EXPECT_TRUE(store->latestFrameSnapshot());
}

class RecordingMonitorHub final : public MonitorAnalysisHub {
public:
    void submit(const platform::SampleBuffer&, std::uint64_t outputID, LeaseCheck leaseCheck) override {
        outputs.push_back(outputID);
        checks.push_back(std::move(leaseCheck));
    }
    std::vector<std::uint64_t> outputs;
    std::vector<LeaseCheck> checks;
};

TEST_F(SamplePathTest, TheRegisteredScopesHubGetsFramesWithALeaseCheck) {
    deliverVideo(videoFrame(640, 360));  // no hub registered: nothing to feed
    auto hub = std::make_shared<RecordingMonitorHub>();
    MonitorAnalysisHub::registerCurrent(hub);
    deliverVideo(videoFrame(640, 360));
    MonitorAnalysisHub::registerCurrent(nullptr);
    drain();

    ASSERT_EQ(hub->outputs.size(), 1U);
    EXPECT_EQ(hub->outputs[0], store->videoDataOutput()->id());
    EXPECT_TRUE(hub->checks[0]());
    Access::invalidateCallbacks(*store);  // what a session reset does first
    EXPECT_FALSE(hub->checks[0]());
}

// ---- First frames ----

TEST_F(SamplePathTest, FirstAudioFrameReportsItsDelayOnlyWithASessionStart) {
    struct Case {
        const char* name;
        double startBeforeNow;  // < 0: no session start
        const char* line;
        std::optional<std::int64_t> reported;
    };
    const std::vector<Case> cases{
        {"no session start", -1, "[A/V Sync] FIRST AUDIO frame @ +-1ms after sessionStart", std::nullopt},
        {"250 ms after the start", 0.25, "[A/V Sync] FIRST AUDIO frame @ +250ms after sessionStart", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        store.reset();
        firstFrameTelemetry.audioReady.clear();
        SetUp();
        Access::setSessionStartTime(*store, c.startBeforeNow < 0 ? 0 : Access::now(*store) - c.startBeforeNow);
        deliverAudio(audioBuffer(0.5f));
        deliverAudio(audioBuffer(0.5f));
        drain();
        EXPECT_EQ(countLines(QString::fromUtf8(c.line)), 1);  // the second buffer logs nothing
        if (c.reported) {
            ASSERT_EQ(firstFrameTelemetry.audioReady.size(), 1U);
            EXPECT_EQ(firstFrameTelemetry.audioReady[0].first, *c.reported);
            EXPECT_EQ(firstFrameTelemetry.audioReady[0].second, QStringLiteral("capture_card"));
        } else {
            EXPECT_TRUE(firstFrameTelemetry.audioReady.empty());
        }
        EXPECT_TRUE(store->hasReceivedAudioSample());
    }
}

TEST_F(SamplePathTest, FirstVideoFrameLogsTheAudioToVideoDelta) {
    struct Case {
        const char* name;
        double audioBeforeVideo;  // < 0: no audio
        const char* delta;
    };
    const std::vector<Case> cases{
        {"video first", -1, "(audio\u2192video delta=-1ms; negative = video first)"},
        // 62.5 ms, exact in binary; milliseconds are truncated.
        {"audio 62.5 ms earlier", 0.0625, "(audio\u2192video delta=62ms; negative = video first)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        store.reset();
        SetUp();
        const double start = Access::now(*store);
        Access::setSessionStartTime(*store, start);
        if (c.audioBeforeVideo >= 0) {
            deliverAudio(audioBuffer(0.5f));
            moveClock(c.audioBeforeVideo);
        }
        deliverVideo(videoFrame(1920, 1080));
        drain();
        const QString expected = QStringLiteral("[A/V Sync] FIRST VIDEO frame @ +%1ms after sessionStart ")
                                     .arg(static_cast<std::int64_t>((Access::now(*store) - start) * 1000)) +
                                 QString::fromUtf8(c.delta);
        EXPECT_EQ(countLines(expected), 1) << logLines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(SamplePathTest, CaptureCardsFirstFrameReportsTheConnectOnceAndTheAudioStateTenSecondsLater) {
    auto reporter = std::make_shared<StandInCaptureAudioStateReporter>();
    Access::setAudioReporter(*store, reporter);
    Access::setSessionStartTime(*store, Access::now(*store) - 0.5);

    deliverVideo(videoFrame(1920, 1080));
    deliverVideo(videoFrame(1920, 1080));
    drain();

    ASSERT_EQ(firstFrameTelemetry.firstFrames.size(), 1U);
    EXPECT_EQ(firstFrameTelemetry.firstFrames[0].durationMs, 500);
    EXPECT_EQ(firstFrameTelemetry.firstFrames[0].deviceClass, QStringLiteral("capture_card"));
    EXPECT_EQ(firstFrameTelemetry.connectFinished, std::vector<bool>{true});

    advance(9s);
    EXPECT_TRUE(reporter->reports.empty());
    advance(1s);
    ASSERT_EQ(reporter->reports.size(), 1U);
    EXPECT_EQ(reporter->reports[0].sourceKind, QStringLiteral("capture_card"));
}

// ---- Frame rate ----

TEST_F(SamplePathTest, FrameRateWindowsAreSmoothedAfterTheFirst) {
    Access::restartFrameRateWindow(*store, Access::now(*store));
    const std::vector<std::pair<int, double>> windows{{30, 30.0}, {30, 30.0}, {60, 39.0}};
    for (const auto& [frames, expected] : windows) {
        SCOPED_TRACE(frames);
        for (int i = 0; i < frames - 1; ++i) {
            deliverVideo(videoFrame(640, 360));
        }
        moveClock(1.0);
        deliverVideo(videoFrame(640, 360, Access::now(*store) - 0.02));
        drain();
        EXPECT_NEAR(Access::smoothedFPS(*store), expected, 1e-6);
        EXPECT_NEAR(store->measuredFPS(), expected, 1e-6);
    }
    EXPECT_NEAR(store->captureLatencyMs(), 20.0, 1e-3);
    EXPECT_EQ(store->activePixelFormat(), QStringLiteral("420v"));
    EXPECT_EQ(store->actualResolution(), std::optional<QSize>(QSize(640, 360)));
    EXPECT_TRUE(store->hasLiveFrame());
}

// ---- Audio levels ----

TEST_F(SamplePathTest, OnlyAudibleBuffersMarkNonSilenceAndReachTheMeter) {
    struct Case {
        const char* name;
        float amplitude;
        bool audible;
    };
    const std::vector<Case> cases{{"silence", 0.0f, false}, {"half scale", 0.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        store.reset();
        SetUp();
        deliverAudio(audioBuffer(c.amplitude));
        drain();
        EXPECT_EQ(Access::nonSilentAudioObserved(*store), c.audible);
        EXPECT_EQ(store->audioMeter().leftLevel() > 0, c.audible);
        EXPECT_EQ(store->audioMeter().rightLevel() > 0, c.audible);
    }
}

TEST_F(SamplePathTest, TheMeterIsUpdatedAtMostEverySixtyMilliseconds) {
    deliverAudio(audioBuffer(0.5f));
    drain();
    const double first = store->audioMeter().leftLevel();
    ASSERT_GT(first, 0);
    moveClock(0.05);
    deliverAudio(audioBuffer(0.1f));
    drain();
    EXPECT_EQ(store->audioMeter().leftLevel(), first);
    moveClock(0.01);
    deliverAudio(audioBuffer(0.1f));
    drain();
    EXPECT_LT(store->audioMeter().leftLevel(), first);
}

TEST_F(SamplePathTest, GameModeSparesTheMeterAndTheCacheButMeasuresForHighlights) {
    store->setGameMode(true);
    deliverAudio(audioBuffer(0.5f));
    deliverVideo(videoFrame(3840, 2160));
    Access::syncAnalysis(*store);
    drain();
    EXPECT_EQ(store->audioMeter().leftLevel(), 0.0);
    EXPECT_FALSE(Access::nonSilentAudioObserved(*store));  // not measured: nothing wanted it
    EXPECT_EQ(store->latestFrameSnapshot(), nullptr);

    Access::setHighlights(*store, true, false, false, true);
    moveClock(1.0);
    deliverAudio(audioBuffer(0.5f));
    drain();
    EXPECT_EQ(store->audioMeter().leftLevel(), 0.0);
    EXPECT_TRUE(Access::nonSilentAudioObserved(*store));
    std::lock_guard guard(highlights->lock);
    ASSERT_EQ(highlights->spikes.size(), 1U);
    EXPECT_GT(highlights->spikes[0], 0.0);
}

// ---- Screenshot cache and analysis ----

TEST_F(SamplePathTest, LargeFramesKeepTheirBufferAndAreAnalysedOnlyWhenACheckIsDue) {
    const platform::SampleBuffer large = videoFrame(3840, 2160);
    deliverVideoAndSettle(large);
    EXPECT_EQ(Access::cachedPixelBuffer(*store), large.pixelBuffer);
    EXPECT_EQ(store->latestFrameSnapshot(), large.pixelBuffer);
    EXPECT_TRUE(Access::cachedImageSize(*store).isEmpty());
    {
        std::lock_guard guard(highlights->lock);
        EXPECT_TRUE(highlights->visualFrames.empty());
        EXPECT_TRUE(highlights->classifiedFrames.empty());
    }

    Access::setHighlights(*store, true, true, false, false);
    moveClock(1.0);
    const platform::SampleBuffer checked = videoFrame(3840, 2160);
    deliverVideoAndSettle(checked);
    std::lock_guard guard(highlights->lock);
    ASSERT_EQ(highlights->visualFrames.size(), 1U);
    EXPECT_EQ(highlights->visualFrames[0], checked.pixelBuffer);
    EXPECT_TRUE(highlights->classifiedFrames.empty());
}

TEST_F(SamplePathTest, SmallFramesWithoutEnhancementAreRenderedForScreenshots) {
    struct Case {
        const char* name;
        bool enhancement;
        bool rendered;
    };
    const std::vector<Case> cases{{"no enhancement", false, true}, {"enhancement on", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        store.reset();
        SetUp();
        enhancementEnabledFlag().store(c.enhancement);
        const platform::SampleBuffer frame = videoFrame(1920, 1080);
        deliverVideoAndSettle(frame);
        EXPECT_EQ(Access::cachedImageSize(*store), c.rendered ? QSize(1920, 1080) : QSize(0, 0));
        EXPECT_EQ(Access::cachedPixelBuffer(*store) == frame.pixelBuffer, !c.rendered);
        const std::shared_ptr<platform::PixelBuffer> snapshot = store->latestFrameSnapshot();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->size(), QSize(1920, 1080));
        EXPECT_EQ(snapshot->format(), c.rendered ? platform::PixelFormat::bgra : platform::PixelFormat::nv12);
    }
}

TEST_F(SamplePathTest, CaptureCardScreenshotUsesTheCachedFrame) {
    deliverVideoAndSettle(videoFrame(1280, 720));
    std::promise<std::expected<QString, CaptureEngineError>> done;
    std::future<std::expected<QString, CaptureEngineError>> result = done.get_future();
    store->requestScreenshotFrame(
        [&done](std::expected<QString, CaptureEngineError> file) { done.set_value(std::move(file)); });
    drain();
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    const std::expected<QString, CaptureEngineError> file = result.get();
    ASSERT_TRUE(file.has_value()) << file.error().code << " " << file.error().localizedDescription.toStdString();
    EXPECT_TRUE(QFileInfo(*file).size() > 0);
}

TEST_F(SamplePathTest, DueFramesWhileAnAnalysisRunsFoldIntoOneRequestWithTheNewestFrame) {
    Access::setHighlights(*store, true, false, false, false);
    std::promise<void> release;
    Access::blockAnalysis(*store, release.get_future().share());

    struct Step {
        int width;
        int height;
        bool visual;
        bool ai;
    };
    // The first runs (behind the block); the next three wait, folded: one
    // asks for a visual check, one for classification, the last (small, so
    // rendered for screenshots) for neither.
    const std::vector<Step> steps{{1280, 720, false, false},
                                  {3840, 2160, true, false},
                                  {3840, 2160, false, true},
                                  {1920, 1080, false, false}};
    std::vector<platform::SampleBuffer> frames;
    for (const Step& step : steps) {
        Access::setHighlights(*store, true, step.visual, step.ai, false);
        frames.push_back(videoFrame(step.width, step.height));
        deliverVideo(frames.back());
        moveClock(0.6);
    }
    release.set_value();
    Access::syncAnalysis(*store);
    drain();

    EXPECT_EQ(Access::cachedImageSize(*store), QSize(1920, 1080));
    std::lock_guard guard(highlights->lock);
    ASSERT_EQ(highlights->visualFrames.size(), 1U);
    EXPECT_EQ(highlights->visualFrames[0], frames[3].pixelBuffer);
    ASSERT_EQ(highlights->classifiedFrames.size(), 1U);
    EXPECT_EQ(highlights->classifiedFrames[0], frames[3].pixelBuffer);
}

TEST_F(SamplePathTest, ASessionResetBeforeTheAnalysisDiscardsItsWork) {
    Access::setHighlights(*store, true, true, true, false);
    std::promise<void> release;
    Access::blockAnalysis(*store, release.get_future().share());
    deliverVideo(videoFrame(1920, 1080));
    Access::invalidateCallbacks(*store);
    release.set_value();
    Access::syncAnalysis(*store);
    drain();

    EXPECT_TRUE(Access::cachedImageSize(*store).isEmpty());
    EXPECT_EQ(store->latestFrameSnapshot(), nullptr);
    std::lock_guard guard(highlights->lock);
    EXPECT_TRUE(highlights->visualFrames.empty());
    EXPECT_TRUE(highlights->classifiedFrames.empty());
}

// ---- Track summary ----

TEST(AudioTrackSummaryTextTest, NamesRateAndChannels) {
    struct Case {
        int channels;
        double rate;
        std::optional<QString> text;
    };
    const std::vector<Case> cases{
        {2, 48000, QStringLiteral("48 kHz \u00B7 2 ch")},
        {1, 44100, QStringLiteral("44.1 kHz \u00B7 1 ch")},
        {6, 22050, QStringLiteral("22050 Hz \u00B7 6 ch")},
        {2, 800, QStringLiteral("800 Hz \u00B7 2 ch")},
        {0, 48000, std::nullopt},
        {2, 0, std::nullopt},
        {2, std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(audioTrackSummaryText(c.channels, c.rate), c.text);
    }
}

// ---- Level measurement ----

QByteArray bytesOf(const std::vector<double>& values, bool isFloat, int bits) {
    QByteArray bytes;
    for (const double value : values) {
        if (isFloat && bits == 64) {
            bytes.append(reinterpret_cast<const char*>(&value), 8);
        } else if (isFloat) {
            const float f = float(value);
            bytes.append(reinterpret_cast<const char*>(&f), 4);
        } else if (bits == 8) {
            bytes.append(char(std::uint8_t(std::lround(value * 128 + 128))));
        } else if (bits == 32) {
            const auto v = std::int32_t(std::lround(value * 2147483647.0));
            bytes.append(reinterpret_cast<const char*>(&v), 4);
        } else {
            const auto v = std::int16_t(std::lround(value * 32767.0));
            bytes.append(reinterpret_cast<const char*>(&v), 2);
        }
    }
    return bytes;
}

TEST(PCMLevelMeasurementTest, DecodesEveryWidthAndAppliesTheChannelSettings) {
    struct Case {
        const char* name;
        bool isFloat;
        int bits;
        std::vector<double> samples;  // interleaved stereo
        AudioChannelMode mode;
        bool limiter;
        double gainDB;
        double left;
        double right;
        double peak;
    };
    const double limited = 0.944 * std::tanh(1.0 / 0.944);
    const std::vector<Case> cases{
        {"float32", true, 32, {0.5, -0.25, 0.5, -0.25}, AudioChannelMode::stereo, false, 0, 0.5, 0.25, 0.5},
        {"float64", true, 64, {0.5, -0.25}, AudioChannelMode::stereo, false, 0, 0.5, 0.25, 0.5},
        {"unsigned 8-bit", false, 8, {0.5, -0.25}, AudioChannelMode::stereo, false, 0, 0.5, 0.25, 0.5},
        {"signed 32-bit", false, 32, {0.5, -0.25}, AudioChannelMode::stereo, false, 0, 0.5, 0.25, 0.5},
        {"signed 16-bit", false, 16, {0.5, -0.25}, AudioChannelMode::stereo, false, 0, 0.5, 0.25, 0.5},
        {"swapped", true, 32, {0.5, -0.25}, AudioChannelMode::swapLR, false, 0, 0.25, 0.5, 0.5},
        {"mono mix", true, 32, {0.5, 0.25}, AudioChannelMode::monoMix, false, 0, 0.375, 0.375, 0.375},
        {"+6 dB gain", true, 32, {0.25, 0.25}, AudioChannelMode::stereo, false, 20 * std::log10(2.0), 0.5, 0.5, 0.5},
        {"limiter", true, 32, {1.0, 1.0}, AudioChannelMode::stereo, true, 0, limited, limited, limited},
        {"above full scale without limiter", true, 32, {2.0, 2.0}, AudioChannelMode::stereo, false, 0, 1.0, 1.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = bytesOf(c.samples, c.isFloat, c.bits);
        PCMLevelMeasurement::StreamFormat format;
        format.isFloat = c.isFloat;
        format.bitsPerChannel = c.bits;
        const PCMLevelMeasurement m = measureInterleavedPCMLevels(bytes.constData(), std::size_t(bytes.size()), format,
                                                                  c.mode, c.limiter, 2,
                                                                  linearGainForDecibels(c.gainDB), 0);
        const double tolerance = c.bits == 8 ? 1e-2 : 1e-4;
        EXPECT_NEAR(m.leftLevel, c.left, tolerance);
        EXPECT_NEAR(m.rightLevel, c.right, tolerance);
        EXPECT_NEAR(m.level, std::max(c.left, c.right), tolerance);
        EXPECT_NEAR(m.peak, c.peak, tolerance);
    }
}

TEST(PCMLevelMeasurementTest, TheGateSilencesTheLevelsButKeepsThePeak) {
    const QByteArray quiet = bytesOf({0.01, 0.01, 0.01, 0.01}, true, 32);
    PCMLevelMeasurement::StreamFormat format;
    const PCMLevelMeasurement gated =
        measureInterleavedPCMLevels(quiet.constData(), std::size_t(quiet.size()), format, AudioChannelMode::stereo,
                                    false, 2, 1.0, linearGateLevelForDecibels(-30));
    EXPECT_EQ(gated.level, 0.0);
    EXPECT_EQ(gated.leftLevel, 0.0);
    EXPECT_EQ(gated.rightLevel, 0.0);
    EXPECT_NEAR(gated.peak, 0.01, 1e-6);
    // At -90 dB and below the gate is off.
    EXPECT_EQ(linearGateLevelForDecibels(-90), 0.0);
    const PCMLevelMeasurement open = measureInterleavedPCMLevels(
        quiet.constData(), std::size_t(quiet.size()), format, AudioChannelMode::stereo, false, 2, 1.0, 0);
    EXPECT_NEAR(open.level, 0.01, 1e-6);
}

TEST(PCMLevelMeasurementTest, UnreadableInputMeasuresNothing) {
    const QByteArray samples = bytesOf({0.5, 0.5}, true, 32);
    PCMLevelMeasurement::StreamFormat notPCM;
    notPCM.isLinearPCM = false;
    PCMLevelMeasurement::StreamFormat float64;
    float64.bitsPerChannel = 64;
    const PCMLevelMeasurement none{};
    EXPECT_EQ(measureInterleavedPCMLevels(samples.constData(), 8, notPCM, AudioChannelMode::stereo, false, 2, 1, 0),
              none);
    EXPECT_EQ(measureInterleavedPCMLevels(nullptr, 8, {}, AudioChannelMode::stereo, false, 2, 1, 0), none);
    EXPECT_EQ(measureInterleavedPCMLevels(samples.constData(), 7, float64, AudioChannelMode::stereo, false, 2, 1, 0),
              none);  // fewer bytes than one 64-bit sample
}

TEST(PCMLevelMeasurementTest, APlanarBufferReadsItsFirstTwoChannels) {
    // Left plane at 0.5, right plane at 0.25, two frames each.
    const QByteArray planar = bytesOf({0.5, 0.5, 0.25, 0.25}, true, 32);
    PCMLevelMeasurement::StreamFormat format;
    format.interleaved = false;
    const PCMLevelMeasurement m = measureInterleavedPCMLevels(planar.constData(), std::size_t(planar.size()), format,
                                                              AudioChannelMode::stereo, false, 2, 1.0, 0);
    EXPECT_NEAR(m.leftLevel, 0.5, 1e-6);
    EXPECT_NEAR(m.rightLevel, 0.25, 1e-6);
}

}  // namespace
}  // namespace framewell
