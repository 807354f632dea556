#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/engine/StandInReplayRingWriter.h"
#include "platform/capture/SyntheticCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell {

// The engine state the frame path, the audio retry and the replay ring keep
// (some not built yet), set here the way those paths would set it.
struct FourKEngineTestAccess {
    using State = Resolution4KCoordinator::UpgradeState;

    static void hook(PreviewSessionStore& store) { store.hookFourKCoordinator(); }
    static void setReplayEnabled(PreviewSessionStore& store, bool enabled) { store.settings_.isReplayEnabled = enabled; }
    static void usePrivateTemp(PreviewSessionStore& store, const QString& folder) {
        store.privateTempFolder_ = [folder]() -> std::expected<QString, platform::FileError> { return folder; };
        store.cacheFolder_ = folder + QStringLiteral("/cache");
    }
    static void setAudioRetryPending(PreviewSessionStore& store, bool pending) {
        store.publish(store.audioAttachRetryPending_, pending);
    }
    static void setBaseline(PreviewSessionStore& store, bool firstFrame, QSize actual, double fps) {
        store.timing_.hasLoggedFirstVideoFrame = firstFrame;
        store.publish(store.actualResolution_, std::optional<QSize>(actual));
        store.publish(store.measuredFPS_, fps);
    }
    static void setLateAudioBaseline(PreviewSessionStore& store, std::optional<CaptureLateAudioBaselinePending> pending) {
        store.fourKStartup_.setLatePending(std::move(pending));
    }
    static void setDeferredStartup(PreviewSessionStore& store, std::optional<double> start) {
        store.fourKStartup_.setDeferredSessionStart(start);
    }
    static double sessionStart(const PreviewSessionStore& store) { return store.lifecycle_.sessionStartTime(); }
    static std::optional<double> attemptedStartup(const PreviewSessionStore& store) {
        return store.fourKStartup_.attemptedSessionStart();
    }
    // What the frame path reports for the frames it measures now.
    static void reportDelivery(PreviewSessionStore& store, FourKVerificationReport report) {
        std::lock_guard lock(store.fourKVerificationLock_);
        store.latestNegotiatedFormatReport_ = std::move(report);
    }
    // The engine paused the ring for an attempt that is now under way.
    static void pauseReplayForAttempt(PreviewSessionStore& store) {
        store.resumeReplayAfterFourKAttempt_ = true;
        store.publish(store.isReplayPausedForFourK_, true);
        store.pauseReplayBufferForFormatSwitch([] {});
    }
    static void deliverState(PreviewSessionStore& store, const State& state) { store.handleFourKStateChange(state); }
    static void setRestorePoint(PreviewSessionStore& store, platform::CaptureFormatDescription format,
                                std::optional<double> fps) {
        store.fourKRestoreFormat_ = std::move(format);
        store.fourKRestoreFPS_ = fps;
    }
    static std::optional<platform::CaptureFormatDescription> restoreFormat(const PreviewSessionStore& store) {
        return store.fourKRestoreFormat_;
    }
    static std::optional<double> restoreFPS(const PreviewSessionStore& store) { return store.fourKRestoreFPS_; }
    static platform::SerialQueue& lifecycleQueue(PreviewSessionStore& store) {
        return *store.lifecycle_.queue();
    }
    static std::optional<CaptureLateAudioBaselinePending> lateAudioBaseline(const PreviewSessionStore& store) {
        return store.fourKStartup_.latePending();
    }
    static std::optional<double> deferredStartup(const PreviewSessionStore& store) {
        return store.fourKStartup_.deferredSessionStart();
    }
    // The per-sample path's feed.
    static void ingestFrame(PreviewSessionStore& store, std::int32_t width, std::int32_t height, double pts,
                            bool recentAudio) {
        store.ingestFourKVerificationFrame(width, height, pts, recentAudio);
    }
    static void noteAudio(PreviewSessionStore& store) { store.noteFourKVerificationAudio(); }
    struct Verification {
        FourKVerificationReport automatic;
        FourKVerificationReport negotiated;
        bool automaticVerified = false;
        bool manualActive = false;
    };
    static Verification verification(PreviewSessionStore& store) {
        std::lock_guard lock(store.fourKVerificationLock_);
        return {store.latestAutomaticFourKReport_, store.latestNegotiatedFormatReport_, store.automaticFourKVerified_,
                store.isManualFourKVerificationActive_};
    }
};

namespace {

using namespace std::chrono_literals;
using Access = FourKEngineTestAccess;
using State = Resolution4KCoordinator::UpgradeState;
using Kind = State::Kind;
using platform::CaptureFormatDescription;
using platform::CaptureFrameDuration;
using platform::SyntheticCaptureDevices;

const CaptureFormatDescription hd = SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {60, 30});
const CaptureFormatDescription uhd30 = SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 3840, 2160, {30});
const CaptureFormatDescription uhd60 = SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 3840, 2160, {60});

const QString cardID = QStringLiteral("4k-card");

