#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/ManualScheduler.h"
#include "platform/NotificationCenter.h"
#include "support/ScopedMainScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace framewell::platform;
using framewell::test::ScopedMainScheduler;
using Observation = NotificationCenter::Observation;

namespace {
const QString kA = QStringLiteral("com.ravik.test.A");
const QString kB = QStringLiteral("com.ravik.test.B");
}  // namespace

TEST(NotificationCenter, DeliversToEveryObserverOfTheNameInRegistrationOrder) {
    NotificationCenter center;
    std::string order;
    const Observation o1 = center.addObserver(kA, [&](const Notification&) { order += '1'; });
    const Observation o2 = center.addObserver(kB, [&](const Notification&) { order += 'B'; });
    const Observation o3 = center.addObserver(kA, [&](const Notification&) { order += '2'; });
    const Observation o4 = center.addObserver(kA, [&](const Notification&) { order += '3'; });

    center.post(kA);
    EXPECT_EQ(order, "123");
    center.post(kB);
    EXPECT_EQ(order, "123B");
    center.post(QStringLiteral("com.ravik.test.nobody"));
    EXPECT_EQ(order, "123B");
}

TEST(NotificationCenter, CarriesObjectAndUserInfo) {
    NotificationCenter center;
    std::optional<Notification> received;
    const Observation o = center.addObserver(kA, [&](const Notification& n) { received = n; });

    center.post(kA, 42, QVariantMap{{QStringLiteral("key"), QStringLiteral("value")}});
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->name, kA);
    ASSERT_TRUE(received->object.has_value());
    EXPECT_EQ(std::any_cast<int>(received->object), 42);
    EXPECT_EQ(received->userInfo.value(QStringLiteral("key")).toString(), QStringLiteral("value"));

    center.post(Notification{kA, {}, {}});
    EXPECT_FALSE(received->object.has_value());
    EXPECT_TRUE(received->userInfo.isEmpty());
}

TEST(NotificationCenter, PostingAnUnobservedNameQueuesNothingForLaterObservers) {
    VirtualClock clock;
    ManualScheduler scheduler(clock);
    const ScopedMainScheduler mainScope(scheduler);
    NotificationCenter center;

    center.post(kA);
    int calls = 0;
    const Observation o = center.addObserver(kA, [&](const Notification&) { ++calls; });
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.runPending();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, ObserverRemovedByAnotherHandlerDuringDeliveryIsNotCalled) {
    NotificationCenter center;
    std::string order;
    Observation second;
    const Observation first = center.addObserver(kA, [&](const Notification&) {
        order += '1';
        second.reset();
    });
    second = center.addObserver(kA, [&](const Notification&) { order += '2'; });
    const Observation third = center.addObserver(kA, [&](const Notification&) { order += '3'; });

    center.post(kA);
    EXPECT_EQ(order, "13");
    EXPECT_FALSE(second.isActive());
}

TEST(NotificationCenter, HandlerRemovingItselfRunsToTheEndAndIsNotCalledAgain) {
    NotificationCenter center;
    int calls = 0;
    auto captured = std::make_shared<std::string>("still alive");
    Observation self;
    self = center.addObserver(kA, [&calls, &self, captured](const Notification&) {
        ++calls;
        self.reset();
        // The handler's own captures must survive its removal until it returns.
        EXPECT_EQ(*captured, "still alive");
    });
    captured.reset();

    center.post(kA);
    center.post(kA);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(self.isActive());
}

TEST(NotificationCenter, ObserverAddedDuringDeliveryIsNotCalledForThatPost) {
    NotificationCenter center;
    std::string order;
    Observation late;
    const Observation first = center.addObserver(kA, [&](const Notification&) {
        order += '1';
        if (!late.isActive()) {
            late = center.addObserver(kA, [&](const Notification&) { order += 'L'; });
        }
    });

    center.post(kA);
    EXPECT_EQ(order, "1");
    center.post(kA);
    EXPECT_EQ(order, "11L");
}

