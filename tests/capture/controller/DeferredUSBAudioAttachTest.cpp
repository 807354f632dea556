#include "ControllerTestAccess.h"
#include "LateAnswerCaptureBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace framewell::test {
namespace {

using Access = CaptureDeviceControllerTestAccess;

const QString uacID = QStringLiteral("alsa_input.usb-MacroSilicon_USB3_Video-02.analog-stereo");
const QString suppressedLine =
    QStringLiteral("[4K] automatic startup suppressed — deferred 1080p60 baseline was not restored");

// The sound server's listing with the card's USB audio endpoint.
platform::AudioSourceList uacListing() {
    platform::AudioSource source;
    source.name = uacID;
    source.description = QStringLiteral("USB3 Video Audio");
    return platform::AudioSourceList{{source}, {}};
}

class DeferredUSBAudioAttachTest : public ControllerTestFixture {
protected:
    void SetUp() override {
        card = harness.addDefaultCard();  // 345F:2130, 1920x1080 420v at 60 and 30
        uac = harness.addAudioDevice(uacID, QStringLiteral("USB3 Video Audio"));
        audioInputs.setSources(uacListing());
        defaults.set(CaptureDeviceController::audioMutedKey, true);  // no monitor graph
        makeStore();
        makeWindow();
    }

    void TearDown() override {
        if (store && store->isRecording()) {
            harness.stopRecordingAndSettle(*store);
        }
    }

    // Starts the card's session (optionally with the automatic 4K start-up
    // deferred) and selects it at 60 fps with `audioID` pending.
    // `through`: the device object the engine runs the card through (the card itself when null).
    void startSession(bool deferFourK = false, const QString& audioID = uacID,
                      const std::shared_ptr<platform::CaptureDevice>& through = nullptr) {
        store->setDeferAutomaticFourKForNextSession(deferFourK);
        if (through) {
            store->setConfirmedPrimarySource(MacPrimarySourceIdentity::nativeCapture(through->uniqueID()));
            store->configureVideoDevice(through, std::nullopt, false);
            drain();
            std::optional<bool> running;
            store->startSession({}, [&running](bool ok) { running = ok; });
            drain();
            ASSERT_TRUE(running.value_or(false));
        } else {
            ASSERT_TRUE(harness.startRunning(*store, card));
        }
        auto description = std::make_shared<platform::CaptureDeviceDescription>(card->description());
        info = std::make_shared<CaptureDeviceInfo>();
        info->id = card->uniqueID();
        info->name = card->localizedName();
        info->device = description;
        Access::attachSetInventory(*window, {*info}, info->id, 60);
        Access::attachSetAudio(*window, audioID, audioID);
        // The audio inputs as the connect listed them.
        Access::usbSetAudioDevices(*window, deviceManager.discoverAudioDevices());
        // The engine's device list as the window's reload leaves it.
        store->refreshCaptureDevices();
        drain();
        sessionStart = store->sessionStartTime();
    }

    // Frames over `seconds` of virtual time at the card's 60 fps, so the
    // engine measures a fresh signal and the negotiated-format report fills.
    void runWithFrames(double seconds) {
        // One frame at a time, so the card's buffer pool never runs dry.
        for (double t = 0; t < seconds - 1e-9; t += 0.25) {
            for (int frame = 0; frame < 15; ++frame) {
                harness.deliverFrames(*store, card, 1);
            }
            advanceSeconds(0.25);
        }
    }
    void makeFreshVideo() {
        runWithFrames(1.5);
        harness.deliverFrames(*store, card, 3);
        ASSERT_TRUE(store->hasFreshVideoSignal());
    }
    void deliverAudio() {
        uac->emitAudioBuffers(5);
        drain();
    }

    platform::CaptureFormatDescription baselineFormat() const { return card->formats().front(); }

    void attachFromStartupChain(bool deferFourK, int* continuations = nullptr) {
        Access::attachDeferred(
            *window,
            [continuations] {
                if (continuations) {
                    ++*continuations;
                }
            },
            info, ChipFamily::ms2130, baselineFormat(), sessionStart, deferFourK);
    }

