#include "capture/engine/EngineTestFixture.h"
#include "capture/engine/ReplayControlTestAccess.h"

#include "capture/engine/ExternalVideoRenderer.h"
#include "capture/engine/HighlightFrameAnalysis.h"
#include "capture/preview/PreviewNSView.h"
#include "capture/engine/RecordingSampleSink.h"
#include "capture/engine/StandInReplayRingWriter.h"
#include "capture/engine/StudioMacMediaHub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace framewell {

struct ExternalIngestTestAccess {
    static void setSessionStartTime(PreviewSessionStore& store, double seconds) {
        store.lifecycle_.setSessionStartTime(seconds);
    }
    static double now(const PreviewSessionStore& store) { return store.now(); }
    static void syncAnalysisQueue(PreviewSessionStore& store) { store.externalFrameAnalysisQueue_->sync([] {}); }
    // Holds the analysis queue until `release` is fulfilled.
    static void blockAnalysisQueue(PreviewSessionStore& store, std::shared_future<void> release) {
        store.externalFrameAnalysisQueue_->async([release] { release.wait(); });
    }
    static std::shared_ptr<platform::PixelBuffer> cachedFrame(PreviewSessionStore& store) {
        std::lock_guard latest(store.latestFrameLock_);
        return store.latestScreenshotPixelBuffer_;
    }
    static void setReplayStartPending(PreviewSessionStore& store) { store.externalReplayStartPending_ = true; }
    // The first-audio delay of the active source counts from this time; 0 = unknown.
    static void setExternalAudioDelayOrigin(PreviewSessionStore& store, double seconds) {
        std::lock_guard ingress(store.externalSourceIngressLock_);
        store.externalIngest_.sessionStartTime = seconds;
    }
    static std::optional<double> externalPreroll(PreviewSessionStore& store) {
        std::lock_guard passthrough(store.passthroughLock_);
        return store.externalSourceAudioPrerollOverrideSeconds_;
    }
    static void setAudioReporter(PreviewSessionStore& store, std::shared_ptr<CaptureAudioStateReporter> reporter) {
        store.services_.audioStateReporter = std::move(reporter);
    }
    static void scheduleAudioStateTelemetry(PreviewSessionStore& store) { store.scheduleAudioStateTelemetry(); }
    static void setSessionStartTimeNow(PreviewSessionStore& store) {
        store.lifecycle_.setSessionStartTime(store.now());
    }
    // The preview delay the engine hands the renderers for the active source.
    static double previewDelay(PreviewSessionStore& store) {
        std::lock_guard video(store.externalVideoSourceLock_);
        return store.externalSourcePreviewVideoDelaySeconds_;
    }
};

namespace {

using Access = ExternalIngestTestAccess;
using Replay = ReplayControlTestAccess;
using namespace std::chrono_literals;

const QString phoneName = QStringLiteral("Pixel 8 \u00B7 ADB");
const MacPrimarySourceIdentity phoneIdentity = MacPrimarySourceIdentity::androidADB(QStringLiteral("R5CT1234"));
constexpr double adbPrerollSeconds = 0.08;

// Activates a phone the user confirmed as the primary source.
std::optional<ExternalSourceLease> activatePhone(PreviewSessionStore& engine, double previewDelaySeconds = 0,
                                                 double prerollSeconds = adbPrerollSeconds) {
    engine.setConfirmedPrimarySource(phoneIdentity);
    return engine.activatePhoneSource(QUuid::createUuid(), phoneName, phoneIdentity, prerollSeconds,
                                      previewDelaySeconds);
}

// ---- Stand-ins for the studio, recording and highlight sides ----

class RecordingMediaHub final : public StudioMacMediaHub {
public:
    void setExternalEpoch(std::optional<std::uint64_t> epoch) override {
        std::lock_guard guard(lock);
        epochs.push_back(epoch);
    }
    void submitVideo(const platform::SampleBuffer&, std::uint64_t epoch) override {
        std::lock_guard guard(lock);
        videoEpochs.push_back(epoch);
    }
    void forwardVideo(const platform::SampleBuffer&, std::uint64_t epoch) override {
        std::lock_guard guard(lock);
        forwardedEpochs.push_back(epoch);
    }
    std::mutex lock;
    std::vector<std::optional<std::uint64_t>> epochs;
    std::vector<std::uint64_t> videoEpochs;
    std::vector<std::uint64_t> forwardedEpochs;
};

class RecordingSink final : public RecordingSampleSink {
public:
    struct Append {
        bool isVideo = false;
        std::uint64_t generation = 0;
        friend bool operator==(const Append&, const Append&) = default;
    };
    void recordVideoTelemetry(const platform::SampleBuffer&, double) override { ++videoTelemetry; }
    void recordAudioTelemetry(const platform::SampleBuffer&, double) override { ++audioTelemetry; }
    void resetVideoTelemetry() override { ++videoTelemetryResets; }
    void resetAudioTelemetry() override { ++audioTelemetryResets; }
    void setReplayExternalSourceGeneration(std::optional<std::uint64_t> generation) override {
        replayGeneration = generation;
    }
    void setFourKRecordingExternalSourceGeneration(std::optional<std::uint64_t> generation) override {
        fourKGeneration = generation;
    }
    void appendReplaySample(const platform::SampleBuffer&, bool isVideo, std::uint64_t generation) override {
        replayAppends.push_back({isVideo, generation});
    }
    void appendFourKRecordingSample(const platform::SampleBuffer&, bool isVideo, std::uint64_t generation) override {
        fourKAppends.push_back({isVideo, generation});
    }
    void enqueuePassthroughAudio(const platform::SampleBuffer&, std::uint64_t generation) override {
        monitorGenerations.push_back(generation);
    }

