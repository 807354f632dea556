// Audio input of the capture engine on the synthetic backend: route choice,
// re-attach, bounded retry, runtime recovery and the monitor requests.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "platform/capture/CaptureError.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SyntheticCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureSession.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace framewell {

// Reaches the state that later work owns: the phone-source flag, the monitor
// start bookkeeping, the mute time and the session itself.
struct AudioAttachTestAccess {
    static void setExternalVideoSourceActive(PreviewSessionStore& store, bool active) {
        store.isExternalVideoSourceActive_ = active;
    }
    static double audioMuteUntil(const PreviewSessionStore& store) { return store.audioMuteUntil_; }
    static double now(const PreviewSessionStore& store) { return store.now(); }
    static std::uint64_t startGeneration(const PreviewSessionStore& store) {
        return store.audioPassthroughStartGeneration_;
    }
    static std::uint64_t passthroughGeneration(const PreviewSessionStore& store) {
        return store.passthroughGeneration_;
    }
    static int skipFrames(const PreviewSessionStore& store) { return store.passthroughSkipFrames_; }
    static void setStudioPrimaryMonitoring(PreviewSessionStore& store, bool studioOwnsMonitor) {
        store.studioPrimaryMonitoring_ = studioOwnsMonitor;
    }
    static bool studioSuspendedCaptureMonitoring(const PreviewSessionStore& store) {
        return store.studioSuspendedCaptureMonitoring_;
    }
    static void setRenderSampleTime(PreviewSessionStore& store, std::int64_t sampleTime) {
        store.passthroughLastRenderSampleTime_ = sampleTime;
        store.passthroughScheduledFrames_ = 480;
        store.passthroughPlaybackStarted_ = true;
    }
    static bool playbackCleared(const PreviewSessionStore& store) {
        return store.passthroughLastRenderSampleTime_ == -1 && store.passthroughScheduledFrames_ == 0 &&
               !store.passthroughPlaybackStarted_;
    }
    // Waits until the audio samples delivered so far have been handled.
    static void waitForAudioSamples(PreviewSessionStore& store) {
        if (store.graph_.audioMeterQueue) {
            store.graph_.audioMeterQueue->sync([] {});
        }
    }
    static platform::SerialQueue& utilityQueue(PreviewSessionStore& store) { return *store.utilityQueue_; }
    // Puts a differently scripted session in place, keeping the video input.
    static void replaceSession(PreviewSessionStore& store, std::shared_ptr<platform::CaptureSession> session) {
        std::lock_guard lock(store.graph_.mutationLock);
        store.adoptSession(std::move(session));
    }
};