    // The UAC attach knocks the card to 30 fps.
    void dropCardRateTo30() {
        ASSERT_TRUE(card->lockForConfiguration().has_value());
        card->setActiveVideoMinFrameDuration(durationFor(30));
        card->setActiveVideoMaxFrameDuration(durationFor(30));
        card->unlockForConfiguration();
    }

    // A deferred-4K start whose USB audio attach drops the card to 30 fps;
    // the baseline repair has just run.
    void attachThenLoseTheBaselineRate() {
        startSession(true);
        makeFreshVideo();
        attachFromStartupChain(true);
        dropCardRateTo30();
        deliverAudio();
        advanceSeconds(0.25);
    }

    void restoreCardRate() {
        card->setSettersThrow(false);
        ASSERT_TRUE(card->lockForConfiguration().has_value());
        card->setActiveVideoMinFrameDuration(durationFor(60));
        card->setActiveVideoMaxFrameDuration(durationFor(60));
        card->unlockForConfiguration();
    }

    double cardRate() const { return 1.0 / card->activeVideoMinFrameDuration().seconds(); }

    // Whether the engine still holds a late-audio claim for this session: a
    // fresh claim can only be taken once the previous one was resolved.
    bool claimStillPending() { return !store->isDeferredStartupBaselineDue(card->uniqueID(), sessionStart); }

