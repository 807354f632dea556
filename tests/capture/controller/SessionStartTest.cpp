#include "ConnectTestSupport.h"
#include "LateAnswerCaptureBackend.h"

#include <gtest/gtest.h>

#include <chrono>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;

const QString cardID = QStringLiteral("card-1");
const QString rebuildLine =
    QStringLiteral("[Connect] session start failed for the selected source; rebuilding the same graph once");
const QString staleLine = QStringLiteral("[Connect] session start failed or became stale for USB Capture HDMI");
const QString exactLine = QStringLiteral("[MS2130 Stability] post-start format already exact — skipped graph rebuild");
const QString restoredLine = QStringLiteral("[MS2130 Stability] restored 1920x1080@60 after real post-start drift");
const QString exhaustedLine =
    QStringLiteral("[MS2130 Stability] bounded recovery exhausted — connection not reported as healthy");
const QString exhaustedToast = QStringLiteral("1080p60 format recovery failed — reconnect the capture card and retry");
const QString suppressedLine =
    QStringLiteral("[4K] automatic startup suppressed — deferred 1080p60 baseline was not restored");

class SessionStartTest : public ConnectFixture {
protected:
    QString connectedToast(const QString& name, bool camera) const {
        return tr(QStringLiteral("status.connected"),
                  {name, tr(camera ? QStringLiteral("sidebar.camera_type") : QStringLiteral("sidebar.capture_card_type"))});
    }
    // Approves and connects the card; the start completes on the next drain.
    void pickWithoutSettling(const QString& id) {
        Options options;
        options.switchApproved = true;
        // On the audio inputs as listed: the connect configures and starts
        // at once, and the test steps in before the start completes.
        options.audioDevicesListed = true;
        window->connectToSelectedDevice(id, options);
    }
};

TEST_F(SessionStartTest, AConnectedCardIsReportedAndStartsTheChain) {
    addCard(cardID);
    open();

    pick(cardID);

    ASSERT_TRUE(store->isRunning());
    EXPECT_EQ(toastCount(connectedToast(QStringLiteral("USB Capture HDMI"), false)), 1);
    EXPECT_EQ(windowLog(QStringLiteral("Connected device: ")),
              QStringList{QStringLiteral("Connected device: USB Capture HDMI [type: ") +
                          tr(QStringLiteral("sidebar.capture_card_type")) + QStringLiteral(", mirror: false]")});
    EXPECT_FALSE(window->isMirrorEnabled());
    EXPECT_FALSE(store->deviceDisconnected());
    EXPECT_TRUE(hooks.calls.contains(QStringLiteral("commit")));
    EXPECT_TRUE(Access::connChainPending(*window));
    // The next connect cancels the chain of the previous start.
    store->stopSession();
    drain();
    Options forced;
    forced.force = true;
    forced.audioDevicesListed = true;
    window->connectToSelectedDevice(cardID, forced);
    EXPECT_FALSE(Access::connChainPending(*window));
}

TEST_F(SessionStartTest, ACameraConnectsMirroredWithTheCameraLabel) {
    const platform::CaptureDeviceDescription camera = builtInCameraDescription();
    addDevice(camera);
    open();

    pick(camera.uniqueID);

    EXPECT_TRUE(window->isMirrorEnabled());
    EXPECT_EQ(toastCount(connectedToast(camera.name, true)), 1);
    EXPECT_EQ(logCount(QStringLiteral(", mirror: true]")), 1);
}

TEST_F(SessionStartTest, AFailedStartIsRebuiltOnceThenDropped) {
    auto card = addCard(cardID);
    open();
    card->setOpenThrows(true);

    pick(cardID);

    EXPECT_EQ(logCount(rebuildLine), 1);
    EXPECT_EQ(logCount(staleLine), 1);
    // The first start and its one rebuild; no third start.
    EXPECT_EQ(logCount(QStringLiteral("[Connect] connectToSelectedDevice(id=card-1")), 2);
    EXPECT_EQ(logCount(QStringLiteral("[Connect] connectToSelectedDevice(id=card-1, force=true)")), 1);
    EXPECT_FALSE(store->isRunning());
    EXPECT_EQ(toastCount(connectedToast(QStringLiteral("USB Capture HDMI"), false)), 0);
}