    int videoTelemetry = 0;
    int audioTelemetry = 0;
    int videoTelemetryResets = 0;
    int audioTelemetryResets = 0;
    std::optional<std::uint64_t> replayGeneration;
    std::optional<std::uint64_t> fourKGeneration;
    std::vector<Append> replayAppends;
    std::vector<Append> fourKAppends;
    std::vector<std::uint64_t> monitorGenerations;
};

// Records analysed frames and audio spikes; analysis can be held open to
// keep one in flight.
class ScriptedHighlights final : public HighlightFrameAnalysis {
public:
    struct Analysis {
        std::shared_ptr<platform::PixelBuffer> frame;
        bool visual = false;
        bool classify = false;
    };
    Demand demand() const override {
        std::lock_guard guard(lock);
        return wanted;
    }
    void analyzeFrame(const FrameAnalysisSourceLease& source, const std::shared_ptr<platform::PixelBuffer>& frame,
                      double, bool visual, bool classify) override {
        std::shared_future<void> hold;
        {
            std::lock_guard guard(lock);
            analyses.push_back({frame, visual, classify});
            sources.push_back(source);
            hold = holdAnalysis;
        }
        if (hold.valid()) {
            hold.wait();
        }
    }
    void handleAudioSpike(const FrameAnalysisSourceLease& source, double level) override {
        std::lock_guard guard(lock);
        spikes.push_back(level);
        sources.push_back(source);
    }
    std::vector<Analysis> analysed() const {
        std::lock_guard guard(lock);
        return analyses;
    }

    mutable std::mutex lock;
    Demand wanted;
    std::shared_future<void> holdAnalysis;
    std::vector<Analysis> analyses;
    std::vector<double> spikes;
    std::vector<FrameAnalysisSourceLease> sources;
};

// Whether the external layer of `view` comes to show `picture` (none: an
// emptied layer). The renderer presents on its own render queue, so this
// follows the layer's changes; the deadline only guards against a hang.
bool layerComesToShow(const PreviewNSView& view, const std::shared_ptr<platform::PixelBuffer>& picture) {
    struct Changes {
        std::mutex lock;
        std::condition_variable changed;
        bool pending = false;
    };
    const std::shared_ptr<platform::SampleBufferDisplayLayer>& layer = view.externalRenderer()->layer();
    auto changes = std::make_shared<Changes>();
    layer->setChangeHandler([changes] {
        std::lock_guard guard(changes->lock);
        changes->pending = true;
        changes->changed.notify_all();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool shown = false;
    while (!(shown = layer->currentFrame() == picture) && std::chrono::steady_clock::now() < deadline) {
        // A queued frame becomes current at its display time without a
        // further change: wake for it then.
        const double untilNext = layer->secondsUntilNextFrame();
        const auto nextFrameDue =
            std::chrono::steady_clock::now() + std::chrono::microseconds(std::int64_t(untilNext * 1e6) + 1000);
        const auto wakeUp = untilNext >= 0 ? std::min(deadline, nextFrameDue) : deadline;
        std::unique_lock guard(changes->lock);
        changes->changed.wait_until(guard, wakeUp, [&changes] { return changes->pending; });
        changes->pending = false;
    }
    layer->setChangeHandler({});
    return shown;
}

// Telemetry that records the audio-ready events.
class AudioReadyTelemetry final : public CaptureTelemetry {
public:
    bool isEnabled() const override { return true; }
    void reportConnectAttempted(const QUuid&, const QString&) override {}
    void reportConnectFinished(const QUuid&, std::int64_t, bool, const std::optional<QString>&,
                               const std::optional<QString>&, const QString&) override {}
    void reportSessionEnded(std::int64_t) override {}
    bool shouldReportDevice(const QString&, const QString&) override { return false; }
    void reportDeviceConnected(const DeviceConnected&) override {}
    void reportCaptureAudioReady(std::int64_t delayMs, const QString& deviceClass) override {
        std::lock_guard guard(lock);
        events.emplace_back(delayMs, deviceClass);
    }
    std::mutex lock;
    std::vector<std::pair<std::int64_t, QString>> events;
};

platform::SampleBuffer videoFrame(int width, int height, bool withPixels = true) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, width, height);
    if (withPixels) {
        sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    }
    return sample;
}

platform::AudioStreamDescription stereoFloat() {
    return {48000, 2, platform::AudioSampleFormat::float32, true};
}

// `frames` stereo float frames of the constant `amplitude`.
platform::SampleBuffer audioBuffer(float amplitude, int frames = 480) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::audioPCM(stereoFloat());
    std::vector<float> values(std::size_t(frames) * 2, amplitude);
    sample.audioData = QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 4));
    return sample;
}

const QString heldBlackLine = QStringLiteral("[PhoneSource] unavailable; selected picture held black");

class ExternalIngestTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        makeStore();
        // Away from monotonic zero, which the rate limits read as "never".
        advance(10s);
        store->setExternalIngestCollaborators(hub, sink, highlights);
    }

    ExternalSourceLease activate(double previewDelaySeconds = 0, double prerollSeconds = adbPrerollSeconds) {
        std::optional<ExternalSourceLease> lease = activatePhone(*store, previewDelaySeconds, prerollSeconds);
        EXPECT_TRUE(lease.has_value());
        return lease.value_or(ExternalSourceLease{});
    }

    // A capture card identity not used before in this test.
    QString cardID() { return QStringLiteral("0x1420000345f%1").arg(++cardCount, 4, 10, QLatin1Char('0')); }
    int cardCount = 0;

    // Delivers one frame and lets its analysis finish.
    void deliver(const platform::SampleBuffer& frame, const ExternalSourceLease& lease) {
        store->deliverExternalVideo(frame, lease);
        Access::syncAnalysisQueue(*store);
    }

    std::shared_ptr<RecordingMediaHub> hub = std::make_shared<RecordingMediaHub>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<ScriptedHighlights> highlights = std::make_shared<ScriptedHighlights>();
};

