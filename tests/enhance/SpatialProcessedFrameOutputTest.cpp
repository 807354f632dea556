// The enhancement renderer's copies for the processed-frame bus, on a real
// CPU compute device and a private bus: tap sizes, per-consumer pools and
// their limits, the times of generated and real copies, the publish order,
// the colour tags and the composed pixels.
#include "enhance/enhancement/SpatialProcessedFrameOutput.h"

#include "capture/recording/ProcessedFrameBus.h"
#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/enhancement/SpatialPreviewPassEncoder.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "support/ScriptedComputeDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace framewell {
namespace {

using namespace platform::compute;
using namespace std::chrono_literals;
using platform::MediaTime;
using Consumer = ProcessedFrameConsumer;
using Output = SpatialProcessedFrameOutput;

struct Rgb {
    int r;
    int g;
    int b;
};

constexpr Rgb red{255, 0, 0};
constexpr Rgb blue{0, 0, 255};
constexpr Rgb black{0, 0, 0};

// Milliseconds on a 1 kHz timeline: 16.5 ms halves exactly into 33/2000 s.
MediaTime ms(std::int64_t value) { return MediaTime{value, 1000}; }

::testing::AssertionResult near(Rgb actual, Rgb expected) {
    constexpr int tolerance = 3;
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") instead of ("
                                         << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

Rgb pixel(const platform::PixelBuffer& buffer, int x, int y) {
    const platform::PixelBuffer::Plane& plane = buffer.plane(0);
    const auto* p = reinterpret_cast<const std::uint8_t*>(plane.data + std::size_t(y) * plane.bytesPerRow +
                                                          std::size_t(x) * 4);
    return {p[2], p[1], p[0]};
}

struct Received {
    Consumer consumer;
    ProcessedFrame frame;
};

class SpatialProcessedFrameOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue = scripted.device()->makeQueue(QueuePriority::interactive, "bus output test");
        auto made = SpatialPreviewPassEncoder::make(scripted.device());
        ASSERT_TRUE(made.has_value());
        encoder = std::move(*made);
    }

    // Registers a tap whose frames land in `received`, in publish order.
    void tap(Consumer consumer, int width, int height, bool generated = false) {
        bus.registerTap(ProcessedFrameTap{consumer, width, height, 0, generated},
                        [this, consumer](const ProcessedFrame& frame) { received.push_back({consumer, frame}); });
    }

    std::shared_ptr<Texture> solid(int width, int height, Rgb colour) {
        auto texture = scripted.device()->makeTexture({width, height, TextureFormat::bgra8,
                                                       textureShaderRead | textureShaderWrite});
        std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = std::uint8_t(colour.b);
            bytes[i + 1] = std::uint8_t(colour.g);
            bytes[i + 2] = std::uint8_t(colour.r);
            bytes[i + 3] = 255;
        }
        EXPECT_TRUE(texture->upload(reinterpret_cast<const std::byte*>(bytes.data()), std::size_t(width) * 4));
        return texture;
    }

    // One frame as the renderer runs it: times, collection into the frame's
    // command buffer, and publishing once the device completed it. Returns
    // the entries collected.
    std::vector<Output::Entry> frame(MediaTime pts, bool generated = false, bool fails = false,
                                     MediaTime sampleDuration = ms(33)) {
        const Output::Timestamps times = output.advance(pts, sampleDuration, generated);
        const auto commandBuffer = queue->makeCommandBuffer();
        output.collect(entries, real, generated ? inBetween : nullptr, base, times, profile, *encoder, *commandBuffer);
        std::vector<Output::Entry> collected = entries;
        if (fails) {
            scripted.failNext(1);
        }
        EXPECT_TRUE(commandBuffer->commit().has_value());
        EXPECT_TRUE(commandBuffer->waitCompleted(30s));
        if (commandBuffer->status() == CommandBufferStatus::completed) {
            output.publish(std::move(entries), includesColorStyle, times);
        }
        entries.clear();
        runPublishQueue();
        return collected;
    }

    void runPublishQueue() {
        std::vector<std::function<void()>> jobs;
        jobs.swap(publishJobs);
        for (auto& job : jobs) {
            job();
        }
    }

    test::ScriptedComputeDevice scripted;
    std::shared_ptr<CommandQueue> queue;
    std::unique_ptr<SpatialPreviewPassEncoder> encoder;
    double busNow = 50.0;
    ProcessedFrameBus bus{[this] { return busNow; }, {}};
    std::vector<std::function<void()>> publishJobs;
    int clockReads = 0;
    Output output{bus, [this](std::function<void()> job) { publishJobs.push_back(std::move(job)); },
                  [this] { return 200.0 + ++clockReads; }};
    EnhancementProfile profile;
    bool includesColorStyle = false;
    std::shared_ptr<Texture> real = solid(64, 36, red);
    std::shared_ptr<Texture> inBetween = solid(64, 36, blue);
    std::shared_ptr<Texture> base = solid(64, 36, black);
    std::vector<Output::Entry> entries;
    std::vector<Received> received;
};

