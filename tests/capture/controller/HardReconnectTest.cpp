#include "ConnectTestSupport.h"

#include "../engine/ReplayControlTestAccess.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;

const QString cardID = QStringLiteral("card-1");
const QString reason = QStringLiteral("toolbar-refresh");
const QString startLine = QStringLiteral(
    "[HardReconnect] start reason=toolbar-refresh requestedID=card-1 — resetSession + cold reconnect");
const QString notVisible = QStringLiteral("[HardReconnect] exact device not visible attempt=");
const QString issuedLine =
    QStringLiteral("[HardReconnect] cold reconnect issued target=USB Capture HDMI reason=toolbar-refresh");
const QString failedLine =
    QStringLiteral("[HardReconnect] FAILED — exact device did not republish reason=toolbar-refresh");

class HardReconnectTest : public ConnectFixture {
protected:
    // The card runs as the confirmed source.
    void connectCard(const QString& model = genericModel) {
        card = addCard(cardID, model);
        open();
        pick(cardID);
        ASSERT_TRUE(store->isRunning());
    }
    // The card is unplugged and the reconnect's reset has completed.
    void unplugAndRequest() {
        backend->removeDevice(cardID);
        window->requestHardReconnect(cardID, reason);
        drain();
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> card;
};

TEST_F(HardReconnectTest, TheCardRepublishedBetweenAttemptsIsConnectedColdAndTheOwnershipEnds) {
    connectCard();

    unplugAndRequest();
    EXPECT_EQ(logCount(startLine), 1);
    EXPECT_EQ(toastCount(tr(QStringLiteral("hdmi.signal_not_locked.hint"))), 1);
    EXPECT_TRUE(window->hardReconnectInProgress());
    EXPECT_FALSE(store->isRunning());

    // While the reconnect owns the selection a reload selects nothing.
    window->reloadCaptureDevices();
    drain();
    EXPECT_EQ(logCount(QStringLiteral("[Reload] device selection held — bounded hard reconnect in progress")), 1);

    advanceSeconds(0.7);
    EXPECT_EQ(windowLog(notVisible),
              QStringList{QStringLiteral("[HardReconnect] exact device not visible attempt=1/4 reason=toolbar-refresh")});
    card = addCard(cardID);  // republished 2 s after the reset

    advanceSeconds(1.5);
    EXPECT_EQ(logCount(issuedLine), 1);
    EXPECT_EQ(logCount(QStringLiteral("[Connect] connectToSelectedDevice(id=card-1, force=true)")), 1);
    EXPECT_FALSE(window->hardReconnectInProgress());
    EXPECT_FALSE(Access::connWatchdogPending(*window));
    EXPECT_TRUE(store->isRunning());
    EXPECT_EQ(window->selectedDeviceID(), cardID);
    EXPECT_EQ(window->lastConfirmedExternalID(), cardID);
    EXPECT_EQ(toastCount(tr(QStringLiteral("status.connected"),
                            {QStringLiteral("USB Capture HDMI"), tr(QStringLiteral("sidebar.capture_card_type"))})),
              2);
}

TEST_F(HardReconnectTest, ACardThatNeverReturnsFailsAfterFourLooksAt11Point2Seconds) {
    connectCard();
    unplugAndRequest();

    // The looks come 0.7, 2.2, 5.2 and 11.2 s after the reset completed.
    struct Step {
        double advance;
        int lines;
    };
    const Step steps[] = {{0.69, 0}, {0.01, 1}, {1.49, 1}, {0.01, 2}, {2.99, 2}, {0.01, 3}, {5.99, 3}, {0.01, 4}};
    for (const Step& step : steps) {
        advanceSeconds(step.advance);
        EXPECT_EQ(logCount(notVisible), step.lines);
    }
    EXPECT_EQ(windowLog(notVisible).last(),
              QStringLiteral("[HardReconnect] exact device not visible attempt=4/4 reason=toolbar-refresh"));
    EXPECT_EQ(logCount(failedLine), 1);
    EXPECT_EQ(toastCount(tr(QStringLiteral("status.no_device"))), 1);
    EXPECT_FALSE(window->hardReconnectInProgress());
    EXPECT_FALSE(Access::connWatchdogPending(*window));
    EXPECT_EQ(logCount(QStringLiteral(" audio devices")), 1);  // the audio list was rebuilt

    advanceSeconds(60);
    EXPECT_EQ(logCount(notVisible), 4);
    EXPECT_EQ(logCount(QStringLiteral("watchdog")), 0);
}

TEST_F(HardReconnectTest, ARecordingThatStartsBetweenAttemptsAbortsTheReconnect) {
    connectCard();
    auto other = addCard(QStringLiteral("other-card"));
    unplugAndRequest();

    // Another card is started and recorded while the first one is away.
    ASSERT_TRUE(harness.startRunning(*store, other));
    harness.startRecordingOrFail(*store, other);

    advanceSeconds(0.7);
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] ABORT — recording became active reason=toolbar-refresh")), 1);
    EXPECT_FALSE(window->hardReconnectInProgress());
    EXPECT_EQ(logCount(notVisible), 0);
    EXPECT_TRUE(store->isRecording());
}

