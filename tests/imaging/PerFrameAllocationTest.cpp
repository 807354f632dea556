// Built as a binary of its own: it replaces the global allocation functions
// to count them, which no other test should see.
#include "imaging/enhancement/CapturePreviewClock.h"
#include "imaging/enhancement/SpatialFramePaceWindow.h"
#include "imaging/enhancement/SpatialPreviewBudget.h"
#include "imaging/enhancement/SpatialPreviewDegradationLadder.h"
#include "imaging/enhancement/SpatialPreviewPolicy.h"
#include "imaging/enhancement/SpatialSceneCadenceAnalyzer.h"

#include "support/CountingOperatorNew.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

// The per-frame decisions of the live enhancement, in the renderer's order,
// for one frame of a steady 30 fps source whose picture keeps changing.
struct FrameDecisions {
    CapturePreviewClock clock;
    SpatialPreviewPolicy policy;
    SpatialSceneCadenceAnalyzer cadence;
    SpatialPreviewBudget budget{11.5, 8, 3};
    SpatialPreviewDegradationLadder ladder;
    SpatialFramePaceWindow pace;
    std::uint64_t epoch = 1;
    std::uint64_t blended = 0;
    double p95Total = 0.0;

    void run(std::uint64_t sequence) {
        const double arrival = 1000.0 + double(sequence) / 30.0;
        const double driver = 40.0 + double(sequence) / 30.0;
        const PreviewClockStamp stamp = clock.advance(epoch, sequence, driver, arrival);

        SpatialPreviewRequest request;
        request.enabled = true;
        request.sourceEpoch = epoch;
        request.sequence = sequence;
        request.presentationTime = stamp.presentationTime;
        request.receivedAt = arrival;
        request.input = {1920, 1080};
        request.output = {3840, 2160};
        if (policy.evaluate(request, std::nullopt, true, true, arrival + 0.005, true, epoch)) {
            return;
        }

        std::array<std::uint8_t, SpatialLumaSignature::sampleCount> grid{};
        for (std::size_t i = 0; i < grid.size(); ++i) {
            grid[i] = std::uint8_t((sequence * 7 + i * 3) % 256);
        }
        const SpatialCadenceResult result =
            cadence.analyze(SpatialLumaSignature::fromGrid(grid), false, stamp.presentationTime);
        blended += frameGenCadenceEligible(true, false, result, false, result.estimatedContentFPS) ? 1 : 0;

        const double gpuMilliseconds = 4.0 + double(sequence % 5);
        budget.setMaximumMilliseconds(11.5);
        budget.record(gpuMilliseconds, true);
        ladder.tryRecover(arrival);
        pace.record(epoch, gpuMilliseconds, stamp.presentationTime);
        const SpatialPaceSnapshot paceNow = pace.snapshot(stamp.presentationTime);
        const SpatialBudgetSnapshot budgetNow = budget.snapshot();
        p95Total += budgetNow.p95Milliseconds.value_or(0.0) + paceNow.gpuP95Milliseconds.value_or(0.0);
    }
};

TEST(ImagingPerFrameAllocations, SteadyStateFramesAllocateNothing) {
    FrameDecisions decisions;
    std::uint64_t sequence = 1;
    for (; sequence <= 100; ++sequence) {
        decisions.run(sequence);
    }
    long counted = 0;
    {
        const test::AllocationCounter counter;
        for (const std::uint64_t end = sequence + 1000; sequence < end; ++sequence) {
            decisions.run(sequence);
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);

    // The frames went through every stage: the window is full at its ten
    // seconds, the budget holds, and the cadence was steady enough to blend.
    EXPECT_GE(decisions.pace.presents().size(), 300u);
    EXPECT_LE(decisions.pace.presents().size(), 301u);
    EXPECT_EQ(decisions.budget.samples().size(), SpatialPreviewBudget::sampleWindow);
    EXPECT_EQ(decisions.budget.reason(), std::nullopt);
    EXPECT_FALSE(decisions.clock.fallbackActive());
    EXPECT_GT(decisions.blended, 900u);
    EXPECT_GT(decisions.p95Total, 0.0);
}

// Kept through a volatile pointer so the allocation cannot be optimised away.
SpatialPreviewBudget* volatile boxedBudget = nullptr;

// The counter itself sees allocations, so a zero above means something.
TEST(ImagingPerFrameAllocations, TheCounterSeesAnAllocation) {
    const test::AllocationCounter counter;
    boxedBudget = new SpatialPreviewBudget(11.5, 8, 3);  // the object and its sample storage
    const long counted = counter.count();
    delete boxedBudget;
    EXPECT_EQ(counted, 2);
}

}  // namespace
}  // namespace framewell