    std::shared_ptr<platform::SyntheticCaptureDevice> card;
    std::shared_ptr<platform::SyntheticCaptureDevice> uac;
    std::shared_ptr<CaptureDeviceInfo> info;
    double sessionStart = 0;
};

// ---- Waiting for fresh video and the endpoint ----

TEST_F(DeferredUSBAudioAttachTest, EmbeddedOrNoneAttachesAtFirstFreshVideoWithoutEnumeration) {
    for (const QString& audioID : {QStringLiteral("embedded"), QStringLiteral("none")}) {
        SCOPED_TRACE(audioID.toStdString());
        startSession(false, audioID);
        Access::usbSetAudioDevices(*window, {});
        makeFreshVideo();
        int continuations = 0;
        attachFromStartupChain(false, &continuations);
        EXPECT_TRUE(windowLog(QStringLiteral("waiting for a measured video frame")).isEmpty());
        EXPECT_EQ(
            windowLog(QStringLiteral("[Audio Startup] fresh video confirmed — attaching USB audio: ") + audioID).size(),
            1);
        EXPECT_FALSE(window->deferredAudioAttachDeviceID());
        EXPECT_TRUE(window->audioDevices().empty());  // never enumerated
        EXPECT_EQ(continuations, 0);                  // the attach settles the chain itself
        store->stopSession();
        drain();
    }
}

TEST_F(DeferredUSBAudioAttachTest, EndpointListedOnlyAfterReenumerationIsAttached) {
    startSession();
    Access::usbSetAudioDevices(*window, {});  // published after the connect listed the inputs
    makeFreshVideo();
    ASSERT_TRUE(window->audioDevices().empty());
    attachFromStartupChain(false);
    // The engine lists the new endpoint off the main thread before attaching it.
    drain();
    ASSERT_EQ(window->audioDevices().size(), 1u);
    EXPECT_EQ(window->audioDevices().front().id, uacID);
    EXPECT_EQ(windowLog(QStringLiteral("attaching USB audio: ") + uacID).size(), 1);
    ASSERT_TRUE(store->currentAudioInput());
    EXPECT_EQ(store->currentAudioInput()->device()->uniqueID(), uacID);
}

TEST_F(DeferredUSBAudioAttachTest, PollingWaitsForFreshVideoAndTimesOutOnTheSixtiethPoll) {
    startSession();
    attachFromStartupChain(false);
    EXPECT_EQ(
        windowLog(QStringLiteral("[Audio Startup] waiting for a measured video frame before USB audio attach")).size(),
        1);
    advanceSeconds(59 * 0.5);  // 59 polls: each reschedules
    const QString timedOut =
        QStringLiteral("[Audio Startup] deferred attach timed out — no fresh video frame; audio graph left untouched");
    EXPECT_TRUE(windowLog(timedOut).isEmpty());
    advanceSeconds(0.5);  // the 60th
    EXPECT_EQ(windowLog(timedOut).size(), 1);
    EXPECT_EQ(window->deferredAudioAttachDeviceID(), std::optional<QString>(uacID));  // kept for a recording
    EXPECT_FALSE(store->currentAudioInput());
    advanceSeconds(5);
    EXPECT_EQ(windowLog(timedOut).size(), 1);  // no further polls
    EXPECT_EQ(windowLog(QStringLiteral("waiting for a measured video frame")).size(), 1);
}

TEST_F(DeferredUSBAudioAttachTest, FreshVideoDuringPollingAttaches) {
    startSession();
    attachFromStartupChain(false);
    makeFreshVideo();
    advanceSeconds(0.5);
    EXPECT_EQ(windowLog(QStringLiteral("attaching USB audio: ") + uacID).size(), 1);
    EXPECT_FALSE(window->deferredAudioAttachDeviceID());
}

TEST_F(DeferredUSBAudioAttachTest, AnotherAudioChoiceEndsPollingWithoutAttaching) {
    startSession();
    attachFromStartupChain(false);
    window->setSelectedAudioDeviceID(QStringLiteral("embedded"));
    makeFreshVideo();
    advanceSeconds(30);
    EXPECT_TRUE(windowLog(QStringLiteral("attaching USB audio")).isEmpty());
    EXPECT_TRUE(windowLog(QStringLiteral("timed out")).isEmpty());
    EXPECT_FALSE(store->currentAudioInput());
}

TEST_F(DeferredUSBAudioAttachTest, EndpointThatNeverEnumeratesGivesUpOnce) {
    audioInputs.setSources(platform::AudioSourceList{});
    startSession();
    makeFreshVideo();
    attachFromStartupChain(false);
    const QString missing = QStringLiteral("[Workspace] saved Single audio endpoint did not enumerate: ") + uacID;
    runWithFrames(59 * 0.5);
    EXPECT_TRUE(windowLog(missing).isEmpty());
    runWithFrames(3);
    EXPECT_EQ(windowLog(missing).size(), 1);
    EXPECT_TRUE(windowLog(QStringLiteral("attaching USB audio")).isEmpty());
}

TEST_F(DeferredUSBAudioAttachTest, StartupChainCancelsForChangedSelectionAndRunsTheContinuation) {
    struct Case {
        const char* name;
        bool changeVideo;
        QString expectedLog;
    };
    const std::vector<Case> cases = {
        {"video", true, QStringLiteral("[Audio Startup] deferred attach cancelled — selected device changed")},
        {"audio", false, QStringLiteral("[Audio Startup] deferred attach cancelled — audio device changed")},
    };
    startSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Access::attachSetInventory(*window, {*info}, c.changeVideo ? QStringLiteral("other") : info->id, 60);
        Access::attachSetAudio(*window, c.changeVideo ? uacID : QStringLiteral("embedded"), uacID);
        int continuations = 0;
        attachFromStartupChain(true, &continuations);
        EXPECT_EQ(windowLog(c.expectedLog).size(), 1);
        EXPECT_FALSE(window->deferredAudioAttachDeviceID());
        EXPECT_EQ(continuations, 1);
    }
    // Nothing pending: the continuation alone.
    int continuations = 0;
    attachFromStartupChain(true, &continuations);
    EXPECT_EQ(continuations, 1);
}

// ---- Baseline check, repair and verification ----

