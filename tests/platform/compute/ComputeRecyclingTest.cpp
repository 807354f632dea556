#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace framewell::platform::compute {
namespace {

using namespace std::chrono_literals;

TextureDescriptor descriptor(int width, int height, TextureFormat format = TextureFormat::bgra8) {
    return {width, height, format, textureShaderRead | textureShaderWrite};
}

std::vector<std::byte> bytesOf(const Texture& texture) {
    const std::size_t bytesPerRow = std::size_t(texture.width()) * bytesPerTexel(texture.format());
    std::vector<std::byte> bytes(bytesPerRow * std::size_t(texture.height()));
    EXPECT_TRUE(texture.download(bytes.data(), bytesPerRow));
    return bytes;
}

// A texture let go of comes back for the next request of its exact size,
// format and usage, zeroed as a new one is; any other request gets another.
TEST(ComputeRecycling, ATextureComesBackZeroedForItsExactDescriptorOnly) {
    const auto device = CpuComputeDevice::make({.threads = 1, .script = nullptr});
    const Texture* first = nullptr;
    {
        auto texture = device->makeTexture(descriptor(8, 4));
        ASSERT_NE(texture, nullptr);
        first = texture.get();
        const std::vector<std::byte> ones(8 * 4 * 4, std::byte{0xff});
        ASSERT_TRUE(texture->upload(ones.data(), 8 * 4));
    }
    struct Case {
        TextureDescriptor descriptor;
        bool sameObject;
    };
    const std::array<Case, 4> cases{{
        {descriptor(9, 4), false},
        {descriptor(8, 4, TextureFormat::rgba8), false},
        {{8, 4, TextureFormat::bgra8, textureShaderRead}, false},
        {descriptor(8, 4), true},
    }};
    for (const Case& c : cases) {
        const auto texture = device->makeTexture(c.descriptor);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture.get() == first, c.sameObject) << c.descriptor.width << " " << int(c.descriptor.format);
        EXPECT_EQ(bytesOf(*texture), std::vector<std::byte>(bytesOf(*texture).size()));
    }
}

// A recycled view of a pixel buffer lets go of the buffer the moment its
// last owner does, and shows the rows it was last pointed at.
TEST(ComputeRecycling, AViewReleasesItsPixelBufferWithItsLastOwner) {
    const auto device = CpuComputeDevice::make({.threads = 1, .script = nullptr});
    std::weak_ptr<PixelBuffer> watched;
    const Texture* firstView = nullptr;
    {
        auto frame = PixelBuffer::make(PixelFormat::bgra, 4, 2);
        watched = frame;
        const auto view = device->wrap(frame, 0, TextureFormat::bgra8, 4, 2, textureShaderRead);
        ASSERT_NE(view, nullptr);
        firstView = view.get();
        frame.reset();
        EXPECT_FALSE(watched.expired());
    }
    EXPECT_TRUE(watched.expired());

    auto frame = PixelBuffer::make(PixelFormat::bgra, 4, 2);
    std::memset(frame->plane(0).data, 7, frame->plane(0).bytesPerRow * 2);
    const auto view = device->wrap(frame, 0, TextureFormat::bgra8, 4, 2, textureShaderRead);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view.get(), firstView);
    EXPECT_EQ(bytesOf(*view), std::vector<std::byte>(4 * 2 * 4, std::byte{7}));
}

// A command buffer let go of after its work comes back empty and ready to
// record on its queue; one still out never does. The queue may go first.
TEST(ComputeRecycling, ACommandBufferComesBackAsNew) {
    const auto device = CpuComputeDevice::make({.threads = 1, .script = nullptr});
    auto queue = device->makeQueue(QueuePriority::utility, "recycling");
    const auto held = queue->makeCommandBuffer();
    const CommandBuffer* first = nullptr;
    {
        const auto buffer = queue->makeCommandBuffer();
        first = buffer.get();
        EXPECT_NE(buffer.get(), held.get());
        const auto from = device->makeTexture(descriptor(2, 2));
        ASSERT_TRUE(buffer->copy(from, device->makeTexture(descriptor(2, 2))).has_value());
        bool ran = false;
        buffer->addCompletedHandler([&ran](const CommandBuffer&) { ran = true; });
        ASSERT_TRUE(buffer->commit().has_value());
        ASSERT_TRUE(buffer->waitCompleted(20s));
        for (int i = 0; i < 1000 && !ran; ++i) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(ran);
    }
    std::shared_ptr<CommandBuffer> again;
    for (int i = 0; i < 1000 && again.get() != first; ++i) {
        // The completion thread lets go of the buffer right after its
        // handler; until then another one comes.
        again = queue->makeCommandBuffer();
        if (again.get() != first) {
            again.reset();
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_EQ(again.get(), first);
    EXPECT_NE(again.get(), held.get());
    EXPECT_EQ(again->status(), CommandBufferStatus::notEnqueued);
    EXPECT_TRUE(again->commands().empty());
    EXPECT_EQ(again->gpuEndTime(), 0.0);
    EXPECT_EQ(again->queue(), queue);
    EXPECT_TRUE(again->copy(device->makeTexture(descriptor(2, 2)), device->makeTexture(descriptor(2, 2))).has_value());

    queue.reset();
    ASSERT_TRUE(again->commit().has_value());
    EXPECT_TRUE(again->waitCompleted(20s));
    EXPECT_EQ(again->status(), CommandBufferStatus::completed);
}

// Handlers of any size run once with their buffer; a small one is kept
// inline, a large one boxed, which the caller cannot tell apart.
TEST(ComputeRecycling, CompletedHandlersOfAnySizeRunOnce) {
    const auto device = CpuComputeDevice::make({.threads = 1, .script = nullptr});
    const auto queue = device->makeQueue(QueuePriority::utility, "handlers");
    const auto buffer = queue->makeCommandBuffer();
    std::atomic<int> small{0};
    std::atomic<int> large{0};
    std::array<char, 4 * CompletedHandler::inlineSize> ballast{};
    ballast.back() = 1;
    buffer->addCompletedHandler([&small, &buffer](const CommandBuffer& done) {
        small += &done == buffer.get() ? 1 : 100;
    });
    buffer->addCompletedHandler([&large, ballast](const CommandBuffer&) { large += ballast.back(); });
    ASSERT_TRUE(buffer->commit().has_value());
    for (int i = 0; i < 2000 && large.load() == 0; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(small.load(), 1);
    EXPECT_EQ(large.load(), 1);

    CompletedHandler moved([&small](const CommandBuffer&) { ++small; });
    CompletedHandler target = std::move(moved);
    EXPECT_FALSE(moved);  // NOLINT(bugprone-use-after-move): a moved-from handler is empty
    ASSERT_TRUE(target);
    target(*buffer);
    EXPECT_EQ(small.load(), 2);
}

}  // namespace
}  // namespace framewell::platform::compute
