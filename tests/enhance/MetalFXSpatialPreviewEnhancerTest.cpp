#include "enhance/enhancement/MetalFXSpatialPreviewEnhancer.h"

#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/ComputePipeline.h"
#include "platform/compute/ComputeProgram.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/compute/cpu/CpuTexture.h"
#include "support/ScriptedComputeDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

namespace framewell {
namespace {

using namespace platform::compute;
using namespace std::chrono_literals;
using Enhancer = MetalFXSpatialPreviewEnhancer;

constexpr double now = 100.0;

SpatialPreviewRequest request(std::uint64_t sequence, SpatialPreviewExtent input, SpatialPreviewExtent output,
                              std::uint64_t epoch = 1) {
    SpatialPreviewRequest r;
    r.enabled = true;
    r.sourceEpoch = epoch;
    r.sequence = sequence;
    r.presentationTime = double(sequence) / 60.0;
    r.receivedAt = now - 0.01;
    r.input = input;
    r.output = output;
    return r;
}

constexpr SpatialPreviewExtent small{64, 36};
constexpr SpatialPreviewExtent smallDoubled{128, 72};

std::uint64_t bypassCount(const Enhancer::Counters& c, SpatialPreviewBypass reason) {
    return c.bypasses[std::size_t(spatialPreviewBypassNumber(reason))];
}

std::uint64_t bypassTotal(const Enhancer::Counters& c) {
    std::uint64_t total = 0;
    for (const std::uint64_t n : c.bypasses) {
        total += n;
    }
    return total;
}

class MetalFXSpatialPreviewEnhancerTest : public ::testing::Test {
protected:
    std::shared_ptr<Texture> picture(SpatialPreviewExtent size, TextureFormat format = TextureFormat::bgra8,
                                     unsigned usage = textureShaderRead | textureShaderWrite) {
        return scripted.device()->makeTexture({int(size.width), int(size.height), format, usage});
    }

    std::shared_ptr<CommandBuffer> buffer() { return queue->makeCommandBuffer(); }

    // Encodes into a fresh command buffer, kept in `pending` until committed.
    Enhancer::Result encode(const SpatialPreviewRequest& r,
                            const std::optional<SpatialPreviewExtent>& intermediate = std::nullopt,
                            std::shared_ptr<Texture> input = nullptr) {
        pending = buffer();
        if (!input) {
            input = picture(r.input);
        }
        return enhancer->encode(input, r, intermediate, *pending, now);
    }

    static const Enhancer::EncodedFrame& encoded(const Enhancer::Result& result) {
        static const Enhancer::EncodedFrame none;
        const auto* frame = std::get_if<Enhancer::EncodedFrame>(&result);
        EXPECT_NE(frame, nullptr) << "bypassed with reason "
                                  << spatialPreviewBypassNumber(std::get<SpatialPreviewBypass>(result));
        return frame ? *frame : none;
    }

    // Commits `pending`; the returned future is ready once every handler
    // registered before this call (the enhancer's among them) has run.
    std::future<void> commit() {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        pending->addCompletedHandler([done](const CommandBuffer&) { done->set_value(); });
        EXPECT_TRUE(pending->commit().has_value());
        pending.reset();
        return finished;
    }

    static void await(std::future<void>& finished) {
        ASSERT_EQ(finished.wait_for(30s), std::future_status::ready) << "the command buffer never completed";
    }

    void commitAndWait() {
        auto finished = commit();
        await(finished);
    }