TEST_F(DeferredUSBAudioAttachTest, AnEndpointPublishedAfterTheEngineListedIsAttachedOnceListedOffTheMainThread) {
    startSession();
    // Published after the engine's last listing, as a card's UAC endpoint can be.
    const auto late = harness.addAudioDevice(QStringLiteral("uac-late"), QStringLiteral("Late USB Audio"));
    // The window's own list (the sound server's) names both endpoints already.
    Access::usbSetAudioDevices(*window, {RVAudioDeviceInfo{late->uniqueID(), QStringLiteral("Late USB Audio"), {}},
                                         RVAudioDeviceInfo{QStringLiteral("uac-later"), QStringLiteral("Later USB Audio"), {}}});
    Access::attachSetAudio(*window, late->uniqueID(), std::nullopt);
    window->applySelectedAudioInput();
    // No device is looked up on the spot: the lookup waits for the listing.
    const auto attached = [this] {
        const auto input = store->currentAudioInput();
        return input ? input->device()->uniqueID() : QString();
    };
    EXPECT_NE(attached(), late->uniqueID());
    drain();
    EXPECT_EQ(attached(), late->uniqueID());

    // A later choice wins over a lookup still on its way.
    const auto later = harness.addAudioDevice(QStringLiteral("uac-later"), QStringLiteral("Later USB Audio"));
    Access::attachSetAudio(*window, later->uniqueID(), std::nullopt);
    window->applySelectedAudioInput();
    Access::attachSetAudio(*window, QStringLiteral("none"), std::nullopt);
    window->applySelectedAudioInput();
    drain();
    EXPECT_EQ(attached(), QString());
}

TEST_F(DeferredUSBAudioAttachTest, ExactBaselineIsReadyAndReleasesTheDeferredFourKStartup) {
    startSession(/*deferFourK=*/true);
    ASSERT_EQ(store->automaticFourKStartupDeferredSessionStart(), std::optional<double>(sessionStart));
    makeFreshVideo();
    attachFromStartupChain(true);
    deliverAudio();
    runWithFrames(0.25);
    EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup] post-UAC baseline 1920x1080@60 ready=true")).size(), 1);
    EXPECT_FALSE(store->automaticFourKStartupDeferredSessionStart());
    EXPECT_TRUE(hooks.calls.contains(QStringLiteral("commit")));
    // Released, not suppressed: the automatic start-up runs half a second later.
    EXPECT_FALSE(store->automaticFourKStartupAttemptedSessionStart());
    runWithFrames(0.5);
    EXPECT_EQ(store->automaticFourKStartupAttemptedSessionStart(), std::optional<double>(sessionStart));
    EXPECT_EQ(countLines(suppressedLine), 0);
}

TEST_F(DeferredUSBAudioAttachTest, BaselineWaitsUpToTwentyFourRechecksForAudio) {
    startSession(true);
    makeFreshVideo();
    attachFromStartupChain(true);
    runWithFrames(0.25 + 23 * 0.25);  // first check and 23 re-checks: still waiting
    EXPECT_TRUE(windowLog(QStringLiteral("post-UAC baseline")).isEmpty());
    runWithFrames(0.25);  // the 24th re-check goes on without audio
    EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup] post-UAC baseline 1920x1080@60 ready=false")).size(), 1);
    // Not ready without audio: the deferred start-up is suppressed.
    EXPECT_FALSE(store->automaticFourKStartupDeferredSessionStart());
    EXPECT_EQ(store->automaticFourKStartupAttemptedSessionStart(), std::optional<double>(sessionStart));
    EXPECT_EQ(countLines(suppressedLine), 1);
}