// ---- Leases ----

TEST_F(ExternalIngestTest, OnlyTheLeaseInForceDelivers) {
    struct Case {
        const char* name;
        // Returns the lease that delivers after whatever the case does.
        std::function<ExternalSourceLease(PreviewSessionStore&)> arrange;
        bool accepted;
    };
    auto activated = [](PreviewSessionStore& engine) { return activatePhone(engine).value_or(ExternalSourceLease{}); };
    const std::vector<Case> cases{
        {"current lease", activated, true},
        {"previous lease after a new activation",
         [&](PreviewSessionStore& engine) {
             const ExternalSourceLease old = activated(engine);
             activated(engine);
             return old;
         },
         false},
        {"same generation, other owner",
         [&](PreviewSessionStore& engine) {
             ExternalSourceLease lease = activated(engine);
             lease.owner = QUuid::createUuid();
             return lease;
         },
         false},
        {"lease ended by the black hold",
         [&](PreviewSessionStore& engine) {
             const ExternalSourceLease lease = activated(engine);
             engine.holdExternalSourceBlack(lease);
             return lease;
         },
         false},
        {"never activated", [](PreviewSessionStore&) { return ExternalSourceLease{QUuid::createUuid(), 1}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        store.reset();
        hub = std::make_shared<RecordingMediaHub>();
        sink = std::make_shared<RecordingSink>();
        SetUp();
        const ExternalSourceLease lease = c.arrange(*store);
        store->deliverExternalVideo(videoFrame(64, 36), lease);
        store->deliverExternalAudio(audioBuffer(0.5f), lease);
        drain();
        const std::size_t expected = c.accepted ? 1 : 0;
        EXPECT_EQ(hub->videoEpochs.size(), expected);
        EXPECT_EQ(hub->forwardedEpochs.size(), expected);
        EXPECT_EQ(sink->fourKAppends.size(), 2 * expected);
        EXPECT_EQ(store->actualResolution().has_value(), c.accepted);
        EXPECT_EQ(store->hasReceivedAudioSample(), c.accepted);
    }
}

TEST_F(ExternalIngestTest, SamplesWithoutAFittingDescriptionAreDropped) {
    const ExternalSourceLease lease = activate();
    platform::SampleBuffer sizeless = videoFrame(64, 36);
    sizeless.format.width = 0;
    platform::SampleBuffer silentLayout = audioBuffer(0.5f);
    silentLayout.format.audio.channels = 0;

    store->deliverExternalVideo(audioBuffer(0.5f), lease);
    store->deliverExternalVideo(sizeless, lease);
    store->deliverExternalAudio(videoFrame(64, 36), lease);
    store->deliverExternalAudio(silentLayout, lease);
    drain();

    EXPECT_TRUE(hub->videoEpochs.empty());
    EXPECT_TRUE(hub->forwardedEpochs.empty());
    EXPECT_EQ(sink->videoTelemetry + sink->audioTelemetry, 0);
}

TEST_F(ExternalIngestTest, AcceptedSamplesCarryTheLeaseGenerationToEveryConsumer) {
    PreviewNSView view;
    view.setPresentationActive(true);
    store->registerPreviewView(&view, true);
    activate();  // generation 1, superseded
    const ExternalSourceLease lease = activate();
    ASSERT_EQ(lease.generation, 2u);
    // The studio tells phone epochs from the capture device's by the top bit.
    const std::uint64_t phoneEpoch = std::uint64_t{1} << 63;
    EXPECT_EQ(hub->epochs, (std::vector<std::optional<std::uint64_t>>{phoneEpoch | 1, phoneEpoch | 2}));
    EXPECT_EQ(sink->replayGeneration, std::optional<std::uint64_t>(2));
    EXPECT_EQ(sink->fourKGeneration, std::optional<std::uint64_t>(2));

    const platform::SampleBuffer frame = videoFrame(64, 36);
    store->deliverExternalVideo(frame, lease);
    store->deliverExternalAudio(audioBuffer(0.5f), lease);
    drain();

    EXPECT_EQ(hub->videoEpochs, std::vector<std::uint64_t>{phoneEpoch | 2});
    EXPECT_EQ(hub->forwardedEpochs, std::vector<std::uint64_t>{phoneEpoch | 2});
    EXPECT_TRUE(layerComesToShow(view, frame.pixelBuffer));
    const std::vector<RecordingSink::Append> expected{{true, 2}, {false, 2}};
    EXPECT_EQ(sink->replayAppends, expected);
    EXPECT_EQ(sink->fourKAppends, expected);
    EXPECT_EQ(sink->monitorGenerations, std::vector<std::uint64_t>{2});
}

TEST_F(ExternalIngestTest, RendererDeliveryDropsReleasedRenderersAndReportsItsRate) {
    PreviewNSView kept;
    auto released = std::make_unique<PreviewNSView>();
    for (PreviewNSView* view : {&kept, released.get()}) {
        view->setPresentationActive(true);
        store->registerPreviewView(view, view == &kept);
    }
    const ExternalSourceLease lease = activate();
    const platform::SampleBuffer first = videoFrame(16, 16);
    store->deliverExternalVideo(first, lease);
    EXPECT_TRUE(layerComesToShow(*released, first.pixelBuffer));
    released.reset();

    // Eleven frames over five seconds: one rate line for the window.
    platform::SampleBuffer last;
    for (int i = 0; i < 10; ++i) {
        clock.advance(500ms);
        last = videoFrame(16, 16);
        store->deliverExternalVideo(last, lease);
    }
    EXPECT_TRUE(layerComesToShow(kept, last.pixelBuffer));
    EXPECT_EQ(countLines(QStringLiteral("[RavikLinkDisplayDelivery] submitFPS=2.2 renderers=1 queue=dedicated")), 1);
}

TEST_F(ExternalIngestTest, ActivationIsRefusedWhileARecordingRunsOrFinishes) {
    struct Case {
        bool recording;
        bool recordingPathBusy;
        bool refused;
    };
    for (const Case c : {Case{false, false, false}, Case{true, true, true}, Case{false, true, true},
                         Case{true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "recording=" << c.recording << " busy=" << c.recordingPathBusy);
        Replay::setRecordingFlags(*store, c.recording, c.recordingPathBusy, false);
        store->setLastError(QString());
        const std::size_t epochsBefore = hub->epochs.size();

        const std::optional<ExternalSourceLease> lease = activatePhone(*store);

        EXPECT_EQ(!lease.has_value(), c.refused);
        EXPECT_EQ(hub->epochs.size(), epochsBefore + (c.refused ? 0 : 1));
        EXPECT_EQ(store->lastError(),
                  c.refused ? QStringLiteral("The source cannot be switched while recording.") : QString());
        if (!c.refused) {
            EXPECT_TRUE(store->isExternalVideoSourceActive());
            EXPECT_FALSE(store->externalVideoSourceUnavailable());
        }
    }
}

TEST_F(ExternalIngestTest, ActivationNeedsTheConfirmedPrimarySource) {
    struct Case {
        const char* name;
        std::optional<MacPrimarySourceIdentity> confirmed;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"nothing confirmed", std::nullopt, false},
        {"same identifier over the link", MacPrimarySourceIdentity::ravikLink(phoneIdentity.identifier), false},
        {"another phone", MacPrimarySourceIdentity::androidADB(QStringLiteral("OTHER")), false},
        {"this phone", phoneIdentity, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setConfirmedPrimarySource(c.confirmed);
        const std::size_t epochsBefore = hub->epochs.size();
        const std::optional<ExternalSourceLease> lease =
            store->activatePhoneSource(QUuid::createUuid(), phoneName, phoneIdentity, adbPrerollSeconds, 0);
        EXPECT_EQ(lease.has_value(), c.accepted);
        EXPECT_EQ(hub->epochs.size(), epochsBefore + (c.accepted ? 1 : 0));
        EXPECT_EQ(store->isExternalVideoSourceActive(), c.accepted);
        EXPECT_TRUE(store->lastError().isEmpty());
    }
}

TEST_F(ExternalIngestTest, ActivationOffTheMainThreadTakesEffectOnTheMainQueue) {
    store->setConfirmedPrimarySource(phoneIdentity);
    std::optional<ExternalSourceLease> offMain{ExternalSourceLease{}};
    std::thread other([&] {
        offMain = store->activatePhoneSource(QUuid::createUuid(), phoneName, phoneIdentity, adbPrerollSeconds, 0);
    });
    other.join();
    EXPECT_FALSE(offMain.has_value());
    EXPECT_FALSE(store->isExternalVideoSourceActive());
    drain();
    EXPECT_TRUE(store->isExternalVideoSourceActive());
    EXPECT_EQ(store->externalVideoSourceName(), phoneName);
}

TEST_F(ExternalIngestTest, FirstActivationSuspendsTheCardsAudioAndWaitsForThePhonesPicture) {
    enum class Audio { cardsOwn, separateDevice, none };
    struct Case {
        const char* name;
        Audio audio;
        const char* route;
    };
    const std::vector<Case> cases{
        {"card with its own sound", Audio::cardsOwn, "embedded"},
        {"card with a separate audio device", Audio::separateDevice, "standalone"},
        {"card without sound", Audio::none, "disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        SetUp();
        PreviewNSView view;
        view.setPresentationActive(true);
        store->registerPreviewView(&view, true);
        const QString id = cardID();
        const auto card = harness.addDefaultCard(id, c.audio == Audio::cardsOwn);
        ASSERT_TRUE(harness.startRunning(*store, card));
        if (c.audio == Audio::cardsOwn) {
            const auto cardAudio = platform::SyntheticCaptureDevice::makeAudio(id, QStringLiteral("Card Audio"));
            store->attachAudioInput(cardAudio, false);
        } else if (c.audio == Audio::separateDevice) {
            store->attachAudioInput(addAudioDevice(id + QStringLiteral("-uac"), QStringLiteral("USB Audio")), false);
        }
        drain();
        ASSERT_EQ(store->audioDataOutput() != nullptr, c.audio != Audio::none);
        // The log outlives the rows of the table.
        const QString activatedLine =
            QStringLiteral("[PhoneSource] activated ") + phoneName + QStringLiteral(" previews=1");
        const QString suspendedLine = QStringLiteral("[PhoneSource] capture audio graph suspended route=");
        const int activatedBefore = countLines(activatedLine);
        const int suspendedBefore = countLines(suspendedLine);

        const ExternalSourceLease first = activate();

        EXPECT_EQ(store->audioDataOutput(), nullptr);
        EXPECT_EQ(store->currentAudioInput(), nullptr);
        EXPECT_FALSE(store->isEmbeddedAudio());
        EXPECT_EQ(countLines(suspendedLine + QLatin1String(c.route)), 1);
        EXPECT_EQ(store->currentDeviceName(), phoneName);
        EXPECT_EQ(store->externalVideoSourceName(), phoneName);
        EXPECT_EQ(store->currentAudioDeviceName(), QStringLiteral("-"));
        EXPECT_TRUE(store->isRunning());
        EXPECT_TRUE(store->isInitializing());
        EXPECT_FALSE(store->hasLiveFrame());
        EXPECT_TRUE(view.isExternalVideoShown());
        EXPECT_TRUE(view.externalRenderer()->acceptsFrames());
        EXPECT_EQ(countLines(activatedLine), activatedBefore + 1);

        // A second activation while the phone is the source only resets the
        // audio: the route is already parked.
        const ExternalSourceLease second = activate();
        EXPECT_EQ(countLines(suspendedLine), suspendedBefore + 1);

        store->deliverExternalVideo(videoFrame(64, 36), first);
        drain();
        EXPECT_TRUE(store->isInitializing()) << "a frame of the replaced lease is no picture";
        store->deliverExternalVideo(videoFrame(64, 36), second);
        drain();
        EXPECT_FALSE(store->isInitializing());
        EXPECT_TRUE(store->hasLiveFrame());

        store->holdExternalSourceBlack(second);
        EXPECT_FALSE(store->isInitializing());
        EXPECT_FALSE(store->hasLiveFrame());
        TearDown();
    }
}

TEST_F(ExternalIngestTest, PreviewDelayAndMonitorPrerollFollowTheActivation) {
    struct Case {
        const char* name;
        double delay;
        double preroll;
        double usedDelay;
        double usedPreroll;
    };
    const std::vector<Case> cases{
        {"link session", 0, 0.04, 0, 0.04},
        {"ADB session with a held-back preview", 0.25, 0.08, 0.25, 0.08},
        {"negative delay, preroll below the floor", -1, 0.01, 0, 0.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        activate(c.delay, c.preroll);
        EXPECT_EQ(Access::previewDelay(*store), c.usedDelay);
        EXPECT_EQ(Access::externalPreroll(*store), std::optional<double>(c.usedPreroll));
    }
}

TEST_F(ExternalIngestTest, AudioStateTelemetryRunsTenSecondsAfterTheLatestRequestOfTheSameSession) {
    struct Case {
        const char* name;
        bool requestAgainAfterFiveSeconds;
        bool newSessionMeanwhile;
        // Reports after 10 s, 15 s and 20 s.
        std::array<std::size_t, 3> reports;
    };
    const std::vector<Case> cases{
        {"one request", false, false, {1, 1, 1}},
        {"a newer request replaces the pending one", true, false, {0, 1, 1}},
        {"the session changed meanwhile", false, true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        SetUp();
        auto reporter = std::make_shared<StandInCaptureAudioStateReporter>();
        Access::setAudioReporter(*store, reporter);
        ASSERT_TRUE(harness.startRunning(*store, harness.addDefaultCard(cardID())));

        Access::scheduleAudioStateTelemetry(*store);
        advance(5s);
        if (c.requestAgainAfterFiveSeconds) {
            Access::scheduleAudioStateTelemetry(*store);
        }
        if (c.newSessionMeanwhile) {
            Access::setSessionStartTimeNow(*store);
        }
        advance(5s);
        EXPECT_EQ(reporter->reports.size(), c.reports[0]);
        advance(5s);
        EXPECT_EQ(reporter->reports.size(), c.reports[1]);
        advance(5s);
        EXPECT_EQ(reporter->reports.size(), c.reports[2]);
        if (!reporter->reports.empty()) {
            EXPECT_EQ(reporter->reports.front().sourceKind, QStringLiteral("capture_card"));
        }
        TearDown();
    }
}

// ---- Black hold ----

TEST_F(ExternalIngestTest, HoldingBlackEndsTheLeaseAndEmptiesEveryView) {
    PreviewNSView activeView;
    PreviewNSView hiddenView;
    activeView.setPresentationActive(true);
    hiddenView.setPresentationActive(false);
    store->registerPreviewView(&activeView, true);
    store->registerPreviewView(&hiddenView, false);
    const ExternalSourceLease lease = activate();
    store->setExternalSourceName(QStringLiteral("Pixel 8"), lease);
    const platform::SampleBuffer frame = videoFrame(64, 36);
    store->deliverExternalVideo(frame, lease);
    store->deliverExternalAudio(audioBuffer(0.5f), lease);
    drain();
    ASSERT_TRUE(layerComesToShow(activeView, frame.pixelBuffer));
    ASSERT_TRUE(store->actualResolution().has_value());
    ASSERT_EQ(store->currentDeviceName(), QStringLiteral("Pixel 8"));

    store->holdExternalSourceBlack(lease);

    EXPECT_TRUE(store->isExternalVideoSourceActive());
    EXPECT_TRUE(store->externalVideoSourceUnavailable());
    EXPECT_FALSE(store->isRunning());
    EXPECT_FALSE(store->hasLiveFrame());
    EXPECT_FALSE(store->actualResolution().has_value());
    EXPECT_FALSE(store->hasReceivedAudioSample());
    EXPECT_EQ(store->audioMeter().level(), 0.0);
    EXPECT_EQ(store->currentAudioDeviceName(), l10n.text(QStringLiteral("device.audio_disabled")));
    EXPECT_EQ(hub->epochs.back(), std::nullopt);
    EXPECT_EQ(sink->replayGeneration, std::nullopt);
    EXPECT_EQ(sink->fourKGeneration, std::nullopt);
    // Both views stay on their external layer: the open one shows black,
    // the hidden one stays closed.
    EXPECT_TRUE(activeView.isExternalVideoShown());
    EXPECT_TRUE(hiddenView.isExternalVideoShown());
    EXPECT_TRUE(activeView.externalRenderer()->acceptsFrames());
    EXPECT_FALSE(hiddenView.externalRenderer()->acceptsFrames());
    EXPECT_TRUE(layerComesToShow(activeView, nullptr));
    EXPECT_EQ(countLines(heldBlackLine), 1);

    // The same lease again changes nothing: it is no longer in force.
    store->holdExternalSourceBlack(lease);
    EXPECT_EQ(countLines(heldBlackLine), 1);
    // Nor may it rename the source.
    store->setExternalSourceName(QStringLiteral("Other"), lease);
    EXPECT_EQ(store->externalVideoSourceName(), QStringLiteral("Pixel 8"));
}

TEST_F(ExternalIngestTest, PublicationsPostedForAnEndedLeaseAreSkipped) {
    const ExternalSourceLease lease = activate();
    // Two frames a second apart: the second closes a frame-rate window; both
    // post their publications before the hold ends the lease.
    store->deliverExternalVideo(videoFrame(64, 36), lease);
    clock.advance(1s);
    store->deliverExternalVideo(videoFrame(128, 72), lease);
    store->deliverExternalAudio(audioBuffer(0.5f), lease);
    store->holdExternalSourceBlack(lease);
    drain();

    EXPECT_FALSE(store->actualResolution().has_value());
    EXPECT_EQ(store->measuredFPS(), 0.0);
    EXPECT_FALSE(store->hasReceivedAudioSample());
    EXPECT_EQ(store->audioMeter().level(), 0.0);
}

TEST_F(ExternalIngestTest, HoldingBlackOffTheMainThreadTakesEffectOnTheMainQueue) {
    const ExternalSourceLease lease = activate();
    std::thread other([&] { store->holdExternalSourceBlack(lease); });
    other.join();
    EXPECT_FALSE(store->externalVideoSourceUnavailable());

    drain();
    EXPECT_TRUE(store->externalVideoSourceUnavailable());
    EXPECT_EQ(countLines(heldBlackLine), 1);
}

TEST_F(ExternalIngestTest, HoldingBlackStopsTheReplayRingOnlyWithoutARecording) {
    struct Case {
        bool buffering;
        bool recording;
        bool recordingPathBusy;
        bool buffersAfterHold;
    };
    for (const Case c : {Case{true, false, false, false}, Case{true, true, true, true}, Case{true, false, true, true},
                         Case{false, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "buffering=" << c.buffering << " recording=" << c.recording
                                        << " busy=" << c.recordingPathBusy);
        Replay::setRecordingFlags(*store, false, false, false);
        const ExternalSourceLease lease = activate();
        Replay::setRecordingFlags(*store, c.recording, c.recordingPathBusy, false);
        Replay::setReplayBuffering(*store, c.buffering);

        store->holdExternalSourceBlack(lease);

        EXPECT_EQ(store->isReplayBuffering(), c.buffersAfterHold);
    }
}

// ---- Video bookkeeping ----

TEST_F(ExternalIngestTest, FrameRateTakesTheFirstWindowAsItIsThenMovesThirtyPercent) {
    const ExternalSourceLease lease = activate();
    // 4 frames in the first second, then 8 in the next.
    for (int i = 0; i < 4; ++i) {
        clock.advance(250ms);
        store->deliverExternalVideo(videoFrame(64, 36, false), lease);
    }
    drain();
    EXPECT_NEAR(store->measuredFPS(), 4.0, 1e-6);

    for (int i = 0; i < 8; ++i) {
        clock.advance(125ms);
        store->deliverExternalVideo(videoFrame(64, 36, false), lease);
    }
    drain();
    EXPECT_NEAR(store->measuredFPS(), 0.7 * 4.0 + 0.3 * 8.0, 1e-6);
}

TEST_F(ExternalIngestTest, FirstFrameIsLoggedOnceAndASizeChangeOnlyRepublishes) {
    const ExternalSourceLease lease = activate();
    store->deliverExternalVideo(videoFrame(64, 36), lease);
    store->deliverExternalVideo(videoFrame(64, 36), lease);
    drain();
    EXPECT_EQ(store->actualResolution(), std::optional<QSize>(QSize(64, 36)));

    store->deliverExternalVideo(videoFrame(128, 72), lease);
    drain();

    EXPECT_EQ(store->actualResolution(), std::optional<QSize>(QSize(128, 72)));
    EXPECT_EQ(countLines(QStringLiteral("[PhoneSource] first decoded frame")), 1);
    EXPECT_EQ(countLines(QStringLiteral("128x72")), 0);
    EXPECT_EQ(countLines(QStringLiteral("[PhoneSource] first decoded frame 64x36")), 1);

    // A new lease is a new source: its first frame is logged again.
    const ExternalSourceLease next = activate();
    store->deliverExternalVideo(videoFrame(32, 18), next);
    drain();
    EXPECT_EQ(countLines(QStringLiteral("[PhoneSource] first decoded frame 32x18")), 1);
}

TEST_F(ExternalIngestTest, ActivationPausesARunningRingUntilThePhonesPictureSizeIsKnown) {
    auto writer = std::make_shared<StandInReplayRingWriter>(true);
    store->setReplayRingWriter(writer);
    Replay::setPrivateTemp(*store, temp.path());
    Replay::setReplayEnabled(*store, true);
    Replay::setRunning(*store, true);
    store->startReplayBuffer();
    drain();
    ASSERT_TRUE(store->isReplayBuffering());

    const ExternalSourceLease lease = activate();
    drain();
    EXPECT_FALSE(store->isReplayBuffering()) << "the card's ring stops with the switch";
    EXPECT_EQ(writer->starts().size(), 1u);

    store->deliverExternalVideo(videoFrame(64, 36), lease);
    drain();
    EXPECT_TRUE(store->isReplayBuffering());
    ASSERT_EQ(writer->starts().size(), 2u);
    EXPECT_EQ(writer->starts().back().width, 64);
    EXPECT_EQ(writer->starts().back().height, 36);

    // A later size change does not start it again.
    store->deliverExternalVideo(videoFrame(128, 72), lease);
    drain();
    EXPECT_EQ(writer->starts().size(), 2u);
}

TEST_F(ExternalIngestTest, ActivationWithoutARunningRingStartsNone) {
    auto writer = std::make_shared<StandInReplayRingWriter>(true);
    store->setReplayRingWriter(writer);
    Replay::setPrivateTemp(*store, temp.path());
    Replay::setReplayEnabled(*store, true);
    const ExternalSourceLease lease = activate();
    store->deliverExternalVideo(videoFrame(64, 36), lease);
    drain();
    EXPECT_FALSE(store->isReplayBuffering());
    EXPECT_TRUE(writer->starts().empty());

    // A pending start left from elsewhere is taken by the first size.
    Access::setReplayStartPending(*store);
    store->deliverExternalVideo(videoFrame(128, 72), lease);
    drain();
    EXPECT_TRUE(store->isReplayBuffering());
}

// ---- Frame analysis ----

TEST_F(ExternalIngestTest, AnalysisKindsAreRateLimited) {
    enum class Kind { visual, classify, screenshot };
    struct Case {
        const char* name;
        Kind kind;
        HighlightFrameAnalysis::Demand demand;
        bool gameMode;
        int expected;  // of 12 frames a quarter second apart
    };
    const std::vector<Case> cases{
        {"visual every 0.75 s", Kind::visual, {true, true, false, false}, false, 4},
        {"classification every 1.5 s", Kind::classify, {true, false, true, false}, false, 2},
        {"screenshot cache every 0.5 s", Kind::screenshot, {}, false, 6},
        {"no screenshot cache in game mode", Kind::screenshot, {}, true, 0},
        {"visual off", Kind::visual, {true, false, true, false}, false, 0},
        {"highlights not wanted", Kind::classify, {false, true, true, true}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(highlights->lock);
            highlights->wanted = c.demand;
            highlights->analyses.clear();
        }
        store->setGameMode(c.gameMode);
        const ExternalSourceLease lease = activate();
        int count = 0;
        for (int i = 0; i < 12; ++i) {
            clock.advance(250ms);
            const platform::SampleBuffer frame = videoFrame(16, 16);
            const std::size_t before = highlights->analysed().size();
            deliver(frame, lease);
            const std::vector<ScriptedHighlights::Analysis> analysed = highlights->analysed();
            switch (c.kind) {
            case Kind::visual:
                count += analysed.size() > before && analysed.back().visual ? 1 : 0;
                break;
            case Kind::classify:
                count += analysed.size() > before && analysed.back().classify ? 1 : 0;
                break;
            case Kind::screenshot:
                count += Access::cachedFrame(*store) == frame.pixelBuffer ? 1 : 0;
                break;
            }
        }
        EXPECT_EQ(count, c.expected);
        clock.advance(10s);  // the next case starts with every limit open
    }
}

TEST_F(ExternalIngestTest, OneFrameIsAnalysedAtATimeAndBusyFramesAreSkipped) {
    highlights->wanted = {true, true, false, false};
    std::promise<void> release;
    highlights->holdAnalysis = release.get_future().share();
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        void operator()() {
            if (!done) {
                done = true;
                promise.set_value();
            }
        }
        ~Release() { (*this)(); }
    } releaseOnExit{release};

    const ExternalSourceLease lease = activate();
    const platform::SampleBuffer first = videoFrame(16, 16);
    const platform::SampleBuffer busy = videoFrame(16, 16);
    const platform::SampleBuffer later = videoFrame(16, 16);

    store->deliverExternalVideo(first, lease);
    clock.advance(1s);
    store->deliverExternalVideo(busy, lease);  // due, but the first is still being analysed
    {
        std::lock_guard guard(highlights->lock);
        highlights->holdAnalysis = {};
    }
    releaseOnExit();
    Access::syncAnalysisQueue(*store);
    clock.advance(1s);
    deliver(later, lease);

    const std::vector<ScriptedHighlights::Analysis> analysed = highlights->analysed();
    ASSERT_EQ(analysed.size(), 2u);
    EXPECT_EQ(analysed[0].frame, first.pixelBuffer);
    EXPECT_EQ(analysed[1].frame, later.pixelBuffer);
    EXPECT_EQ(highlights->sources.front(), FrameAnalysisSourceLease::external(lease));
}

TEST_F(ExternalIngestTest, AnalysisOfAnEndedLeaseIsDroppedAndFreesTheGate) {
    highlights->wanted = {true, true, false, false};
    const ExternalSourceLease lease = activate();
    std::promise<void> unblock;
    Access::blockAnalysisQueue(*store, unblock.get_future().share());
    store->deliverExternalVideo(videoFrame(16, 16), lease);  // queued behind the block
    store->holdExternalSourceBlack(lease);
    unblock.set_value();
    Access::syncAnalysisQueue(*store);
    EXPECT_TRUE(highlights->analysed().empty());
    EXPECT_EQ(Access::cachedFrame(*store), nullptr);

    const ExternalSourceLease next = activate();
    clock.advance(1s);
    deliver(videoFrame(16, 16), next);
    EXPECT_EQ(highlights->analysed().size(), 1u);
}

// ---- Audio ----

TEST_F(ExternalIngestTest, MeterFollowsTheLeaseAtMostFourTimesASecond) {
    const ExternalSourceLease lease = activate();
    store->deliverExternalAudio(audioBuffer(0.5f), lease);
    drain();
    EXPECT_NEAR(store->audioMeter().level(), 0.5, 1e-6);

    clock.advance(100ms);  // too soon for the meter
    store->deliverExternalAudio(audioBuffer(0.25f), lease);
    drain();
    EXPECT_NEAR(store->audioMeter().level(), 0.5, 1e-6);

    clock.advance(200ms);
    store->deliverExternalAudio(audioBuffer(0.25f), lease);
    drain();
    EXPECT_NEAR(store->audioMeter().level(), 0.25, 1e-6);

    // A level posted for a lease that ends before it lands is not shown.
    clock.advance(300ms);
    store->deliverExternalAudio(audioBuffer(0.75f), lease);
    store->holdExternalSourceBlack(lease);
    drain();
    EXPECT_EQ(store->audioMeter().level(), 0.0);
}

TEST_F(ExternalIngestTest, GameModeSparesTheMeterAndComputesLevelsOnlyForAudioHighlights) {
    struct Case {
        const char* name;
        bool gameMode;
        bool audioHighlights;
        bool meterMoves;
        bool spikeSeen;
    };
    const std::vector<Case> cases{
        {"normal mode", false, false, true, false},
        {"normal mode with audio highlights", false, true, true, true},
        {"game mode", true, false, false, false},
        {"game mode with audio highlights", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(highlights->lock);
            highlights->wanted = {c.audioHighlights, false, false, c.audioHighlights};
            highlights->spikes.clear();
        }
        store->setGameMode(c.gameMode);
        const ExternalSourceLease lease = activate();
        store->audioMeter().setLevel(0.1);  // after the activation's own reset
        clock.advance(1s);
        store->deliverExternalAudio(audioBuffer(0.5f), lease);
        drain();
        EXPECT_NEAR(store->audioMeter().level(), c.meterMoves ? 0.5 : 0.1, 1e-6);
        EXPECT_EQ(highlights->spikes.size(), c.spikeSeen ? 1u : 0u);
    }
}

TEST_F(ExternalIngestTest, FirstAudioReportsItsDelayFromTheActivation) {
    // The harness's telemetry does not take this event: build the engine on
    // one that does.
    AudioReadyTelemetry audioTelemetry;
    struct Case {
        const char* name;
        bool startKnown;
        const char* logged;
        std::optional<std::int64_t> eventDelayMs;
    };
    const std::vector<Case> cases{
        {"unknown start", false, "[PhoneSource] first audio frame @ +-1ms", std::nullopt},
        {"first audio 2.5 s after the activation", true, "[PhoneSource] first audio frame @ +2500ms", 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        PreviewSessionStore::Services services = harness.services();
        services.telemetry = &audioTelemetry;
        store = std::make_unique<PreviewSessionStore>(std::move(services));
        audioTelemetry.events.clear();
        // The capture session that started before the phone does not count.
        Access::setSessionStartTime(*store, Access::now(*store) - 5);
        const ExternalSourceLease lease = activate();
        if (!c.startKnown) {
            Access::setExternalAudioDelayOrigin(*store, 0);
        }
        clock.advance(2500ms);
        store->deliverExternalAudio(audioBuffer(0.5f), lease);
        clock.advance(1s);
        store->deliverExternalAudio(audioBuffer(0.5f), lease);
        drain();

        EXPECT_EQ(countLines(QString::fromLatin1(c.logged)), 1);
        if (c.eventDelayMs) {
            ASSERT_EQ(audioTelemetry.events.size(), 1u);
            EXPECT_EQ(audioTelemetry.events[0].first, *c.eventDelayMs);
            EXPECT_EQ(audioTelemetry.events[0].second, QStringLiteral("phone_source"));
        } else {
            EXPECT_TRUE(audioTelemetry.events.empty());
        }
    }
    store.reset();
}

TEST_F(ExternalIngestTest, MonitorAudioStartsOnlyForTheLeaseInForce) {
    const ExternalSourceLease old = activate();
    const ExternalSourceLease lease = activate();
    store->requestExternalMonitorAudio(old);
    EXPECT_EQ(harness.audioEngines.count(), 0u);

    std::thread other([&] { store->requestExternalMonitorAudio(lease); });
    other.join();
    EXPECT_EQ(harness.audioEngines.count(), 0u);
    drain();
    EXPECT_EQ(harness.audioEngines.count(), 1u);
}

TEST(ExternalAudioLevel, IsTheMonoRootMeanSquareOfLinearPCM) {
    struct Case {
        const char* name;
        platform::AudioStreamDescription stream;
        std::vector<std::int32_t> raw;  // sample values in the stream's own format
        double expected;
    };
    auto bytesOf = [](const Case& c) {
        QByteArray bytes;
        for (std::int32_t value : c.raw) {
            if (c.stream.sampleFormat == platform::AudioSampleFormat::int16) {
                const auto v = static_cast<std::int16_t>(value);
                bytes.append(reinterpret_cast<const char*>(&v), 2);
            } else if (c.stream.sampleFormat == platform::AudioSampleFormat::int32) {
                bytes.append(reinterpret_cast<const char*>(&value), 4);
            } else {
                const float v = float(value) / 100.0f;  // given in hundredths
                bytes.append(reinterpret_cast<const char*>(&v), 4);
            }
        }
        return bytes;
    };
    using F = platform::AudioSampleFormat;
    const std::vector<Case> cases{
        {"float mono constant", {48000, 1, F::float32, true}, {50, 50, 50, 50}, 0.5},
        // Opposite channels cancel in the mono mix.
        {"float stereo opposite", {48000, 2, F::float32, true}, {50, -50, 50, -50}, 0.0},
        {"float planar: left then right", {48000, 2, F::float32, false}, {100, 100, 0, 0}, 0.5},
        {"int16 half scale", {48000, 1, F::int16, true}, {16384, -16384}, 0.5},
        {"int32 full scale", {48000, 1, F::int32, true}, {INT32_MIN, INT32_MIN}, 1.0},
        {"no data", {48000, 2, F::float32, true}, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SampleBuffer sample;
        sample.format = platform::FormatDescription::audioPCM(c.stream);
        sample.audioData = bytesOf(c);
        EXPECT_NEAR(PreviewSessionStore::audioLevel(sample), c.expected, 1e-6);
    }
    EXPECT_EQ(PreviewSessionStore::audioLevel(videoFrame(16, 16)), 0.0);
}

}  // namespace

}  // namespace framewell
