#include "ConnectTestSupport.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace framewell::test {
namespace {

const QString cardA = QStringLiteral("card-a");
const QString cardB = QStringLiteral("card-b");

class ConnectTest : public ConnectFixture {};

TEST_F(ConnectTest, ApprovedPickConfiguresAndStartsTheSession) {
    addCard(cardA);
    open();
    window->setSelectedDeviceID(cardA);

    pick(cardA);

    ASSERT_TRUE(store->isRunning());
    EXPECT_EQ(store->confirmedPrimarySource(), MacPrimarySourceIdentity::nativeCapture(cardA));
    EXPECT_EQ(window->selectedDeviceID(), cardA);
    EXPECT_EQ(window->selectedFPSCandidate(), 60);
    EXPECT_EQ(window->lastConfirmedExternalID(), cardA);
    EXPECT_EQ(windowLog(QStringLiteral("[Connect] connectToSelectedDevice(")),
              QStringList{QStringLiteral(
                  "[Connect] connectToSelectedDevice(id=card-a, force=false) — currentDev=nil, isRunning=false")});
    EXPECT_EQ(logCount(QStringLiteral("Applied: 1920x1080 / 420v @ 60 FPS")), 1);
    EXPECT_EQ(toastCount(tr(QStringLiteral("status.connecting"), {QStringLiteral("USB Capture HDMI")})), 1);
    EXPECT_FALSE(window->showDeviceSwitchAlert());
}

TEST_F(ConnectTest, ACardPluggedInSinceTheEngineListedConnectsOnceTheEngineListedAgain) {
    open();  // the engine's list holds no device
    addCard(cardA);
    Access::connSetInventory(*window, deviceManager.enumerateVideoDevices());
    window->setSelectedDeviceID(cardA);

    pick(cardA);

    ASSERT_TRUE(store->isRunning());
    EXPECT_EQ(windowLog(QStringLiteral("[Connect] device not in the engine's list yet; listing again id=card-a")).size(),
              1);
    EXPECT_EQ(windowLog(QStringLiteral("[Connect] connectToSelectedDevice(")).size(), 1);
    EXPECT_EQ(window->lastConfirmedExternalID(), cardA);
}

TEST_F(ConnectTest, AnUnapprovedSwitchAsksFirstAndConnectsOnConfirm) {
    addCard(cardA);
    addCard(cardB);
    open();
    pick(cardA);
    ASSERT_TRUE(store->isRunning());

    connectNow(cardB);
    ASSERT_TRUE(window->showDeviceSwitchAlert());
    ASSERT_TRUE(window->pendingSwitchDevice().has_value());
    EXPECT_EQ(window->pendingSwitchDevice()->id, cardB);
    EXPECT_EQ(window->pendingSwitchOrigin(), MacPrimarySourceIdentity::nativeCapture(cardA));
    EXPECT_EQ(logCount(QStringLiteral("connectToSelectedDevice(id=card-b")), 0);

    window->confirmDeviceSwitch();
    drain();

    EXPECT_FALSE(window->showDeviceSwitchAlert());
    EXPECT_FALSE(window->pendingSwitchDevice().has_value());
    EXPECT_EQ(store->confirmedPrimarySource(), MacPrimarySourceIdentity::nativeCapture(cardB));
    EXPECT_EQ(window->selectedDeviceID(), cardB);
    // The running card's graph is drained first, then the new one starts.
    EXPECT_EQ(logCount(QStringLiteral("[Connect] serializing device switch after old graph drain")), 1);
    EXPECT_TRUE(store->isRunning());
    EXPECT_EQ(currentInput(), cardB);
}

TEST_F(ConnectTest, AStaleOrCancelledQuestionConnectsNothing) {
    struct Case {
        const char* name;
        bool cancel;
        bool otherSourceMeanwhile;
    };
    for (const Case& c : {Case{"cancelled", true, false}, Case{"source changed meanwhile", false, true}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        store.reset();
        backend->removeDevice(cardA);
        addCard(cardA);
        open();
        connectNow(cardA);
        ASSERT_TRUE(window->showDeviceSwitchAlert());
        if (c.otherSourceMeanwhile) {
            store->setConfirmedPrimarySource(MacPrimarySourceIdentity::ravikLink(QStringLiteral("phone")));
        }
        if (c.cancel) {
            window->cancelDeviceSwitch();
        } else {
            window->confirmDeviceSwitch();
        }
        drain();
        EXPECT_FALSE(window->showDeviceSwitchAlert());
        EXPECT_FALSE(window->pendingSwitchDevice().has_value());
        EXPECT_FALSE(store->isRunning());
        EXPECT_EQ(logCount(QStringLiteral("[Connect] connectToSelectedDevice(")), 0);
    }
}

TEST_F(ConnectTest, ARecordingRefusesTheSwitchAndKeepsTheRunningSelection) {
    auto a = addCard(cardA);
    addCard(cardB);
    open();
    pick(cardA);
    harness.startRecordingOrFail(*store, a);

    window->setSelectedDeviceID(cardB);
    Options options;
    options.switchApproved = true;
    window->connectToSelectedDevice(cardB, options);
    drain();

    EXPECT_EQ(toastCount(tr(QStringLiteral("status.cannot_switch_recording"))), 1);
    EXPECT_EQ(window->selectedDeviceID(), cardA);
    EXPECT_EQ(store->confirmedPrimarySource(), MacPrimarySourceIdentity::nativeCapture(cardA));
}

TEST_F(ConnectTest, AConnectWhileTheLifecycleDrainsResumesAfterTheDrain) {
    addCard(cardA);
    open();
    pick(cardA);
    ASSERT_TRUE(store->isRunning());

    store->stopSession();
    ASSERT_TRUE(store->isStopping());
    connectNow(cardA, /*force=*/true);
    EXPECT_EQ(logCount(QStringLiteral("[Connect] waiting for previous session stop/reset to drain before id=card-a")), 1);
    drain();

    EXPECT_EQ(logCount(QStringLiteral("[Connect] connectToSelectedDevice(id=card-a, force=true)")), 2);
    EXPECT_TRUE(store->isRunning());
}

TEST_F(ConnectTest, ANewPickSupersedesAStartInFlightAndADuplicateIsSkipped) {
    auto a = addCard(cardA);
    addCard(cardB);
    open();
    a->holdNextOpen();
    Options approved;
    approved.switchApproved = true;
    window->connectToSelectedDevice(cardA, approved);
    answerListings();  // the connect starts once the audio inputs are listed
    a->waitUntilOpenIsHeld();
    ASSERT_TRUE(store->isStarting());

    connectNow(cardA);
    EXPECT_EQ(logCount(QStringLiteral("[Connect] SKIPPED — duplicate selection while the same session is starting")),
              1);

    window->connectToSelectedDevice(cardB, approved);
    EXPECT_EQ(logCount(QStringLiteral("[Connect] superseding in-flight session start with device id=card-b")), 1);
    a->releaseHeldOpen();
    drain();

    EXPECT_EQ(window->selectedDeviceID(), cardB);
    EXPECT_EQ(currentInput(), cardB);
    EXPECT_TRUE(store->isRunning());
    EXPECT_EQ(logCount(QStringLiteral("[Connect] session start failed or became stale for USB Capture HDMI")), 1);
}

// Hooks whose studio gives the device back when asked (or refuses).
class HandingBackHooks final : public CaptureWindowHooks {
public:
    QStringList studioDevices;
    bool gives = true;
    QStringList calls;
    bool studioHoldsDevice(const QString& uniqueID) const override { return studioDevices.contains(uniqueID); }
    void switchPrimaryCaptureDevice(const CaptureDeviceInfo& device, const std::optional<QUuid>& transitionID,
                                    std::function<void(bool)> done) override {
        calls << QStringLiteral("switch ") + device.id + (transitionID ? QStringLiteral(" token") : QString());
        if (gives) {
            studioDevices.removeAll(device.id);
        }
        done(gives);
    }
    void finishPrimarySourceTransition(const std::optional<QUuid>& transitionID) override {
        calls << QStringLiteral("finish") + (transitionID ? QStringLiteral(" token") : QString());
    }
};

TEST_F(ConnectTest, TheStudioHandsTheDeviceBackBeforeTheConnect) {
    for (const bool gives : {true, false}) {
        SCOPED_TRACE(gives ? "given back" : "refused");
        store.reset();
        backend->removeDevice(cardA);
        addCard(cardA);
        makeStore();
        HandingBackHooks studio;
        studio.studioDevices << cardA;
        studio.gives = gives;
        window = std::make_unique<CaptureDeviceController>(CaptureDeviceController::Services{
            .store = store.get(), .deviceManager = &deviceManager, .scheduler = &scheduler, .logger = &log,
            .defaults = &defaults, .l10n = &l10n, .hooks = &studio});
        reporter.clear();
        window->setWindowReporter(&reporter);
        window->acquireCaptureUILease();
        fillInventory();

        Options options;
        options.switchApproved = true;
        options.transitionID = QUuid::createUuid();
        window->connectToSelectedDevice(cardA, options);
        drain();

        EXPECT_EQ(studio.calls, (QStringList{QStringLiteral("switch card-a token"), QStringLiteral("finish token")}));
        EXPECT_EQ(store->isRunning(), gives);
        EXPECT_EQ(toastCount(tr(QStringLiteral("mac.inline.33645db08de6f03b"))), gives ? 0 : 1);
        window.reset();
    }
}

TEST_F(ConnectTest, AGenericCardDefersItsPairedUSBAudioAndRetriesASystemDefaultMatch) {
    platform::AudioSource uac;
    uac.name = QStringLiteral("alsa_input.usb-capture.analog-stereo");
    uac.description = QStringLiteral("USB Digital Audio");
    audioInputs.setSources(platform::AudioSourceList{{uac}, uac.name});
    addCard(cardA);
    open();

    pick(cardA);

    EXPECT_EQ(window->selectedAudioDeviceID(), uac.name);
    EXPECT_EQ(window->deferredAudioAttachDeviceID(), uac.name);
    EXPECT_EQ(logCount(QStringLiteral("Auto-matched audio device: USB Digital Audio (uid=") + uac.name + ")"), 1);
    EXPECT_EQ(logCount(QStringLiteral("[Audio Startup] defer USB audio attach until FPS settles: ") + uac.name), 1);
    EXPECT_EQ(logCount(QStringLiteral("Audio matched to system default USB Digital Audio (CMIO may be slow), "
                                      "scheduling retry in 2s")),
              1);
}

TEST_F(ConnectTest, AnExactMS2130CardWithItsOwnAudioUsesTheEmbeddedRoute) {
    addCard(cardA, exactModel, {fullHD()}, /*muxed=*/true);
    open();

    pick(cardA);

    EXPECT_EQ(window->selectedAudioDeviceID(), QStringLiteral("embedded"));
    EXPECT_EQ(logCount(QStringLiteral("[Audio Route] exact 345F:2130 publishes embedded audio")), 1);
    EXPECT_FALSE(window->deferredAudioAttachDeviceID().has_value());
}

TEST_F(ConnectTest, ARunningCardIsOnlyReconnectedWhenForced) {
    addCard(cardA);
    open();
    pick(cardA);
    ASSERT_TRUE(store->isRunning());
    const double firstStart = store->sessionStartTime();

    connectNow(cardA);
    drain();
    EXPECT_EQ(logCount(QStringLiteral("[Connect] connectToSelectedDevice(")), 1);

    // The running graph is stopped on the lifecycle queue, so the first
    // start is refused and rebuilt once on the stopped graph.
    clock.advance(std::chrono::seconds(1));
    connectNow(cardA, /*force=*/true);
    drain();
    EXPECT_EQ(logCount(QStringLiteral("[Connect] connectToSelectedDevice(id=card-a, force=true)")), 2);
    EXPECT_EQ(logCount(QStringLiteral("rebuilding the same graph once")), 1);
    EXPECT_TRUE(store->isRunning());
    EXPECT_NE(store->sessionStartTime(), firstStart);
    EXPECT_EQ(toastCount(tr(QStringLiteral("status.connected"),
                            {QStringLiteral("USB Capture HDMI"), tr(QStringLiteral("sidebar.capture_card_type"))})),
              2);
}

TEST_F(ConnectTest, APreferredFourKCardWithDeferredAudioDefersTheAutomaticFourKStartup) {
    platform::AudioSource uac;
    uac.name = QStringLiteral("alsa_input.usb-capture.analog-stereo");
    uac.description = QStringLiteral("USB Digital Audio");
    audioInputs.setSources(platform::AudioSourceList{{uac}, {}});
    addCard(cardA);
    makeStore();
    store->resolution4K().setEnabledSilently(true);
    open();

    pick(cardA);

    EXPECT_EQ(logCount(QStringLiteral(
                  "[4K Preference] recognized device; safe 1080p startup will auto-upgrade after frames settle")),
              1);
    ASSERT_TRUE(store->isRunning());
    EXPECT_EQ(store->automaticFourKStartupDeferredSessionStart(), store->sessionStartTime());
}

TEST_F(ConnectTest, NothingHappensWithoutTheLeaseOrDuringTermination) {
    addCard(cardA);
    open();
    hooks.terminating = true;
    pick(cardA);
    hooks.terminating = false;
    window->releaseCaptureUILease();
    pick(cardA);

    EXPECT_FALSE(store->isRunning());
    EXPECT_TRUE(reporter.lines.isEmpty());
    EXPECT_FALSE(store->confirmedPrimarySource().has_value());
}

TEST_F(ConnectTest, IsCurrentVideoInputComparesTheUniqueID) {
    addCard(cardA);
    addCard(cardB);
    open();
    pick(cardA);

    const std::vector<CaptureDeviceInfo>& devices = window->devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_TRUE(window->isCurrentVideoInput(devices[0]));
    EXPECT_FALSE(window->isCurrentVideoInput(devices[1]));
    CaptureDeviceInfo handMade;
    handMade.id = cardA;  // no platform device: never the current input
    EXPECT_FALSE(window->isCurrentVideoInput(handMade));
}

}  // namespace
}  // namespace framewell::test
