#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/engine/StandInReplayRingWriter.h"
#include "platform/capture/SyntheticCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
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
    }
    static void setAudioRetryPending(PreviewSessionStore& store, bool pending) {
        store.publish(store.audioAttachRetryPending_, pending);
    }
    static void setBaseline(PreviewSessionStore& store, bool firstFrame, QSize actual, double fps) {
        store.hasLoggedFirstVideoFrame_ = firstFrame;
        store.publish(store.actualResolution_, std::optional<QSize>(actual));
        store.publish(store.measuredFPS_, fps);
    }
    static void setLateAudioBaseline(PreviewSessionStore& store, std::optional<CaptureLateAudioBaselinePending> pending) {
        store.lateAudioBaselinePending_ = std::move(pending);
    }
    static void setDeferredStartup(PreviewSessionStore& store, std::optional<double> start) {
        store.automaticFourKStartupDeferredSessionStart_ = start;
    }
    static double sessionStart(const PreviewSessionStore& store) { return store.sessionStartTime_; }
    static std::optional<double> attemptedStartup(const PreviewSessionStore& store) {
        return store.automaticFourKStartupAttemptedSessionStart_;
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
        return *store.captureSessionLifecycleQueue_;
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
        queue.async([this] {
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return open_; });
        });
    }
    ~QueueGate() { release(); }
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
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

    Kind state() { return store->resolution4K().state().kind(); }
    int replayStarts() const { return int(writer->starts().size()); }

    std::shared_ptr<platform::SyntheticCaptureDevice> card;
    std::shared_ptr<StandInReplayRingWriter> writer = std::make_shared<StandInReplayRingWriter>(true);
};

// ---- Gates ----

TEST_F(FourKEngineTest, RequestsThatMayNotSwitchLeaveCardAndCoordinatorAlone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    const std::vector<Case> cases = {
        {"4K switched off", [this] { store->resolution4K().setEnabledSilently(false); },
         [this] { store->resolution4K().setEnabledSilently(true); }},
        {"recording", [this] { store->setStandInRecording(true, true); },
         [this] { store->setStandInRecording(false, false); }},
        {"director program active", [this] { store->setStudioProgramActive(true); },
         [this] { store->setStudioProgramActive(false); }},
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
    store->setStandInRecording(true, true);  // the mutation refuses during a recording

    store->resolution4K().setEnabled(false);
    drain();

    EXPECT_EQ(Access::restoreFormat(*store), std::nullopt);
    EXPECT_EQ(countLines(QStringLiteral("[4K] disabled → restored")), 0);
    EXPECT_EQ(countLines(QStringLiteral("[4K Restore] applyFormat failed: ")), 1);
    store->setStandInRecording(false, false);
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

}  // namespace
}  // namespace framewell
