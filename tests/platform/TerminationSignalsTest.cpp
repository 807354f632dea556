#include "platform/MainThread.h"
#include "platform/TerminationSignals.h"

#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <vector>

using namespace framewell::platform;

namespace {

constexpr int kBoundMs = 5000;  // generous: only reached when something is broken

std::atomic<int> dummyCalls{0};
void dummyHandler(int) { dummyCalls.fetch_add(1); }

// Installs dummyHandler for the termination signals for one test (so a
// stray signal cannot end the test binary) and restores what was there.
class TerminationSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dummyCalls = 0;
        struct sigaction action {};
        action.sa_handler = &dummyHandler;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ASSERT_EQ(::sigaction(kSignals[i], &action, &saved_[i]), 0);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &saved_[i], nullptr);
        }
    }

    using Handler = void (*)(int);
    static Handler currentHandler(int signalNumber) {
        struct sigaction current {};
        ::sigaction(signalNumber, nullptr, &current);
        return current.sa_handler;
    }

    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
    std::array<struct sigaction, 3> saved_{};
};

}  // namespace

TEST_F(TerminationSignalsTest, SigtermIsDeliveredOnTheMainThread) {
    std::vector<int> received;
    bool onMain = false;
    TerminationSignals installed([&](int signalNumber) {
        received.push_back(signalNumber);
        onMain = isMainThread();
    });
    EXPECT_NE(currentHandler(SIGTERM), &dummyHandler);

    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(received.empty());  // not from inside the signal handler
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, kBoundMs));
    EXPECT_EQ(received, std::vector<int>{SIGTERM});
    EXPECT_TRUE(onMain);
    EXPECT_EQ(dummyCalls.load(), 0);
}

TEST_F(TerminationSignalsTest, SigintAndSighupArriveInOrder) {
    std::vector<int> received;
    TerminationSignals installed([&](int signalNumber) { received.push_back(signalNumber); });

    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() >= 2; }, kBoundMs));
    EXPECT_EQ(received, (std::vector<int>{SIGINT, SIGHUP}));
}

TEST_F(TerminationSignalsTest, DestructionRestoresThePreviousHandlers) {
    {
        TerminationSignals installed([](int) {});
        for (const int signalNumber : kSignals) {
            EXPECT_NE(currentHandler(signalNumber), &dummyHandler);
        }
    }
    for (const int signalNumber : kSignals) {
        EXPECT_EQ(currentHandler(signalNumber), &dummyHandler);
    }
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(dummyCalls.load(), 1);
}

TEST_F(TerminationSignalsTest, CanBeInstalledAgainAfterDestruction) {
    { TerminationSignals first([](int) {}); }
    int calls = 0;
    TerminationSignals second([&](int) { ++calls; });
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, kBoundMs));
}
