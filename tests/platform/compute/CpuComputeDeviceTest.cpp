#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/media/PixelBuffer.h"
#include "support/ScriptedComputeDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace framewell::platform::compute {
namespace {

using namespace std::chrono_literals;

struct GradientRecord {
    float base;
};

// Writes (base + x/255, y/255, 0, 1) over the grid into texture 0.
void gradient(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto record = d.params<GradientRecord>();
    KernelTexture out = d.textures[0];
    for (int y = rowBegin; y < rowEnd; ++y) {
        for (int x = 0; x < d.gridWidth; ++x) {
            if (x < out.width && y < out.height) {
                out.write(x, y, Float4{record.base + float(x) / 255.0f, float(y) / 255.0f, 0.0f, 1.0f});
            }
        }
    }
}

// Texture 1 = texture 0 with one code added to red.
void brighten(const KernelDispatch& d, int rowBegin, int rowEnd) {
    KernelTexture out = d.textures[1];
    for (int y = rowBegin; y < rowEnd; ++y) {
        for (int x = 0; x < d.gridWidth; ++x) {
            const Float4 c = d.textures[0].read(x, y);
            out.write(x, y, c + Float4{1.0f / 255.0f, 0.0f, 0.0f, 0.0f});
        }
    }
}

constexpr std::array testKernels{
    KernelDefinition{"gradient", &gradient, sizeof(GradientRecord), 1},
    KernelDefinition{"brighten", &brighten, 0, 2},
};
const KernelLibrary testLibrary("test", testKernels);

std::shared_ptr<ComputeProgram> program(ComputeDevice& device) {
    constexpr std::array<std::string_view, 2> names{"gradient", "brighten"};
    auto made = device.makeProgram(testLibrary, names);
    EXPECT_TRUE(made.has_value());
    return made.value_or(nullptr);
}

std::vector<std::uint8_t> download(const Texture& texture) {
    std::vector<std::uint8_t> bytes(std::size_t(texture.width() * texture.height()) * bytesPerTexel(texture.format()));
    EXPECT_TRUE(texture.download(reinterpret_cast<std::byte*>(bytes.data()),
                                 std::size_t(texture.width()) * bytesPerTexel(texture.format())));
    return bytes;
}

std::shared_ptr<Texture> bgra(ComputeDevice& device, int w, int h) {
    return device.makeTexture({w, h, TextureFormat::bgra8, textureShaderRead | textureShaderWrite});
}

TEST(CpuComputeDevice, TexturesExistOnlyForSidesFromOneTo8192) {
    auto device = CpuComputeDevice::make({2, nullptr});
    const struct {
        int w, h;
        bool made;
    } cases[] = {{1, 1, true}, {8192, 1, true}, {1, 8192, true}, {0, 5, false}, {5, 0, false}, {8193, 1, false},
                 {-1, 4, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(bgra(*device, c.w, c.h) != nullptr, c.made) << c.w << "x" << c.h;
    }
}

TEST(CpuComputeDevice, PassesRunInOrderAndSeeEarlierWrites) {
    auto device = CpuComputeDevice::make({4, nullptr});
    auto prog = program(*device);
    auto queue = device->makeQueue(QueuePriority::interactive, "test");
    auto a = bgra(*device, 37, 29);
    auto b = bgra(*device, 37, 29);
    auto buffer = queue->makeCommandBuffer();
    ASSERT_TRUE(buffer->encode(ComputePass(prog->pipeline("gradient")).bind(0, a).setRecord(GradientRecord{0.2f}).dispatch(37, 29)));
    ASSERT_TRUE(buffer->encode(ComputePass(prog->pipeline("brighten")).bind(0, a).bind(1, b).dispatch(37, 29)));
    // Rows of 37 texels (148 bytes) land 212 bytes apart.
    auto readBack = device->makeBuffer(212 * 29);
    ASSERT_TRUE(buffer->copy(b, readBack, 0, 212));
    ASSERT_TRUE(buffer->commit());
    ASSERT_TRUE(buffer->waitCompleted(5s));
    EXPECT_EQ(buffer->status(), CommandBufferStatus::completed);
    EXPECT_GT(buffer->gpuStartTime(), 0.0);
    EXPECT_GE(buffer->gpuEndTime(), buffer->gpuStartTime());

    const auto pixels = download(*b);
    for (int y = 0; y < 29; ++y) {
        for (int x = 0; x < 37; ++x) {
            const std::uint8_t* p = &pixels[std::size_t(y * 37 + x) * 4];
            ASSERT_EQ(p[2], std::uint8_t(x + 51 + 1)) << x << "," << y;  // 0.2 × 255 = 51, plus one code
            ASSERT_EQ(p[1], std::uint8_t(y));
            ASSERT_EQ(p[3], 255);
        }
    }
    // The read-back copy honours its row pitch.
    const auto* copied = reinterpret_cast<const std::uint8_t*>(readBack->contents().data());
    EXPECT_EQ(copied[2 * 212 + 3 * 4 + 2], pixels[std::size_t(2 * 37 + 3) * 4 + 2]);
}

TEST(CpuComputeDevice, RecordingChecksRefuseWhatCannotRun) {
    auto device = CpuComputeDevice::make({2, nullptr});
    auto other = CpuComputeDevice::make({1, nullptr});
    auto prog = program(*device);
    auto queue = device->makeQueue(QueuePriority::utility, "test");
    auto mine = bgra(*device, 4, 4);
    auto theirs = bgra(*other, 4, 4);

    auto buffer = queue->makeCommandBuffer();
    EXPECT_EQ(buffer->encode(ComputePass(prog->pipeline("brighten")).bind(0, mine).bind(1, theirs).dispatch(4, 4)).error(),
              ComputeError::otherDevice);
    EXPECT_EQ(buffer->encode(ComputePass(prog->pipeline("brighten")).bind(0, mine).dispatch(4, 4)).error(),
              ComputeError::invalidArgument);  // texture 1 missing
    EXPECT_EQ(buffer->encode(ComputePass(prog->pipeline("gradient")).bind(0, mine).dispatch(4, 4)).error(),
              ComputeError::invalidArgument);  // record missing
    EXPECT_EQ(buffer->encode(ComputePass(prog->pipeline("gradient")).bind(0, mine).setRecord(GradientRecord{}).dispatch(0, 4)).error(),
              ComputeError::invalidArgument);
    EXPECT_EQ(buffer->copy(mine, bgra(*device, 4, 5)).error(), ComputeError::invalidArgument);
    EXPECT_EQ(buffer->copy(mine, device->makeBuffer(63), 0, 16).error(), ComputeError::invalidArgument);
    EXPECT_EQ(buffer->copy(mine, theirs).error(), ComputeError::otherDevice);

    ASSERT_TRUE(buffer->commit());
    EXPECT_EQ(buffer->commit().error(), ComputeError::alreadyEnqueued);
    EXPECT_EQ(buffer->copy(mine, bgra(*device, 4, 4)).error(), ComputeError::alreadyEnqueued);
    EXPECT_TRUE(buffer->waitCompleted(5s));

    constexpr std::array<std::string_view, 2> names{"gradient", "missing"};
    EXPECT_EQ(device->makeProgram(testLibrary, names).error(), ComputeError::unknownKernel);
}

TEST(CpuComputeDevice, HandlersRunInCommitOrderAndInteractiveWorkGoesFirst) {
    test::ScriptedComputeDevice scripted(2);
    auto& device = *scripted.device();
    auto background = device.makeQueue(QueuePriority::utility, "background");
    auto preview = device.makeQueue(QueuePriority::interactive, "preview");
    std::mutex mutex;
    std::vector<std::string> order;
    const auto commit = [&](const std::shared_ptr<CommandQueue>& queue, std::string name) {
        auto buffer = queue->makeCommandBuffer();
        buffer->addCompletedHandler([&, name](const CommandBuffer&) {
            std::lock_guard lock(mutex);
            order.push_back(name);
        });
        EXPECT_TRUE(buffer->commit());
        return buffer;
    };

    scripted.holdCompletions();
    auto first = commit(background, "b1");
    while (scripted.heldCount() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    auto second = commit(background, "b2");
    auto third = commit(background, "b3");
    auto urgent = commit(preview, "p1");
    EXPECT_FALSE(first->waitCompleted(20ms));
    EXPECT_EQ(first->status(), CommandBufferStatus::committed);
    scripted.releaseCompletions();
    ASSERT_TRUE(third->waitCompleted(5s));
    ASSERT_TRUE(urgent->waitCompleted(5s));
    // Handlers run on the completion thread; wait for the last.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (order.size() == 4) {
                break;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"b1", "p1", "b2", "b3"}));
}