TEST_F(HardReconnectTest, AnEndpointThatIsNoCaptureCardIsNotConnected) {
    connectCard(QStringLiteral("iPhone15,2"));
    window->requestHardReconnect(cardID, reason);
    drain();

    advanceSeconds(0.7);
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] ABORT — requested endpoint is not an HDMI capture card "
                                      "target=USB Capture HDMI reason=toolbar-refresh")),
              1);
    EXPECT_FALSE(window->hardReconnectInProgress());
    EXPECT_EQ(logCount(QStringLiteral("[Connect] connectToSelectedDevice(")), 1);
    EXPECT_FALSE(store->isRunning());
}

TEST_F(HardReconnectTest, TheRequestRefusesWhatItMustNotTouch) {
    connectCard();
    addCard(QStringLiteral("other-card"));
    fillInventory();

    // Not listed, or not the confirmed source: silently nothing.
    window->requestHardReconnect(QStringLiteral("unknown"), reason);
    window->requestHardReconnect(QStringLiteral("other-card"), reason);
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect]")), 0);

    // A second request while one runs.
    window->requestHardReconnect(cardID, reason);
    window->requestHardReconnect(cardID, QStringLiteral("hdmi-relock-watchdog"));
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] SKIP — already in progress reason=hdmi-relock-watchdog")), 1);
    drain();
    advanceSeconds(0.7);
    ASSERT_FALSE(window->hardReconnectInProgress());
    drain();

    // During a recording: refused with a word to the user, nothing reset.
    harness.startRecordingOrFail(*store, card);
    Access::hardReconnectSetRepairState(*window, 2, 42.0);
    window->requestHardReconnect(cardID, reason);
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] SKIP — recording active reason=toolbar-refresh")), 1);
    EXPECT_EQ(toastCount(tr(QStringLiteral("status.cannot_switch_recording"))), 1);
    EXPECT_FALSE(window->hardReconnectInProgress());
    EXPECT_EQ(Access::driftLowWindows(*window), 2);
    EXPECT_EQ(Access::hardReconnectLastRepairTime(*window), 42.0);
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] start")), 1);
}

TEST_F(HardReconnectTest, AResetRefusedDuringTerminationStillEndsTheReconnect) {
    connectCard();
    store->setTerminationOperationID(QUuid::createUuid());

    window->requestHardReconnect(cardID, reason);
    drain();

    EXPECT_EQ(logCount(startLine), 1);
    EXPECT_EQ(logCount(
                  QStringLiteral("[HardReconnect] ABORT — session reset skipped during termination reason=toolbar-refresh")),
              1);
    EXPECT_FALSE(window->hardReconnectInProgress());
    EXPECT_FALSE(Access::connWatchdogPending(*window));
    advanceSeconds(15);
    EXPECT_EQ(logCount(notVisible), 0);
    EXPECT_EQ(logCount(QStringLiteral("cold reconnect issued")), 0);
    store->clearTerminationOperation(*store->terminationOperationID());
}

TEST_F(HardReconnectTest, TheWatchdogEndsAReconnectWhoseResetNeverCompletes) {
    connectCard();
    card->holdNextStop();
    window->requestHardReconnect(cardID, reason);
    card->waitUntilStopIsHeld();
    ASSERT_TRUE(window->hardReconnectInProgress());

    // The lifecycle queue is held by the driver: only the main queue moves.
    scheduler.advance(29s);
    EXPECT_TRUE(window->hardReconnectInProgress());
    scheduler.advance(1s);
    EXPECT_EQ(windowLog(QStringLiteral("watchdog")),
              QStringList{QStringLiteral(
                  "[HardReconnect] watchdog expired — ending hard reconnect reason=toolbar-refresh")});
    EXPECT_FALSE(window->hardReconnectInProgress());

    // The late completion of that reset drives nothing any more.
    card->releaseHeldStop();
    drain();
    advanceSeconds(15);
    EXPECT_EQ(logCount(notVisible), 0);
    EXPECT_EQ(logCount(QStringLiteral("cold reconnect issued")), 0);

    // And a new request is taken again.
    window->requestHardReconnect(cardID, reason);
    EXPECT_EQ(logCount(startLine), 2);
    drain();
    advanceSeconds(0.7);
    EXPECT_EQ(logCount(issuedLine), 1);
}

TEST_F(HardReconnectTest, GivingUpTheLeaseEndsTheReconnect) {
    connectCard();
    unplugAndRequest();
    window->releaseCaptureUILease();

    EXPECT_FALSE(window->hardReconnectInProgress());
    EXPECT_FALSE(Access::connWatchdogPending(*window));
    advanceSeconds(15);
    EXPECT_EQ(logCount(notVisible), 0);
}