TEST_F(SessionStartTest, AStartForADeviceTheUserLeftIsDroppedAsStale) {
    struct Case {
        const char* name;
        bool startFails;
    };
    for (const Case& c : {Case{"failed start", true}, Case{"successful start", false}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        store.reset();
        backend->removeDevice(cardID);
        auto card = addCard(cardID);
        card->setOpenThrows(c.startFails);
        open();
        Access::connSetPendingDirector(*window, cardID);

        pickWithoutSettling(cardID);
        window->setSelectedDeviceID(QStringLiteral("another"));
        drain();

        EXPECT_EQ(logCount(staleLine), 1);
        EXPECT_EQ(logCount(rebuildLine), 0);
        EXPECT_EQ(toastCount(connectedToast(QStringLiteral("USB Capture HDMI"), false)), 0);
        EXPECT_FALSE(window->isMirrorEnabled());
        EXPECT_FALSE(Access::connPendingDirector(*window).has_value());
        EXPECT_FALSE(Access::connChainPending(*window));
    }
}

TEST_F(SessionStartTest, ASlowStartOnlyInformsWhileTheDeviceIsStillSelected) {
    for (const bool stillSelected : {true, false}) {
        SCOPED_TRACE(stillSelected ? "still selected" : "selection moved");
        window.reset();
        store.reset();
        backend->removeDevice(cardID);
        auto card = addCard(cardID);
        open();
        card->holdNextOpen();
        pickWithoutSettling(cardID);
        card->waitUntilOpenIsHeld();
        if (!stillSelected) {
            window->setSelectedDeviceID(QStringLiteral("another"));
        }

        // The lifecycle queue is held by the driver: only the main queue moves.
        scheduler.advance(5s);
        const int expected = stillSelected ? 1 : 0;
        EXPECT_EQ(toastCount(tr(QStringLiteral("hdmi.signal_not_locked.hint"))), expected);
        EXPECT_EQ(logCount(QStringLiteral("[Connect] session start exceeded 5s; UI kept responsive, waiting for USB "
                                          "replug/recovery")),
                  expected);
        card->releaseHeldOpen();
        drain();
        EXPECT_EQ(store->isRunning(), true);
    }
}

TEST_F(SessionStartTest, TheMS2130PostStartCheckAcceptsOrRepairsTheFormat) {
    struct Case {
        const char* name;
        QString model;
        double runningRate;  // what the card runs when the start completes; 0: as configured
        QString expectedLine;
        bool checked;
    };
    const Case cases[] = {
        {"exact at the selected rate", exactModel, 0, exactLine, true},
        {"59.94 within half a frame of 60", exactModel, 59.94, exactLine, true},
        {"30 with 60 selected is repaired", exactModel, 30.0, restoredLine, true},
        {"other chips are not checked", genericModel, 30.0, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        store.reset();
        backend->removeDevice(cardID);
        auto card = addCard(cardID, c.model, {fullHD({60.0, 59.94, 30.0})});
        open();

        pickWithoutSettling(cardID);
        if (c.runningRate > 0) {
            setRate(*card, c.runningRate);
        }
        drain();

        EXPECT_EQ(logCount(QStringLiteral("[MS2130 Stability] post-start preset=")), c.checked ? 1 : 0);
        if (c.checked) {
            EXPECT_EQ(logCount(c.expectedLine), 1);
            EXPECT_EQ(logCount(QStringLiteral(" target=1920x1080 active=1920x1080 subtype=875704438 duration=")), 1);
        }
        EXPECT_EQ(toastCount(connectedToast(QStringLiteral("USB Capture HDMI"), false)), 1);
        EXPECT_TRUE(store->isRunning());
    }
}

TEST_F(SessionStartTest, AStartupFormatOtherThan1080pSkipsTheMS2130Check) {
    addCard(cardID, exactModel,
            {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1280, 720, {60.0})});
    open();

    pick(cardID);

    EXPECT_EQ(logCount(QStringLiteral("[MS2130 Stability] post-start preset=")), 0);
    EXPECT_EQ(toastCount(connectedToast(QStringLiteral("USB Capture HDMI"), false)), 1);
}

TEST_F(SessionStartTest, AFailedMS2130RepairSpendsOneReconnectThenGivesUp) {
    auto card = addCard(cardID, exactModel, {fullHD()});
    open();

    pickWithoutSettling(cardID);
    // The card came up at 30 fps and refuses every configuration from now on.
    setRate(*card, 30.0);
    card->setLockFailure(platform::CaptureError{QStringLiteral("AVFoundationErrorDomain"), -11803,
                                                QStringLiteral("locked by another client")});
    drain();

    EXPECT_EQ(logCount(QStringLiteral("[MS2130 Stability] post-start format restore failed: ")), 1);
    EXPECT_FALSE(store->isRunning());
    EXPECT_EQ(Access::connRecoveryDeviceID(*window), cardID);
    EXPECT_EQ(toastCount(tr(QStringLiteral("status.connecting"), {QStringLiteral("USB Capture HDMI")})), 2);
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] start")), 0);

    advanceSeconds(0.25);
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] start reason=ms2130-post-start-format-restore requestedID=card-1")),
              1);

    // The reconnect finds the card at its first look and starts again; the
    // same failure then ends the recovery.
    advanceSeconds(0.7);
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] cold reconnect issued target=USB Capture HDMI")), 1);
    EXPECT_EQ(logCount(QStringLiteral("[MS2130 Stability] post-start format restore failed: ")), 2);
    EXPECT_EQ(toastCount(exhaustedToast), 1);
    EXPECT_EQ(logCount(exhaustedLine), 1);
    advanceSeconds(5);
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] start")), 1);
    EXPECT_EQ(toastCount(connectedToast(QStringLiteral("USB Capture HDMI"), false)), 0);
    EXPECT_FALSE(store->isRunning());
}