const QString pausedLine = QStringLiteral("[4K] replay buffer paused for descriptor-backed format attempt");
const QString resumedLine = QStringLiteral("[4K] replay buffer resumed after one-shot format attempt");
const QString restartedLine = QStringLiteral("[4K] replay buffer restarted with verified 4K profile");
const QString timeoutLine = QStringLiteral("[4K] replay buffer remains paused after format switch timeout");
const QString tryLine = QStringLiteral("[4K] tryFourKUpgradeNow reason=");

// What a card delivers at `width` x `height` over three seconds.
FourKVerificationReport delivery(std::int32_t width, std::int32_t height, double fps) {
    FourKVerificationReport report;
    report.status = width >= 3840 && height >= 2160 ? FourKVerificationReport::Status::verified
                                                    : FourKVerificationReport::Status::observing;
    report.width = width;
    report.height = height;
    report.measuredFPS = fps;
    report.frameCount = static_cast<std::int64_t>(fps * 3);
    report.observedDuration = 3.0;
    report.maxPTSGapMs = 40;
    return report;
}

// Holds a serial queue until released (or destroyed).
class QueueGate {
public:
    explicit QueueGate(platform::SerialQueue& queue) {
        // The queued wait may still be waking up when the gate goes: it
        // shares the state rather than pointing into the gate.
        queue.async([state = state_] {
            std::unique_lock lock(state->mutex);
            state->opened.wait(lock, [&] { return state->open; });
        });
    }
    ~QueueGate() { release(); }
    void release() {
        {
            std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->opened.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A running 4K-capable card (1080p at 60 and 30 fps, 4K at 30 and at 60),
// its engine hooked to its 4K coordinator as the application does.
class FourKEngineTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        clock.advance(100s);  // media time 0 reads as "no time"
        makeStore();
        Access::hook(*store);
        Access::usePrivateTemp(*store, temp.path());
        card = addCard(cardID, {hd, uhd30, uhd60});
    }

    void TearDown() override { drain(); }

    // A new engine on the same card; 4K starts switched off.
    void freshStore() {
        store.reset();
        defaults.set(QString::fromLatin1(Resolution4KCoordinator::enabledKey), false);
        makeStore();
        Access::hook(*store);
        Access::usePrivateTemp(*store, temp.path());
        writer = std::make_shared<StandInReplayRingWriter>(true);
    }

    // The card back on 1080p60 after a case switched it.
    void resetCard() {
        ASSERT_TRUE(card->lockForConfiguration());
        card->setActiveFormat(hd);
        card->setActiveVideoMinFrameDuration(hd.frameRateRanges[0].minFrameDuration);
        card->setActiveVideoMaxFrameDuration(hd.frameRateRanges[0].minFrameDuration);
        card->unlockForConfiguration();
    }

    void start() {
        ASSERT_TRUE(harness.startRunning(*store, card));
        ASSERT_EQ(card->activeFormat(), hd);
    }

    void startBufferingReplay() {
        Access::setReplayEnabled(*store, true);
        store->setReplayRingWriter(writer);
        store->startReplayBuffer();
        drain();
        ASSERT_TRUE(store->isReplayBuffering());
    }

    // Turns 4K on as the user does: the coordinator asks for the upgrade.
    void switchOn() {
        store->resolution4K().setEnabled(true);
        drain();
    }

    // The card delivers healthy 4K30 and the coordinator's next measurement
    // sees it.
    void deliverFourK() {
        Access::reportDelivery(*store, delivery(3840, 2160, 30));
        advance(1s);
    }

    // Frames of `width` x `height` at `fps` for `seconds` from `pts`, through
    // the per-sample path's feed; answers the time of the next frame.
    double feedFrames(std::int32_t width, std::int32_t height, double fps, double seconds, double pts,
                      bool recentAudio = false) {
        const int frames = static_cast<int>(std::lround(fps * seconds));
        for (int i = 0; i < frames; ++i) {
            Access::ingestFrame(*store, width, height, pts + i / fps, recentAudio);
        }
        return pts + frames / fps;
    }

    Kind state() { return store->resolution4K().state().kind(); }
    int replayStarts() const { return int(writer->starts().size()); }

    std::shared_ptr<platform::SyntheticCaptureDevice> card;
    std::shared_ptr<StandInReplayRingWriter> writer = std::make_shared<StandInReplayRingWriter>(true);
};

// ---- Gates ----

TEST_F(FourKEngineTest, RequestsThatMayNotSwitchLeaveCardAndCoordinatorAlone) {
    const QUuid studio = QUuid::createUuid();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    const std::vector<Case> cases = {
        {"4K switched off", [this] { store->resolution4K().setEnabledSilently(false); },
         [this] { store->resolution4K().setEnabledSilently(true); }},
        {"recording", [this] { harness.startRecordingOrFail(*store, card); },
         [this] { harness.stopRecordingAndSettle(*store); }},
        {"director program active", [this, studio] { ASSERT_TRUE(store->reserveStudioOutput(studio)); },
         [this, studio] { store->releaseStudioOutput(studio); }},
        {"session stopped", [this] { store->stopSession(); },
         [this] { ASSERT_TRUE(harness.startRunning(*store, card)); }},
    };
    start();
    store->resolution4K().setEnabledSilently(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        drain();
        store->requestFourKUpgrade(QStringLiteral("toggle"), false);
        drain();
        EXPECT_EQ(countLines(tryLine), 0);
        EXPECT_EQ(state(), Kind::idle);
        EXPECT_EQ(card->activeFormat(), hd);
        c.undo();
        drain();
    }

    // The same request once nothing stands in the way goes ahead.
    store->requestFourKUpgrade(QStringLiteral("toggle"), false);
    drain();
    EXPECT_EQ(countLines(tryLine + QStringLiteral("toggle chip=")), 1);
    EXPECT_EQ(state(), Kind::probing);
    EXPECT_EQ(card->activeFormat(), uhd30);
}

TEST_F(FourKEngineTest, CameraThatIsNotACaptureCardIsNeverSwitchedNorIsReplayPaused) {
    platform::CaptureDeviceDescription camera;
    camera.uniqueID = QStringLiteral("facetime");
    camera.modelID = QStringLiteral("UVC Camera");
    camera.name = QStringLiteral("FaceTime HD Camera");
    camera.deviceType = platform::CaptureDeviceType::builtInCamera;
    camera.formats = {hd, uhd30};
    camera.activeFormatIndex = 0;
    camera.activeMinFrameDuration = hd.frameRateRanges.front().minFrameDuration;
    auto device = platform::SyntheticCaptureDevice::makeVideo(camera, harness.options);
    backend->addDevice(device);
    ASSERT_TRUE(harness.startRunning(*store, device));
    startBufferingReplay();

    switchOn();

    EXPECT_EQ(countLines(tryLine), 0);
    EXPECT_EQ(state(), Kind::idle);
    EXPECT_EQ(device->activeFormat(), hd);
    EXPECT_TRUE(store->isReplayBuffering());
    EXPECT_TRUE(writer->closes().isEmpty());
}

TEST_F(FourKEngineTest, AudioRetryHoldsTheRequestOnceAndReleasesItWithTheSameReasonAndFlag) {
    start();
    startBufferingReplay();
    store->resolution4K().setEnabledSilently(true);
    Access::setAudioRetryPending(*store, true);

    store->requestFourKUpgrade(QStringLiteral("explicit-risk-consent"), true);
    store->requestFourKUpgrade(QStringLiteral("toggle"), false);
    advance(1s);  // still retrying: re-checked, still held
    EXPECT_EQ(countLines(QStringLiteral("[4K] switch queued until bounded UAC retry finishes")), 1);
    EXPECT_EQ(countLines(tryLine), 0);
    EXPECT_TRUE(store->isReplayBuffering());

    Access::setAudioRetryPending(*store, false);
    advance(250ms);

    EXPECT_EQ(countLines(QStringLiteral("[4K] replay buffer paused for explicit switch format attempt")), 1);
    EXPECT_EQ(countLines(tryLine + QStringLiteral("explicit-risk-consent chip=")), 1);
    EXPECT_EQ(countLines(tryLine), 1);
    EXPECT_EQ(state(), Kind::probing);
}

TEST_F(FourKEngineTest, PendingBaselinesHoldRequestsOnTheirSessionAndDeviceOnly) {
    struct Case {
        const char* name;
        std::function<void(double sessionStart)> arrange;
        QString heldLine;  // empty: the request goes ahead
    };
    const std::vector<Case> cases = {
        {"late audio baseline on this device",
         [this](double s) { Access::setLateAudioBaseline(*store, CaptureLateAudioBaselinePending{s, cardID}); },
         QStringLiteral("[4K] switch queued until late UAC has real audio and a verified baseline")},
        {"deferred 1080p60 baseline", [this](double s) { Access::setDeferredStartup(*store, s); },
         QStringLiteral("[4K] switch queued until deferred 1080p60 baseline is ready")},
        {"late audio baseline of another device",
         [this](double s) {
             Access::setLateAudioBaseline(*store, CaptureLateAudioBaselinePending{s, QStringLiteral("other-card")});
         },
         {}},
        {"late audio baseline of an earlier session",
         [this](double s) { Access::setLateAudioBaseline(*store, CaptureLateAudioBaselinePending{s - 1, cardID}); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        const int triedBefore = countLines(tryLine);
        start();
        store->resolution4K().setEnabledSilently(true);
        c.arrange(Access::sessionStart(*store));

        store->requestFourKUpgrade(QStringLiteral("toggle"), false);
        drain();

        if (c.heldLine.isEmpty()) {
            EXPECT_EQ(countLines(tryLine) - triedBefore, 1);
        } else {
            EXPECT_EQ(countLines(c.heldLine), 1);
            EXPECT_EQ(countLines(tryLine) - triedBefore, 0);
            EXPECT_EQ(card->activeFormat(), hd);
        }
        drain();
        store->stopSession();
        drain();
        resetCard();
    }
}

// ---- Automatic start-up ----

TEST_F(FourKEngineTest, AutomaticStartupAsksOnlyAfterAHealthyBaselineAndOnce) {
    struct Case {
        const char* name;
        bool firstFrame;
        QSize actual;
        double fps;
        QString skipped;  // empty: asks for the upgrade
    };
    const std::vector<Case> cases = {
        {"720p at 10 fps", true, QSize(1280, 720), 10.0, {}},
        {"one column short", true, QSize(1279, 720), 10.0, QStringLiteral("(firstFrame=true actual=1279x720 fps=10.0)")},
        {"one line short", true, QSize(1280, 719), 30.0, QStringLiteral("(firstFrame=true actual=1280x719 fps=30.0)")},
        {"just below 10 fps", true, QSize(1920, 1080), 9.9, QStringLiteral("(firstFrame=true actual=1920x1080 fps=9.9)")},
        {"before the first frame", false, QSize(1920, 1080), 60.0,
         QStringLiteral("(firstFrame=false actual=1920x1080 fps=60.0)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        store->resolution4K().setEnabledSilently(true);
        const int triedBefore = countLines(tryLine);
        const QString skipLine =
            QStringLiteral("[4K] automatic startup skipped — healthy 1080p baseline not proven ") + c.skipped;
        const int skippedBefore = countLines(skipLine);
        start();
        Access::setBaseline(*store, c.firstFrame, c.actual, c.fps);

        advance(2400ms);
        EXPECT_EQ(countLines(tryLine) - triedBefore, 0) << "not before 2.5 s";
        advance(100ms);
        if (c.skipped.isEmpty()) {
            EXPECT_EQ(countLines(tryLine + QStringLiteral("start chip=")) - triedBefore, 1);
            EXPECT_EQ(Access::attemptedStartup(*store), Access::sessionStart(*store));
        } else {
            EXPECT_EQ(countLines(skipLine) - skippedBefore, 1);
            EXPECT_EQ(Access::attemptedStartup(*store), std::nullopt);
        }
        advance(10s);  // the check does not come back by itself
        EXPECT_EQ(countLines(tryLine) - triedBefore, c.skipped.isEmpty() ? 1 : 0);
        EXPECT_EQ(countLines(skipLine) - skippedBefore, c.skipped.isEmpty() ? 0 : 1);
        store->stopSession();
        drain();
        resetCard();
    }
}

TEST_F(FourKEngineTest, AutomaticStartupWithFourKOffSkipsSilently) {
    start();
    Access::setBaseline(*store, false, QSize(0, 0), 0);
    advance(3s);
    EXPECT_EQ(countLines(QStringLiteral("[4K] automatic startup skipped")), 0);
    EXPECT_EQ(countLines(tryLine), 0);
}

// ---- Replay ring around an attempt ----

TEST_F(FourKEngineTest, ReplayIsPausedForTheSwitchAndRestartedOnVerified4K) {
    start();
    startBufferingReplay();
    const QString segment = writer->starts().front().segmentPath;

    switchOn();

    EXPECT_FALSE(store->isReplayBuffering());
    EXPECT_TRUE(store->isReplayPausedForFourK());
    EXPECT_EQ(writer->closes(), QStringList{segment}) << "the open segment is discarded";
    EXPECT_EQ(countLines(pausedLine), 1);
    EXPECT_EQ(card->activeFormat(), uhd30);
    EXPECT_EQ(Access::restoreFormat(*store), hd);
    EXPECT_EQ(Access::restoreFPS(*store), std::optional<double>(60.0));
    EXPECT_EQ(replayStarts(), 1);

    deliverFourK();

    EXPECT_EQ(store->resolution4K().state(), State::upgraded(3840, 2160));
    EXPECT_EQ(countLines(restartedLine), 1);
    EXPECT_EQ(replayStarts(), 2);
    EXPECT_TRUE(store->isReplayBuffering());
    EXPECT_FALSE(store->isReplayPausedForFourK());
}

TEST_F(FourKEngineTest, CardWithoutFourKThirtyKeepsReplayRunningAndEndsUnsupported) {
    card = addCard(QStringLiteral("hd-card"), {hd, uhd60});
    start();
    startBufferingReplay();

    switchOn();

    EXPECT_EQ(state(), Kind::unsupported);
    EXPECT_EQ(countLines(pausedLine), 0);
    EXPECT_TRUE(store->isReplayBuffering());
    EXPECT_EQ(replayStarts(), 1);
}

TEST_F(FourKEngineTest, EndOfAnAttemptDecidesWhetherReplayRuns) {
    struct Case {
        State state;
        QString line;  // empty: stays paused
        bool buffering;
    };
    const std::vector<Case> cases = {
        {State::probing(), {}, false},
        {State::upgraded(3840, 2160), restartedLine, true},
        {State::rolledBack(QStringLiteral("no_healthy_4k_frames")), resumedLine, true},
        {State::unsupported(), resumedLine, true},
        {State::idle(), resumedLine, true},
        {State::failed(QStringLiteral("rollback_failed:apply_failed")), resumedLine, true},
        {State::failed(QStringLiteral("format_switch_timeout")), {}, false},
    };
    start();
    startBufferingReplay();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.statusTextKey().toStdString() + " " + c.state.reason().toStdString());
        Access::pauseReplayForAttempt(*store);
        drain();
        const int startsBefore = replayStarts();
        const int linesBefore = c.line.isEmpty() ? 0 : countLines(c.line);

        Access::deliverState(*store, c.state);
        drain();

        EXPECT_EQ(store->isReplayBuffering(), c.buffering);
        EXPECT_EQ(replayStarts() - startsBefore, c.buffering ? 1 : 0);
        EXPECT_EQ(store->isReplayPausedForFourK(), !c.buffering);
        if (!c.line.isEmpty()) {
            EXPECT_EQ(countLines(c.line) - linesBefore, 1);
        }
        // Whatever the case left behind ends before the next one.
        Access::deliverState(*store, State::rolledBack(QStringLiteral("x")));
        store->startReplayBuffer();
        drain();
    }
}

TEST_F(FourKEngineTest, SwitchTimeOutLeavesReplayVisiblyPausedUntilTheCaptureSettles) {
    start();
    startBufferingReplay();
    {
        QueueGate hungSwitch(Access::lifecycleQueue(*store));
        store->resolution4K().setEnabled(true);
        scheduler.runPending();  // the pause completes; the switch waits on the hung queue
        scheduler.advance(8s);

        EXPECT_EQ(store->resolution4K().state(), State::failed(QStringLiteral("format_switch_timeout")));
        EXPECT_EQ(countLines(timeoutLine), 1);
        EXPECT_FALSE(store->isReplayBuffering());
        EXPECT_TRUE(store->isReplayPausedForFourK()) << "the paused ring is shown, not silently gone";
        EXPECT_EQ(replayStarts(), 1);
    }
    // The switch returns late; the coordinator rolls the card back, measures
    // it, and the ring follows once the capture has settled.
    drain();
    EXPECT_EQ(card->activeFormat(), hd);
    EXPECT_FALSE(store->isReplayBuffering());
    Access::reportDelivery(*store, delivery(1920, 1080, 60));
    advance(1s);

    EXPECT_EQ(store->resolution4K().state(), State::rolledBack(QStringLiteral("late_format_completion")));
    EXPECT_EQ(countLines(resumedLine), 1);
    EXPECT_TRUE(store->isReplayBuffering());
    EXPECT_FALSE(store->isReplayPausedForFourK());
    EXPECT_EQ(card->activeFormat(), hd);
}

TEST_F(FourKEngineTest, AttemptThatDoesNotStartResumesReplay) {
    struct Case {
        const char* name;
        std::function<void()> betweenPauseAndAttempt;
        bool replayRunsAgain;
    };
    const std::vector<Case> cases = {
        {"4K switched off meanwhile", [this] { store->resolution4K().setEnabledSilently(false); }, true},
        {"another attempt already probing: resumed when it ends",
         [this] {
             const FourKCaptureDevice other{cardID,
                                            {QStringLiteral("0"), 1920, 1080, {{60, 60}}},
                                            1.0 / 60,
                                            {{QStringLiteral("1"), 3840, 2160, {{30, 30}}}}};
             store->resolution4K().start(other, true, FourKChipFacts{}, false, Resolution4KEngineHooks{});
         },
         true},
        {"session stopped meanwhile", [this] { store->stopSession(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        start();
        startBufferingReplay();
        const int resumedBefore = countLines(resumedLine);

        store->resolution4K().setEnabled(true);  // pauses the ring; the attempt follows on the main queue
        c.betweenPauseAndAttempt();
        drain();

        EXPECT_EQ(card->activeFormat(), hd);
        EXPECT_EQ(store->isReplayBuffering(), c.replayRunsAgain);
        EXPECT_EQ(countLines(resumedLine) - resumedBefore, c.replayRunsAgain ? 1 : 0);
        EXPECT_FALSE(store->isReplayPausedForFourK());
        store->stopSession();
        drain();
    }
}

TEST_F(FourKEngineTest, SixtyFPSTestFollowsOnlyAVerifiedFourKThirtyAndPausesReplayForIt) {
    const QString requestedLine = QStringLiteral("[4K60] explicit second-stage delivery test requested");
    start();
    startBufferingReplay();
    store->resolution4K().setEnabledSilently(true);

    store->requestFourKSixtyFPSTest();
    drain();
    EXPECT_EQ(countLines(requestedLine), 0) << "no verified 4K30 yet";
    EXPECT_TRUE(store->isReplayBuffering());

    store->requestFourKUpgrade(QStringLiteral("toggle"), false);
    drain();
    deliverFourK();
    ASSERT_EQ(state(), Kind::upgraded);
    ASSERT_TRUE(store->isReplayBuffering());
    const int closedBefore = int(writer->closes().size());

    store->requestFourKSixtyFPSTest();
    drain();
    EXPECT_EQ(countLines(requestedLine), 1);
    EXPECT_FALSE(store->isReplayBuffering());
    EXPECT_EQ(int(writer->closes().size()) - closedBefore, 1);

    advance(store->resolution4K().sixtyFPSSettleDelay);
    EXPECT_EQ(card->activeFormat(), uhd60);
    Access::reportDelivery(*store, delivery(3840, 2160, 60));
    advance(1s);

    EXPECT_EQ(store->resolution4K().verifiedFPS(), 60);
    EXPECT_EQ(state(), Kind::upgraded);
    EXPECT_EQ(countLines(restartedLine), 2);
    EXPECT_TRUE(store->isReplayBuffering());

    // At 60 fps already: nothing to test, and the ring keeps its segment.
    const int closedAtSixty = int(writer->closes().size());
    store->requestFourKSixtyFPSTest();
    drain();
    EXPECT_EQ(countLines(requestedLine), 1);
    EXPECT_EQ(int(writer->closes().size()), closedAtSixty);
    EXPECT_TRUE(store->isReplayBuffering());
}

// ---- Turning 4K off ----

TEST_F(FourKEngineTest, TurningFourKOffRestoresTheFormatFromBeforeTheFirstAttempt) {
    struct Case {
        const char* name;
        std::optional<double> rememberedFPS;
        CaptureFrameDuration expectedDuration;
    };
    const std::vector<Case> cases = {
        {"at its remembered rate", 30.0, hd.frameRateRanges[1].minFrameDuration},
        {"at the format's maximum when no rate was remembered", std::nullopt, hd.frameRateRanges[0].minFrameDuration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        const int restoredBefore = countLines(QStringLiteral("[4K] disabled → restored 1920x1080"));
        const int resumedBefore = countLines(QStringLiteral("[4K] replay buffer resumed after disabling 4K"));
        start();
        startBufferingReplay();
        switchOn();
        deliverFourK();
        ASSERT_EQ(state(), Kind::upgraded);
        Access::setRestorePoint(*store, hd, c.rememberedFPS);
        store->stopReplayBuffer();
        drain();

        store->resolution4K().setEnabled(false);
        drain();

        EXPECT_EQ(card->activeFormat(), hd);
        EXPECT_EQ(card->activeVideoMinFrameDuration(), c.expectedDuration);
        EXPECT_EQ(countLines(QStringLiteral("[4K] disabled → restored 1920x1080")) - restoredBefore, 1);
        EXPECT_EQ(countLines(QStringLiteral("[4K] replay buffer resumed after disabling 4K")) - resumedBefore, 1);
        EXPECT_TRUE(store->isReplayBuffering());
        EXPECT_EQ(Access::restoreFormat(*store), std::nullopt);
        EXPECT_EQ(Access::restoreFPS(*store), std::nullopt);
        store->stopSession();
        drain();
        resetCard();
    }
}

TEST_F(FourKEngineTest, CardAlreadyAtFourKLeavesNoRestorePoint) {
    start();
    ASSERT_TRUE(store->applyFourKFormatChoice(uhd30, card, 30, false));
    drain();

    switchOn();
    EXPECT_EQ(state(), Kind::upgraded);
    EXPECT_EQ(Access::restoreFormat(*store), std::nullopt);

    store->resolution4K().setEnabled(false);
    drain();
    EXPECT_EQ(card->activeFormat(), uhd30);
    EXPECT_EQ(countLines(QStringLiteral("[4K] disabled → restored")), 0);
}

TEST_F(FourKEngineTest, FailedRestoreClearsTheRestorePointAndLeavesReplayOff) {
    start();
    store->resolution4K().setEnabledSilently(true);
    Access::setRestorePoint(*store, hd, 60.0);
    harness.startRecordingOrFail(*store, card);  // the mutation refuses during a recording

    store->resolution4K().setEnabled(false);
    drain();

    EXPECT_EQ(Access::restoreFormat(*store), std::nullopt);
    EXPECT_EQ(countLines(QStringLiteral("[4K] disabled → restored")), 0);
    EXPECT_EQ(countLines(QStringLiteral("[4K Restore] applyFormat failed: ")), 1);
    harness.stopRecordingAndSettle(*store);
}

// ---- Stale switches ----

TEST_F(FourKEngineTest, SwitchQueuedBeforeAStopIsDiscardedAndTheAttemptRollsBack) {
    start();
    {
        QueueGate busy(Access::lifecycleQueue(*store));
        store->resolution4K().setEnabled(true);  // the switch is queued behind the gate
        store->stopSession();                    // a newer lifecycle generation
    }
    drain();

    EXPECT_EQ(countLines(QStringLiteral("[4K] discarded stale format mutation for device=") + cardID), 1);
    EXPECT_EQ(countLines(QStringLiteral("[4K] applyFormat(4K) failed → rollback")), 1);
    EXPECT_EQ(card->activeFormat(), hd);
}

// ---- Late audio baseline ----

TEST_F(FourKEngineTest, LateAudioBaselineIsDueOnlyForTheCardAtRestOnThisSession) {
    struct Case {
        const char* name;
        bool fourKCard;
        std::function<void()> arrange;  // after the session has started
        bool due;
        bool defersStartup;
    };
    const auto fourKOn = [this] { store->resolution4K().setEnabledSilently(true); };
    const std::vector<Case> cases = {
        {"idle with 4K on", true, fourKOn, true, true},
        {"idle with 4K off", true, [] {}, true, false},
        {"attempt probing", true, [this] { switchOn(); }, false, false},
        {"upgraded", true, [this] { switchOn(); deliverFourK(); }, false, false},
        {"card without 4K30 (unsupported)", false, [this] { switchOn(); }, true, false},
    };
    const auto hdCard = addCard(QStringLiteral("hd-card"), {hd, uhd60});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        const auto device = c.fourKCard ? card : hdCard;
        ASSERT_TRUE(harness.startRunning(*store, device));
        c.arrange();
        const double session = Access::sessionStart(*store);
        const Kind before = state();

        const auto due = store->isDeferredStartupBaselineDue(device->uniqueID(), session);

        const CaptureLateAudioBaselinePending expected{session, device->uniqueID()};
        EXPECT_EQ(due, c.due ? std::optional(expected) : std::nullopt);
        EXPECT_EQ(Access::lateAudioBaseline(*store), due);
        EXPECT_EQ(Access::deferredStartup(*store), c.defersStartup ? std::optional(session) : std::nullopt);
        EXPECT_EQ(state(), before);
        store->stopSession();
        drain();
        resetCard();
    }
}

TEST_F(FourKEngineTest, LateAudioBaselineIsNotDueForAnotherSessionDeviceOrTwice) {
    start();
    store->resolution4K().setEnabledSilently(true);
    const double session = Access::sessionStart(*store);

    EXPECT_EQ(store->isDeferredStartupBaselineDue(cardID, session - 1), std::nullopt);
    EXPECT_EQ(store->isDeferredStartupBaselineDue(QStringLiteral("other-card"), session), std::nullopt);
    EXPECT_EQ(Access::lateAudioBaseline(*store), std::nullopt);
    EXPECT_EQ(Access::deferredStartup(*store), std::nullopt);

    ASSERT_TRUE(store->isDeferredStartupBaselineDue(cardID, session));
    EXPECT_EQ(store->isDeferredStartupBaselineDue(cardID, session), std::nullopt) << "already pending";
}

TEST_F(FourKEngineTest, LateAudioBaselineHoldsTheUpgradeUntilTheBaselineIsBack) {
    start();
    store->resolution4K().setEnabledSilently(true);
    Access::setBaseline(*store, true, QSize(1920, 1080), 60);
    const double session = Access::sessionStart(*store);
    ASSERT_TRUE(store->isDeferredStartupBaselineDue(cardID, session));

    store->requestFourKUpgrade(QStringLiteral("toggle"), false);
    advance(3s);  // the start-up check waits for the baseline too
    EXPECT_EQ(countLines(QStringLiteral("[4K] switch queued until late UAC has real audio and a verified baseline")), 1);
    EXPECT_EQ(countLines(tryLine), 0);
    EXPECT_EQ(card->activeFormat(), hd);

    store->resolveLateAudioBaseline(cardID, true, session);
    advance(500ms);

    EXPECT_EQ(countLines(tryLine + QStringLiteral("post-audio-baseline chip=")), 1);
    EXPECT_EQ(countLines(tryLine), 1);
    EXPECT_EQ(state(), Kind::probing);
}

// ---- Delivery verification ----

TEST_F(FourKEngineTest, FramePathFeedsTheVerifiersAndTheCoordinatorSeesWhatTheCardDelivers) {
    using Status = FourKVerificationReport::Status;
    start();
    double pts = feedFrames(3840, 2160, 30, 3.0, 1000.0);
    Access::Verification v = Access::verification(*store);
    EXPECT_TRUE(v.automaticVerified);
    EXPECT_EQ(v.automatic.status, Status::verified);
    EXPECT_EQ(v.negotiated.status, Status::verified);

    // One smaller frame breaks the 4K run; the negotiated format follows it.
    Access::ingestFrame(*store, 1920, 1080, pts, true);
    v = Access::verification(*store);
    EXPECT_FALSE(v.automaticVerified);
    EXPECT_EQ(v.automatic.status, Status::waiting);
    EXPECT_EQ(v.automatic.frameCount, 0);
    EXPECT_EQ(v.negotiated.width, 1920);
    EXPECT_EQ(v.negotiated.height, 1080);
    EXPECT_TRUE(v.negotiated.audioDetected);
    EXPECT_FALSE(v.negotiated.isManual);

    // A switch starts every measurement from zero; what the card then
    // delivers decides the attempt.
    switchOn();
    ASSERT_EQ(card->activeFormat(), uhd30);
    v = Access::verification(*store);
    EXPECT_EQ(v.negotiated, FourKVerificationReport{});
    EXPECT_FALSE(v.automaticVerified);
    feedFrames(3840, 2160, 30, 3.0, pts + 1.0);
    advance(1s);
    EXPECT_EQ(store->resolution4K().state(), State::upgraded(3840, 2160));
}

TEST_F(FourKEngineTest, ManualVerificationPublishesObservingAtOnceAndItsVerdictAfterItsWindow) {
    using Status = FourKVerificationReport::Status;
    struct Case {
        const char* name;
        std::function<void()> deliver;
        Status status;
        std::optional<QString> reason;
        QString resultLine;
    };
    const std::vector<Case> cases = {
        {"healthy 4K30 with audio",
         [this] {
             feedFrames(3840, 2160, 30, 8.0, 10.0);
             Access::noteAudio(*store);
         },
         Status::verified, std::nullopt,
         QStringLiteral("status=verified 3840x2160 fps=30.0 frames=240 duration=8.0s maxPTSGap=33ms audio=true")},
        {"1080p", [this] { feedFrames(1920, 1080, 60, 8.0, 10.0); }, Status::failed,
         QStringLiteral("resolution_below_4k"), QStringLiteral("status=failed 1920x1080 fps=60.0")},
        {"4K at 15 fps", [this] { feedFrames(3840, 2160, 15, 8.0, 10.0); }, Status::failed,
         QStringLiteral("insufficient_frame_delivery"), QStringLiteral("status=failed 3840x2160 fps=15.0")},
        {"4K30 with a 600 ms hole",
         [this] { feedFrames(3840, 2160, 30, 4.0, feedFrames(3840, 2160, 30, 4.0, 10.0) + 0.6 - 1.0 / 30); },
         Status::failed, QStringLiteral("unstable_frame_timing"), QStringLiteral("status=failed 3840x2160 fps=28.0 frames=240 duration=8.5s maxPTSGap=600ms audio=false")},
        {"4K30 for one second only", [this] { feedFrames(3840, 2160, 30, 1.0, 10.0); }, Status::failed,
         QStringLiteral("insufficient_evidence"), QStringLiteral("status=failed 3840x2160 fps=30.0 frames=30")},
        {"no frames", [] {}, Status::failed, QStringLiteral("resolution_below_4k"),
         QStringLiteral("status=failed 0x0 fps=0.0 frames=0 duration=0.0s maxPTSGap=0ms audio=false")},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int resultsBefore = countLines(QStringLiteral("[4K Verify] manual result status="));
        Access::noteAudio(*store);  // before the window: does not count

        store->startManualFourKVerification(8.0);

        FourKVerificationReport observing;
        observing.status = Status::observing;
        observing.isManual = true;
        EXPECT_EQ(store->fourKVerificationReport(), observing);
        EXPECT_TRUE(Access::verification(*store).manualActive);
        c.deliver();
        advance(7900ms);
        EXPECT_EQ(store->fourKVerificationReport(), observing) << "not before the window ends";

        advance(100ms);
        const FourKVerificationReport& verdict = store->fourKVerificationReport();
        EXPECT_EQ(verdict.status, c.status);
        EXPECT_EQ(verdict.failureReason, c.reason);
        EXPECT_TRUE(verdict.isManual);
        EXPECT_FALSE(Access::verification(*store).manualActive);
        EXPECT_EQ(countLines(QStringLiteral("[4K Verify] manual result status=")) - resultsBefore, 1);
        EXPECT_EQ(countLines(QStringLiteral("[4K Verify] manual result ") + c.resultLine), 1);
    }
    EXPECT_EQ(countLines(QStringLiteral("[4K Verify] manual verification started duration=8s")),
              int(cases.size()));
}

TEST_F(FourKEngineTest, ManualVerificationStartedAgainRestartsMeasurementAndWindow) {
    using Status = FourKVerificationReport::Status;
    const QString resultLine = QStringLiteral("[4K Verify] manual result status=");
    start();
    store->startManualFourKVerification(8.0);
    double pts = feedFrames(1920, 1080, 60, 5.0, 10.0);
    advance(5s);

    store->startManualFourKVerification(8.0);
    EXPECT_EQ(store->fourKVerificationReport().status, Status::observing);
    feedFrames(3840, 2160, 30, 4.0, pts);
    advance(7900ms);
    EXPECT_EQ(countLines(resultLine), 0) << "the first window no longer ends";
    EXPECT_EQ(store->fourKVerificationReport().status, Status::observing);

    advance(100ms);
    EXPECT_EQ(countLines(resultLine), 1);
    EXPECT_EQ(countLines(resultLine + QStringLiteral("verified 3840x2160 fps=30.0 frames=120 ")), 1)
        << "only the frames since the restart count";

    // A cancelled verification gives no verdict.
    store->startManualFourKVerification(8.0);
    store->cancelManualFourKVerification();
    advance(10s);
    EXPECT_EQ(countLines(resultLine), 1);
    EXPECT_FALSE(store->fourKVerificationReport().isManual);
}

}  // namespace
}  // namespace framewell