TEST_F(SpatialProcessedFrameOutputTest, TapSizesAreServedWithin16To8192AndEmptyTapsGetTheFrameSize) {
    const struct {
        int width;
        int height;
        std::optional<QSize> served;
    } cases[] = {
        {0, 0, QSize(64, 36)},   {0, 720, QSize(64, 36)}, {8, 8, std::nullopt},       {16, 16, QSize(16, 16)},
        {15, 16, std::nullopt},  {16, 8193, std::nullopt}, {8192, 16, QSize(8192, 16)}, {1280, 720, QSize(1280, 720)},
    };
    std::int64_t pts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        received.clear();
        tap(Consumer::virtualCamera, c.width, c.height);
        frame(ms(pts += 33));
        if (!c.served) {
            EXPECT_TRUE(received.empty());
            continue;
        }
        ASSERT_EQ(received.size(), 1U);
        EXPECT_EQ(received[0].frame.pixelBuffer->size(), *c.served);
        EXPECT_EQ(received[0].frame.pixelBuffer->format(), platform::PixelFormat::bgra);
    }
}

TEST_F(SpatialProcessedFrameOutputTest, ASizeChangeRecreatesTheConsumersPoolOnceAndItIsReusedAfterwards) {
    tap(Consumer::recording, 32, 32);
    tap(Consumer::replay, 48, 27);
    EXPECT_EQ(output.pool(Consumer::recording), nullptr) << "none before the first frame";
    std::vector<const platform::PixelBuffer*> buffers;
    std::int64_t pts = 0;
    const auto next = [&] {
        received.clear();
        frame(ms(pts += 33));
        ASSERT_EQ(received.size(), 2U);
        buffers.push_back(received[0].frame.pixelBuffer.get());
        received.clear();  // only the bus keeps the latest frame
    };
    next();
    const auto first = output.pool(Consumer::recording);
    const auto replay = output.pool(Consumer::replay);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(32, 32));
    next();
    next();
    EXPECT_EQ(output.pool(Consumer::recording), first) << "the same size keeps the pool";
    EXPECT_EQ(buffers[2], buffers[0]) << "a buffer the consumer let go of is handed out again";
    EXPECT_EQ(first->buffersInUse(), 1);

    tap(Consumer::recording, 64, 64);
    next();
    const auto second = output.pool(Consumer::recording);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->size(), QSize(64, 64));
    next();
    next();
    EXPECT_EQ(output.pool(Consumer::recording), second);
    EXPECT_EQ(buffers[5], buffers[3]);
    EXPECT_EQ(output.pool(Consumer::replay), replay) << "other consumers keep theirs";

    tap(Consumer::recording, 64, 64, true);
    next();
    EXPECT_NE(output.pool(Consumer::recording), second) << "a consumer of generated frames needs a larger limit";

    output.dropPools();
    EXPECT_EQ(output.pool(Consumer::recording), nullptr);
    EXPECT_EQ(output.pool(Consumer::replay), nullptr);
}

