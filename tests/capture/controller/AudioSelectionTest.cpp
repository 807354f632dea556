// The window's audio input: the selection reconciled with a new list of
// audio devices, its attach on the engine, and the refresh of the video side.

#include "ConnectTestSupport.h"

#include "../engine/ReplayControlTestAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

namespace framewell::test {
namespace {

const QString cardID = QStringLiteral("card-1");
const QString cameraID = QStringLiteral("facetime");
const QString none = QStringLiteral("none");
const QString embedded = QStringLiteral("embedded");

platform::AudioSource usbSource(const QString& name, const QString& description) {
    platform::AudioSource source;
    source.name = name;
    source.description = description;
    source.bus = QStringLiteral("usb");
    return source;
}
// The card's own sound function: its name shares the card's words.
platform::AudioSource cardAudio() {
    return usbSource(QStringLiteral("alsa_input.usb-capture-hdmi"), QStringLiteral("USB Capture HDMI Digital Audio"));
}
platform::AudioSource headset() {
    return usbSource(QStringLiteral("alsa_input.usb-headset"), QStringLiteral("Headset Microphone"));
}
platform::AudioSource builtInMicrophone() {
    platform::AudioSource source;
    source.name = QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo");
    source.description = QStringLiteral("Built-in Audio Analog Stereo Microphone");
    source.bus = QStringLiteral("pci");
    return source;
}

class AudioSelectionTest : public ConnectFixture {
protected:
    void SetUp() override {
        ConnectFixture::SetUp();
        card = addCard(cardID);
        camera = addDevice(builtInCameraDescription(cameraID));
        open();
    }

