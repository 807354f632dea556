#include "capture/engine/FrameAnalysisSource.h"
#include "capture/engine/LatestOnlySingleFlightGate.h"
#include "capture/engine/RavikLinkSingleFlightGate.h"
#include "capture/engine/SourceLeasedStateCommitGate.h"
#include "platform/media/PixelBuffer.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

LocalFrameAnalysisRequest request(std::uint64_t sourceGeneration, bool cache, bool detect, bool classify) {
    LocalFrameAnalysisRequest r;
    r.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, 16, 16);
    r.lease = {{7, 1}, sourceGeneration};
    r.cacheFrame = cache;
    r.detectVisualHighlight = detect;
    r.classifyHighlight = classify;
    return r;
}

TEST(LatestOnlySingleFlightGate, RequestsArrivingDuringARunFoldIntoOneCarryingTheNewestFrame) {
    LatestOnlySingleFlightGate<LocalFrameAnalysisRequest> gate(&LocalFrameAnalysisRequest::merged);
    const auto first = request(1, true, false, false);
    const auto second = request(2, false, true, false);
    const auto third = request(3, false, false, true);

    const auto running = gate.submit(first);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->pixelBuffer, first.pixelBuffer);
    EXPECT_FALSE(gate.submit(second).has_value());
    EXPECT_FALSE(gate.submit(third).has_value());

    // One waiting request: the newest frame and lease, the work both waiting
    // requests asked for, nothing of the request that already ran.
    const auto next = gate.takePending();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->pixelBuffer, third.pixelBuffer);
    EXPECT_EQ(next->lease, third.lease);
    EXPECT_FALSE(next->cacheFrame);
    EXPECT_TRUE(next->detectVisualHighlight);
    EXPECT_TRUE(next->classifyHighlight);

    // Nothing more waits: the gate goes idle and runs the next request at once.
    EXPECT_FALSE(gate.takePending().has_value());
    EXPECT_TRUE(gate.submit(request(4, false, false, false)).has_value());
}

TEST(LatestOnlySingleFlightGate, PendingRequestKeepsTheGateBusyWhileItRuns) {
    LatestOnlySingleFlightGate<int> gate([](int, int newer) { return newer; });
    ASSERT_EQ(gate.submit(1), 1);
    EXPECT_FALSE(gate.submit(2));
    EXPECT_EQ(gate.takePending(), 2);
    // 2 runs now; a request arriving meanwhile must wait for it.
    EXPECT_FALSE(gate.submit(3));
    EXPECT_EQ(gate.takePending(), 3);
    EXPECT_FALSE(gate.takePending());
}

TEST(RavikLinkSingleFlightGate, AdmitsOneAnalysisAtATime) {
    RavikLinkSingleFlightGate gate;
    EXPECT_TRUE(gate.tryBegin());
    EXPECT_FALSE(gate.tryBegin());
    gate.finish();
    EXPECT_TRUE(gate.tryBegin());
}

TEST(SourceLeasedStateCommitGate, WritesOnlyWhileTheSourceHoldsItsLease) {
    for (const bool leased : {true, false}) {
        SCOPED_TRACE(leased);
        SourceLeasedStateCommitGate gate;
        int writes = 0;
        EXPECT_EQ(gate.commit([&] { return leased; }, [&] { ++writes; }), leased);
        EXPECT_EQ(writes, leased ? 1 : 0);
    }
}

}  // namespace
}  // namespace framewell