TEST_F(DeferredUSBAudioAttachTest, RateDroppedByTheAttachIsRestoredThenVerifiedBeforeAutomaticFourK) {
    attachThenLoseTheBaselineRate();
    EXPECT_EQ(
        windowLog(QStringLiteral(
                      "[Audio Startup] UAC changed baseline to 1920x1080@30; restoring selected 1080p60 descriptor"))
            .size(),
        1);
    EXPECT_DOUBLE_EQ(cardRate(), 60.0);
    // Repaired: the measurements decide, not this check.
    EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup] post-UAC baseline 1920x1080@60 ready=false")).size(), 1);
    EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup] waiting for post-repair baseline delivery before automatic 4K"))
                  .size(),
              1);
    EXPECT_EQ(store->automaticFourKStartupDeferredSessionStart(), std::optional<double>(sessionStart));

    runWithFrames(1.0);
    const QStringList verified =
        windowLog(QStringLiteral("[Audio Startup] post-repair ACT baseline verified 1920x1080@"));
    ASSERT_EQ(verified.size(), 1);
    EXPECT_TRUE(verified.front().contains(QStringLiteral(" frames=")));
    EXPECT_FALSE(store->automaticFourKStartupDeferredSessionStart());
    EXPECT_TRUE(hooks.calls.contains(QStringLiteral("commit")));
    runWithFrames(0.5);  // the released automatic start-up has run
    EXPECT_EQ(store->automaticFourKStartupAttemptedSessionStart(), std::optional<double>(sessionStart));
    EXPECT_EQ(countLines(suppressedLine), 0);
}

TEST_F(DeferredUSBAudioAttachTest, RepairedBaselineWithoutDeliveryTimesOutAndSuppressesAutomaticFourK) {
    attachThenLoseTheBaselineRate();
    ASSERT_EQ(windowLog(QStringLiteral("waiting for post-repair baseline delivery")).size(), 1);
    advanceSeconds(19 * 0.25);  // re-checks 1..19
    EXPECT_TRUE(windowLog(QStringLiteral("timed out evidence=")).isEmpty());
    advanceSeconds(0.25);  // the 20th
    EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup] post-repair ACT baseline timed out evidence=0x0@0.0 — "
                                       "automatic 4K suppressed"))
                  .size(),
              1);
    EXPECT_EQ(store->automaticFourKStartupAttemptedSessionStart(), std::optional<double>(sessionStart));
    EXPECT_EQ(countLines(suppressedLine), 1);
    EXPECT_FALSE(hooks.calls.contains(QStringLiteral("commit")));
}

TEST_F(DeferredUSBAudioAttachTest, RatePathRepairsUSBAudioChipsWithoutBaselineFormat) {
    startSession(true);
    makeFreshVideo();
    Access::attachDeferred(*window, {}, info, ChipFamily::ms2130s, std::nullopt, sessionStart, true);
    dropCardRateTo30();
    deliverAudio();
    runWithFrames(0.25);
    EXPECT_DOUBLE_EQ(cardRate(), 60.0);
    EXPECT_TRUE(windowLog(QStringLiteral("UAC changed baseline")).isEmpty());
    EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup] post-UAC baseline 1920x1080@60 ready=false")).size(), 1);
    EXPECT_TRUE(windowLog(QStringLiteral("waiting for post-repair")).isEmpty());  // nothing to verify against
    EXPECT_EQ(store->automaticFourKStartupAttemptedSessionStart(), std::optional<double>(sessionStart));
    EXPECT_EQ(countLines(suppressedLine), 1);
}

TEST_F(DeferredUSBAudioAttachTest, MinimumVerifiedRateFollowsTheBaseline) {
    EXPECT_DOUBLE_EQ(Access::attachMinimumFPS(60), 52.0);
    EXPECT_DOUBLE_EQ(Access::attachMinimumFPS(50), 42.0);
    EXPECT_DOUBLE_EQ(Access::attachMinimumFPS(30), 21.0);
    EXPECT_DOUBLE_EQ(Access::attachMinimumFPS(25), 20.0);

    const auto report = [](double fps, std::int64_t frames, double duration, std::int64_t gap, int width = 1920) {
        FourKVerificationReport r;
        r.width = width;
        r.height = 1080;
        r.measuredFPS = fps;
        r.frameCount = frames;
        r.observedDuration = duration;
        r.maxPTSGapMs = gap;
        return r;
    };
    struct Case {
        const char* name;
        FourKVerificationReport report;
        int baseline;
        bool verified;
    };
    const std::vector<Case> cases = {
        {"60: 55.0 fps at the limits", report(55.0, 20, 0.3, 500), 60, true},
        {"60: 52.0", report(52.0, 20, 0.3, 500), 60, true},
        {"60: 51.9", report(51.9, 20, 0.3, 500), 60, false},
        {"60: 19 frames", report(55.0, 19, 0.3, 500), 60, false},
        {"60: 0.29 s", report(55.0, 20, 0.29, 500), 60, false},
        {"60: 501 ms gap", report(55.0, 20, 0.3, 501), 60, false},
        {"60: other size", report(55.0, 20, 0.3, 500, 1280), 60, false},
        {"60: not finite", report(std::numeric_limits<double>::infinity(), 20, 0.3, 500), 60, false},
        {"30: 21", report(21.0, 20, 0.3, 500), 30, true},
        {"30: 20.9", report(20.9, 20, 0.3, 500), 30, false},
        {"25: 20", report(20.0, 20, 0.3, 500), 25, true},
        {"25: 19.9", report(19.9, 20, 0.3, 500), 25, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Access::attachVerified(c.report, c.baseline), c.verified) << c.name;
    }
}

