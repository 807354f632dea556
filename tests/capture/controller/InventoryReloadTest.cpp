// The window's device inventory: the reload, the USB-only card hint, the
// bounded wait for a card's video device and the one-time restore of the
// saved single-workspace source.

#include "USBControllerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace framewell::test {
namespace {

class InventoryReloadTest : public USBControllerTest {
protected:
    void SetUp() override { makeWindow(); }

    int retryScheduledCount() const { return static_cast<int>(windowLog(QStringLiteral("[USB] Scheduling bounded")).size()); }
};

// Each listing answers with the next of the lists it was given (the last
// one over again once they run out).
class ListingPerCall final : public platform::CaptureDeviceSource {
public:
    explicit ListingPerCall(std::vector<std::vector<platform::CaptureDeviceDescription>> lists)
        : lists_(std::move(lists)) {}
    std::vector<platform::CaptureDeviceDescription> devices() const override {
        const std::size_t call = calls_++;
        return lists_[std::min(call, lists_.size() - 1)];
    }

private:
    std::vector<std::vector<platform::CaptureDeviceDescription>> lists_;
    mutable std::atomic<std::size_t> calls_{0};
};

TEST_F(InventoryReloadTest, TheDevicesAreListedOffTheMainThread) {
    harness.addDefaultCard();
    const std::size_t before = videoDevices.callers().size();

    window->reloadCaptureDevices();
    // The inventory changes on the main thread once the listing is in.
    EXPECT_TRUE(window->devices().empty());
    EXPECT_TRUE(windowLog(QStringLiteral("Found ")).isEmpty());
    drain();

    ASSERT_EQ(window->devices().size(), 1u);
    const std::vector<std::thread::id> callers = videoDevices.callers();
    ASSERT_EQ(callers.size(), before + 1);
    EXPECT_NE(callers.back(), std::this_thread::get_id());
}

TEST_F(InventoryReloadTest, AListingSupersededOrAnsweredAfterTheWindowWentChangesNothing) {
    auto first = harness.addDefaultCard(QStringLiteral("card-first"));
    auto second = harness.addDefaultCard(QStringLiteral("card-second"));
    // The first listing still holds the confirmed card: had it counted, the
    // reload would have selected and connected it.
    ListingPerCall source({{first->description()}, {second->description()}});
    CaptureDeviceManager manager(source, audioInputs, platform::UsbDevices(temp.path() + "/sys"));
    confirm(first);
    makeWindow(&manager);

    window->reloadCaptureDevices();
    window->reloadCaptureDevices();
    drain();

    ASSERT_EQ(window->devices().size(), 1u);
    EXPECT_EQ(window->devices()[0].id, second->uniqueID());
    EXPECT_EQ(windowLog(QStringLiteral("Found ")), QStringList{QStringLiteral("Found 1 video devices")});
    EXPECT_TRUE(window->selectedDeviceID().isEmpty());
    EXPECT_EQ(toastTexts(), QStringList{l10n.localized(QStringLiteral("source.unavailable_message"))});
    EXPECT_FALSE(store->isStarting());

    // A listing that answers once the window is gone reaches nobody.
    window->reloadCaptureDevices();
    window.reset();
    reporter.clear();
    drain();
    EXPECT_TRUE(reporter.lines.isEmpty());
    EXPECT_TRUE(reporter.toasts.empty());
    EXPECT_FALSE(store->isStarting());
}

TEST_F(InventoryReloadTest, ReloadLeavesOutOurOwnVirtualCameras) {
    harness.addCard(QStringLiteral("COM.RAVIK.CAPTURE.MACOS.VIRTUAL-CAMERA"), {});
    harness.addCard(QStringLiteral("b7e42b29-4799-4844-91C8-DC155DBBC1D7"), {});
    window->reloadCaptureDevices();
    drain();
    EXPECT_TRUE(window->devices().empty());
    EXPECT_EQ(windowLog(QStringLiteral("Found ")), QStringList{QStringLiteral("Found 0 video devices")});

    harness.addDefaultCard();
    window->reloadCaptureDevices();
    drain();
    ASSERT_EQ(window->devices().size(), 1u);
    EXPECT_EQ(window->devices()[0].id, QStringLiteral("0x1420000345f2130"));
    EXPECT_EQ(windowLog(QStringLiteral("Found ")).last(), QStringLiteral("Found 1 video devices"));
}

TEST_F(InventoryReloadTest, ReloadWithoutLeaseDoesNothing) {
    harness.addDefaultCard();
    window->releaseCaptureUILease();
    window->reloadCaptureDevices();
    drain();
    EXPECT_TRUE(window->devices().empty());
    EXPECT_TRUE(reporter.lines.isEmpty());
}

TEST_F(InventoryReloadTest, CardWithVisibleVideoDeviceIsNoUSBOnlyCard) {
    plugMS2130OnUsb();
    harness.addDefaultCard();  // names 345F:2130 in its ids
    window->reloadCaptureDevices();
    drain();
    EXPECT_TRUE(window->usbOnlyCaptureCards().empty());
    EXPECT_FALSE(window->usbOnlyCaptureCardHint());
    EXPECT_FALSE(window->videoDiscoveryRetryActive());
    EXPECT_TRUE(toastTexts().isEmpty());
}

TEST_F(InventoryReloadTest, USBOnlyCardIsHintedOnceAndRetriedUntilGivenUp) {
    plugMS2130OnUsb();
    window->reloadCaptureDevices();
    drain();

    ASSERT_EQ(window->usbOnlyCaptureCards().size(), 1u);
    EXPECT_EQ(window->usbOnlyCaptureCardHint(), ms2130Hint());
    EXPECT_EQ(toastTexts(), QStringList{ms2130Hint()});
    EXPECT_EQ(windowLog(QStringLiteral("[USB] Enumerated")),
              QStringList{QStringLiteral("[USB] Enumerated USB3 Video (0x345F:0x2130) without a visible AVCapture video device")});
    EXPECT_EQ(windowLog(QStringLiteral("[USB] Scheduling")),
              QStringList{QStringLiteral("[USB] Scheduling bounded UVC publication retry trigger=reload")});
    EXPECT_TRUE(window->videoDiscoveryRetryActive());

    // A second reload while the retry runs starts no other retry and no
    // second hint.
    advanceSeconds(1.0);
    window->reloadCaptureDevices();
    drain();
    EXPECT_EQ(retryScheduledCount(), 1);
    EXPECT_EQ(toastTexts().size(), 1);

    // The last attempt is due 15.5 s after the start.
    advanceSeconds(14.45);
    EXPECT_TRUE(windowLog(QStringLiteral("[USB] UVC publication unavailable")).isEmpty());
    EXPECT_TRUE(window->videoDiscoveryRetryActive());
    advanceSeconds(0.1);
    EXPECT_EQ(windowLog(QStringLiteral("[USB] UVC publication unavailable")),
              QStringList{QStringLiteral("[USB] UVC publication unavailable after 5 retries device=0x345F:0x2130")});
    EXPECT_FALSE(window->videoDiscoveryRetryActive());
    EXPECT_EQ(toastTexts().size(), 1);  // the same card is hinted once

    // Nothing retries on its own afterwards.
    advanceSeconds(60);
    EXPECT_EQ(retryScheduledCount(), 1);
    EXPECT_TRUE(windowLog(QStringLiteral("became visible")).isEmpty());
}

TEST_F(InventoryReloadTest, RetryAttemptsFollowTheDelayTable) {
    // Attempt n (1-based) looks 0.5, 1.5, 3.5, 7.5 and 15.5 s after the start.
    struct Case {
        double publishedAfter;
        int attempt;
        double dueAt;
    };
    const Case cases[] = {{0.2, 1, 0.5}, {1.0, 2, 1.5}, {2.0, 3, 3.5}, {5.0, 4, 7.5}, {10.0, 5, 15.5}};
    plugMS2130OnUsb();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attempt);
        makeWindow();
        window->reloadCaptureDevices();
        drain();
        ASSERT_TRUE(window->videoDiscoveryRetryActive());

