// Built as a binary of its own: it replaces the global allocation functions
// to count them, which no other test should see.
#include "imaging/enhancement/CapturePreviewClock.h"
#include "imaging/enhancement/SpatialFramePaceWindow.h"
#include "imaging/enhancement/SpatialPreviewBudget.h"
#include "imaging/enhancement/SpatialPreviewDegradationLadder.h"
#include "imaging/enhancement/SpatialPreviewPolicy.h"
#include "imaging/enhancement/SpatialSceneCadenceAnalyzer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&p, alignment, size) != 0) {
            p = nullptr;
        }
    } else {
        p = std::malloc(size);
    }
    return p;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment = 0) {
    if (void* p = allocate(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}

// Allocations made between construction and `count()`.
class AllocationCounter {
public:
    AllocationCounter() {
        allocations = 0;
        counting = true;
    }
    ~AllocationCounter() { counting = false; }
    long count() const { return allocations.load(); }
};

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateOrThrow(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, std::size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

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
        const AllocationCounter counter;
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
    const AllocationCounter counter;
    boxedBudget = new SpatialPreviewBudget(11.5, 8, 3);  // the object and its sample storage
    const long counted = counter.count();
    delete boxedBudget;
    EXPECT_EQ(counted, 2);
}

}  // namespace
}  // namespace framewell