TEST_F(DeferredUSBAudioAttachTest, QuietFourKStates) {
    EXPECT_TRUE(Access::attachQuiet(*window));  // idle
    driveFourKCoordinator(*store, false);
    EXPECT_FALSE(Access::attachQuiet(*window));
    store->resolution4K().reset();
    driveFourKCoordinator(*store, true);
    EXPECT_FALSE(Access::attachQuiet(*window));
}

TEST_F(DeferredUSBAudioAttachTest, RecordingKeepsTheFormatUntouched) {
    startSession();
    makeFreshVideo();
    attachFromStartupChain(false);
    harness.startRecordingOrFail(*store, card);
    dropCardRateTo30();
    deliverAudio();
    runWithFrames(0.5);
    EXPECT_DOUBLE_EQ(cardRate(), 30.0);
    EXPECT_TRUE(windowLog(QStringLiteral("post-UAC baseline")).isEmpty());
    EXPECT_TRUE(windowLog(QStringLiteral("UAC changed baseline")).isEmpty());
}

// ---- HDMI-locked routing ----

TEST_F(DeferredUSBAudioAttachTest, LockedHDMIRoutesThePendingEndpointThroughTheVerifiedAttach) {
    startSession();
    store->resolution4K().setEnabledSilently(true);
    makeFreshVideo();
    ASSERT_TRUE(store->hasLiveFrame());
    struct Case {
        const char* name;
        ChipFamily chip;
        bool routed;
    };
    // Only the plain MS2130 is routed; the first call takes the claim.
    for (const Case& c :
         std::vector<Case>{{"ms2131", ChipFamily::ms2131, false}, {"ms2130", ChipFamily::ms2130, true}}) {
        SCOPED_TRACE(c.name);
        Access::attachRoute(*window, *info, 60, c.chip);
        EXPECT_EQ(
            windowLog(QStringLiteral(
                          "[Audio Startup] HDMI signal locked — routing pending MS2130 UAC through verified attach: ") +
                      uacID)
                .size(),
            c.routed ? 1 : 0);
    }
    EXPECT_EQ(windowLog(QStringLiteral("attaching USB audio: ") + uacID).size(), 1);
    // The claim now holds back the automatic 4K start-up until the baseline
    // is proven.
    EXPECT_EQ(store->automaticFourKStartupDeferredSessionStart(), std::optional<double>(sessionStart));
    deliverAudio();
    runWithFrames(0.25);
    EXPECT_EQ(windowLog(QStringLiteral("post-UAC baseline 1920x1080@60 ready=true")).size(), 1);
    EXPECT_FALSE(store->automaticFourKStartupDeferredSessionStart());
    EXPECT_EQ(countLines(suppressedLine), 0);
    EXPECT_FALSE(claimStillPending());
}

// ---- Every exit settles the attach exactly once ----