        advanceSeconds(c.publishedAfter);
        auto card = harness.addDefaultCard();
        advanceSeconds(c.dueAt - c.publishedAfter - 0.05);
        EXPECT_TRUE(windowLog(QStringLiteral("became visible")).isEmpty());
        advanceSeconds(0.1);
        EXPECT_EQ(windowLog(QStringLiteral("became visible")),
                  QStringList{QStringLiteral("[USB] UVC video publication became visible after retry attempt=") +
                              QString::number(c.attempt)});
        // A full reload follows: the card is in the inventory, no card is
        // USB-only and the retry is over.
        EXPECT_EQ(windowLog(QStringLiteral("Found ")).last(), QStringLiteral("Found 1 video devices"));
        EXPECT_EQ(window->devices().size(), 1u);
        EXPECT_TRUE(window->usbOnlyCaptureCards().empty());
        EXPECT_FALSE(window->videoDiscoveryRetryActive());
        EXPECT_TRUE(windowLog(QStringLiteral("unavailable after")).isEmpty());

        backend->removeDevice(card->uniqueID());
        drain();
    }
}

TEST_F(InventoryReloadTest, HintReturnsOnlyAfterAReloadFoundNoUSBOnlyCard) {
    plugMS2130OnUsb();
    window->reloadCaptureDevices();
    drain();
    advanceSeconds(20);  // the retry gives up
    window->reloadCaptureDevices();
    drain();
    advanceSeconds(20);
    EXPECT_EQ(countToasts(ms2130Hint()), 1);
    EXPECT_EQ(retryScheduledCount(), 2);  // a new trigger starts a new retry

    // The video device shows up and a reload sees every card: the hint is
    // forgotten and the pending work is gone.
    auto card = harness.addDefaultCard();
    window->reloadCaptureDevices();
    drain();
    EXPECT_FALSE(window->usbOnlyCaptureCardHint());
    EXPECT_FALSE(window->videoDiscoveryRetryActive());

    backend->removeDevice(card->uniqueID());
    window->reloadCaptureDevices();
    drain();
    EXPECT_EQ(countToasts(ms2130Hint()), 2);
}

