#include "USBControllerTestSupport.h"

#include "capture/controller/CaptureDeviceController.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace framewell::test {
namespace {

class CaptureUILeaseTest : public ControllerTestFixture {
protected:
    void SetUp() override { makeStore(); }

    std::unique_ptr<CaptureDeviceController> makeWindow() { return makeBareWindow(); }
};

TEST_F(CaptureUILeaseTest, ClosingOneWindowReleasesOnlyItsOwnLease) {
    auto first = makeWindow();
    auto second = makeWindow();
    EXPECT_FALSE(first->hasActiveCaptureLease());  // not shown yet

    first->acquireCaptureUILease();
    second->acquireCaptureUILease();
    ASSERT_TRUE(first->captureUILease());
    ASSERT_TRUE(second->captureUILease());
    EXPECT_NE(*first->captureUILease(), *second->captureUILease());

    const QUuid firstLease = *first->captureUILease();
    first->releaseCaptureUILease();
    EXPECT_FALSE(first->captureUILease());
    EXPECT_FALSE(first->hasActiveCaptureLease());
    EXPECT_FALSE(store->captureUILeaseRegistry().isActive(firstLease));
    EXPECT_TRUE(second->hasActiveCaptureLease());

    // A second close of the same window must not touch anyone else's lease.
    first->releaseCaptureUILease();
    EXPECT_TRUE(second->hasActiveCaptureLease());
}

TEST_F(CaptureUILeaseTest, AcquireKeepsTheLeaseAWindowAlreadyHolds) {
    auto shown = makeWindow();
    int changes = 0;
    QObject::connect(shown.get(), &CaptureDeviceController::changed, [&] { ++changes; });
    shown->acquireCaptureUILease();
    const QUuid lease = *shown->captureUILease();
    shown->acquireCaptureUILease();
    EXPECT_EQ(*shown->captureUILease(), lease);
    EXPECT_EQ(changes, 1);
}

TEST_F(CaptureUILeaseTest, GuardFailsWhenTheEngineForgetsTheLease) {
    auto shown = makeWindow();
    shown->acquireCaptureUILease();
    store->captureUILeaseRegistry().reset();  // application shutdown
    EXPECT_TRUE(shown->captureUILease());
    EXPECT_FALSE(shown->hasActiveCaptureLease());
}

TEST_F(CaptureUILeaseTest, DestroyedWindowGivesItsLeaseBack) {
    auto staying = makeWindow();
    staying->acquireCaptureUILease();
    QUuid lease;
    {
        auto closing = makeWindow();
        closing->acquireCaptureUILease();
        lease = *closing->captureUILease();
    }
    EXPECT_FALSE(store->captureUILeaseRegistry().isActive(lease));
    EXPECT_TRUE(staying->hasActiveCaptureLease());
}

// A window that closes while it still holds its lease: nothing it scheduled
// may act afterwards, not even the steps whose own lease guard would pass.
class WindowWorkCancelTest : public USBControllerTest {
protected:
    void SetUp() override {
        clock.advance(std::chrono::seconds(100));
        makeWindow();
    }
};

TEST_F(WindowWorkCancelTest, PendingRetryDriftCheckAndDeferredAttachDoNotRunAfterTheClose) {
    plugMS2130OnUsb();  // on the bus with no video device: the retry starts
    platform::CaptureDeviceDescription audioEndpoint;
    audioEndpoint.uniqueID = QStringLiteral("uac-345f-2130");
    audioEndpoint.name = QStringLiteral("USB Capture HDMI Digital Audio");
    window->handleCaptureDeviceConnected(audioEndpoint);
    drain();  // the device listing answers from the engine's utility thread
    Access::driftScheduleSustained(*window, QStringLiteral("card-1"), ChipFamily::ms2130, 60);
    Access::actionsSetDeferredAudioAttach(*window, QStringLiteral("uac-345f-2130"));
    ASSERT_TRUE(window->videoDiscoveryRetryActive());
    ASSERT_TRUE(Access::driftSustainedScheduled(*window));
    const qsizetype linesBefore = reporter.lines.size();

    window->cancelWindowWork();
    EXPECT_FALSE(window->videoDiscoveryRetryActive());
    EXPECT_FALSE(Access::driftSustainedScheduled(*window));
    EXPECT_FALSE(window->deferredAudioAttachDeviceID().has_value());

    // Past every retry attempt: left running, the retry ends in the hint.
    advanceSeconds(60);
    EXPECT_TRUE(toastTexts().isEmpty());
    EXPECT_EQ(reporter.lines.size(), linesBefore);
    EXPECT_TRUE(window->hasActiveCaptureLease());  // the lease is the close's other step
}

}  // namespace
}  // namespace framewell::test