namespace {

using Access = AudioAttachTestAccess;
using platform::CaptureMediaType;
using platform::SyntheticCaptureDevice;
using namespace std::chrono_literals;

const QString cardID = QStringLiteral("card-1");
const QString otherCardID = QStringLiteral("card-2");
const QString cardName = QStringLiteral("USB Capture HDMI");
const QString uacID = QStringLiteral("uac-1");
const QString uacName = QStringLiteral("USB Audio");
const QString otherUacID = QStringLiteral("uac-2");
const QString notConnectedText = QStringLiteral("The capture device is not connected.");

const QString recoveryLine =
    QStringLiteral("[Audio Runtime] standalone UAC disconnected while video remained active; reattaching uid=uac-1");
const QString exhaustedLine = QStringLiteral("[Audio Startup] UAC attach retry exhausted or no active video device");

class AudioAttachTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        makeStore();
        // Away from monotonic zero, which the recovery throttle reads as "never".
        advance(10s);
    }

    // A card configured as the session's video input (session not started).
    std::shared_ptr<SyntheticCaptureDevice> configureCard(const QString& uniqueID, bool muxed) {
        auto card = harness.addDefaultCard(uniqueID, muxed);
        confirm(card);
        store->configureVideoDevice(card, std::nullopt, false);
        drain();
        EXPECT_TRUE(store->currentVideoInput());
        return card;
    }
    std::shared_ptr<SyntheticCaptureDevice> startCard(const QString& uniqueID, bool muxed) {
        auto card = harness.addDefaultCard(uniqueID, muxed);
        EXPECT_TRUE(harness.startRunning(*store, card));
        return card;
    }
    std::shared_ptr<SyntheticCaptureDevice> failingAudioDevice() {
        auto device = addAudioDevice(uacID, uacName);
        backend->setDeviceInputFailure(
            uacID, platform::CaptureError{QString::fromLatin1(platform::captureFrameworkErrorDomain),
                                          platform::captureErrorDeviceNotConnected, notConnectedText});
        return device;
    }
    // The harness's playback graph starts at once.
    void runMonitor() { store->startAudioPassthrough(); }

    // Log lines of the audio category with exactly this message and level,
    // written since the last markLog().
    int audioLines(const QString& level, const QString& message) {
        const QStringList lines = logLines();
        int n = 0;
        for (qsizetype i = logMark_; i < lines.size(); ++i) {
            n += lines[i].contains(QStringLiteral("] [") + level + QStringLiteral("] [")) &&
                         lines[i].endsWith(QStringLiteral("[Audio] ") + message)
                     ? 1
                     : 0;
        }
        return n;
    }
    void markLog() { logMark_ = logLines().size(); }
    // The session's runtime error for a device, as the session reports it.
    void postRuntimeError(const std::shared_ptr<platform::CaptureSession>& session, const QString& domain, int code,
                          const QString& deviceID) {
        QVariantMap info;
        info.insert(QString::fromLatin1(platform::captureSessionErrorDomainKey), domain);
        info.insert(QString::fromLatin1(platform::captureSessionErrorCodeKey), code);
        info.insert(QString::fromLatin1(platform::captureSessionErrorDeviceUniqueIDKey), deviceID);
        notifications.post(QString::fromLatin1(platform::captureSessionRuntimeErrorNotification), std::any(session),
                           info);
        drain();
    }
    void postDisconnect(const QString& deviceID) {
        postRuntimeError(store->session(), QString::fromLatin1(platform::captureFrameworkErrorDomain),
                         platform::captureErrorDeviceWasDisconnected, deviceID);
    }
    static QString retryLine(int attempt, const char* delay) {
        return QStringLiteral("[Audio Startup] UAC attach failed — retry %1/3 in %2s")
            .arg(attempt)
            .arg(QLatin1String(delay));
    }
    static QString resolvedLine(int attempt) {
        return QStringLiteral("[Audio Startup] retry %1 resolved current UAC uid=uac-1").arg(attempt);
    }
    QString disabledText() const { return l10n.text(QStringLiteral("device.audio_disabled")); }
    QString embeddedName() const {
        return cardName + QLatin1Char(' ') + l10n.text(QStringLiteral("device.audio_embedded"));
    }
    // Playback graphs built for the monitor: one per start attempt.
    std::size_t monitorStarts() const { return harness.audioEngines.count(); }

    qsizetype logMark_ = 0;
};

TEST_F(AudioAttachTest, SamplesArriveFromTheChosenRouteOnly) {
    auto card = startCard(cardID, true);
    auto uac = addAudioDevice(uacID, uacName);
    const auto play = [this](const std::shared_ptr<SyntheticCaptureDevice>& device) {
        ASSERT_GT(device->emitAudioBuffers(3), 0);
        Access::waitForAudioSamples(*store);
        drain();
    };

    store->attachAudioInput(uac, false);
    play(card);
    EXPECT_FALSE(store->hasReceivedAudioSample());  // the card's own sound is not mixed in
    play(uac);
    EXPECT_TRUE(store->hasReceivedAudioSample());

    store->attachAudioInput(nullptr, false);  // back to the embedded sound
    EXPECT_FALSE(store->hasReceivedAudioSample());
    play(card);
    EXPECT_TRUE(store->hasReceivedAudioSample());
}

TEST_F(AudioAttachTest, PhoneSourceActiveChangesNothingNotEvenThePendingRetry) {
    configureCard(cardID, true);
    auto failing = failingAudioDevice();
    store->attachAudioInput(failing, true);
    ASSERT_TRUE(store->audioAttachRetryPending());
    const QString nameBefore = store->currentAudioDeviceName();

    Access::setExternalVideoSourceActive(*store, true);
    store->attachAudioInput(addAudioDevice(otherUacID, QStringLiteral("Other")), true, 0, true);

    EXPECT_TRUE(store->audioAttachRetryPending());
    EXPECT_EQ(store->currentAudioDeviceName(), nameBefore);
    EXPECT_FALSE(store->currentAudioInput());
    EXPECT_FALSE(store->audioDataOutput());
    // The retry that was scheduled still runs, and its attach is refused too.
    advance(500ms);
    EXPECT_EQ(audioLines(QStringLiteral("I"), resolvedLine(1)), 1);
    EXPECT_EQ(audioLines(QStringLiteral("W"), retryLine(2, "1.5")), 0);
    EXPECT_EQ(monitorStarts(), 0u);
}

