// Built as a binary of its own: it replaces the global allocation functions
// to count them, which no other test should see.
#include "enhance/enhancement/MetalFXSpatialPreviewEnhancer.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/cpu/CpuComputeDevice.h"

#include "support/CountingOperatorNew.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace framewell {
namespace {

namespace compute = platform::compute;

// Once its scaler set is cached, encoding a frame (the checks, the passes,
// the completion handler) allocates nothing, in one pass or two.
TEST(MetalFXSpatialPreviewEnhancerPerFrameAllocations, SteadyStateEncodesAllocateNothing) {
    for (const bool twoPasses : {false, true}) {
        SCOPED_TRACE(twoPasses ? "two passes" : "one pass");
        const auto device = compute::CpuComputeDevice::make({2, nullptr});
        const auto queue = device->makeQueue(compute::QueuePriority::interactive, "allocations");
        const auto enhancer = MetalFXSpatialPreviewEnhancer::make(device, SpatialPreviewPolicy{});
        enhancer->beginEpoch(1);
        const auto input = device->makeTexture({64, 36, compute::TextureFormat::bgra8, compute::textureShaderRead});
        const std::optional<SpatialPreviewExtent> intermediate =
            twoPasses ? std::optional(SpatialPreviewExtent{96, 54}) : std::nullopt;

        const auto requestFor = [](int frame) {
            SpatialPreviewRequest request;
            request.enabled = true;
            request.sourceEpoch = 1;
            request.sequence = std::uint64_t(frame);
            request.presentationTime = frame / 60.0;
            request.receivedAt = 10.0;
            request.input = {64, 36};
            request.output = {128, 72};
            return request;
        };
        const auto settle = [](const compute::CommandBuffer& commandBuffer, const MetalFXSpatialPreviewEnhancer& e) {
            ASSERT_TRUE(commandBuffer.waitCompleted(std::chrono::seconds(30)));
            // The completion handler runs just after the buffer finishes.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (e.counters().inFlight && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
        };
        {
            // The first frame builds the set. Meanwhile a second buffer is
            // out too, with two passes, so the queue holds two recycled
            // buffers whose lists have grown: one is always free below,
            // while the device still holds the last frame's for a moment.
            const auto other = MetalFXSpatialPreviewEnhancer::make(device, SpatialPreviewPolicy{});
            other->beginEpoch(1);
            const auto first = queue->makeCommandBuffer();
            const auto second = queue->makeCommandBuffer();
            ASSERT_TRUE(std::holds_alternative<MetalFXSpatialPreviewEnhancer::EncodedFrame>(
                enhancer->encode(input, requestFor(1), intermediate, *first, 10.0)));
            ASSERT_TRUE(std::holds_alternative<MetalFXSpatialPreviewEnhancer::EncodedFrame>(
                other->encode(input, requestFor(1), SpatialPreviewExtent{96, 54}, *second, 10.0)));
            ASSERT_TRUE(first->commit().has_value());
            ASSERT_TRUE(second->commit().has_value());
            settle(*first, *enhancer);
            settle(*second, *other);
        }

        long counted = 0;
        int encoded = 0;
        for (int frame = 2; frame <= 200; ++frame) {
            const SpatialPreviewRequest request = requestFor(frame);
            const auto commandBuffer = queue->makeCommandBuffer();
            MetalFXSpatialPreviewEnhancer::Result result;
            {
                const test::AllocationCounter counter;
                result = enhancer->encode(input, request, intermediate, *commandBuffer, 10.0);
                counted += counter.count();
            }
            encoded += std::holds_alternative<MetalFXSpatialPreviewEnhancer::EncodedFrame>(result) ? 1 : 0;
            ASSERT_TRUE(commandBuffer->commit().has_value());
            settle(*commandBuffer, *enhancer);
        }
        EXPECT_EQ(counted, 0);
        EXPECT_EQ(encoded, 199);
        EXPECT_EQ(enhancer->counters().allocatedResourceSets, 1U);
    }
}

}  // namespace
}  // namespace framewell