TEST(CpuComputeDevice, ScriptedTimesAndFailuresReachTheBuffer) {
    test::ScriptedComputeDevice scripted(1);
    auto queue = scripted.device()->makeQueue(QueuePriority::interactive, "q");
    scripted.scriptGpuMilliseconds({7.5});
    scripted.failNext(1);
    auto failed = queue->makeCommandBuffer();
    std::atomic<bool> handled{false};
    failed->addCompletedHandler([&](const CommandBuffer& b) { handled = b.status() == CommandBufferStatus::error; });
    ASSERT_TRUE(failed->commit());
    ASSERT_TRUE(failed->waitCompleted(5s));
    EXPECT_EQ(failed->error(), ComputeError::executionFailed);
    EXPECT_NEAR((failed->gpuEndTime() - failed->gpuStartTime()) * 1000.0, 7.5, 1e-6);
    auto fine = queue->makeCommandBuffer();
    ASSERT_TRUE(fine->commit());
    ASSERT_TRUE(fine->waitCompleted(5s));
    EXPECT_EQ(fine->status(), CommandBufferStatus::completed);
    for (int i = 0; i < 500 && !handled; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(handled);
}

TEST(CpuComputeDevice, AnAbandonedWaitLeavesEveryResourceAliveUntilTheWorkIsDone) {
    test::ScriptedComputeDevice scripted(2);
    auto& device = *scripted.device();
    auto prog = program(device);
    auto queue = device.makeQueue(QueuePriority::userInitiated, "still export");
    std::weak_ptr<Texture> texture;
    std::weak_ptr<PixelBuffer> frame;
    std::weak_ptr<const void> retained;
    std::shared_ptr<CommandBuffer> buffer = queue->makeCommandBuffer();
    {
        auto pixels = PixelBuffer::make(PixelFormat::bgra, 8, 8);
        auto wrapped = device.wrap(pixels, 0, TextureFormat::bgra8, 8, 8, textureShaderRead | textureShaderWrite);
        ASSERT_NE(wrapped, nullptr);
        auto out = bgra(device, 8, 8);
        ASSERT_TRUE(buffer->encode(ComputePass(prog->pipeline("brighten")).bind(0, wrapped).bind(1, out).dispatch(8, 8)));
        auto keep = std::make_shared<int>(7);
        buffer->retain(keep);
        texture = out;
        frame = pixels;
        retained = keep;
    }
    scripted.holdCompletions();
    ASSERT_TRUE(buffer->commit());
    EXPECT_FALSE(buffer->waitCompleted(30ms));  // the caller gives up ...
    buffer.reset();                             // ... and lets go
    EXPECT_FALSE(texture.expired());
    EXPECT_FALSE(frame.expired());
    EXPECT_FALSE(retained.expired());
    scripted.releaseCompletions();
    for (int i = 0; i < 1000 && !(texture.expired() && frame.expired() && retained.expired()); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(texture.expired());
    EXPECT_TRUE(frame.expired());
    EXPECT_TRUE(retained.expired());
}

TEST(CpuComputeDevice, WrappedPlanesShareThePixelBuffersMemory) {
    auto device = CpuComputeDevice::make({2, nullptr});
    auto pixels = PixelBuffer::make(PixelFormat::nv12, 6, 4);
    auto luma = device->wrap(pixels, 0, TextureFormat::r8, 6, 4, textureShaderRead);
    auto chroma = device->wrap(pixels, 1, TextureFormat::rg8, 3, 2, textureShaderRead);
    ASSERT_NE(luma, nullptr);
    ASSERT_NE(chroma, nullptr);
    EXPECT_EQ(device->wrap(pixels, 2, TextureFormat::r8, 6, 4, textureShaderRead), nullptr);
    EXPECT_EQ(device->wrap(pixels, 1, TextureFormat::rg8, 3, 3, textureShaderRead), nullptr);  // taller than the plane
    EXPECT_EQ(device->wrap(pixels, 0, TextureFormat::bgra8, 6000, 4, textureShaderRead), nullptr);  // wider than a row

    reinterpret_cast<std::uint8_t*>(pixels->plane(0).data)[pixels->plane(0).bytesPerRow * 3 + 5] = 200;
    const auto bytes = download(*luma);
    EXPECT_EQ(bytes[3 * 6 + 5], 200);
}

TEST(CpuComputeDevice, ADeviceReleasedFromItsOwnCompletionHandlerShutsDownCleanly) {
    std::weak_ptr<CpuComputeDevice> watched;
    std::atomic<bool> ran{false};
    {
        auto device = CpuComputeDevice::make({2, nullptr});
        watched = device;
        auto buffer = device->makeQueue(QueuePriority::utility, "q")->makeCommandBuffer();
        buffer->addCompletedHandler([&](const CommandBuffer&) { ran = true; });
        ASSERT_TRUE(buffer->commit());
    }  // the command buffer in flight holds the last reference
    for (int i = 0; i < 2000 && !watched.expired(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace framewell::platform::compute