TEST_F(AudioAttachTest, GuardsSkipTheAttachWithoutChangingAnything) {
    struct Case {
        const char* name;
        bool micDenied;
        bool giveDevice;
        int lifecycle;  // 0 idle, 1 starting, 2 stopping
        QString skipLine;
    };
    const Case cases[] = {
        {"mic denied", true, true, 0, QStringLiteral("attachAudioInput skipped: mic not authorized")},
        {"mic denied, nothing to attach", true, false, 0, QString()},
        {"starting", false, true, 1, QStringLiteral("attachAudioInput skipped: capture session is starting")},
        {"stopping", false, true, 2, QStringLiteral("attachAudioInput skipped: capture session is stopping")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        advance(10s);
        markLog();
        using Status = platform::CaptureAuthorizationStatus;
        backend->setAuthorizationStatus(CaptureMediaType::audio, c.micDenied ? Status::denied : Status::authorized);
        if (c.lifecycle == 2) {
            startCard(cardID, false);
        } else {
            configureCard(cardID, false);
        }
        if (c.lifecycle == 1) {
            store->startSession({}, {});
        } else if (c.lifecycle == 2) {
            store->stopSession();
        }
        const QString nameBefore = store->currentAudioDeviceName();

        store->attachAudioInput(c.giveDevice ? addAudioDevice(uacID, uacName) : nullptr, true);
        EXPECT_FALSE(store->currentAudioInput());
        if (c.skipLine.isEmpty()) {
            EXPECT_EQ(store->currentAudioDeviceName(), disabledText());
        } else {
            EXPECT_EQ(audioLines(QStringLiteral("I"), c.skipLine), 1);
            EXPECT_EQ(store->currentAudioDeviceName(), nameBefore);
            EXPECT_FALSE(store->audioAttachRetryPending());
        }
        drain();
    }
}

TEST_F(AudioAttachTest, NothingWantedPublishesDisabledWithoutReconfiguring) {
    struct Case {
        bool monitorRunning;
        bool wantPassthrough;
        bool monitorRunsAfter;
        std::size_t newStarts;
    };
    const Case cases[] = {
        {false, false, false, 0},
        {true, false, false, 0},  // stopped because it is not wanted
        {false, true, true, 1},  // start check after 0.3 s; the graph starts at once
        {true, true, true, 0},
    };
    configureCard(cardID, false);  // a card without sound
    const auto inputsBefore = store->session()->inputs().size();
    const auto outputsBefore = store->session()->outputs().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "running=" << c.monitorRunning << " want=" << c.wantPassthrough);
        store->stopAudioPassthrough(false, false);
        if (c.monitorRunning) {
            runMonitor();
        }
        const std::size_t startsBefore = monitorStarts();
        store->audioMeter().setLevel(0.5);

        store->attachAudioInput(nullptr, c.wantPassthrough);
        EXPECT_EQ(store->currentAudioDeviceName(), disabledText());
        EXPECT_EQ(store->audioMeter().level(), 0.0);
        EXPECT_EQ(Access::audioMuteUntil(*store), 0.0);  // no re-attach happened
        EXPECT_EQ(store->session()->inputs().size(), inputsBefore);
        EXPECT_EQ(store->session()->outputs().size(), outputsBefore);

        advance(300ms);
        EXPECT_EQ(store->isAudioPassthroughEnabled(), c.monitorRunsAfter);
        EXPECT_EQ(monitorStarts() - startsBefore, c.newStarts);
    }
}

TEST_F(AudioAttachTest, SameStandaloneDeviceRefreshesNameOnlyUnlessForced) {
    configureCard(cardID, false);
    auto uac = addAudioDevice(uacID, uacName);
    store->attachAudioInput(uac, false);
    const auto input = store->currentAudioInput();
    const auto output = store->audioDataOutput();
    ASSERT_TRUE(input);
    ASSERT_TRUE(output);
    EXPECT_EQ(store->currentAudioDeviceName(), uacName);
    const double firstMute = Access::audioMuteUntil(*store);

    advance(2s);
    // The same endpoint published again under a new name.
    auto renamed = SyntheticCaptureDevice::makeAudio(uacID, QStringLiteral("USB Audio (renamed)"));
    store->attachAudioInput(renamed, false);
    EXPECT_EQ(store->currentAudioInput(), input);
    EXPECT_EQ(store->audioDataOutput(), output);
    EXPECT_EQ(store->currentAudioDeviceName(), QStringLiteral("USB Audio (renamed)"));
    EXPECT_EQ(Access::audioMuteUntil(*store), firstMute);

    store->attachAudioInput(uac, false, 0, true);
    EXPECT_NE(store->currentAudioInput(), input);
    EXPECT_NE(store->audioDataOutput(), output);
    EXPECT_EQ(Access::audioMuteUntil(*store), Access::now(*store) + 1.0);
    EXPECT_FALSE(store->session()->containsOutput(output));
    EXPECT_FALSE(output->hasSampleBufferDelegate());
    EXPECT_TRUE(store->session()->containsOutput(store->audioDataOutput()));
    EXPECT_TRUE(store->audioDataOutput()->hasSampleBufferDelegate());
    EXPECT_EQ(store->currentAudioDeviceName(), uacName);
}