TEST_F(SessionStartTest, AnMS2130RestoreWaitsForTheDriversLaterAnswer) {
    struct Case {
        const char* name;
        bool driverKeeps30;  // the restarted stream still runs 30 fps
        bool windowClosesFirst;
    };
    const Case cases[] = {
        {"the driver runs 60", false, false},
        {"the driver keeps 30", true, false},
        {"the window closed before the answer", true, true},
    };
    const QString failedLine = QStringLiteral("[MS2130 Stability] post-start format restore failed: ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        store.reset();
        backend->removeDevice(cardID);
        auto card = addCard(cardID, exactModel, {fullHD({60.0, 30.0})});
        auto late = std::make_shared<LateAnswerCaptureDevice>(card);
        PreviewSessionStore::Services services = harness.services();
        services.captureBackend = std::make_shared<LateAnswerCaptureBackend>(backend, late);
        store = std::make_unique<PreviewSessionStore>(services);
        open();

        pickWithoutSettling(cardID);
        setRate(*card, 30.0);
        late->holdNextAnswer();
        drain();

        ASSERT_TRUE(late->isAnswerHeld());
        EXPECT_EQ(logCount(restoredLine), 0) << "nothing counts as restored before the driver answers";
        EXPECT_EQ(logCount(failedLine), 0);
        ASSERT_TRUE(store->isRunning());

        if (c.driverKeeps30) {
            setRate(*card, 30.0);
        }
        if (c.windowClosesFirst) {
            window.reset();
            const bool running = store->isRunning();
            const int reconnects = countLines(QStringLiteral("[HardReconnect] start"));
            late->release();
            advanceSeconds(1);
            EXPECT_EQ(store->isRunning(), running) << "an answer after the window closed acts on nothing";
            EXPECT_EQ(countLines(QStringLiteral("[HardReconnect] start")), reconnects);
            continue;
        }
        late->release();
        drain();

        EXPECT_EQ(logCount(restoredLine), c.driverKeeps30 ? 0 : 1);
        EXPECT_EQ(logCount(failedLine), c.driverKeeps30 ? 1 : 0);
        EXPECT_EQ(store->isRunning(), !c.driverKeeps30);
        EXPECT_EQ(Access::connRecoveryDeviceID(*window),
                  c.driverKeeps30 ? std::optional<QString>(cardID) : std::optional<QString>());
        advanceSeconds(0.25);
        EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] start reason=ms2130-post-start-format-restore")),
                  c.driverKeeps30 ? 1 : 0);
    }
}

TEST_F(SessionStartTest, SilentReplayStartsTheReplayBufferOnceConnected) {
    defaults.set(CaptureDeviceController::recordingModeKey, QStringLiteral("silentReplay"));
    defaults.set(QString::fromLatin1(CaptureEngineSettings::replayEnabledKey), true);
    addCard(cardID);
    open();
    ASSERT_TRUE(store->settings().isReplayEnabled);

    pick(cardID);

    EXPECT_TRUE(store->isReplayBuffering());
}

TEST_F(SessionStartTest, TheDeferredFourKStartupIsSuppressedOnlyForItsOwnSession) {
    addCard(cardID);
    open();
    store->setDeferAutomaticFourKForNextSession(true);
    pick(cardID);
    const double start = store->sessionStartTime();
    ASSERT_EQ(store->automaticFourKStartupDeferredSessionStart(), start);

    Access::connSuppressFourK(*window, false, start);
    Access::connSuppressFourK(*window, true, start + 1);
    EXPECT_EQ(store->automaticFourKStartupDeferredSessionStart(), start);
    EXPECT_FALSE(store->automaticFourKStartupAttemptedSessionStart().has_value());
    EXPECT_EQ(countLines(suppressedLine), 0);

    Access::connSuppressFourK(*window, true, start);
    EXPECT_FALSE(store->automaticFourKStartupDeferredSessionStart().has_value());
    EXPECT_EQ(store->automaticFourKStartupAttemptedSessionStart(), start);
    EXPECT_EQ(countLines(suppressedLine), 1);

    // Released or suppressed already: nothing more.
    Access::connSuppressFourK(*window, true, start);
    EXPECT_EQ(countLines(suppressedLine), 1);
}

}  // namespace
}  // namespace framewell::test