    test::ScriptedComputeDevice scripted;
    std::shared_ptr<CommandQueue> queue = scripted.device()->makeQueue(QueuePriority::interactive, "upscaler test");
    std::shared_ptr<Enhancer> enhancer = Enhancer::make(scripted.device(), SpatialPreviewPolicy{});
    std::shared_ptr<CommandBuffer> pending;
};

TEST_F(MetalFXSpatialPreviewEnhancerTest, RefusesFramesTheChecksDoNotAdmit) {
    struct Case {
        const char* name;
        SpatialPreviewRequest request;
        std::optional<SpatialPreviewExtent> intermediate;
        bool beginEpoch;
        SpatialPreviewBypass reason;
    };
    const auto with = [](SpatialPreviewRequest r, auto change) {
        change(r);
        return r;
    };
    const SpatialPreviewRequest hd = request(1, {1920, 1080}, {3840, 2160});
    const Case cases[] = {
        {"before any epoch", hd, std::nullopt, false, SpatialPreviewBypass::sourceChanged},
        {"another epoch", request(1, {1920, 1080}, {3840, 2160}, 2), std::nullopt, true,
         SpatialPreviewBypass::sourceChanged},
        {"colour", with(hd, [](auto& r) { r.unsupportedColor = true; }), std::nullopt, true,
         SpatialPreviewBypass::unsupportedColor},
        {"zero width", request(1, {0, 1080}, {3840, 2160}), std::nullopt, true, SpatialPreviewBypass::invalidExtent},
        {"same size", request(1, {1920, 1080}, {1920, 1080}), std::nullopt, true, SpatialPreviewBypass::noUpscale},
        {"aspect", request(1, {1920, 1080}, {3840, 2200}), std::nullopt, true,
         SpatialPreviewBypass::aspectRatioMismatch},
        {"three times in one pass", request(1, {1280, 720}, {3840, 2160}), std::nullopt, true,
         SpatialPreviewBypass::scaleLimit},
        {"too many pixels", request(1, {2560, 1440}, {5120, 2880}), std::nullopt, true,
         SpatialPreviewBypass::pixelBudget},
        {"received after now", with(hd, [](auto& r) { r.receivedAt = now + 0.001; }), std::nullopt, true,
         SpatialPreviewBypass::invalidTime},
        {"60 ms old", with(hd, [](auto& r) { r.receivedAt = now - 0.06; }), std::nullopt, true,
         SpatialPreviewBypass::oldFrame},
        {"second stage shrinks", request(1, {1280, 720}, {2560, 1440}), SpatialPreviewExtent{2560, 1440}, true,
         SpatialPreviewBypass::noUpscale},
        {"second stage too far", request(1, {1280, 720}, {7680, 4320}), SpatialPreviewExtent{2560, 1440}, true,
         SpatialPreviewBypass::scaleLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enhancer = Enhancer::make(scripted.device(), SpatialPreviewPolicy{});
        if (c.beginEpoch) {
            enhancer->beginEpoch(1);
        }
        const auto result = encode(c.request, c.intermediate, picture(small));
        ASSERT_TRUE(std::holds_alternative<SpatialPreviewBypass>(result));
        EXPECT_EQ(std::get<SpatialPreviewBypass>(result), c.reason);
        const auto counters = enhancer->counters();
        EXPECT_EQ(bypassCount(counters, c.reason), 1u);
        EXPECT_EQ(bypassTotal(counters), 1u);
        EXPECT_EQ(counters.encodedFrames, 0u);
        EXPECT_EQ(counters.allocatedResourceSets, 0u);
        EXPECT_FALSE(counters.inFlight);
        EXPECT_EQ(counters.revision, c.beginEpoch ? 1u : 0u);
    }
}

TEST_F(MetalFXSpatialPreviewEnhancerTest, RefusesTexturesAndCommandBuffersItCannotUse) {
    enhancer->beginEpoch(1);
    const SpatialPreviewRequest r = request(1, small, smallDoubled);
    const auto reasonFor = [&](std::shared_ptr<Texture> input, CommandBuffer& commandBuffer) {
        const auto result = enhancer->encode(input, r, std::nullopt, commandBuffer, now);
        return std::holds_alternative<SpatialPreviewBypass>(result) ? std::optional(std::get<SpatialPreviewBypass>(result))
                                                                     : std::nullopt;
    };
    test::ScriptedComputeDevice other;
    auto fresh = buffer();
    EXPECT_EQ(reasonFor(nullptr, *fresh), SpatialPreviewBypass::unsupportedTexture);
    EXPECT_EQ(reasonFor(picture({65, 36}), *fresh), SpatialPreviewBypass::unsupportedTexture);
    EXPECT_EQ(reasonFor(picture(small, TextureFormat::bgra8Srgb), *fresh), SpatialPreviewBypass::unsupportedTexture);
    EXPECT_EQ(reasonFor(picture(small, TextureFormat::rgba8), *fresh), SpatialPreviewBypass::unsupportedTexture);
    EXPECT_EQ(reasonFor(picture(small, TextureFormat::bgra8, textureShaderWrite), *fresh),
              SpatialPreviewBypass::unsupportedTexture);
    EXPECT_EQ(reasonFor(other.device()->makeTexture({64, 36}), *fresh), SpatialPreviewBypass::unsupportedTexture);

    auto committed = buffer();
    ASSERT_TRUE(committed->commit().has_value());
    EXPECT_EQ(reasonFor(picture(small), *committed), SpatialPreviewBypass::invalidCommandBuffer);
    auto foreign = other.device()->makeQueue(QueuePriority::interactive, "other")->makeCommandBuffer();
    EXPECT_EQ(reasonFor(picture(small), *foreign), SpatialPreviewBypass::invalidCommandBuffer);

    const auto counters = enhancer->counters();
    EXPECT_EQ(bypassCount(counters, SpatialPreviewBypass::unsupportedTexture), 6u);
    EXPECT_EQ(bypassCount(counters, SpatialPreviewBypass::invalidCommandBuffer), 2u);
    EXPECT_EQ(counters.encodedFrames, 0u);
    EXPECT_FALSE(counters.inFlight);
    // Nothing was left in the buffers.
    EXPECT_TRUE(fresh->commands().empty());
    // And a usable texture still goes through.
    EXPECT_EQ(reasonFor(picture(small), *fresh), std::nullopt);
}

TEST_F(MetalFXSpatialPreviewEnhancerTest, DisabledFramesInvalidateAndUnsupportedDevicesRefuse) {
    enhancer->beginEpoch(1);
    const auto first = encoded(encode(request(1, small, smallDoubled)));
    commitAndWait();
    ASSERT_EQ(enhancer->counters().allocatedResourceSets, 1u);

    SpatialPreviewRequest off = request(2, small, smallDoubled);
    off.enabled = false;
    EXPECT_EQ(std::get<SpatialPreviewBypass>(encode(off)), SpatialPreviewBypass::disabled);
    EXPECT_EQ(enhancer->counters().revision, 2u);
    EXPECT_FALSE(enhancer->isCurrent(first));
    // The cache went with it: the next frame builds a new set.
    encoded(encode(request(3, small, smallDoubled)));
    EXPECT_EQ(enhancer->counters().allocatedResourceSets, 2u);

    EXPECT_TRUE(Enhancer::supportsDevice(scripted.device()));
    EXPECT_FALSE(Enhancer::supportsDevice(nullptr));
    auto unsupported = Enhancer::make(scripted.device(), SpatialPreviewPolicy{}, false);
    unsupported->beginEpoch(1);
    auto commandBuffer = buffer();
    const auto result = unsupported->encode(picture(small), request(1, small, smallDoubled), std::nullopt,
                                            *commandBuffer, now);
    EXPECT_EQ(std::get<SpatialPreviewBypass>(result), SpatialPreviewBypass::unsupportedDevice);
    // Disabled comes first.
    off.sequence = 1;
    EXPECT_EQ(std::get<SpatialPreviewBypass>(unsupported->encode(picture(small), off, std::nullopt, *commandBuffer, now)),
              SpatialPreviewBypass::disabled);
}

TEST_F(MetalFXSpatialPreviewEnhancerTest, UpscalesInOneOrTwoPassesAndMeasuresTheGPUTime) {
    struct Case {
        SpatialPreviewExtent input;
        std::optional<SpatialPreviewExtent> intermediate;
        SpatialPreviewExtent output;
        int passes;
    };
    const Case cases[] = {
        {{1920, 1080}, std::nullopt, {3840, 2160}, 1},
        {{1280, 720}, SpatialPreviewExtent{2560, 1440}, {3840, 2160}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        enhancer = Enhancer::make(scripted.device(), SpatialPreviewPolicy{});
        enhancer->beginEpoch(7);
        // A flat picture stays flat through the scaler, whatever the passes.
        auto input = picture(c.input);
        std::vector<std::uint8_t> bytes(std::size_t(c.input.width * c.input.height) * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = 30;       // B
            bytes[i + 1] = 140;  // G
            bytes[i + 2] = 220;  // R
            bytes[i + 3] = 255;
        }
        ASSERT_TRUE(input->upload(reinterpret_cast<const std::byte*>(bytes.data()), std::size_t(c.input.width) * 4));
        scripted.scriptGpuMilliseconds({6.25});
        const auto frame = encoded(encode(request(3, c.input, c.output, 7), c.intermediate, input));
        EXPECT_EQ(frame.passCount, c.passes);
        EXPECT_EQ(frame.sourceEpoch, 7u);
        EXPECT_EQ(frame.sequence, 3u);
        EXPECT_EQ(frame.revision, 1u);
        ASSERT_TRUE(frame.texture);
        EXPECT_EQ(frame.texture->width(), c.output.width);
        EXPECT_EQ(frame.texture->height(), c.output.height);
        EXPECT_TRUE(enhancer->counters().inFlight);
        commitAndWait();

        const auto counters = enhancer->counters();
        EXPECT_FALSE(counters.inFlight);
        EXPECT_EQ(counters.encodedFrames, 1u);
        EXPECT_EQ(counters.completedFrames, 1u);
        EXPECT_EQ(counters.allocatedResourceSets, 1u);
        ASSERT_TRUE(counters.lastGPUMilliseconds.has_value());
        EXPECT_NEAR(*counters.lastGPUMilliseconds, 6.25, 1e-6);
        EXPECT_TRUE(enhancer->isCurrent(frame));

        std::vector<std::uint8_t> out(std::size_t(c.output.width * c.output.height) * 4);
        ASSERT_TRUE(frame.texture->download(reinterpret_cast<std::byte*>(out.data()), std::size_t(c.output.width) * 4));
        std::size_t differing = 0;
        for (std::size_t i = 0; i < out.size(); i += 4) {
            differing += std::memcmp(out.data() + i, bytes.data(), 4) != 0 ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(MetalFXSpatialPreviewEnhancerTest, KeepsOneFrameInFlightAndItsScalersBySize) {
    enhancer->beginEpoch(1);
    const auto first = encoded(encode(request(1, small, smallDoubled)));
    auto firstBuffer = pending;
    // The first frame's buffer is not even committed: the enhancer is busy.
    EXPECT_EQ(std::get<SpatialPreviewBypass>(encode(request(2, small, smallDoubled))), SpatialPreviewBypass::busy);
    pending = firstBuffer;
    commitAndWait();

    const auto second = encoded(encode(request(2, small, smallDoubled)));
    commitAndWait();
    EXPECT_EQ(second.texture, first.texture);
    EXPECT_EQ(enhancer->counters().allocatedResourceSets, 1u);
    // Not after the last frame: out of order, by sequence or by time.
    SpatialPreviewRequest sameTime = request(3, small, smallDoubled);
    sameTime.presentationTime = second.presentationTime;
    EXPECT_EQ(std::get<SpatialPreviewBypass>(encode(request(2, small, smallDoubled))), SpatialPreviewBypass::outOfOrder);
    EXPECT_EQ(std::get<SpatialPreviewBypass>(encode(sameTime)), SpatialPreviewBypass::outOfOrder);

    // Another output size builds another set, in two passes another again.
    const auto third = encoded(encode(request(3, small, {96, 54})));
    commitAndWait();
    EXPECT_NE(third.texture, first.texture);
    encoded(encode(request(4, small, {256, 144}), smallDoubled));
    commitAndWait();
    const auto counters = enhancer->counters();
    EXPECT_EQ(counters.allocatedResourceSets, 3u);
    EXPECT_EQ(bypassCount(counters, SpatialPreviewBypass::busy), 1u);
    EXPECT_EQ(bypassCount(counters, SpatialPreviewBypass::outOfOrder), 2u);
    EXPECT_EQ(counters.encodedFrames, 4u);
    EXPECT_EQ(counters.completedFrames, 4u);
}

TEST_F(MetalFXSpatialPreviewEnhancerTest, ADroppedUncommittedBufferGivesItsTicketBack) {
    enhancer->beginEpoch(1);
    encoded(encode(request(1, small, smallDoubled)));
    EXPECT_TRUE(enhancer->counters().inFlight);
    pending.reset();
    EXPECT_FALSE(enhancer->counters().inFlight);
    encoded(encode(request(2, small, smallDoubled)));
}

TEST_F(MetalFXSpatialPreviewEnhancerTest, GPUErrorsLatchUntilTheRevisionChanges) {
    for (const bool newEpoch : {true, false}) {
        SCOPED_TRACE(newEpoch ? "beginEpoch" : "invalidateResources");
        enhancer = Enhancer::make(scripted.device(), SpatialPreviewPolicy{});
        enhancer->beginEpoch(1);
        encoded(encode(request(1, small, smallDoubled)));
        commitAndWait();
        ASSERT_TRUE(enhancer->counters().lastGPUMilliseconds.has_value());
        scripted.failNext(1);
        const auto failed = encoded(encode(request(2, small, smallDoubled)));
        commitAndWait();
        auto counters = enhancer->counters();
        EXPECT_EQ(bypassCount(counters, SpatialPreviewBypass::gpuFailure), 1u);
        EXPECT_EQ(counters.completedFrames, 1u);
        EXPECT_FALSE(counters.inFlight);
        EXPECT_FALSE(enhancer->isCurrent(failed));
        for (std::uint64_t sequence = 3; sequence < 5; ++sequence) {
            EXPECT_EQ(std::get<SpatialPreviewBypass>(encode(request(sequence, small, smallDoubled))),
                      SpatialPreviewBypass::gpuFailure);
        }
        EXPECT_EQ(bypassCount(enhancer->counters(), SpatialPreviewBypass::gpuFailure), 3u);

        if (newEpoch) {
            enhancer->beginEpoch(2);
        } else {
            enhancer->invalidateResources();
        }
        counters = enhancer->counters();
        EXPECT_EQ(counters.revision, 2u);
        EXPECT_FALSE(counters.lastGPUMilliseconds.has_value());
        // The sequence was forgotten too, so an earlier one is accepted.
        const auto recovered = encoded(encode(request(1, small, smallDoubled, newEpoch ? 2 : 1)));
        commitAndWait();
        EXPECT_TRUE(enhancer->isCurrent(recovered));
        // The failed set was dropped; the new revision built its own.
        EXPECT_EQ(enhancer->counters().allocatedResourceSets, 2u);
    }
}

TEST_F(MetalFXSpatialPreviewEnhancerTest, ALateCompletionOnlyReleasesTheTicket) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "completed");
        enhancer = Enhancer::make(scripted.device(), SpatialPreviewPolicy{});
        enhancer->beginEpoch(1);
        scripted.holdCompletions();
        if (fails) {
            scripted.failNext(1);
        } else {
            scripted.scriptGpuMilliseconds({4.0});
        }
        encoded(encode(request(1, small, smallDoubled)));
        auto finished = commit();
        enhancer->beginEpoch(2);
        // Still on the device: a new epoch does not make room.
        EXPECT_EQ(std::get<SpatialPreviewBypass>(encode(request(1, small, smallDoubled, 2))),
                  SpatialPreviewBypass::busy);
        scripted.releaseCompletions();
        await(finished);

        const auto counters = enhancer->counters();
        EXPECT_FALSE(counters.inFlight);
        EXPECT_FALSE(counters.lastGPUMilliseconds.has_value());
        EXPECT_EQ(counters.completedFrames, fails ? 0u : 1u);
        EXPECT_EQ(bypassCount(counters, SpatialPreviewBypass::gpuFailure), fails ? 1u : 0u);
        // No latch on the new revision.
        const auto next = encoded(encode(request(2, small, smallDoubled, 2)));
        commitAndWait();
        EXPECT_TRUE(enhancer->isCurrent(next));
    }
}

TEST_F(MetalFXSpatialPreviewEnhancerTest, EncodedFramesGoStaleOnEveryReset) {
    enhancer->beginEpoch(1);
    const auto frame = encoded(encode(request(1, small, smallDoubled)));
    commitAndWait();
    EXPECT_TRUE(enhancer->isCurrent(frame));
    const auto later = encoded(encode(request(2, small, smallDoubled)));
    commitAndWait();
    EXPECT_FALSE(enhancer->isCurrent(frame));  // no longer the last frame
    EXPECT_TRUE(enhancer->isCurrent(later));
    enhancer->invalidateResources();
    EXPECT_FALSE(enhancer->isCurrent(later));
    const auto afterInvalidate = encoded(encode(request(3, small, smallDoubled)));
    commitAndWait();
    EXPECT_TRUE(enhancer->isCurrent(afterInvalidate));
    enhancer->beginEpoch(1);
    EXPECT_FALSE(enhancer->isCurrent(afterInvalidate));
}

TEST_F(MetalFXSpatialPreviewEnhancerTest, ALateCompletionOfAReleasedEnhancerDoesNothing) {
    enhancer->beginEpoch(1);
    scripted.holdCompletions();
    encoded(encode(request(1, small, smallDoubled)));
    auto finished = commit();
    std::weak_ptr<Enhancer> weak = enhancer;
    enhancer.reset();
    EXPECT_TRUE(weak.expired());
    scripted.releaseCompletions();
    await(finished);
    EXPECT_TRUE(weak.expired());
}

// A device whose textures can be made to fail, for the resource latch.
class FailingTextureDevice final : public ComputeDevice {
public:
    bool texturesFail = false;

    std::string backendName() const override { return "cpu"; }
    int threadCount() const override { return 1; }
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor) override {
        return texturesFail ? nullptr : CpuTexture::make(id(), descriptor);
    }
    std::shared_ptr<Texture> wrap(std::shared_ptr<platform::PixelBuffer>, int, TextureFormat, int, int,
                                  unsigned) override {
        return nullptr;
    }
    std::shared_ptr<Buffer> makeBuffer(std::size_t) override { return nullptr; }
    std::expected<std::shared_ptr<ComputeProgram>, ComputeError> makeProgram(
        const KernelLibrary& library, std::span<const std::string_view> names) override {
        std::vector<std::shared_ptr<const ComputePipeline>> pipelines;
        for (const std::string_view name : names) {
            const KernelDefinition* kernel = library.find(name);
            if (kernel == nullptr) {
                return std::unexpected(ComputeError::unknownKernel);
            }
            pipelines.push_back(std::make_shared<ComputePipeline>(id(), *kernel, 1, 1));
        }
        return std::make_shared<ComputeProgram>(std::move(pipelines));
    }
    void submit(std::shared_ptr<CommandBuffer>) override {}
};

TEST(MetalFXSpatialPreviewEnhancerResources, ACreationFailureLatchesUntilTheNextEpoch) {
    auto device = std::make_shared<FailingTextureDevice>();
    auto queue = device->makeQueue(QueuePriority::interactive, "failing");
    auto enhancer = Enhancer::make(device, SpatialPreviewPolicy{});
    enhancer->beginEpoch(1);
    auto input = device->makeTexture({int(small.width), int(small.height)});
    device->texturesFail = true;
    const auto encodeFrame = [&](std::uint64_t sequence, std::uint64_t epoch) {
        auto commandBuffer = queue->makeCommandBuffer();
        return enhancer->encode(input, request(sequence, small, smallDoubled, epoch), std::nullopt, *commandBuffer,
                                now);
    };
    EXPECT_EQ(std::get<SpatialPreviewBypass>(encodeFrame(1, 1)), SpatialPreviewBypass::resourceCreationFailed);
    EXPECT_EQ(std::get<SpatialPreviewBypass>(encodeFrame(2, 1)), SpatialPreviewBypass::gpuFailure);
    device->texturesFail = false;
    EXPECT_EQ(std::get<SpatialPreviewBypass>(encodeFrame(3, 1)), SpatialPreviewBypass::gpuFailure);
    enhancer->beginEpoch(2);
    EXPECT_TRUE(std::holds_alternative<Enhancer::EncodedFrame>(encodeFrame(1, 2)));
    const auto counters = enhancer->counters();
    EXPECT_EQ(counters.allocatedResourceSets, 1u);
    EXPECT_EQ(bypassCount(counters, SpatialPreviewBypass::resourceCreationFailed), 1u);
    EXPECT_EQ(bypassCount(counters, SpatialPreviewBypass::gpuFailure), 2u);
}

}  // namespace
}  // namespace framewell
