// USB arrival and removal of capture devices and the late USB audio
// endpoint, as the main window handles them.

#include "USBControllerTestSupport.h"

#include "../engine/ReplayControlTestAccess.h"
#include "capture/engine/StandInReplayRingWriter.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;
using Engine = ReplayControlTestAccess;

const QString cardID = QStringLiteral("0x1420000345f2130");
const QString cardName = QStringLiteral("USB Capture HDMI");

class USBEventsTest : public USBControllerTest {
protected:
    void SetUp() override {
        clock.advance(10s);  // media time 0 means "none"
        makeWindow();
    }
    // 30 frames a second for `seconds` whole seconds, then half a second
    // more after one last batch: past a check due at `seconds` + 0.5.
    void deliverThirtyFPSFor(platform::SyntheticCaptureDevice& card, int seconds) {
        const auto device = backend->syntheticDevice(card.uniqueID());
        for (int second = 0; second < seconds; ++second) {
            harness.deliverFrames(*store, device, 30);
            advanceSeconds(1.0);
        }
        harness.deliverFrames(*store, device, 30);
        advanceSeconds(0.5);
    }
    void TearDown() override {
        if (store && store->isRecording()) {
            harness.stopRecordingAndSettle(*store);
        }
    }

    // A second capture card (another chip) that is not captured.
    std::shared_ptr<platform::SyntheticCaptureDevice> addSecondCard() {
        return harness.addCard(QStringLiteral("0x2100000534d2109"),
                               {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080,
                                                                                    {60.0, 30.0})},
                               false, QStringLiteral("USB Video"), QStringLiteral("UVC Camera VendorID_21325 ProductID_8457"));
    }

    // The card's audio function as the sound server lists it.
    static platform::AudioSource cardAudioSource() {
        platform::AudioSource source;
        source.name = QStringLiteral("alsa_input.usb-MACROSILICON_USB3_Video-02.analog-stereo");
        source.description = QStringLiteral("USB Capture HDMI Digital Audio");
        source.bus = QStringLiteral("usb");
        source.vendorID = 0x345F;
        source.productID = 0x2130;
        return source;
    }
    static platform::AudioSource builtInMicrophone() {
        platform::AudioSource source;
        source.name = QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo");
        source.description = QStringLiteral("Built-in Audio Analog Stereo Microphone");
        source.bus = QStringLiteral("pci");
        return source;
    }

    // The card's USB audio endpoint as its arrival notification names it.
    static platform::CaptureDeviceDescription audioEndpoint() {
        platform::CaptureDeviceDescription audio;
        audio.uniqueID = QStringLiteral("uac-345f-2130");
        audio.modelID = QStringLiteral("USB Capture HDMI Digital Audio");
        audio.name = QStringLiteral("USB Capture HDMI Digital Audio");
        return audio;  // no video formats
    }

    // The default card runs as the window's selected, confirmed source with
    // fresh frames.
    std::shared_ptr<platform::SyntheticCaptureDevice> runSelectedCard(bool muxed = false) {
        auto card = harness.addDefaultCard(cardID, muxed);
        EXPECT_TRUE(harness.startRunning(*store, card));
        Access::usbStoreInventory(*window, deviceManager.listVideoDevices());
        window->setSelectedDeviceID(card->uniqueID());
        deliverLiveVideo(card);
        EXPECT_TRUE(store->hasFreshVideoSignal());
        return card;
    }

    QString disconnectedToast(const char* suffixKey = nullptr) const {
        QString text = l10n.localized(QStringLiteral("device.disconnected")) + QStringLiteral("「") + cardName +
                       QStringLiteral("」");
        if (suffixKey) {
            text += QStringLiteral("，") + l10n.localized(QString::fromLatin1(suffixKey));
        }
        return text;
    }
    QString reconnectedToast(const QString& name) const {
        return l10n.localized(QStringLiteral("status.device_reconnected"), {name});
    }
};

// ---- Removal ----