TEST_F(SpatialProcessedFrameOutputTest, AConsumerThatHoldsItsBuffersIsCutOffAtItsLimitWhileOthersAreServed) {
    const struct {
        bool generated;
        int limit;
    } cases[] = {{false, Output::allocationThreshold}, {true, Output::highAllocationThreshold}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generated);
        std::vector<ProcessedFrame> held;
        int external = 0;
        bus.registerTap(ProcessedFrameTap{Consumer::recording, 32, 18, 0, c.generated},
                        [&held](const ProcessedFrame& f) { held.push_back(f); });
        bus.registerTap(ProcessedFrameTap{Consumer::externalDisplay, 32, 18, 0, false},
                        [&external](const ProcessedFrame&) { ++external; });
        std::int64_t pts = 0;
        for (int i = 0; i < c.limit + 2; ++i) {
            frame(ms(pts += 33));
        }
        EXPECT_EQ(held.size(), std::size_t(c.limit)) << "the pool refuses more than its limit";
        EXPECT_EQ(external, c.limit + 2) << "a consumer that lets go is never starved";

        bus.unregister(Consumer::recording);
        held.clear();
        bus.registerTap(ProcessedFrameTap{Consumer::recording, 32, 18, 0, c.generated});
        frame(ms(pts += 33));
        EXPECT_TRUE(bus.latestFrame(Consumer::recording).has_value()) << "served again once buffers came back";
        bus.unregister(Consumer::recording);
        bus.unregister(Consumer::externalDisplay);
    }
}

TEST_F(SpatialProcessedFrameOutputTest, GeneratedCopiesSitHalfAGapBeforeTheSourceTimeForGapsOf4To60Milliseconds) {
    const struct {
        std::int64_t previous;  // < 0: no previous frame
        std::int64_t current;
        bool generated;
        std::optional<MediaTime> half;  // none: no generated copy
    } cases[] = {
        {1000, 1033, true, MediaTime{33, 2000}},  {1000, 1060, true, ms(30)},  {1000, 1061, true, std::nullopt},
        {1000, 1070, true, std::nullopt},         {1000, 1004, true, std::nullopt}, {1000, 1005, true, MediaTime{5, 2000}},
        {1000, 1033, false, std::nullopt},        {-1, 1033, true, std::nullopt}, {1033, 1000, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " -> " << c.current << (c.generated ? " generated" : ""));
        output.invalidateLastSourcePTS();
        if (c.previous >= 0) {
            (void)output.advance(ms(c.previous), ms(40), true);
        }
        const Output::Timestamps times = output.advance(ms(c.current), ms(40), c.generated);
        EXPECT_EQ(times.sourcePTS, ms(c.current));
        if (!c.half) {
            EXPECT_FALSE(times.generatedPTS.isValid());
            EXPECT_FALSE(times.generatedDuration.isValid());
            EXPECT_EQ(times.realDuration, ms(40)) << "the sample's own duration";
            continue;
        }
        EXPECT_EQ(times.generatedDuration, *c.half);
        EXPECT_EQ(times.generatedPTS, ms(c.current) - *c.half);
        EXPECT_EQ(times.realDuration, *c.half);
    }
}

TEST_F(SpatialProcessedFrameOutputTest, OnlyConsumersOfGeneratedFramesGetTheInBetweenCopyFirstThenTheRealOne) {
    tap(Consumer::virtualCamera, 32, 18, true);
    tap(Consumer::recording, 0, 0);
    includesColorStyle = true;

    frame(ms(1000), true);
    ASSERT_EQ(received.size(), 2U) << "the first frame has no gap to split";
    EXPECT_FALSE(received[0].frame.generated);
    received.clear();

    const std::vector<Output::Entry> collected = frame(ms(1033), true);
    ASSERT_EQ(collected.size(), 3U);
    ASSERT_EQ(received.size(), 3U);
    const struct {
        Consumer consumer;
        bool generated;
        MediaTime pts;
        Rgb colour;
    } expected[] = {
        {Consumer::virtualCamera, true, MediaTime{2033, 2000}, blue},
        {Consumer::virtualCamera, false, ms(1033), red},
        {Consumer::recording, false, ms(1033), red},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ProcessedFrame& f = received[i].frame;
        EXPECT_EQ(received[i].consumer, expected[i].consumer);
        EXPECT_EQ(collected[i].consumer, expected[i].consumer);
        EXPECT_EQ(f.generated, expected[i].generated);
        EXPECT_EQ(f.presentationTime, expected[i].pts);
        EXPECT_EQ(f.duration, (MediaTime{33, 2000})) << "16.5 ms for every copy of the frame";
        EXPECT_TRUE(f.includesColorStyle);
        EXPECT_EQ(f.producedAt, received[0].frame.producedAt) << "one publishing time per frame";
        EXPECT_TRUE(near(pixel(*f.pixelBuffer, f.pixelBuffer->width() / 2, f.pixelBuffer->height() / 2),
                         expected[i].colour));
    }
    EXPECT_GT(received[0].frame.producedAt, 200.0) << "the output's clock, read when publishing";

    received.clear();
    frame(ms(1103), true);
    ASSERT_EQ(received.size(), 2U) << "70 ms apart: no in-between copy";
    EXPECT_FALSE(received[0].frame.generated);
    EXPECT_EQ(received[0].frame.duration, ms(33)) << "the sample's own duration";

    received.clear();
    frame(ms(1136), true);
    EXPECT_EQ(received.size(), 3U);
    output.invalidateLastSourcePTS();
    received.clear();
    frame(ms(1169), true);
    EXPECT_EQ(received.size(), 2U) << "no in-between copy right after a rebuild";
}