TEST_F(InventoryReloadTest, AReloadThatSeesTheCardCancelsThePendingAttempt) {
    plugMS2130OnUsb();
    window->reloadCaptureDevices();
    drain();
    harness.addDefaultCard();
    window->reloadCaptureDevices();
    drain();
    EXPECT_FALSE(window->videoDiscoveryRetryActive());
    advanceSeconds(20);
    EXPECT_TRUE(windowLog(QStringLiteral("became visible")).isEmpty());
    EXPECT_TRUE(windowLog(QStringLiteral("unavailable after")).isEmpty());
}

TEST_F(InventoryReloadTest, PendingAttemptsDoNothingOnceTheLeaseIsGone) {
    plugMS2130OnUsb();
    window->reloadCaptureDevices();
    drain();
    const qsizetype lines = reporter.lines.size();
    store->captureUILeaseRegistry().reset();
    advanceSeconds(20);
    EXPECT_EQ(reporter.lines.size(), lines);
}

TEST_F(InventoryReloadTest, ReloadDuringHardReconnectUpdatesTheInventoryOnly) {
    auto card = harness.addDefaultCard();
    hooks.snapshot = CaptureWindowHooks::SingleWorkspaceSnapshot{card->uniqueID(), QString()};  // would restore
    Access::usbSetHardReconnect(*window, true);

    window->reloadCaptureDevices();
    drain();

    EXPECT_EQ(window->devices().size(), 1u);
    EXPECT_EQ(windowLog(QStringLiteral("[Reload]")),
              QStringList{QStringLiteral("[Reload] device selection held — bounded hard reconnect in progress")});
    EXPECT_TRUE(hooks.calls.isEmpty());
    EXPECT_TRUE(window->selectedDeviceID().isEmpty());
    EXPECT_FALSE(store->isRunning());
    EXPECT_FALSE(store->isStarting());

    // Once the hard reconnect is over the held restore goes ahead.
    Access::usbSetHardReconnect(*window, false);
    window->reloadCaptureDevices();
    drain();
    EXPECT_EQ(hooks.calls, QStringList{QStringLiteral("restore")});
}