TEST_F(USBEventsTest, RemovingTheCapturedCardTearsDownAndToasts) {
    enum class Running { plain, recording, replay };
    struct Case {
        const char* name;
        Running running;
        QString toast;
    };
    const Case cases[] = {
        {"plain", Running::plain, disconnectedToast()},
        {"recording", Running::recording,
         l10n.localized(QStringLiteral("device.disconnected_recording_stopped"), {cardName})},
        {"replay", Running::replay, disconnectedToast("device.disconnected_replay")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->removeDevice(cardID);
        store->resetSession();
        drain();
        makeWindow();
        hooks.calls.clear();
        store->setDeviceDisconnected(false);
        auto card = runSelectedCard();
        ASSERT_TRUE(store->hasLiveFrame());
        hooks.gameMode = true;
        if (c.running == Running::recording) {
            harness.startRecordingOrFail(*store, card);
        } else if (c.running == Running::replay) {
            Engine::setReplayBuffering(*store, true);
        }

        window->handleCaptureDeviceDisconnected(card->description());

        EXPECT_EQ(windowLog(QStringLiteral("[USB] Device disconnected")),
                  QStringList{QStringLiteral("[USB] Device disconnected: USB Capture HDMI (uid=0x1420000345f2130, "
                                             "modelID=UVC Camera VendorID_13407 ProductID_8496, "
                                             "type=AVCaptureDeviceTypeExternal)")});
        EXPECT_TRUE(store->deviceDisconnected());
        EXPECT_EQ(store->disconnectedDeviceName(), cardName);
        EXPECT_FALSE(store->hasLiveFrame());
        // The studio lets go of the picture before game mode is left.
        EXPECT_EQ(hooks.calls, (QStringList{QStringLiteral("clearEpoch"), QStringLiteral("gameMode")}));
        EXPECT_FALSE(hooks.gameMode);
        EXPECT_FALSE(store->isReplayBuffering());
        EXPECT_EQ(toastTexts(), QStringList{c.toast});

        drain();
        if (c.running == Running::recording) {
            // The recording is stopped once, finishes with what it has and
            // is published; the gone card's session goes after it.
            EXPECT_EQ(windowLog(QStringLiteral("[USB] Recorded device removed")).size(), 1);
            harness.settleRecording(*store);
            EXPECT_FALSE(store->isRecording());
            EXPECT_FALSE(store->isRecordingActive());
            ASSERT_TRUE(store->lastRecordingURL().has_value());
            EXPECT_TRUE(QFileInfo(*store->lastRecordingURL()).size() > 0);
        }
        EXPECT_FALSE(store->isRunning());
    }
}

TEST_F(USBEventsTest, RemovingAnotherDeviceLeavesTheRecordingRunning) {
    auto card = runSelectedCard();
    harness.startRecordingOrFail(*store, card);
    const auto other = addSecondCard();

    window->handleCaptureDeviceDisconnected(other->description());
    drain();

    EXPECT_TRUE(store->isRecording());
    EXPECT_FALSE(store->isFinalizingRecording());
    EXPECT_TRUE(windowLog(QStringLiteral("[USB] Recorded device removed")).isEmpty());
    EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(USBEventsTest, RemovingAnythingButTheCapturedCardIsIgnored) {
    struct Case {
        const char* name;
        std::function<platform::CaptureDeviceDescription()> arrange;
    };
    const Case cases[] = {
        {"a second card", [this] { return addSecondCard()->description(); }},
        {"the card while the phone feeds the preview",
         [this] {
             Engine::setExternalVideoSourceActive(*store, true);
             return backend->deviceWithUniqueID(cardID)->description();
         }},
        {"the card while another card is confirmed",
         [this] {
             store->setConfirmedPrimarySource(MacPrimarySourceIdentity::nativeCapture(QStringLiteral("other")));
             return backend->deviceWithUniqueID(cardID)->description();
         }},
        {"a card that is not running",
         [this] {
             auto description = backend->deviceWithUniqueID(cardID)->description();
             store->resetSession();
             drain();
             return description;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->removeDevice(cardID);
        makeWindow();
        hooks.calls.clear();
        Engine::setExternalVideoSourceActive(*store, false);
        runSelectedCard();
        const auto notified = c.arrange();

        window->handleCaptureDeviceDisconnected(notified);

        EXPECT_EQ(windowLog(QStringLiteral("Non-current device disconnected, ignored")).size(), 1);
        EXPECT_FALSE(store->deviceDisconnected());
        EXPECT_TRUE(hooks.calls.isEmpty());
        EXPECT_TRUE(toastTexts().isEmpty());
    }
    Engine::setExternalVideoSourceActive(*store, false);
}

TEST_F(USBEventsTest, NotificationsWithoutLeaseDoNothing) {
    auto card = runSelectedCard();
    window->releaseCaptureUILease();
    window->handleCaptureDeviceDisconnected(card->description());
    window->handleCaptureDeviceConnected(card->description());
    advanceSeconds(2);
    EXPECT_TRUE(reporter.lines.isEmpty());
    EXPECT_FALSE(store->deviceDisconnected());
    EXPECT_TRUE(toastTexts().isEmpty());
}

// ---- Arrival ----

TEST_F(USBEventsTest, ArrivalsCloserThanThreeSecondsAreDebounced) {
    struct Case {
        double gap;
        int handled;
    };
    const Case cases[] = {{2.0, 1}, {3.5, 2}};
    hooks.singleWorkspace = false;  // nothing asks the user
    auto card = addSecondCard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        makeWindow();
        // The first arrival of a window is never debounced, however early.
        window->handleCaptureDeviceConnected(card->description());
        advanceSeconds(c.gap);
        window->handleCaptureDeviceConnected(card->description());
        advanceSeconds(2);

        EXPECT_EQ(countToasts(reconnectedToast(QStringLiteral("USB Video"))), c.handled);
        EXPECT_EQ(windowLog(QStringLiteral("New capture endpoint available")).size(), c.handled);
        EXPECT_EQ(windowLog(QStringLiteral("[USB] Reconnect debounced (too frequent, <3s)")).size(), 2 - c.handled);
    }
}

// A window opened right after the machine started: its clock still reads
// well under 3 s, and its first arrival is handled all the same.
class USBArrivalAtStartTest : public USBControllerTest {
protected:
    void SetUp() override { makeWindow(); }
};

TEST_F(USBArrivalAtStartTest, FirstArrivalOfTheWindowIsNeverDebounced) {
    hooks.singleWorkspace = false;
    auto card = harness.addCard(QStringLiteral("0x2100000534d2109"),
                                {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080,
                                                                                     {60.0})},
                                false, QStringLiteral("USB Video"));
    window->handleCaptureDeviceConnected(card->description());
    advanceSeconds(1.5);
    EXPECT_TRUE(windowLog(QStringLiteral("debounced")).isEmpty());
    EXPECT_EQ(windowLog(QStringLiteral("New capture endpoint available for manual scene selection")).size(), 1);
}

TEST_F(USBEventsTest, ArrivalDuringRecordingReconfiguresNothing) {
    auto card = runSelectedCard();
    harness.startRecordingOrFail(*store, card);
    auto second = addSecondCard();

    window->handleCaptureDeviceConnected(second->description());
    advanceSeconds(2);

    EXPECT_EQ(toastTexts(), QStringList{l10n.localized(QStringLiteral("status.device_reconnected_recording"))});
    EXPECT_EQ(windowLog(QStringLiteral("[USB] Skipped device reconfiguration during recording")).size(), 1);
    EXPECT_FALSE(window->showDeviceSwitchAlert());
    EXPECT_TRUE(windowLog(QStringLiteral("New capture endpoint")).isEmpty());
}

TEST_F(USBEventsTest, DelayedDecisionIgnoresWhatItMustNotTouch) {
    struct Case {
        const char* name;
        std::function<platform::CaptureDeviceDescription()> arrange;
        QString line;
    };
    const Case cases[] = {
        {"hard reconnect running",
         [this] {
             Access::usbSetHardReconnect(*window, true);
             return addSecondCard()->description();
         },
         QStringLiteral("[USB] Connected notification ignored — bounded hard reconnect owns device selection")},
        {"gone again after the delay",
         [this] {
             auto description = addSecondCard()->description();
             backend->removeDevice(description.uniqueID);
             return description;
         },
         QStringLiteral("Device not found in list after delay, ignored")},
        {"the machine's own camera",
         [this] {
             platform::CaptureDeviceDescription camera;
             camera.uniqueID = QStringLiteral("integrated-camera");
             camera.name = QStringLiteral("Integrated Camera");
             camera.modelID = QStringLiteral("Integrated Camera");
             camera.deviceType = platform::CaptureDeviceType::builtInCamera;
             camera.formats = {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1280, 720,
                                                                                   {30.0})};
             backend->addDevice(platform::SyntheticCaptureDevice::makeVideo(camera, harness.options));
             return camera;
         },
         QStringLiteral("Built-in camera notification, ignored")},
        {"a plugged-in webcam",
         [this] {
             return harness
                 .addCard(QStringLiteral("facetime-hd"),
                          {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1280, 720, {30.0})},
                          false, QStringLiteral("FaceTime HD Camera"), QStringLiteral("Camera"))
                 ->description();
         },
         QStringLiteral("Non-capture-card device ignored (AVCaptureDeviceTypeExternal)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow();
        const auto notified = c.arrange();
        window->handleCaptureDeviceConnected(notified);
        advanceSeconds(1.5);

        EXPECT_EQ(windowLog(c.line).size(), 1);
        EXPECT_FALSE(window->showDeviceSwitchAlert());
        EXPECT_TRUE(windowLog(QStringLiteral("New capture endpoint")).isEmpty());
        EXPECT_TRUE(windowLog(QStringLiteral("Recovered")).isEmpty());
    }
}

TEST_F(USBEventsTest, ADifferentCardIsProposedOnlyInTheSingleWorkspace) {
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single);
        backend->removeDevice(cardID);
        makeWindow();
        hooks.singleWorkspace = single;
        runSelectedCard();
        auto second = addSecondCard();

        window->handleCaptureDeviceConnected(second->description());
        advanceSeconds(0.9);
        EXPECT_FALSE(window->showDeviceSwitchAlert());  // decided 1 s after the notification
        advanceSeconds(0.2);

        EXPECT_EQ(window->showDeviceSwitchAlert(), single);
        if (single) {
            ASSERT_TRUE(window->pendingSwitchDevice());
            EXPECT_EQ(window->pendingSwitchDevice()->id, second->uniqueID());
            EXPECT_EQ(window->pendingSwitchOrigin(), MacPrimarySourceIdentity::nativeCapture(cardID));
            EXPECT_EQ(windowLog(QStringLiteral("New capture endpoint recommended")),
                      QStringList{QStringLiteral("New capture endpoint recommended for confirmed Single switch: USB Video")});
        } else {
            EXPECT_FALSE(window->pendingSwitchDevice());
            EXPECT_EQ(windowLog(QStringLiteral("New capture endpoint available for manual scene selection")).size(), 1);
        }
        // The captured card is left alone.
        EXPECT_EQ(window->selectedDeviceID(), cardID);
        backend->removeDevice(second->uniqueID());
    }
}