TEST_F(AudioAttachTest, EmbeddedRuleFollowsPortsMediaAndUniqueID) {
    auto muxedCard = harness.addDefaultCard(cardID, true);
    auto plainCard = harness.addDefaultCard(otherCardID, false);
    auto sameIDAudio = SyntheticCaptureDevice::makeAudio(cardID, QStringLiteral("Card Audio"));
    auto otherAudio = SyntheticCaptureDevice::makeAudio(uacID, uacName);
    struct Case {
        const char* name;
        std::shared_ptr<platform::CaptureDevice> video;
        bool hasEmbeddedPort;
        std::shared_ptr<platform::CaptureDevice> audio;
        bool embedded;
    };
    const Case cases[] = {
        {"no video device", nullptr, true, nullptr, false},
        {"muxed device", muxedCard, false, nullptr, true},
        {"audio port", plainCard, true, nullptr, true},
        {"no sound at all", plainCard, false, nullptr, false},
        {"audio device with the video id", muxedCard, false, sameIDAudio, true},
        {"other audio device", muxedCard, true, otherAudio, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreviewSessionStore::shouldUseEmbeddedAudio(c.video, c.hasEmbeddedPort, c.audio), c.embedded)
            << c.name;
    }
}

TEST_F(AudioAttachTest, MuxedCardAttachesEmbeddedOrStandaloneByAudioDevice) {
    configureCard(cardID, true);
    auto uac = addAudioDevice(uacID, uacName);
    auto sameIDAudio = SyntheticCaptureDevice::makeAudio(cardID, QStringLiteral("Card Audio"));

    store->attachAudioInput(sameIDAudio, false);
    EXPECT_TRUE(store->isEmbeddedAudio());
    EXPECT_FALSE(store->currentAudioInput());
    ASSERT_TRUE(store->audioDataOutput());
    EXPECT_EQ(store->currentAudioDeviceName(), embeddedName());
    EXPECT_TRUE(store->currentVideoInput()->isPortEnabled(CaptureMediaType::audio));

    store->attachAudioInput(uac, false);
    EXPECT_FALSE(store->isEmbeddedAudio());
    ASSERT_TRUE(store->currentAudioInput());
    EXPECT_EQ(store->currentAudioInput()->device()->uniqueID(), uacID);
    EXPECT_EQ(store->currentAudioDeviceName(), uacName);
    // The card's own sound no longer feeds the audio output.
    EXPECT_FALSE(store->currentVideoInput()->isPortEnabled(CaptureMediaType::audio));

    // Embedded again with no device given.
    store->attachAudioInput(nullptr, false);
    EXPECT_TRUE(store->isEmbeddedAudio());
    EXPECT_FALSE(store->currentAudioInput());
    EXPECT_TRUE(store->currentVideoInput()->isPortEnabled(CaptureMediaType::audio));
}

