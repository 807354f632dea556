// Built as a binary of its own: it replaces the global allocation functions
// to count them, which no other test should see.
#include "imaging/enhancement/EnhancementImageEncoder.h"
#include "imaging/enhancement/EnhancementImageIngest.h"
#include "imaging/looks/LUTCoreImageEffect.h"
#include "imaging/looks/LUTOutputEffectCache.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/media/PixelBuffer.h"

#include "support/CanonicalLooks.h"
#include "support/CountingOperatorNew.h"
#include "support/PatternFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace framewell {
namespace {

namespace compute = platform::compute;

std::vector<std::byte> pixelsOf(const compute::Texture& texture) {
    const std::size_t bytesPerRow = std::size_t(texture.width()) * compute::bytesPerTexel(texture.format());
    std::vector<std::byte> bytes(bytesPerRow * std::size_t(texture.height()));
    EXPECT_TRUE(texture.download(bytes.data(), bytesPerRow));
    return bytes;
}

// The output look of a recording, frame after frame: the cached effect of
// the selected look over the ingested camera frame, with a face to smooth,
// committed and waited for.
struct OutputLookFrames {
    std::shared_ptr<compute::CpuComputeDevice> device = compute::CpuComputeDevice::make();
    std::shared_ptr<compute::CommandQueue> queue =
        device->makeQueue(compute::QueuePriority::userInitiated, "look effect allocations");
    EnhancementImageEncoder encoder{device, EnhancementImageEncoder::compileImageProgram(*device),
                                    EnhancementImageEncoder::compileIngestProgram(*device), nullptr};
    LUTOutputEffectCache cache;
    // A look with a skin-smoothing amount, so the face mask and the
    // smoothing run too.
    LUTCanonical look = test::canonicalLook(
        17, [](float r, float g, float b) { return LUTCanonical::Color{1.0f - r, 0.5f * g + 0.25f, b}; },
        QStringView(u"live.beauty-soft"));
    std::array<LUTFaceRegion, 1> faces{{{QRectF(0.2, 0.2, 0.6, 0.6), QRectF(0.3, 0.55, 0.1, 0.08),
                                         QRectF(0.6, 0.55, 0.1, 0.08), QRectF(0.4, 0.28, 0.2, 0.08)}}};
    std::shared_ptr<platform::PixelBuffer> frame = test::patternFrame(platform::PixelFormat::nv12, 320, 180);
    std::optional<EnhancementImage> last;
    int completed = 0;

    void run() {
        encoder.commandBuffer = queue->makeCommandBuffer();
        const std::shared_ptr<const LUTCoreImageEffect> effect = cache.effect(look);
        std::optional<EnhancementImage> image = enhancementImageFromPixelBuffer(encoder, frame);
        if (image) {
            image = effect->apply(encoder, *image, faces, 0.8f);
        }
        const auto& buffer = encoder.commandBuffer;
        if (image && buffer->commit() && buffer->waitCompleted(std::chrono::seconds(20)) &&
            buffer->status() == compute::CommandBufferStatus::completed) {
            ++completed;
        }
        encoder.commandBuffer = nullptr;
        last = std::move(image);
    }
};

TEST(LookEffectPerFrameAllocations, SteadyStateFramesAllocateNothingOnAnyThread) {
    OutputLookFrames frames;
    ASSERT_GT(frames.cache.effect(frames.look)->skinSmoothingAmount(), 0.0f);
    for (int i = 0; i < 10; ++i) {
        frames.run();
    }
    ASSERT_TRUE(frames.last);
    const std::vector<std::byte> warmedUp = pixelsOf(*frames.last->texture());
    frames.last.reset();

    long counted = 0;
    {
        const test::AllThreadsAllocationCounter counter;
        for (int i = 0; i < 1000; ++i) {
            frames.run();
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(frames.completed, 1010);
    // Recycled textures give the very picture the first frames gave.
    ASSERT_TRUE(frames.last);
    EXPECT_EQ(frames.last->texture()->width(), 320);
    EXPECT_EQ(pixelsOf(*frames.last->texture()), warmedUp);
}

// The counter sees an allocation on another thread, so a zero above means
// something.
TEST(LookEffectPerFrameAllocations, TheCounterSeesAnAllocationOnAnotherThread) {
    std::atomic<int> stage{0};
    std::thread worker([&stage] {
        while (stage.load() != 1) {
            std::this_thread::yield();
        }
        auto* volatile boxed = new int(3);
        delete boxed;
        stage = 2;
    });
    long counted = 0;
    {
        const test::AllThreadsAllocationCounter counter;
        stage = 1;
        while (stage.load() != 2) {
            std::this_thread::yield();
        }
        counted = counter.count();
    }
    worker.join();
    EXPECT_EQ(counted, 1);
}

}  // namespace
}  // namespace framewell