TEST_F(HardReconnectTest, RefusalsBeforeTheStartAreSilent) {
    connectCard();
    addCard(QStringLiteral("other-card"));
    fillInventory();
    struct Case {
        const char* name;
        QString deviceID;
        std::function<void()> arrange;
        std::function<void()> restore;
    };
    const Case cases[] = {
        {"lease given back", cardID, [this] { window->releaseCaptureUILease(); },
         [this] { window->acquireCaptureUILease(); }},
        {"a phone source feeds the workspace", cardID,
         [this] { ReplayControlTestAccess::setExternalVideoSourceActive(*store, true); },
         [this] { ReplayControlTestAccess::setExternalVideoSourceActive(*store, false); }},
        {"device not in the list", QStringLiteral("unknown"), [] {}, [] {}},
        {"not the confirmed source", QStringLiteral("other-card"), [] {}, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        c.arrange();
        window->requestHardReconnect(c.deviceID, reason);
        if (c.deviceID == cardID) {
            window->handleHDMIRelockWatchdog();
        }
        drain();

        EXPECT_EQ(logCount(QStringLiteral("[HardReconnect]")), 0);
        EXPECT_TRUE(toastTexts().isEmpty());
        EXPECT_FALSE(window->hardReconnectInProgress());
        EXPECT_TRUE(store->isRunning());
        c.restore();
    }
}

TEST_F(HardReconnectTest, TheRelockWatchdogReconnectsTheCardThatReturnsOnTheThirdLook) {
    connectCard();
    ASSERT_TRUE(window->bindHDMIRelockHandler());
    const auto handler = store->captureUILeaseRegistry().hdmiRelockHandler(*window->captureUILease());
    ASSERT_TRUE(handler);
    Access::hardReconnectSetRepairState(*window, 3, 17.5);
    backend->removeDevice(cardID);

    (*handler)();
    EXPECT_EQ(logCount(QStringLiteral("[HDMI Relock] watchdog FIRE → hard reconnect")), 1);
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] start reason=hdmi-relock-watchdog requestedID=card-1")), 1);
    EXPECT_EQ(Access::driftLowWindows(*window), 0);
    EXPECT_EQ(Access::hardReconnectLastRepairTime(*window), 0.0);
    drain();

    advanceSeconds(0.7 + 1.5);
    card = addCard(cardID);
    ASSERT_TRUE(window->hardReconnectInProgress());
    advanceSeconds(3.0);

    EXPECT_EQ(windowLog(notVisible),
              (QStringList{QStringLiteral("[HardReconnect] exact device not visible attempt=1/4 reason=hdmi-relock-watchdog"),
                           QStringLiteral("[HardReconnect] exact device not visible attempt=2/4 reason=hdmi-relock-watchdog")}));
    EXPECT_EQ(logCount(QStringLiteral(
                  "[HardReconnect] cold reconnect issued target=USB Capture HDMI reason=hdmi-relock-watchdog")),
              1);
    EXPECT_FALSE(window->hardReconnectInProgress());
    EXPECT_TRUE(store->isRunning());

    // Over: the next firing starts a new one.
    (*handler)();
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect] start reason=hdmi-relock-watchdog")), 2);
    drain();
    advanceSeconds(0.7);
    EXPECT_FALSE(window->hardReconnectInProgress());
}

TEST_F(HardReconnectTest, TheRelockHandlerIsBoundOnlyToARegisteredLease) {
    auto bare = makeBareWindow();
    FakeWindowReporter bareReporter;
    bare->setWindowReporter(&bareReporter);
    EXPECT_FALSE(bare->bindHDMIRelockHandler());
    EXPECT_EQ(bareReporter.lines,
              QStringList{QStringLiteral("[HDMI Relock] failed to bind reload handler to capture-window lease")});

    // A window that is gone leaves nothing for the watchdog to call.
    bare->acquireCaptureUILease();
    ASSERT_TRUE(bare->bindHDMIRelockHandler());
    const QUuid lease = *bare->captureUILease();
    bare.reset();
    EXPECT_FALSE(store->captureUILeaseRegistry().hdmiRelockHandler(lease));
}

TEST_F(HardReconnectTest, TheToolbarRefreshHardReconnectsACaptureCardAndOtherwiseListsTheDevicesAgain) {
    // No current input: the devices are listed again.
    card = addCard(cardID);
    open();
    reporter.clear();
    window->refreshDevicesFromToolbar();
    drain();
    EXPECT_EQ(logCount(QStringLiteral("[HardReconnect]")), 0);
    EXPECT_EQ(windowLog(QStringLiteral("[Reload]")),
              QStringList{QStringLiteral(
                  "[Reload] reloadDevices() called (isSourceSleeping=false, isRunning=false, deviceDisconnected=false)")});
    EXPECT_EQ(logCount(QStringLiteral(" video devices")), 1);
    EXPECT_EQ(logCount(QStringLiteral(" audio devices")), 1);
    drain();

    // The capture card runs: it is hard reconnected.
    pick(cardID);
    ASSERT_TRUE(store->isRunning());
    reporter.clear();
    window->refreshDevicesFromToolbar();
    EXPECT_EQ(logCount(startLine), 1);
    EXPECT_EQ(logCount(QStringLiteral("[Reload]")), 0);
    drain();
    advanceSeconds(0.7);
    EXPECT_FALSE(window->hardReconnectInProgress());
    EXPECT_TRUE(store->isRunning());
}

}  // namespace
}  // namespace framewell::test