// ---- Recovery of the confirmed card ----

TEST_F(USBEventsTest, RecoveredCardWithoutFramesAsksForAHardReconnect) {
    auto card = runSelectedCard();
    window->handleCaptureDeviceDisconnected(card->description());
    drain();
    EXPECT_TRUE(store->deviceDisconnected());

    window->handleCaptureDeviceConnected(card->description());
    EXPECT_EQ(toastTexts().last(), reconnectedToast(cardName));
    advanceSeconds(1.0);

    EXPECT_FALSE(store->deviceDisconnected());
    EXPECT_EQ(window->selectedDeviceID(), cardID);
    EXPECT_EQ(window->lastConfirmedExternalID(), cardID);
    EXPECT_EQ(windowLog(QStringLiteral("Recovered")),
              QStringList{QStringLiteral("Recovered the confirmed capture endpoint: USB Capture HDMI")});
    EXPECT_FALSE(window->showDeviceSwitchAlert());

    advanceSeconds(7.9);
    EXPECT_TRUE(windowLog(QStringLiteral("[USB] Post-reconnect")).isEmpty());
    advanceSeconds(0.2);
    EXPECT_EQ(windowLog(QStringLiteral("[USB] Post-reconnect")),
              QStringList{QStringLiteral(
                  "[USB] Post-reconnect stream unavailable (hasLiveFrame=false measuredFPS=0.0) → hard reconnect")});
}

