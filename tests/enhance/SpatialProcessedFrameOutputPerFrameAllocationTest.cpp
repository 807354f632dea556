// Built as a binary of its own: it replaces the global allocation functions
// to count them, which no other test should see.
#include "enhance/enhancement/SpatialProcessedFrameOutput.h"

#include "capture/recording/ProcessedFrameBus.h"
#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/enhancement/SpatialPreviewPassEncoder.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/cpu/CpuComputeDevice.h"

#include "support/CountingOperatorNew.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace framewell {
namespace {

namespace compute = platform::compute;
using Consumer = ProcessedFrameConsumer;
using Output = SpatialProcessedFrameOutput;

// Frame after frame, as the renderer drives it: collecting the copies of
// two consumers (one taking generated frames) into the frame's command
// buffer and publishing them costs the renderer's thread nothing but the
// one publishing job per frame: recycled buffers cost nothing.
TEST(SpatialProcessedFrameOutputPerFrameAllocations, SteadyStateFramesAllocateOnlyThePublishingJob) {
    const auto device = compute::CpuComputeDevice::make({2, nullptr});
    const auto queue = device->makeQueue(compute::QueuePriority::interactive, "bus output allocations");
    auto made = SpatialPreviewPassEncoder::make(device);
    ASSERT_TRUE(made.has_value());
    const std::unique_ptr<SpatialPreviewPassEncoder> encoder = std::move(*made);
    const auto texture = [&device] { return device->makeTexture({64, 36}); };
    const auto real = texture();
    const auto generated = texture();
    const auto base = texture();
    EnhancementProfile profile;
    profile.exclusionZone = EnhancementExclusionZone::bottomLeftMinimap;

    ProcessedFrameBus bus([] { return 10.0; }, {});
    int published = 0;
    bus.registerTap(ProcessedFrameTap{Consumer::virtualCamera, 32, 18, 0, true},
                    [&published](const ProcessedFrame&) { ++published; });
    bus.registerTap(ProcessedFrameTap{Consumer::recording, 0, 0, 0, false},
                    [&published](const ProcessedFrame&) { ++published; });
    std::vector<std::function<void()>> jobs;
    jobs.reserve(4);
    Output output(bus, [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); }, [] { return 20.0; });

    std::vector<Output::Entry> entries;
    long counted = 0;
    std::int64_t pts = 0;
    const auto step = [&] {
        const auto commandBuffer = queue->makeCommandBuffer();
        {
            const test::AllocationCounter counter;
            const Output::Timestamps times = output.advance(platform::MediaTime{pts += 33, 1000},
                                                            platform::MediaTime{33, 1000}, true);
            output.collect(entries, real, generated, base, times, profile, *encoder, *commandBuffer);
            counted += counter.count();
        }
        ASSERT_EQ(entries.size(), pts == 33 ? 2U : 3U) << "no in-between copy on the first frame";
        ASSERT_TRUE(commandBuffer->commit().has_value());
        ASSERT_TRUE(commandBuffer->waitCompleted(std::chrono::seconds(30)));
        {
            const test::AllocationCounter counter;
            const Output::Timestamps times{platform::MediaTime{pts, 1000}, platform::MediaTime{33, 2000},
                                           platform::MediaTime{2 * pts - 33, 2000}, platform::MediaTime{33, 2000}};
            output.publish(std::move(entries), false, times);
            counted += counter.count();
        }
        entries.clear();
        for (auto& job : jobs) {
            job();
        }
        jobs.clear();
    };
    for (int i = 0; i < 10; ++i) {
        step();
    }
    counted = 0;
    published = 0;
    constexpr int frames = 200;
    for (int i = 0; i < frames; ++i) {
        step();
    }
    EXPECT_EQ(counted, frames) << "one publishing job a frame, nothing else";
    EXPECT_EQ(published, 3 * frames);
}

}  // namespace
}  // namespace framewell
