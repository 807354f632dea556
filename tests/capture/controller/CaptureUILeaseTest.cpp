#include "../engine/EngineTestFixture.h"

#include "capture/controller/CaptureDeviceController.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace framewell::test {
namespace {

class CaptureUILeaseTest : public EngineTestFixture {
protected:
    void SetUp() override { makeStore(); }

    std::unique_ptr<CaptureDeviceController> makeWindow() {
        return std::make_unique<CaptureDeviceController>(CaptureDeviceController::Services{
            .store = store.get(),
            .deviceManager = &harness.deviceManager,
            .scheduler = &scheduler,
            .logger = &log,
            .defaults = &defaults,
        });
    }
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
    auto window = makeWindow();
    int changes = 0;
    QObject::connect(window.get(), &CaptureDeviceController::changed, [&] { ++changes; });
    window->acquireCaptureUILease();
    const QUuid lease = *window->captureUILease();
    window->acquireCaptureUILease();
    EXPECT_EQ(*window->captureUILease(), lease);
    EXPECT_EQ(changes, 1);
}

TEST_F(CaptureUILeaseTest, GuardFailsWhenTheEngineForgetsTheLease) {
    auto window = makeWindow();
    window->acquireCaptureUILease();
    store->captureUILeaseRegistry().reset();  // application shutdown
    EXPECT_TRUE(window->captureUILease());
    EXPECT_FALSE(window->hasActiveCaptureLease());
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

}  // namespace
}  // namespace framewell::test