    void setSources(std::initializer_list<platform::AudioSource> sources) {
        audioInputs.setSources(platform::AudioSourceList{sources, {}});
    }
    // Holds the start of `id` at its device open: the engine is starting.
    void holdStart(const std::shared_ptr<platform::SyntheticCaptureDevice>& device) {
        device->holdNextOpen();
        Options approved;
        approved.switchApproved = true;
        window->connectToSelectedDevice(device->uniqueID(), approved);
        answerListings();  // the connect starts once the audio inputs are listed
        device->waitUntilOpenIsHeld();
        ASSERT_TRUE(store->isStarting());
    }
    void releaseStart(const std::shared_ptr<platform::SyntheticCaptureDevice>& device) {
        device->releaseHeldOpen();
        drain();
        store->stopSession();
        drain();
    }
    QString attachedAudio() const {
        const auto input = store->currentAudioInput();
        return input && input->device() ? input->device()->uniqueID() : QString();
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> card;
    std::shared_ptr<platform::SyntheticCaptureDevice> camera;
};

TEST_F(AudioSelectionTest, TheSelectionIsReconciledWithTheNewList) {
    pick(cardID);
    struct Case {
        const char* name;
        QString before;
        std::function<void()> plug;
        QString after;
        bool madeByTheWindow;
    };
    const Case cases[] = {
        {"unplugged input moves to the card's own audio", headset().name,
         [this] { setSources({builtInMicrophone(), cardAudio()}); }, cardAudio().name, true},
        {"unplugged input without the card's audio", headset().name,
         [this] { setSources({builtInMicrophone()}); }, none, true},
        {"no input takes the card's audio", none, [this] { setSources({cardAudio()}); },
         cardAudio().name, true},
        {"an input still plugged in stays", headset().name,
         [this] { setSources({headset(), cardAudio()}); }, headset().name, false},
        {"embedded audio stays", embedded, [this] { setSources({}); }, embedded, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        window->setSelectedAudioDeviceID(QStringLiteral("alsa_input.earlier-choice"));
        window->setSelectedAudioDeviceID(c.before);
        ASSERT_FALSE(window->isProgrammaticAudioSelection());
        c.plug();

        window->refreshAudioDevices(true);
        drain();

        EXPECT_EQ(window->selectedAudioDeviceID(), c.after);
        EXPECT_EQ(window->isProgrammaticAudioSelection(), c.madeByTheWindow);
        EXPECT_EQ(logCount(QStringLiteral(" audio devices")), 1);
        EXPECT_FALSE(window->deferredAudioAttachDeviceID());
    }
    // The user's own choice is never taken for the window's.
    window->setSelectedAudioDeviceID(none);
    EXPECT_FALSE(window->isProgrammaticAudioSelection());
}

TEST_F(AudioSelectionTest, ASavedSingleWorkspaceChoiceIsKeptWhileARestoreWaitsForIt) {
    pick(cardID);
    const QString saved = QStringLiteral("alsa_input.usb-studio-interface");
    const QString preserved =
        QStringLiteral("[Workspace] preserved unavailable saved Single audio during enumeration: ") + saved;
    struct Case {
        const char* name;
        bool plugged;
        std::optional<QString> deferred;
        int preservedLines;
    };
    const Case cases[] = {
        {"not plugged in yet", false, saved, 1},
        {"plugged in", true, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        window->setSelectedAudioDeviceID(none);
        Access::attachSetAudio(*window, none, std::nullopt);
        Access::audioSetPendingRestore(*window, true, saved);
        if (c.plugged) {
            setSources({cardAudio(), usbSource(saved, QStringLiteral("Studio Interface"))});
        } else {
            setSources({cardAudio()});
        }

        window->refreshAudioDevices(true);
        answerListings();

        EXPECT_EQ(window->selectedAudioDeviceID(), saved);
        EXPECT_EQ(window->deferredAudioAttachDeviceID(), c.deferred);
        EXPECT_EQ(logCount(preserved), c.preservedLines);
    }
    Access::audioSetPendingRestore(*window, false, std::nullopt);
}

TEST_F(AudioSelectionTest, ARefreshDuringASessionStartOnlyQueuesTheAttach) {
    const QString queued =
        QStringLiteral("[Audio Startup] device refresh updated selection without mutating a starting session");
    struct Case {
        const char* name;
        bool camera;
        bool audioEnabled;
        std::optional<QString> deferred;
    };
    const Case cases[] = {
        {"capture card", false, true, cardAudio().name},
        {"capture card, audio capture off", false, false, std::nullopt},
        {"camera", true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        defaults.set(CaptureDeviceController::audioCaptureEnabledKey, c.audioEnabled);
        setSources({});
        const auto device = c.camera ? camera : card;
        holdStart(device);
        Access::attachSetAudio(*window, none, std::nullopt);
        setSources({cardAudio()});

        window->refreshAudioDevices(true);
        answerListings();  // the start stays held meanwhile

        EXPECT_EQ(window->deferredAudioAttachDeviceID(), c.deferred);
        EXPECT_EQ(logCount(queued), 1);
        EXPECT_TRUE(store->isStarting());
        EXPECT_EQ(attachedAudio(), QString());  // the starting session is not touched
        releaseStart(device);
    }
    defaults.set(CaptureDeviceController::audioCaptureEnabledKey, true);
}

TEST_F(AudioSelectionTest, ACameraNeverPlaysItsAudioThrough) {
    defaults.set(CaptureDeviceController::audioMutedKey, false);
    setSources({headset()});
    struct Case {
        const char* name;
        QString device;
        bool muted;
        bool playedThrough;
    };
    const Case cases[] = {
        {"capture card", cardID, false, true},
        {"capture card, muted", cardID, true, false},
        {"camera", cameraID, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pick(c.device);
        ASSERT_TRUE(store->isRunning());
        defaults.set(CaptureDeviceController::audioMutedKey, c.muted);
        window->refreshAudioDevices(false);  // the window lists the headset
        window->setSelectedAudioDeviceID(headset().name);
        window->applySelectedAudioInput();
        advanceSeconds(2);

        EXPECT_EQ(store->isAudioPassthroughEnabled(), c.playedThrough);
        store->stopSession();
        drain();
    }
}

TEST_F(AudioSelectionTest, MissingMicrophonePermissionAttachesNothingAndOpensThePermissionCenterWhenAnnounced) {
    pick(cardID);
    backend->setAuthorizationStatus(platform::CaptureMediaType::audio, platform::CaptureAuthorizationStatus::denied);
    int openings = 0;
    QObject::connect(window.get(), &CaptureDeviceController::permissionCenterRequested, [&openings] { ++openings; });
    const QString skipped =
        QStringLiteral("Audio device skipped: mic not authorized (2) — opening permission center");
    window->setSelectedAudioDeviceID(embedded);

    window->applySelectedAudioInput(false);
    EXPECT_EQ(window->micAuthStatus(), platform::CaptureAuthorizationStatus::denied);
    EXPECT_EQ(logCount(QStringLiteral("Audio device skipped")), 0);
    EXPECT_EQ(openings, 0);

    window->applySelectedAudioInput(true);
    drain();
    EXPECT_EQ(windowLog(QStringLiteral("Audio device skipped")), QStringList{skipped});
    EXPECT_EQ(openings, 1);
    EXPECT_FALSE(store->isEmbeddedAudio());
    EXPECT_EQ(attachedAudio(), QString());
}

TEST_F(AudioSelectionTest, AnAnnouncedChangeTellsTheUserWhatTheInputIsNow) {
    pick(cardID);
    setSources({headset()});
    window->refreshAudioDevices(false);
    drain();
    struct Case {
        const char* name;
        bool audioEnabled;
        QString selection;
        QString toast;
        QString line;
    };
    const Case cases[] = {
        {"audio capture off", false, headset().name, tr(QStringLiteral("status.audio_off")),
         QStringLiteral("Audio capture disabled")},
        {"a listed device", true, headset().name,
         QStringLiteral("Audio input: Headset Microphone"),
         QStringLiteral("Audio input changed: Headset Microphone")},
        {"no input", true, none, tr(QStringLiteral("status.audio_input_off")), QStringLiteral("Audio input disabled")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        defaults.remove(CaptureDeviceController::lastActiveAudioDeviceIDKey);
        defaults.set(CaptureDeviceController::audioCaptureEnabledKey, c.audioEnabled);
        window->setSelectedAudioDeviceID(c.selection);

        window->applySelectedAudioInput(true);
        drain();

        EXPECT_EQ(toastTexts(), QStringList{c.toast});
        EXPECT_EQ(windowLog(), QStringList{c.line});
        EXPECT_EQ(defaults.stringValue(CaptureDeviceController::lastActiveAudioDeviceIDKey).has_value(),
                  c.line.startsWith(QStringLiteral("Audio input changed")));
    }
    defaults.set(CaptureDeviceController::audioCaptureEnabledKey, true);
}

TEST_F(AudioSelectionTest, WithoutReconcilingOnlyAVanishedDeferredEndpointIsRemapped) {
    pick(cardID);
    const QString deferred = QStringLiteral("alsa_input.usb-late-endpoint");
    struct Case {
        const char* name;
        bool stillListed;
        QString after;
    };
    const Case cases[] = {
        {"still listed", true, deferred},
        {"gone", false, cardAudio().name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        Access::attachSetAudio(*window, deferred, deferred);
        if (c.stillListed) {
            setSources({cardAudio(), usbSource(deferred, QStringLiteral("Late Endpoint"))});
        } else {
            setSources({cardAudio()});
        }

        window->refreshAudioDevices(false);
        drain();

        EXPECT_EQ(window->selectedAudioDeviceID(), c.after);
        EXPECT_EQ(window->deferredAudioAttachDeviceID(), std::optional<QString>(c.after));
        EXPECT_EQ(windowLog(QStringLiteral("[Permissions]")),
                  c.stillListed ? QStringList{}
                                : QStringList{QStringLiteral(
                                                  "[Permissions] deferred audio endpoint remapped after enumeration: ") +
                                              c.after});
        EXPECT_EQ(window->isProgrammaticAudioSelection(), !c.stillListed);
    }
}

TEST_F(AudioSelectionTest, TheSoundServerIsAskedOffTheMainThreadAndTheAnswerAppliedOnIt) {
    pick(cardID);
    const std::size_t before = audioInputs.callers().size();
    reporter.clear();
    window->setSelectedAudioDeviceID(none);
    setSources({cardAudio()});

    window->refreshAudioDevices(true);
    // Nothing changes before the answer is back on the main thread.
    EXPECT_TRUE(windowLog().isEmpty());
    EXPECT_EQ(window->selectedAudioDeviceID(), none);
    drain();

    const std::vector<std::thread::id> callers = audioInputs.callers();
    ASSERT_GT(callers.size(), before);
    for (std::size_t i = before; i < callers.size(); ++i) {
        EXPECT_NE(callers[i], std::this_thread::get_id());
    }
    EXPECT_EQ(window->selectedAudioDeviceID(), cardAudio().name);
    EXPECT_EQ(windowLog(QStringLiteral(" audio devices")), QStringList{QStringLiteral("Found 1 audio devices")});
}

TEST_F(AudioSelectionTest, AnAnswerThatIsNoLongerWantedChangesNothing) {
    struct Case {
        const char* name;
        bool superseded;  // else the window closes before the answer
    };
    for (const Case c : {Case{"a newer listing was asked for", true}, Case{"the window closed", false}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        open();
        pick(cardID);
        window->setSelectedAudioDeviceID(none);
        setSources({headset()});
        reporter.clear();

        window->refreshAudioDevices(true);
        // The first answer waits on the main queue; the next listing waits
        // behind a held utility queue.
        std::promise<void> release;
        std::promise<void> held;
        store->runOnUtilityQueue([&release, &held, future = release.get_future().share()] {
            held.set_value();
            future.wait();
            return std::function<void()>{};
        });
        held.get_future().wait();
        setSources({cardAudio()});
        if (c.superseded) {
            window->refreshAudioDevices(true);
        } else {
            window->releaseCaptureUILease();
        }
        scheduler.runPending();  // the first answer

        EXPECT_TRUE(window->audioDevices().empty());
        EXPECT_EQ(window->selectedAudioDeviceID(), none);
        EXPECT_TRUE(windowLog().isEmpty());

        release.set_value();
        drain();
        if (c.superseded) {
            // The newer answer decides, and both refreshes continue on it.
            ASSERT_EQ(window->audioDevices().size(), 1U);
            EXPECT_EQ(window->audioDevices().front().id, cardAudio().name);
            EXPECT_EQ(window->selectedAudioDeviceID(), cardAudio().name);
            EXPECT_EQ(windowLog(QStringLiteral(" audio devices")).size(), 2);
        } else {
            EXPECT_TRUE(window->audioDevices().empty());
            EXPECT_TRUE(windowLog().isEmpty());
        }
    }
}

TEST_F(AudioSelectionTest, NothingHappensWithoutTheLease) {
    pick(cardID);
    reporter.clear();
    window->releaseCaptureUILease();
    setSources({cardAudio()});
    window->setSelectedAudioDeviceID(headset().name);

    window->refreshAudioDevices(true);
    window->reloadDevices();
    window->applySelectedAudioInput(true);
    drain();

    EXPECT_TRUE(windowLog().isEmpty());
    EXPECT_TRUE(window->audioDevices().empty());
    EXPECT_EQ(window->selectedAudioDeviceID(), headset().name);
}

TEST_F(AudioSelectionTest, ReloadingWakesASleepingSourceByReplacingItsSession) {
    pick(cardID);
    harness.deliverFrames(*store, card, 30);
    advanceSeconds(1.1);
    harness.deliverFrames(*store, card, 30);
    advanceSeconds(35);
    ASSERT_TRUE(store->isSourceSleeping());
    reporter.clear();

    window->reloadDevices();
    EXPECT_EQ(windowLog(QStringLiteral("[Reload]")),
              QStringList{QStringLiteral(
                  "[Reload] reloadDevices() called (isSourceSleeping=true, isRunning=true, deviceDisconnected=false)")});
    // The devices are listed again only once the old session is gone.
    EXPECT_EQ(logCount(QStringLiteral(" video devices")), 0);

    drain();
    EXPECT_EQ(windowLog(QStringLiteral("Wake from sleep")),
              QStringList{QStringLiteral("Wake from sleep: old session drained; rebuilding current graph")});
    EXPECT_EQ(windowLog(QStringLiteral(" video devices")), QStringList{QStringLiteral("Found 2 video devices")});
    EXPECT_TRUE(store->isRunning());
    EXPECT_FALSE(store->isSourceSleeping());

    // Awake: the devices are listed again without a reset.
    reporter.clear();
    window->reloadDevices();
    drain();
    EXPECT_EQ(windowLog(QStringLiteral(" video devices")), QStringList{QStringLiteral("Found 2 video devices")});
    EXPECT_EQ(logCount(QStringLiteral("Wake from sleep")), 0);
}

}  // namespace
}  // namespace framewell::test