TEST_F(AudioAttachTest, RefusedInputOrOutputFallsBackOrRetries) {
    struct Case {
        const char* name;
        bool muxedCard;
        platform::SyntheticSessionScript script;
        bool attached;
        bool embedded;
        bool inputKept;
        QString logLevel;
        QString logLine;
        std::size_t monitorStarts;
    };
    const Case cases[] = {
        {"muxed fallback", true, {{}, true, false}, true, true, false, QStringLiteral("I"),
         QStringLiteral("Muxed fallback succeeded: using embedded audio from USB Capture HDMI"), 1},
        {"muxed fallback without output", true, {{}, true, true}, false, false, false, QStringLiteral("E"),
         QStringLiteral("Muxed fallback also failed: canAddOutput returned false"), 0},
        {"no sound on the card", false, {{}, true, false}, false, false, false, QStringLiteral("E"),
         QStringLiteral("External audio canAddInput failed, no muxed fallback available"), 0},
        {"input without output", false, {{}, false, true}, false, false, true, QStringLiteral("E"),
         QStringLiteral("Audio input added but audio output could not be added"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        advance(10s);
        markLog();
        const std::size_t startsBefore = monitorStarts();  // the harness's graphs outlive each store
        configureCard(c.muxedCard ? cardID : otherCardID, c.muxedCard);
        auto uac = addAudioDevice(uacID, uacName);
        Access::replaceSession(*store, platform::SyntheticCaptureSession::make(c.script));

        store->attachAudioInput(uac, true);
        EXPECT_EQ(audioLines(c.logLevel, c.logLine), 1);
        EXPECT_EQ(store->isEmbeddedAudio(), c.embedded);
        EXPECT_EQ(bool(store->currentAudioInput()), c.inputKept);
        EXPECT_EQ(bool(store->audioDataOutput()), c.attached);
        EXPECT_EQ(store->audioAttachRetryPending(), !c.attached);
        if (c.attached) {
            EXPECT_EQ(store->currentAudioDeviceName(), embeddedName());
        } else {
            EXPECT_EQ(store->currentAudioDeviceName(), disabledText());
            EXPECT_EQ(store->lastError(), l10n.text(QStringLiteral("error.audio_input_failed")));
        }
        advance(300ms);
        EXPECT_EQ(monitorStarts() - startsBefore, c.monitorStarts);
        if (!c.attached) {
            EXPECT_EQ(audioLines(QStringLiteral("W"), retryLine(1, "0.5")), 1);
        }
    }
}

TEST_F(AudioAttachTest, ThreeFailedRetriesThenExhausted) {
    configureCard(cardID, false);
    store->attachAudioInput(failingAudioDevice(), true);

    EXPECT_EQ(store->currentAudioDeviceName(), disabledText());
    EXPECT_EQ(store->lastError(), notConnectedText);
    EXPECT_EQ(audioLines(QStringLiteral("E"), QStringLiteral("Audio input creation failed: ") + notConnectedText), 1);
    EXPECT_EQ(audioLines(QStringLiteral("E"), QStringLiteral("Audio input creation failed | ") + notConnectedText), 1);

    struct Step {
        std::chrono::milliseconds delay;
        int retry;
        const char* nextDelay;  // nullptr: exhausted
    };
    const Step steps[] = {{500ms, 1, "1.5"}, {1500ms, 2, "3.0"}, {3000ms, 3, nullptr}};
    EXPECT_EQ(audioLines(QStringLiteral("W"), retryLine(1, "0.5")), 1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.retry);
        EXPECT_TRUE(store->audioAttachRetryPending());
        advance(step.delay - 1ms);
        EXPECT_EQ(audioLines(QStringLiteral("I"), resolvedLine(step.retry)), 0);
        advance(1ms);
        EXPECT_EQ(audioLines(QStringLiteral("I"), resolvedLine(step.retry)), 1);
        if (step.nextDelay) {
            EXPECT_EQ(audioLines(QStringLiteral("W"), retryLine(step.retry + 1, step.nextDelay)), 1);
        }
    }
    EXPECT_EQ(audioLines(QStringLiteral("W"), exhaustedLine), 1);
    EXPECT_FALSE(store->audioAttachRetryPending());
    advance(10s);
    EXPECT_EQ(audioLines(QStringLiteral("I"), resolvedLine(4)), 0);
    EXPECT_EQ(monitorStarts(), 0u);  // a failed creation never starts the monitor
}

TEST_F(AudioAttachTest, RetrySucceedsOnceTheDeviceOpens) {
    configureCard(cardID, false);
    store->attachAudioInput(failingAudioDevice(), true);
    ASSERT_TRUE(store->audioAttachRetryPending());

    backend->setDeviceInputFailure(uacID, std::nullopt);
    advance(500ms);
    EXPECT_FALSE(store->audioAttachRetryPending());
    ASSERT_TRUE(store->currentAudioInput());
    EXPECT_EQ(store->currentAudioDeviceName(), uacName);
    advance(300ms);
    EXPECT_EQ(monitorStarts(), 1u);
    advance(10s);
    EXPECT_EQ(audioLines(QStringLiteral("W"), retryLine(2, "1.5")), 0);
}

TEST_F(AudioAttachTest, VideoDeviceChangeAbandonsTheRetry) {
    const std::function<void()> changes[] = {
        [this] {  // the session is replaced and has no video input yet
            store->resetSession();
            drain();
        },
        [this] { configureCard(otherCardID, false); },
    };
    for (const auto& change : changes) {
        makeStore();
        advance(10s);
        markLog();
        configureCard(cardID, false);
        store->attachAudioInput(failingAudioDevice(), true);
        ASSERT_TRUE(store->audioAttachRetryPending());

        change();
        advance(10s);
        EXPECT_FALSE(store->audioAttachRetryPending());
        EXPECT_EQ(audioLines(QStringLiteral("I"), resolvedLine(1)), 0);
        EXPECT_FALSE(store->currentAudioInput());
    }
}

// Forwards to the test's backend and counts the device listings, and those
// made on the main thread: on a real machine a listing opens every video
// node and asks the sound server.
class ListingCountingBackend final : public platform::CaptureBackend {
public:
    explicit ListingCountingBackend(std::shared_ptr<platform::CaptureBackend> inner) : inner_(std::move(inner)) {}

    std::vector<std::shared_ptr<platform::CaptureDevice>> devices(CaptureMediaType type) const override {
        note();
        return inner_->devices(type);
    }
    std::shared_ptr<platform::CaptureDevice> deviceWithUniqueID(const QString& uniqueID) const override {
        note();
        return inner_->deviceWithUniqueID(uniqueID);
    }
    std::shared_ptr<platform::CaptureSession> makeSession() const override { return inner_->makeSession(); }
    std::expected<std::shared_ptr<platform::CaptureDeviceInput>, platform::CaptureError> makeDeviceInput(
        const std::shared_ptr<platform::CaptureDevice>& device) const override {
        return inner_->makeDeviceInput(device);
    }
    platform::CaptureAuthorizationStatus authorizationStatus(CaptureMediaType type) const override {
        return inner_->authorizationStatus(type);
    }

    struct Counts {
        int all = 0;
        int onMainThread = 0;
    };
    Counts takeCounts() {
        std::lock_guard lock(lock_);
        return std::exchange(counts_, Counts{});
    }

private:
    void note() const {
        std::lock_guard lock(lock_);
        ++counts_.all;
        counts_.onMainThread += platform::isMainThread() ? 1 : 0;
    }
    std::shared_ptr<platform::CaptureBackend> inner_;
    mutable std::mutex lock_;
    mutable Counts counts_;
};

TEST_F(AudioAttachTest, RetryAndRecoveryLookTheDeviceUpOffTheMainThread) {
    const auto listing = std::make_shared<ListingCountingBackend>(backend);
    PreviewSessionStore::Services services = harness.services();
    services.captureBackend = listing;
    store = std::make_unique<PreviewSessionStore>(services);
    advance(10s);

    // The bounded retry after a failed attach.
    configureCard(cardID, false);
    store->attachAudioInput(failingAudioDevice(), true);
    ASSERT_TRUE(store->audioAttachRetryPending());
    backend->setDeviceInputFailure(uacID, std::nullopt);
    listing->takeCounts();
    advance(500ms);
    EXPECT_EQ(audioLines(QStringLiteral("I"), resolvedLine(1)), 1);
    ASSERT_TRUE(store->currentAudioInput());
    auto counts = listing->takeCounts();
    EXPECT_GE(counts.all, 1) << "the endpoint is looked up afresh";
    EXPECT_EQ(counts.onMainThread, 0);

    // The runtime recovery of a standalone device that went away.
    std::optional<bool> running;
    store->startSession({}, [&running](bool ok) { running = ok; });
    drain();
    ASSERT_EQ(running, std::optional<bool>(true));
    advance(10s);
    const auto uac = std::dynamic_pointer_cast<SyntheticCaptureDevice>(store->currentAudioInput()->device());
    ASSERT_TRUE(uac);
    const auto firstInput = store->currentAudioInput();
    uac->disconnect();
    drain();
    ASSERT_EQ(audioLines(QStringLiteral("W"), recoveryLine), 1);
    uac->reconnect();
    listing->takeCounts();
    advance(500ms);
    ASSERT_TRUE(store->currentAudioInput());
    EXPECT_NE(store->currentAudioInput(), firstInput);
    counts = listing->takeCounts();
    EXPECT_GE(counts.all, 1);
    EXPECT_EQ(counts.onMainThread, 0);
}

TEST_F(AudioAttachTest, AFreshAttachDuringTheLookupWinsOverTheRetry) {
    configureCard(cardID, false);
    store->attachAudioInput(failingAudioDevice(), true);
    ASSERT_TRUE(store->audioAttachRetryPending());
    backend->setDeviceInputFailure(uacID, std::nullopt);
    auto other = addAudioDevice(otherUacID, QStringLiteral("Other Audio"));

    // The retry's lookup is on its way when the user picks another device.
    std::promise<void> held;
    std::shared_future<void> release = held.get_future().share();
    Access::utilityQueue(*store).async([release] { release.wait(); });
    scheduler.advance(500ms);
    scheduler.runPending();
    store->attachAudioInput(other, false);
    held.set_value();
    drain();
    ASSERT_TRUE(store->currentAudioInput());
    EXPECT_EQ(store->currentAudioInput()->device()->uniqueID(), otherUacID);
    EXPECT_FALSE(store->audioAttachRetryPending());
    EXPECT_EQ(audioLines(QStringLiteral("I"), resolvedLine(1)), 0) << "the stale lookup attaches nothing";
}

TEST_F(AudioAttachTest, DisconnectedStandaloneDeviceIsReattachedOncePerFiveSeconds) {
    startCard(cardID, false);
    auto uac = addAudioDevice(uacID, uacName);
    store->attachAudioInput(uac, true);
    advance(300ms);
    const auto firstInput = store->currentAudioInput();
    ASSERT_TRUE(firstInput);

    uac->disconnect();
    drain();
    EXPECT_EQ(audioLines(QStringLiteral("W"), recoveryLine), 1);
    EXPECT_TRUE(store->audioAttachRetryPending());
    EXPECT_FALSE(store->hasReceivedAudioSample());

    uac->reconnect();
    advance(499ms);
    EXPECT_EQ(store->currentAudioInput(), firstInput);
    advance(1ms);
    // Forced: a new input and output although the device is the same.
    const auto recoveredInput = store->currentAudioInput();
    ASSERT_TRUE(recoveredInput);
    EXPECT_NE(recoveredInput, firstInput);
    EXPECT_EQ(Access::audioMuteUntil(*store), Access::now(*store) + 1.0);
    EXPECT_FALSE(store->audioAttachRetryPending());
    // The monitor that ran before is started again.
    const std::size_t startsBefore = monitorStarts();
    advance(300ms);
    EXPECT_EQ(monitorStarts(), startsBefore + 1);

    // Within five seconds of the recovery: ignored.
    advance(3s);
    uac->disconnect();
    drain();
    EXPECT_EQ(audioLines(QStringLiteral("W"), recoveryLine), 1);
    EXPECT_FALSE(store->audioAttachRetryPending());
    uac->reconnect();

    // A later disconnect is recovered again (the stream of the recovered input
    // failed above, so force a fresh open first).
    advance(2s);
    store->attachAudioInput(uac, true, 0, true);
    uac->disconnect();
    drain();
    EXPECT_EQ(audioLines(QStringLiteral("W"), recoveryLine), 2);
}

TEST_F(AudioAttachTest, RecoveryOfAnAbsentDeviceHandsOverToTheBoundedRetry) {
    startCard(cardID, false);
    auto uac = addAudioDevice(uacID, uacName);
    store->attachAudioInput(uac, false);
    uac->disconnect();
    advance(500ms);
    EXPECT_EQ(audioLines(QStringLiteral("W"), retryLine(1, "0.5")), 1);
    EXPECT_TRUE(store->audioAttachRetryPending());
    EXPECT_EQ(store->currentAudioDeviceName(), disabledText());
}

TEST_F(AudioAttachTest, OtherRuntimeErrorsAreIgnored) {
    startCard(cardID, false);
    auto uac = addAudioDevice(uacID, uacName);
    store->attachAudioInput(uac, false);
    const auto input = store->currentAudioInput();

    struct Case {
        const char* name;
        bool ownSession;
        QString domain;
        int code;
        QString device;
        int expectedRecoveries;
    };
    const QString framework = QString::fromLatin1(platform::captureFrameworkErrorDomain);
    const Case cases[] = {
        {"other device", true, framework, platform::captureErrorDeviceWasDisconnected, otherUacID, 0},
        {"the video device", true, framework, platform::captureErrorDeviceWasDisconnected, cardID, 0},
        {"other code", true, framework, platform::captureErrorDeviceNotConnected, uacID, 0},
        {"other domain", true, QStringLiteral("NSOSStatusErrorDomain"), platform::captureErrorDeviceWasDisconnected,
         uacID, 0},
        {"other session", false, framework, platform::captureErrorDeviceWasDisconnected, uacID, 0},
        // Last: the one that counts, proving the notifications reach the engine.
        {"the audio device", true, framework, platform::captureErrorDeviceWasDisconnected, uacID, 1},
    };
    const auto strangerSession = platform::CaptureSession::make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        postRuntimeError(c.ownSession ? store->session() : strangerSession, c.domain, c.code, c.device);
        EXPECT_EQ(audioLines(QStringLiteral("W"), recoveryLine), c.expectedRecoveries);
        EXPECT_EQ(store->audioAttachRetryPending(), c.expectedRecoveries > 0);
    }
    advance(500ms);
    EXPECT_NE(store->currentAudioInput(), input);  // the one real recovery ran
}

