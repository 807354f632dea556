#include "capture/engine/CaptureSessionResetDriver.h"

#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace framewell {
namespace {

struct StepRecord {
    std::string step;
    bool onLifecycleQueue;
    friend bool operator==(const StepRecord&, const StepRecord&) = default;
};

void PrintTo(const StepRecord& record, std::ostream* os) {
    *os << record.step << (record.onLifecycleQueue ? "@lifecycle" : "@main");
}

class CaptureSessionResetDriverTest : public ::testing::Test {
protected:
    void record(const char* step) {
        std::lock_guard guard(lock);
        steps.push_back({step, queue->isCurrent()});
    }
    std::vector<StepRecord> recorded() {
        std::lock_guard guard(lock);
        return steps;
    }
    CaptureSessionResetDriver::Steps makeSteps() {
        return {
            .stop =
                [this](const std::function<void()>& stopSession) {
                    record("stop begin");
                    stopSession();
                    record("stop end");
                },
            .drain = [this] { record("drain"); },
            .install = [this] { record("install"); },
            .finish = [this] { record("finish"); },
        };
    }

    std::mutex lock;
    std::vector<StepRecord> steps;
    platform::VirtualClock clock;
    platform::ManualScheduler main{clock};
    std::shared_ptr<platform::SerialQueue> queue =
        std::make_shared<platform::SerialQueue>(QStringLiteral("com.ravik.test.capture-lifecycle"));
    CaptureSessionResetDriver driver{queue, main};
};

TEST_F(CaptureSessionResetDriverTest, StopsAndDrainsOnTheLifecycleQueueThenInstallsAndFinishesOnMain) {
    driver.run(makeSteps(), [this] { record("inner stop"); });
    queue->sync([] {});

    const std::vector<StepRecord> offMain{
        {"stop begin", true}, {"inner stop", true}, {"stop end", true}, {"drain", true}};
    EXPECT_EQ(recorded(), offMain);
    // Install and finish travel together as one main-thread block.
    EXPECT_EQ(main.pendingCount(), 1u);

    EXPECT_EQ(main.runPending(), 1u);
    auto all = offMain;
    all.push_back({"install", false});
    all.push_back({"finish", false});
    EXPECT_EQ(recorded(), all);
}

TEST_F(CaptureSessionResetDriverTest, PassesRunInTheOrderTheyWereQueued) {
    auto labelled = [this](std::string label) {
        CaptureSessionResetDriver::Steps s;
        s.drain = [this, label] { record(("drain " + label).c_str()); };
        s.finish = [this, label] { record(("finish " + label).c_str()); };
        return s;
    };
    driver.run(labelled("1"), nullptr);
    driver.run(labelled("2"), nullptr);
    queue->sync([] {});
    main.runPending();

    const std::vector<StepRecord> expected{
        {"drain 1", true}, {"drain 2", true}, {"finish 1", false}, {"finish 2", false}};
    EXPECT_EQ(recorded(), expected);
}

}  // namespace
}  // namespace framewell