// Relies on requestHardReconnect: the health check hands the card to it.
TEST_F(USBEventsTest, UnhealthyRecoveryStartsTheHardReconnect) {
    auto card = runSelectedCard();
    window->handleCaptureDeviceDisconnected(card->description());
    drain();
    window->handleCaptureDeviceConnected(card->description());
    advanceSeconds(9.5);
    EXPECT_EQ(windowLog(QStringLiteral("[HardReconnect] start reason=post-usb-reconnect-low-fps")).size(), 1);
}

// Relies on connectToSelectedDevice: the recovery's forced connect restarts
// the session that the removal reset.
TEST_F(USBEventsTest, RecoveredCardThatDeliversNeedsNoReset) {
    auto card = runSelectedCard();
    window->handleCaptureDeviceDisconnected(card->description());
    drain();
    window->handleCaptureDeviceConnected(card->description());
    advanceSeconds(1.0);
    EXPECT_FALSE(store->deviceDisconnected());
    advanceSeconds(1.0);
    EXPECT_TRUE(store->isRunning());
    deliverThirtyFPSFor(*card, 7);

    const QStringList lines = windowLog(QStringLiteral("[USB] Post-reconnect"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[USB] Post-reconnect stream healthy (hasLiveFrame=true measuredFPS=")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(") — no reset")));
}

TEST_F(USBEventsTest, HealthCheckOfAStreamThatDeliversLogsHealthy) {
    // The card was never unplugged: the recovery path runs on a live session.
    auto card = runSelectedCard();
    window->handleCaptureDeviceConnected(card->description());
    advanceSeconds(1.0);
    ASSERT_EQ(windowLog(QStringLiteral("Recovered")).size(), 1);
    // The check comes 8 s after the recovery.
    deliverThirtyFPSFor(*card, 8);

    const QStringList lines = windowLog(QStringLiteral("[USB] Post-reconnect"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[USB] Post-reconnect stream healthy (hasLiveFrame=true measuredFPS=")))
        << lines[0].toStdString();
    EXPECT_TRUE(windowLog(QStringLiteral("[HardReconnect]")).isEmpty());
}

TEST_F(USBEventsTest, HealthCheckGivesUpWhenTheSelectionMoved) {
    auto card = runSelectedCard();
    window->handleCaptureDeviceConnected(card->description());
    advanceSeconds(1.0);
    window->setSelectedDeviceID(QStringLiteral("another"));
    advanceSeconds(9);
    EXPECT_TRUE(windowLog(QStringLiteral("[USB] Post-reconnect")).isEmpty());
}

TEST_F(USBEventsTest, ReplayBufferResumesOneSecondAfterTheRecovery) {
    auto writer = std::make_shared<StandInReplayRingWriter>(true);
    store->setReplayRingWriter(writer);
    Engine::setPrivateTemp(*store, temp.path());
    Engine::setReplayEnabled(*store, true);
    defaults.set(CaptureDeviceController::recordingModeKey, QStringLiteral("silentReplay"));
    auto card = runSelectedCard();
    ASSERT_FALSE(store->isReplayBuffering());

    window->handleCaptureDeviceConnected(card->description());
    advanceSeconds(1.9);
    EXPECT_TRUE(windowLog(QStringLiteral("Auto-resumed")).isEmpty());
    advanceSeconds(0.2);
    EXPECT_EQ(windowLog(QStringLiteral("Auto-resumed")),
              QStringList{QStringLiteral("Auto-resumed replay buffer after device connect")});
    EXPECT_TRUE(store->isReplayBuffering());
    store->stopReplayBuffer();
    drain();
}

TEST_F(USBEventsTest, ReplayBufferIsNotResumedWhereItDoesNotApply) {
    struct Case {
        const char* name;
        const char* mode;
        bool enabled;
    };
    const Case cases[] = {
        {"full recording mode", "fullRecording", true},
        {"replay switched off", "silentReplay", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->removeDevice(cardID);
        makeWindow();
        Engine::setReplayEnabled(*store, c.enabled);
        defaults.set(CaptureDeviceController::recordingModeKey, QString::fromLatin1(c.mode));
        auto card = runSelectedCard();
        window->handleCaptureDeviceConnected(card->description());
        advanceSeconds(3);
        EXPECT_TRUE(windowLog(QStringLiteral("Auto-resumed")).isEmpty());
    }
}

TEST_F(USBEventsTest, ReplayResumeNeedsARunningSession) {
    Engine::setReplayEnabled(*store, true);
    Access::usbResumeReplay(*window);
    EXPECT_TRUE(windowLog(QStringLiteral("Auto-resumed")).isEmpty());
    EXPECT_FALSE(store->isReplayBuffering());
}

// ---- Late USB audio endpoint ----

TEST_F(USBEventsTest, AudioOnlyArrivalStartsTheVideoRetryWithoutTouchingVideo) {
    plugMS2130OnUsb();  // on the bus, no video device yet
    window->handleCaptureDeviceConnected(audioEndpoint());
    drain();

    EXPECT_EQ(windowLog(QStringLiteral("[USB] Audio-only")),
              QStringList{QStringLiteral(
                  "[USB] Audio-only device notification received — reconciling late UAC without restarting video")});
    EXPECT_EQ(windowLog(QStringLiteral("[USB] Scheduling")),
              QStringList{QStringLiteral("[USB] Scheduling bounded UVC publication retry trigger=audio-notification")});
    EXPECT_TRUE(toastTexts().isEmpty());  // no reconnect toast for audio
    // The retry gives up with the hint, since no reload showed it before.
    advanceSeconds(16);
    EXPECT_EQ(toastTexts(), QStringList{ms2130Hint()});
}

TEST_F(USBEventsTest, AudioOnlyArrivalWithEveryCardVisibleStartsNoRetry) {
    plugMS2130OnUsb();
    runSelectedCard();  // the card's video device is published
    window->handleCaptureDeviceConnected(audioEndpoint());
    drain();
    EXPECT_TRUE(windowLog(QStringLiteral("[USB] Scheduling")).isEmpty());
    EXPECT_FALSE(window->videoDiscoveryRetryActive());
}

TEST_F(USBEventsTest, LateUACIsReconciledOrLeftAloneAsTheSessionRequires) {
    using Card = std::shared_ptr<platform::SyntheticCaptureDevice>;
    struct Case {
        const char* name;
        std::function<void(const Card&)> arrange;
        QString line;
    };
    const QString trigger = audioEndpoint().uniqueID;
    const Case cases[] = {
        {"embedded audio is healthy",
         [this](const Card& card) {
             window->setSelectedAudioDeviceID(QStringLiteral("embedded"));
             window->applySelectedAudioInput();
             drain();
             card->emitAudioBuffers(3);
             drain();
             ASSERT_TRUE(store->isEmbeddedAudio());
             ASSERT_TRUE(store->hasReceivedAudioSample());
         },
         QStringLiteral("[Audio Startup] ignored late standalone UAC because embedded audio is healthy trigger=") +
             trigger},
        {"no endpoint belongs to the card",
         [this](const Card&) { audioInputs.setSources({{builtInMicrophone()}, builtInMicrophone().name}); },
         QStringLiteral("[Audio Startup] late UAC notification had no match for active video trigger=") + trigger},
        {"the baseline claim was taken already",
         [this](const Card&) { ASSERT_TRUE(store->isDeferredStartupBaselineDue(cardID, store->sessionStartTime())); },
         QStringLiteral("[Audio Startup] late UAC baseline claim became stale trigger=") + trigger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->removeDevice(cardID);
        makeWindow();
        audioInputs.setSources({{cardAudioSource(), builtInMicrophone()}, builtInMicrophone().name});
        const Card card = runSelectedCard(true);
        c.arrange(card);
        const QString audioBefore = window->selectedAudioDeviceID();

        window->handleCaptureDeviceConnected(audioEndpoint());
        advanceSeconds(0.3);
        EXPECT_TRUE(windowLog(QStringLiteral("[Audio Startup]")).isEmpty());
        advanceSeconds(0.1);

        EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup]")), QStringList{c.line});
        EXPECT_EQ(window->selectedAudioDeviceID(), audioBefore);
        EXPECT_FALSE(window->deferredAudioAttachDeviceID());
        // The video was never restarted for the audio.
        EXPECT_TRUE(store->isRunning());
        ASSERT_TRUE(store->currentVideoInput());
        EXPECT_EQ(store->currentVideoInput()->device()->uniqueID(), cardID);
    }
}

TEST_F(USBEventsTest, LateUACIsIgnoredWithoutFreshVideo) {
    auto card = harness.addDefaultCard(cardID);
    ASSERT_TRUE(harness.startRunning(*store, card));
    Access::usbStoreInventory(*window, deviceManager.listVideoDevices());
    window->setSelectedDeviceID(cardID);
    audioInputs.setSources({{cardAudioSource()}, QString()});

    window->handleCaptureDeviceConnected(audioEndpoint());
    advanceSeconds(1);

    EXPECT_TRUE(windowLog(QStringLiteral("[Audio Startup]")).isEmpty());
    EXPECT_EQ(window->selectedAudioDeviceID(), QStringLiteral("none"));
}

TEST_F(USBEventsTest, LateUACMatchedToTheRunningCardTakesTheClaimAndStartsTheAttach) {
    audioInputs.setSources({{builtInMicrophone()}, builtInMicrophone().name});
    runSelectedCard();
    const double sessionStart = store->sessionStartTime();
    audioInputs.setSources({{builtInMicrophone(), cardAudioSource()}, builtInMicrophone().name});

    window->handleCaptureDeviceConnected(audioEndpoint());
    advanceSeconds(0.35);

    const QString endpoint = cardAudioSource().name;
    EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup] matched late UAC")),
              QStringList{QStringLiteral(
                  "[Audio Startup] matched late UAC USB Capture HDMI Digital Audio; preserving 60fps video baseline")});
    EXPECT_EQ(window->selectedAudioDeviceID(), endpoint);
    EXPECT_EQ(window->audioDevices().size(), 2u);
    // The claim is held for the attach: no second one can be taken.
    EXPECT_FALSE(store->isDeferredStartupBaselineDue(cardID, sessionStart));
}

// Relies on attachUSBAudioAfterFreshVideo: the matched endpoint is attached
// once the video is proven fresh.
TEST_F(USBEventsTest, LateUACAttachIsHandedToTheVerifiedAttach) {
    runSelectedCard();
    audioInputs.setSources({{cardAudioSource()}, QString()});
    window->handleCaptureDeviceConnected(audioEndpoint());
    advanceSeconds(0.35);
    EXPECT_EQ(windowLog(QStringLiteral("[Audio Startup] fresh video confirmed — attaching USB audio: ")).size(), 1);
}

// ---- Audio retry after a connect settled for the system default ----

TEST_F(USBEventsTest, AudioRetryWithTheSameNumberOfDevicesDoesNothing) {
    audioInputs.setSources({{builtInMicrophone()}, builtInMicrophone().name});
    runSelectedCard();
    window->setSelectedAudioDeviceID(builtInMicrophone().name);
    const qsizetype lines = reporter.lines.size();

    Access::usbRetryAudioMatch(*window, cardID, 1, builtInMicrophone().name, builtInMicrophone().name,
                               builtInMicrophone().description);
    drain();  // the inputs are listed off the main thread

    EXPECT_EQ(reporter.lines.size(), lines);
    EXPECT_EQ(window->audioDevices().size(), 1U);  // the fresh list, with nothing new on it
    EXPECT_EQ(window->selectedAudioDeviceID(), builtInMicrophone().name);
    EXPECT_FALSE(window->deferredAudioAttachDeviceID());
}

TEST_F(USBEventsTest, AudioRetryMatchesTheLatePublishedEndpoint) {
    audioInputs.setSources({{builtInMicrophone(), cardAudioSource()}, builtInMicrophone().name});
    runSelectedCard();
    window->setSelectedAudioDeviceID(builtInMicrophone().name);

    Access::usbRetryAudioMatch(*window, cardID, 1, builtInMicrophone().name, builtInMicrophone().name,
                               builtInMicrophone().description);
    drain();  // the inputs are listed off the main thread

    EXPECT_EQ(window->audioDevices().size(), 2u);
    EXPECT_EQ(window->selectedAudioDeviceID(), cardAudioSource().name);
    EXPECT_EQ(windowLog(QStringLiteral("Audio retry matched")),
              QStringList{QStringLiteral("Audio retry matched: USB Capture HDMI Digital Audio (was: ") +
                          builtInMicrophone().description + QLatin1Char(')')});
}

TEST_F(USBEventsTest, AudioRetryLeavesAMatchAlreadyInUseAlone) {
    audioInputs.setSources({{builtInMicrophone(), cardAudioSource()}, builtInMicrophone().name});
    runSelectedCard();
    window->setSelectedAudioDeviceID(QStringLiteral("keep"));
    // The endpoint found now is the one the connect matched already.
    Access::usbRetryAudioMatch(*window, cardID, 1, cardAudioSource().name, builtInMicrophone().name,
                               builtInMicrophone().description);
    drain();
    EXPECT_EQ(window->selectedAudioDeviceID(), QStringLiteral("keep"));
    EXPECT_TRUE(windowLog(QStringLiteral("Audio retry matched")).isEmpty());

    // A selection that moved to another video device ends the retry too.
    Access::usbRetryAudioMatch(*window, QStringLiteral("another"), 0, std::nullopt, builtInMicrophone().name,
                               builtInMicrophone().description);
    drain();
    EXPECT_EQ(window->selectedAudioDeviceID(), QStringLiteral("keep"));
}

}  // namespace
}  // namespace framewell::test