TEST_F(AudioAttachTest, DuringRecordingOnlyTheMonitorStarts) {
    const auto card = startCard(cardID, false);
    harness.startRecordingOrFail(*store, card);
    auto uac = addAudioDevice(uacID, uacName);

    store->attachAudioInput(uac, true);
    EXPECT_FALSE(store->currentAudioInput());
    EXPECT_FALSE(store->audioDataOutput());
    EXPECT_EQ(monitorStarts(), 1u);  // at once, not after the start check
    store->attachAudioInput(uac, true);
    EXPECT_EQ(monitorStarts(), 1u);
    store->attachAudioInput(uac, false);
    EXPECT_TRUE(store->isAudioPassthroughEnabled());  // not stopped either
}

TEST_F(AudioAttachTest, RecordingMakesRetriesAndRecoveriesGiveUp) {
    const auto card = startCard(cardID, false);
    // A retry waiting when the recording starts.
    store->attachAudioInput(failingAudioDevice(), false);
    ASSERT_TRUE(store->audioAttachRetryPending());
    harness.startRecordingOrFail(*store, card);
    advance(1s);
    EXPECT_FALSE(store->audioAttachRetryPending());
    EXPECT_EQ(audioLines(QStringLiteral("I"), resolvedLine(1)), 0);

    // A recovery armed before the recording starts.
    harness.stopRecordingAndSettle(*store);
    backend->setDeviceInputFailure(uacID, std::nullopt);
    auto uac = backend->syntheticDevice(uacID);
    store->attachAudioInput(uac, false);
    const auto input = store->currentAudioInput();
    ASSERT_TRUE(input);
    uac->disconnect();
    drain();
    ASSERT_TRUE(store->audioAttachRetryPending());
    harness.startRecordingOrFail(*store, card);
    uac->reconnect();
    advance(1s);
    EXPECT_FALSE(store->audioAttachRetryPending());
    EXPECT_EQ(store->currentAudioInput(), input);

    // A disconnect during the recording is not recovered at all.
    advance(10s);
    postDisconnect(uacID);
    EXPECT_EQ(audioLines(QStringLiteral("W"), recoveryLine), 1);
    EXPECT_FALSE(store->audioAttachRetryPending());
}

