#include "capture/engine/CaptureOutputExportGate.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace framewell {
namespace {

// Jobs that record their start and keep their completion for the test to call.
struct JobLog {
    std::vector<int> started;
    // A deque: completions run while later jobs append theirs.
    std::deque<CaptureOutputExportGate::Completion> completions;

    CaptureOutputExportGate::Job job(int id) {
        return [this, id](CaptureOutputExportGate::Completion completion) {
            started.push_back(id);
            completions.push_back(std::move(completion));
        };
    }
};

TEST(CaptureOutputExportGate, ExportsRunOneAfterAnotherInEnqueueOrder) {
    const auto gate = CaptureOutputExportGate::create();
    JobLog log;
    gate->enqueue(log.job(1));
    gate->enqueue(log.job(2));
    gate->enqueue(log.job(3));
    EXPECT_EQ(log.started, (std::vector<int>{1}));
    EXPECT_TRUE(gate->isRunning());
    EXPECT_EQ(gate->pendingCount(), 2u);

    log.completions[0]();
    EXPECT_EQ(log.started, (std::vector<int>{1, 2}));
    log.completions[1]();
    EXPECT_EQ(log.started, (std::vector<int>{1, 2, 3}));
    log.completions[2]();
    EXPECT_FALSE(gate->isRunning());

    // An idle gate starts the next export at once.
    gate->enqueue(log.job(4));
    EXPECT_EQ(log.started.back(), 4);
}

TEST(CaptureOutputExportGate, CompletionCalledTwiceStartsOnlyOneSuccessor) {
    const auto gate = CaptureOutputExportGate::create();
    JobLog log;
    gate->enqueue(log.job(1));
    gate->enqueue(log.job(2));
    gate->enqueue(log.job(3));

    log.completions[0]();
    log.completions[0]();
    EXPECT_EQ(log.started, (std::vector<int>{1, 2}));
    EXPECT_EQ(gate->pendingCount(), 1u);
}

TEST(CaptureOutputExportGate, JobCompletingInlineLeavesTheGateIdle) {
    const auto gate = CaptureOutputExportGate::create();
    int runs = 0;
    const auto inlineJob = [&](CaptureOutputExportGate::Completion completion) {
        ++runs;
        completion();
    };
    gate->enqueue(inlineJob);
    gate->enqueue(inlineJob);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(gate->isRunning());
}

TEST(CaptureOutputExportGate, CompletionAfterTheGateIsGoneStartsNothing) {
    auto gate = CaptureOutputExportGate::create();
    JobLog log;
    gate->enqueue(log.job(1));
    gate->enqueue(log.job(2));
    gate.reset();
    log.completions[0]();
    EXPECT_EQ(log.started, (std::vector<int>{1}));
}

}  // namespace
}  // namespace framewell