TEST_F(InventoryReloadTest, SavedSingleSourceIsRestoredOnlyWhenEverythingHolds) {
    struct Case {
        const char* name;
        bool single;
        QString savedDevice;
        bool confirmed;
        bool restores;
    };
    const Case cases[] = {
        {"single workspace, saved device", true, QStringLiteral("0x1420000345f2130"), false, true},
        {"director workspace", false, QStringLiteral("0x1420000345f2130"), false, false},
        {"saved without device", true, QString(), false, false},
        {"a source is confirmed already", true, QStringLiteral("0x1420000345f2130"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hooks.calls.clear();
        hooks.singleWorkspace = c.single;
        hooks.snapshot = CaptureWindowHooks::SingleWorkspaceSnapshot{c.savedDevice, QStringLiteral("embedded")};
        store->setConfirmedPrimarySource(
            c.confirmed ? std::optional(MacPrimarySourceIdentity::nativeCapture(QStringLiteral("elsewhere")))
                        : std::nullopt);
        makeWindow();

        window->reloadCaptureDevices();
        drain();
        window->reloadCaptureDevices();
        drain();

        EXPECT_EQ(hooks.calls.count(QStringLiteral("restore")), c.restores ? 1 : 0);
        EXPECT_EQ(windowLog(QStringLiteral("[Workspace] restoring persisted Single source after fresh inventory")).size(),
                  c.restores ? 1 : 0);
    }
}

TEST_F(InventoryReloadTest, MissingConfirmedCardIsExplainedWithTheBestHint) {
    store->setConfirmedPrimarySource(MacPrimarySourceIdentity::nativeCapture(QStringLiteral("0x1420000345f2130")));
    window->reloadCaptureDevices();
    drain();
    EXPECT_EQ(toastTexts(), QStringList{l10n.localized(QStringLiteral("source.unavailable_message"))});

    // With the card on the bus but its video unpublished, the hint says more.
    plugMS2130OnUsb();
    makeWindow();
    window->reloadCaptureDevices();
    drain();
    EXPECT_EQ(toastTexts(), (QStringList{ms2130Hint(), ms2130Hint()}));
    EXPECT_TRUE(window->selectedDeviceID().isEmpty());
}

TEST_F(InventoryReloadTest, DisconnectedConfirmedCardIsSelectedButNotConnected) {
    auto card = harness.addDefaultCard();
    confirm(card);
    store->setDeviceDisconnected(true);

    window->reloadCaptureDevices();
    drain();

    EXPECT_EQ(window->selectedDeviceID(), card->uniqueID());
    EXPECT_FALSE(store->isStarting());
    EXPECT_FALSE(store->isRunning());
    EXPECT_TRUE(windowLog(QStringLiteral("[Connect]")).isEmpty());
}

// Relies on connectToSelectedDevice: the reload hands the confirmed card to it.
TEST_F(InventoryReloadTest, ConfirmedCardIsSelectedAndConnected) {
    auto card = harness.addDefaultCard();
    confirm(card);

    window->reloadCaptureDevices();
    drain();
    EXPECT_EQ(window->selectedDeviceID(), card->uniqueID());
    advanceSeconds(0.5);

    EXPECT_TRUE(store->isRunning());
    ASSERT_TRUE(store->currentVideoInput());
    EXPECT_EQ(store->currentVideoInput()->device()->uniqueID(), card->uniqueID());
}

}  // namespace
}  // namespace framewell::test