TEST_F(AudioAttachTest, CancellingARecoveryClearsThePendingFlag) {
    startCard(cardID, false);
    auto uac = addAudioDevice(uacID, uacName);
    store->attachAudioInput(uac, false);
    const auto input = store->currentAudioInput();
    uac->disconnect();
    drain();
    ASSERT_TRUE(store->audioAttachRetryPending());

    store->cancelAudioRuntimeRecovery();
    EXPECT_FALSE(store->audioAttachRetryPending());
    uac->reconnect();
    advance(1s);
    EXPECT_EQ(store->currentAudioInput(), input);
}

TEST_F(AudioAttachTest, MonitorRequestsSupersedeStartsInFlight) {
    // An output route that is not ready keeps the start in flight.
    harness.audioEngines.script().routeFormat = platform::AudioStreamDescription{};
    store->startAudioPassthrough();
    store->startAudioPassthrough();  // already in flight
    ASSERT_EQ(monitorStarts(), 1u);
    EXPECT_FALSE(store->isAudioPassthroughEnabled());
    const std::uint64_t firstStart = Access::startGeneration(*store);

    // A stop outdates the start in flight and clears the playback state.
    Access::setRenderSampleTime(*store, 4800);
    const std::uint64_t generation = Access::passthroughGeneration(*store);
    store->stopAudioPassthrough(false, false);
    EXPECT_GT(Access::startGeneration(*store), firstStart);
    EXPECT_EQ(Access::passthroughGeneration(*store), generation + 1);
    EXPECT_TRUE(Access::playbackCleared(*store));

    // A rebuild restarts the graph, skipping the first buffers, and leaves
    // the published flag alone.
    advance(2s);
    EXPECT_EQ(monitorStarts(), 1u) << "the stop cancelled the pending retry";
    harness.audioEngines.script().routeFormat =
        platform::AudioStreamDescription{48000, 2, platform::AudioSampleFormat::float32, false};
    runMonitor();
    ASSERT_TRUE(store->isAudioPassthroughEnabled());
    const std::size_t startsBefore = monitorStarts();
    store->requestFullPassthroughRebuild();
    EXPECT_EQ(monitorStarts(), startsBefore + 1);
    EXPECT_TRUE(store->isAudioPassthroughEnabled());
    EXPECT_EQ(Access::skipFrames(*store), 15);
    EXPECT_EQ(audioLines(QStringLiteral("E"), QStringLiteral("[Audio Graph] full passthrough rebuild requested")), 1);

    // While the studio owns the monitor, a capture start is remembered only.
    store->stopAudioPassthrough(false, false);
    Access::setStudioPrimaryMonitoring(*store, true);
    const std::size_t startsBeforeStudio = monitorStarts();
    store->startAudioPassthrough();
    EXPECT_EQ(monitorStarts(), startsBeforeStudio);
    EXPECT_TRUE(Access::studioSuspendedCaptureMonitoring(*store));
    store->stopAudioPassthrough(false, true);
    EXPECT_TRUE(Access::studioSuspendedCaptureMonitoring(*store));
    store->stopAudioPassthrough(false, false);
    EXPECT_FALSE(Access::studioSuspendedCaptureMonitoring(*store));
}

TEST_F(AudioAttachTest, StopCanDetachTheAudioDelegate) {
    configureCard(cardID, true);
    store->attachAudioInput(nullptr, false);
    ASSERT_TRUE(store->audioDataOutput());
    store->stopAudioPassthrough(false, false);
    EXPECT_TRUE(store->audioDataOutput()->hasSampleBufferDelegate());
    store->stopAudioPassthrough(true, false);
    EXPECT_FALSE(store->audioDataOutput()->hasSampleBufferDelegate());
}

}  // namespace
}  // namespace framewell