// Each row sets up a claimed attach, drives it to one way out, and expects
// the claim resolved as not ready: the engine then suppresses the session's
// automatic 4K start-up exactly once and hands out a fresh claim again.
TEST_F(DeferredUSBAudioAttachTest, EveryExitResolvesTheLateAudioClaimOnce) {
    struct Case {
        const char* name;
        bool freshVideo;                    // fresh video when the attach is routed
        std::function<void()> beforeRoute;  // runs before the claim is taken
        std::function<void()> drive;        // drives the attach to its exit
        QString expectedLog;                // empty: none expected
    };
    const auto loseLease = [this] { store->captureUILeaseRegistry().reset(); };
    const std::vector<Case> cases = {
        {"lease lost while polling",
         false,
         {},
         [&] {
             loseLease();
             advanceSeconds(0.5);
         },
         {}},
        {"audio choice changed while polling",
         false,
         {},
         [&] {
             window->setSelectedAudioDeviceID(QStringLiteral("embedded"));
             advanceSeconds(0.5);
         },
         {}},
        {"no fresh video", false, {}, [&] { advanceSeconds(30); }, QStringLiteral("deferred attach timed out")},
        {"endpoint never enumerates", false,
         [&] {
             audioInputs.setSources(platform::AudioSourceList{});
             Access::usbSetAudioDevices(*window, {});
         },
         [&] { runWithFrames(31); }, QStringLiteral("saved Single audio endpoint did not enumerate")},
        {"selected rate changed before the repair",
         true,
         {},
         [&] {
             Access::attachSetFPS(*window, 30);
             advanceSeconds(0.25);
         },
         {}},
        {"recording before the repair",
         true,
         {},
         [&] {
             harness.startRecordingOrFail(*store, card);
             advanceSeconds(0.25);
         },
         {}},
        {"lease lost before the repair",
         true,
         {},
         [&] {
             loseLease();
             advanceSeconds(0.25);
         },
         {}},
        {"repair throws",
         true,
         {},
         [&] {
             dropCardRateTo30();
             card->setSettersThrow(true);
             deliverAudio();
             advanceSeconds(0.25);
             card->setSettersThrow(false);
         },
         QStringLiteral("[Audio Startup] post-UAC baseline restore failed: ")},
        {"verification times out",
         true,
         {},
         [&] {
             dropCardRateTo30();
             deliverAudio();
             advanceSeconds(0.25 + 20 * 0.25);
         },
         QStringLiteral("post-repair ACT baseline timed out")},
        {"lease lost during verification",
         true,
         {},
         [&] {
             dropCardRateTo30();
             deliverAudio();
             advanceSeconds(0.25);
             loseLease();
             advanceSeconds(0.25);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine, window and session per row.
        window.reset();
        store.reset();
        const int suppressedBefore = countLines(suppressedLine);
        audioInputs.setSources(uacListing());
        restoreCardRate();
        makeStore();
        makeWindow();
        startSession();
        store->resolution4K().setEnabledSilently(true);
        if (c.beforeRoute) {
            c.beforeRoute();
        }
        if (c.freshVideo) {
            makeFreshVideo();
        } else {
            runWithFrames(0.5);
            advanceSeconds(3.5);  // the picture is locked but no longer fresh
            ASSERT_FALSE(store->hasFreshVideoSignal());
        }
        Access::attachRoute(*window, *info, 60, ChipFamily::ms2130);
        ASSERT_EQ(store->automaticFourKStartupDeferredSessionStart(), std::optional<double>(sessionStart));
        c.drive();
        if (!c.expectedLog.isEmpty()) {
            EXPECT_EQ(windowLog(c.expectedLog).size(), 1);
        }
        EXPECT_EQ(store->automaticFourKStartupAttemptedSessionStart(), std::optional<double>(sessionStart));
        EXPECT_FALSE(store->automaticFourKStartupDeferredSessionStart());
        EXPECT_EQ(countLines(suppressedLine) - suppressedBefore, 1);
        advanceSeconds(10);  // nothing of the attach is left to run
        EXPECT_EQ(countLines(suppressedLine) - suppressedBefore, 1);
        EXPECT_FALSE(claimStillPending());
        if (store->isRecording()) {
            harness.stopRecordingAndSettle(*store);
        }
    }
}

// The deferred-4K session without a claim: the exits that give up apply the
// start-up chain's suppression rule (the session start's own rule).
TEST_F(DeferredUSBAudioAttachTest, GivingUpSuppressesTheDeferredFourKStartupOnce) {
    struct Case {
        const char* name;
        std::function<void()> drive;
    };
    const std::vector<Case> cases = {
        {"lease lost while polling",
         [&] {
             store->captureUILeaseRegistry().reset();
             advanceSeconds(0.5);
         }},
        {"no fresh video", [&] { advanceSeconds(30); }},
        {"4K active at the repair",
         [&] {
             makeFreshVideo();
             driveFourKCoordinator(*store, false);
             advanceSeconds(0.5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        store.reset();
        const int suppressedBefore = countLines(suppressedLine);
        restoreCardRate();
        makeStore();
        makeWindow();
        startSession(/*deferFourK=*/true);
        attachFromStartupChain(true);
        c.drive();
        EXPECT_EQ(store->automaticFourKStartupAttemptedSessionStart(), std::optional<double>(sessionStart));
        EXPECT_FALSE(store->automaticFourKStartupDeferredSessionStart());
        advanceSeconds(10);
        EXPECT_EQ(countLines(suppressedLine) - suppressedBefore, 1);
    }
    EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup] post-audio baseline repair skipped because 4K state is active"))
                  .size(),
              1);
}

// The card's driver answers the descriptor repair only after its stream has
// restarted: the check goes on, or ends unproven, on that answer alone.
TEST_F(DeferredUSBAudioAttachTest, TheBaselineRepairWaitsForTheDriversLaterAnswer) {
    const QString failedLine = QStringLiteral("[Audio Startup] post-UAC baseline restore failed: ");
    const QString waitingLine = QStringLiteral("waiting for post-repair baseline delivery");
    for (const bool driverKeeps30 : {false, true}) {
        SCOPED_TRACE(driverKeeps30 ? "the driver keeps 30" : "the driver runs 60");
        window.reset();
        store.reset();
        const int suppressedBefore = countLines(suppressedLine);
        restoreCardRate();
        auto late = std::make_shared<LateAnswerCaptureDevice>(card);
        PreviewSessionStore::Services services = harness.services();
        services.captureBackend = std::make_shared<LateAnswerCaptureBackend>(backend, late);
        store = std::make_unique<PreviewSessionStore>(services);
        makeWindow();
        startSession(/*deferFourK=*/true, uacID, late);
        makeFreshVideo();
        attachFromStartupChain(true);
        dropCardRateTo30();
        late->holdNextAnswer();
        deliverAudio();
        advanceSeconds(0.25);

        ASSERT_TRUE(late->isAnswerHeld());
        EXPECT_EQ(windowLog(QStringLiteral("restoring selected 1080p60 descriptor")).size(), 1);
        EXPECT_TRUE(windowLog(waitingLine).isEmpty()) << "the check waits for the driver's answer";
        EXPECT_TRUE(windowLog(failedLine).isEmpty());
        EXPECT_EQ(store->automaticFourKStartupDeferredSessionStart(), std::optional<double>(sessionStart));

        if (driverKeeps30) {
            dropCardRateTo30();
        }
        late->release();
        drain();

        EXPECT_EQ(windowLog(failedLine).size(), driverKeeps30 ? 1 : 0);
        EXPECT_EQ(windowLog(waitingLine).size(), driverKeeps30 ? 0 : 1);
        if (driverKeeps30) {
            EXPECT_EQ(store->automaticFourKStartupAttemptedSessionStart(), std::optional<double>(sessionStart));
            EXPECT_FALSE(store->automaticFourKStartupDeferredSessionStart());
        }
        advanceSeconds(10);
        EXPECT_EQ(windowLog(failedLine).size(), driverKeeps30 ? 1 : 0);
        // Unproven either way here (no frames after the repair), and said once.
        EXPECT_EQ(countLines(suppressedLine) - suppressedBefore, 1);
    }
}

}  // namespace
}  // namespace framewell::test