TEST(NotificationCenter, NestedPostFromAHandlerIsDeliveredSynchronously) {
    NotificationCenter center;
    std::string order;
    const Observation a = center.addObserver(kA, [&](const Notification&) {
        order += "a(";
        center.post(kB);
        order += ")";
    });
    const Observation b = center.addObserver(kB, [&](const Notification&) { order += 'b'; });
    center.post(kA);
    EXPECT_EQ(order, "a(b)");
}

TEST(NotificationCenter, ObservationDestructionAndResetRemove) {
    NotificationCenter center;
    int calls = 0;
    {
        const Observation o = center.addObserver(kA, [&](const Notification&) { ++calls; });
        EXPECT_TRUE(o.isActive());
        center.post(kA);
    }
    center.post(kA);
    EXPECT_EQ(calls, 1);

    Observation o = center.addObserver(kA, [&](const Notification&) { ++calls; });
    o.reset();
    EXPECT_FALSE(o.isActive());
    center.post(kA);
    EXPECT_EQ(calls, 1);
    o.reset();  // idempotent

    const Observation empty;
    EXPECT_FALSE(empty.isActive());
}

TEST(NotificationCenter, MovesTransferTheRegistration) {
    NotificationCenter center;
    std::string calls;
    Observation first = center.addObserver(kA, [&](const Notification&) { calls += 'x'; });

    Observation moved(std::move(first));
    EXPECT_FALSE(first.isActive());  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_TRUE(moved.isActive());
    first.reset();  // resetting the moved-from one must not remove the registration
    center.post(kA);
    EXPECT_EQ(calls, "x");

    Observation other = center.addObserver(kA, [&](const Notification&) { calls += 'y'; });
    other = std::move(moved);  // drops y's registration, takes over x's
    EXPECT_TRUE(other.isActive());
    EXPECT_FALSE(moved.isActive());  // NOLINT(bugprone-use-after-move)
    center.post(kA);
    EXPECT_EQ(calls, "xx");

    {
        const Observation sink = std::move(other);
    }
    center.post(kA);
    EXPECT_EQ(calls, "xx");
}

TEST(NotificationCenter, ObservationOutlivingTheCenterIsHarmless) {
    auto center = std::make_unique<NotificationCenter>();
    Observation o = center->addObserver(kA, [](const Notification&) {});
    Observation other = center->addObserver(kA, [](const Notification&) {});
    EXPECT_TRUE(o.isActive());
    center.reset();
    EXPECT_FALSE(o.isActive());
    o.reset();
    Observation moved(std::move(other));
    EXPECT_FALSE(moved.isActive());
}

TEST(NotificationCenter, PostFromAnotherThreadArrivesOnTheMainThread) {
    VirtualClock clock;
    ManualScheduler scheduler(clock);
    const ScopedMainScheduler mainScope(scheduler);
    NotificationCenter center;

    int calls = 0;
    bool onMain = false;
    std::thread::id deliveredOn;
    const Observation o = center.addObserver(kA, [&](const Notification& n) {
        ++calls;
        onMain = isMainThread();
        deliveredOn = std::this_thread::get_id();
        EXPECT_EQ(std::any_cast<int>(n.object), 7);
    });

    std::thread poster([&] { center.post(kA, 7); });
    poster.join();
    EXPECT_EQ(calls, 0);  // re-posted to the main scheduler, not delivered on the poster
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    EXPECT_EQ(scheduler.runPending(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());

    center.post(kA, 7);  // on the main thread: synchronous, nothing queued
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(NotificationCenter, PostFromAnotherThreadIsDroppedWhenTheCenterIsGone) {
    VirtualClock clock;
    ManualScheduler scheduler(clock);
    const ScopedMainScheduler mainScope(scheduler);
    auto center = std::make_unique<NotificationCenter>();
    int calls = 0;
    Observation o = center->addObserver(kA, [&](const Notification&) { ++calls; });

    std::thread poster([&] { center->post(kA); });
    poster.join();
    center.reset();
    EXPECT_EQ(scheduler.runPending(), 1u);
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, DefaultCenterIsOneInstance) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
    int calls = 0;
    const Observation o = center.addObserver(kA, [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post(kA);
    EXPECT_EQ(calls, 1);
}
