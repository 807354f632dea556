#include "capture/engine/CaptureUILeaseRegistry.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

bool runsHandler(const CaptureUILeaseRegistry& registry, const QUuid& lease, int& calls) {
    const auto handler = registry.hdmiRelockHandler(lease);
    if (!handler) {
        return false;
    }
    const int before = calls;
    (*handler)();
    return calls == before + 1;
}

TEST(CaptureUILeaseRegistry, ClosingOneWindowKeepsTheOtherWindowsLeaseAndHandler) {
    CaptureUILeaseRegistry registry;
    const QUuid first = registry.acquire();
    const QUuid second = registry.acquire();
    ASSERT_NE(first, second);
    int firstCalls = 0;
    int secondCalls = 0;
    ASSERT_TRUE(registry.setHDMIRelockHandler([&] { ++firstCalls; }, first));
    ASSERT_TRUE(registry.setHDMIRelockHandler([&] { ++secondCalls; }, second));

    registry.release(first);

    EXPECT_FALSE(registry.isActive(first));
    EXPECT_FALSE(registry.hdmiRelockHandler(first).has_value());
    EXPECT_FALSE(registry.setHDMIRelockHandler([] {}, first));
    EXPECT_TRUE(registry.isActive(second));
    EXPECT_TRUE(runsHandler(registry, second, secondCalls));
    EXPECT_EQ(firstCalls, 0);
}

TEST(CaptureUILeaseRegistry, HandlerForALeaseNeverAcquiredIsRefusedAndNotStored) {
    CaptureUILeaseRegistry registry;
    registry.acquire();
    const QUuid stranger = QUuid::createUuid();
    EXPECT_FALSE(registry.isActive(stranger));
    EXPECT_FALSE(registry.setHDMIRelockHandler([] {}, stranger));
    EXPECT_FALSE(registry.hdmiRelockHandler(stranger).has_value());
}

TEST(CaptureUILeaseRegistry, NewHandlerReplacesTheWindowsPreviousOne) {
    CaptureUILeaseRegistry registry;
    const QUuid lease = registry.acquire();
    int oldCalls = 0;
    int newCalls = 0;
    registry.setHDMIRelockHandler([&] { ++oldCalls; }, lease);
    registry.setHDMIRelockHandler([&] { ++newCalls; }, lease);
    EXPECT_TRUE(runsHandler(registry, lease, newCalls));
    EXPECT_EQ(oldCalls, 0);
}

TEST(CaptureUILeaseRegistry, ResetForgetsEveryLeaseAndHandler) {
    CaptureUILeaseRegistry registry;
    const QUuid first = registry.acquire();
    const QUuid second = registry.acquire();
    registry.setHDMIRelockHandler([] {}, first);

    registry.reset();

    for (const QUuid& lease : {first, second}) {
        EXPECT_FALSE(registry.isActive(lease));
        EXPECT_FALSE(registry.hdmiRelockHandler(lease).has_value());
    }
}

}  // namespace
}  // namespace framewell