TEST_F(SpatialProcessedFrameOutputTest, CopiesAreFittedIntoTheTapWithBlackBarsAndTaggedBT709) {
    tap(Consumer::screenshot, 32, 32);
    tap(Consumer::externalDisplay, 64, 64);
    real = solid(32, 18, red);
    base = solid(32, 18, blue);
    // The right half of the picture is kept as it came; its outline is a
    // preview aid and never reaches the outputs.
    profile.exclusionZone = EnhancementExclusionZone::bottomLeftMinimap;
    profile.customExclusionRect = NormalizedRect{0.5, 0.0, 0.5, 1.0};
    profile.showExclusionOutline = true;
    frame(ms(33));
    ASSERT_EQ(received.size(), 2U);

    const platform::PixelBuffer& still = *received[0].frame.pixelBuffer;
    EXPECT_EQ(received[0].consumer, Consumer::screenshot);
    const struct {
        int x;
        int y;
        Rgb colour;
    } samples[] = {
        {4, 2, black}, {28, 2, black}, {4, 29, black}, {28, 29, black},  // bars above and below the 32 × 18 picture
        {4, 16, red},  {4, 8, red},                                      // enhanced
        {28, 16, blue}, {24, 8, blue},                                   // kept zone, no outline at its edge
    };
    for (const auto& s : samples) {
        EXPECT_TRUE(near(pixel(still, s.x, s.y), s.colour)) << s.x << ", " << s.y;
    }
    for (const Received& r : received) {
        const platform::Colorimetry tags = r.frame.pixelBuffer->colorimetry();
        EXPECT_EQ(tags.primaries, platform::Colorimetry::Primaries::bt709);
        EXPECT_EQ(tags.transfer, platform::Colorimetry::Transfer::bt709);
        EXPECT_EQ(tags.matrix, platform::Colorimetry::Matrix::bt709);
        EXPECT_TRUE(tags.fullRange) << "RGB samples span the whole scale";
    }
    EXPECT_FALSE(bus.registeredTap(Consumer::screenshot).has_value()) << "the still tap served its one frame";
}

TEST_F(SpatialProcessedFrameOutputTest, AFrameTheDeviceFailedPublishesNothingAndGivesItsBuffersBack) {
    tap(Consumer::virtualCamera, 32, 18, true);
    tap(Consumer::replay, 0, 0);
    frame(ms(1000), true);
    ASSERT_EQ(received.size(), 2U);
    received.clear();

    EXPECT_EQ(frame(ms(1033), true, true).size(), 3U) << "copies were encoded";
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(output.pool(Consumer::virtualCamera)->buffersInUse(), 1) << "only the bus's latest frame";
    EXPECT_EQ(output.pool(Consumer::replay)->buffersInUse(), 1);

    frame(ms(1066), true);
    EXPECT_EQ(received.size(), 3U) << "the next frame is served in full";

    output.publish({}, false, output.advance(ms(1099), ms(33), false));
    EXPECT_TRUE(publishJobs.empty()) << "nothing to publish posts nothing";
}

}  // namespace
}  // namespace framewell
