#include "SpatialPreviewEnhancementRendererFixture.h"

#include "enhance/enhancement/MetalFXSpatialPreviewEnhancer.h"
#include "imaging/looks/LUTCoreImageEffect.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/ComputeDevice.h"

#include "support/CanonicalLooks.h"

#include <array>
#include <cstddef>

namespace framewell::test {
namespace {

using Level = SpatialPreviewDegradationLadder::Level;

// Green of the shown picture's centre.
int shownGreen(SpatialPreviewEnhancementRenderer& renderer) {
    const std::shared_ptr<platform::PixelBuffer> shown = renderer.displayLayer()->currentFrame();
    if (!shown) {
        return -1;
    }
    const platform::PixelBuffer::Plane& plane = shown->plane(0);
    const std::byte* pixel =
        plane.data + std::size_t(shown->height() / 2) * plane.bytesPerRow + std::size_t(shown->width() / 2) * 4;
    return int(pixel[1]);
}

std::shared_ptr<const LUTCoreImageEffect> invertingLook() {
    return std::make_shared<const LUTCoreImageEffect>(
        canonicalLook(16, [](float r, float g, float b) { return LUTCanonical::Color{1.0f - r, 1.0f - g, 1.0f - b}; }));
}

TEST_F(SpatialPreviewEnhancementRendererTest, RendersRevealsAndReportsActive) {
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    feed(0.0);
    EXPECT_EQ(presented(), 1U);
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(reporter.statuses(), std::vector<EnhancementRendererStatus>{EnhancementRendererStatus::active()});
    ASSERT_EQ(reporter.records().size(), 1U) << "the first presented frame carries telemetry";
    EXPECT_EQ(reporter.records()[0].sourceExtent, (SpatialPreviewExtent{64, 36}));
    EXPECT_EQ(reporter.records()[0].receivedFrames, 1U);
    EXPECT_TRUE(renderer->counters().revealed);
}

TEST_F(SpatialPreviewEnhancementRendererTest, OnlyTheNewestFrameWaitsWhileOneIsOnTheDevice) {
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    gpu.holdCompletions();
    renderer->enqueue(frame(64, 36, 40));
    renderQueue.runPending();
    ASSERT_EQ(renderer->counters().gpuOutstanding, 1);
    for (const std::uint8_t luma : {80, 120, 220}) {
        renderer->enqueue(frame(64, 36, luma));
        renderQueue.runPending();
        EXPECT_EQ(renderer->counters().gpuOutstanding, 1) << "never two frames on the device";
    }
    EXPECT_EQ(renderer->counters().receivedFrames, 4U);
    EXPECT_EQ(renderer->counters().droppedFrames, 2U);
    gpu.releaseCompletions();
    idle();
    EXPECT_EQ(presented(), 2U) << "the first frame and the last of the three";
    EXPECT_GT(shownGreen(*renderer), 200) << "the frame shown last is the newest one";
}

TEST_F(SpatialPreviewEnhancementRendererTest, AFrameFromBeforeAnEpochChangeIsDropped) {
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    renderer->enqueue(frame(64, 36, 40));
    const std::uint64_t epoch = renderer->counters().epoch;
    renderer->setAspectFill(true);
    EXPECT_EQ(renderer->counters().epoch, epoch + 1);
    renderer->enqueue(frame(64, 36, 220));
    idle();
    EXPECT_EQ(presented(), 1U);
    EXPECT_GT(shownGreen(*renderer), 200);
    EXPECT_EQ(renderer->counters().receivedFrames, 1U) << "counted from the reset on";
}

TEST_F(SpatialPreviewEnhancementRendererTest, ADrawableWithoutWidthFallsBackWithInvalidExtent) {
    ASSERT_NE(make(sharpeningProfile(), QSize(0, 72)), nullptr);
    feed(0.0);
    feed(0.03);
    EXPECT_EQ(presented(), 0U);
    EXPECT_EQ(reporter.statuses(), onlyBypass(SpatialPreviewBypass::invalidExtent))
        << "the same bypass twice is announced once";
    EXPECT_EQ(nativeFallbacks, 1);
    renderer->setDrawableSize(QSize(128, 72));
    feed(0.03);
    EXPECT_EQ(presented(), 1U);
    EXPECT_TRUE(sawStatus(EnhancementRendererStatus::active()));
}

TEST_F(SpatialPreviewEnhancementRendererTest, ElevenOldFramesAreSilentAndTheTwelfthFallsBack) {
    ASSERT_NE(make(sharpeningProfile()), nullptr);
    for (int i = 1; i <= 12; ++i) {
        renderer->enqueue(frame());
        clock.advance(duration(0.06));  // waits past 50 ms before its turn
        idle();
        runMain();
        if (i < 12) {
            EXPECT_TRUE(reporter.statuses().empty()) << "frame " << i;
        }
    }
    EXPECT_EQ(reporter.statuses(), onlyBypass(SpatialPreviewBypass::oldFrame));
    EXPECT_EQ(presented(), 0U);
}

TEST_F(SpatialPreviewEnhancementRendererTest, HdrFramesNeedTheToneMapProxy) {
    for (const platform::Colorimetry::Transfer transfer :
         {platform::Colorimetry::Transfer::pq, platform::Colorimetry::Transfer::hlg}) {
        SCOPED_TRACE(int(transfer));
        reporter.clear();
        ASSERT_NE(make(sharpeningProfile()), nullptr);
        platform::Colorimetry hdr;
        hdr.transfer = transfer;
        hdr.primaries = platform::Colorimetry::Primaries::bt2020;
        hdr.matrix = platform::Colorimetry::Matrix::bt2020;
        renderer->enqueue(frame(64, 36, 120, hdr));
        idle();
        runMain();
        EXPECT_EQ(reporter.statuses(), onlyBypass(SpatialPreviewBypass::unsupportedColor));
        renderer->stop();
        idle();
    }
}

TEST_F(SpatialPreviewEnhancementRendererTest, CompetingPreviewFiltersAreReportedWithoutAStyleOnlyFrame) {
    struct Case {
        const char* name;
        float cas;
        bool fxaa;
    };
    for (const Case& c : {Case{"sharpening", 0.5F, false}, Case{"anti-aliasing", 0.0F, true}}) {
        SCOPED_TRACE(c.name);
        reporter.clear();
        ASSERT_NE(make(sharpeningProfile()), nullptr);
        LUTPreviewConfiguration competing = configurationOf(sharpeningProfile());
        competing.effect = invertingLook();
        competing.strength = 1.0F;
        competing.cas = c.cas;
        competing.fxaa = c.fxaa;
        renderer->update(competing);
        feed(0.0);
        EXPECT_EQ(reporter.statuses(), onlyBypass(SpatialPreviewBypass::incompatibleEffects));
        EXPECT_EQ(presented(), 0U);
        EXPECT_EQ(firstFrames, 0);
        renderer->stop();
        idle();
    }
}

TEST_F(SpatialPreviewEnhancementRendererTest, ALookIsShownAloneWhileTheChainCannotRun) {
    LUTPreviewConfiguration configuration = configurationOf(sharpeningProfile());
    configuration.effect = invertingLook();
    configuration.strength = 1.0F;
    ASSERT_NE(makeWith(configuration, QSize(128, 72), true), nullptr);
    // Old frames are silent until the twelfth, which shows the look alone.
    for (int i = 0; i < 12; ++i) {
        renderer->enqueue(frame(64, 36, 30));
        clock.advance(duration(0.06));
        idle();
    }
    runMain();
    EXPECT_EQ(presented(), 1U);
    EXPECT_GT(shownGreen(*renderer), 200) << "dark frame, inverted";
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(reporter.stages().back(), QStringList{QStringLiteral("LUT/Style")});
    EXPECT_EQ(reporter.statuses().back(), EnhancementRendererStatus::bypass(SpatialPreviewBypass::oldFrame));
}

TEST_F(SpatialPreviewEnhancementRendererTest, ABusyUpscalerDropsOneFrame) {
    auto upscaler = MetalFXSpatialPreviewEnhancer::make(gpu.device(), SpatialPreviewPolicy{});
    Renderer::Services custom = services();
    custom.upscaler = upscaler;
    ASSERT_NE(makeWith(configurationOf(sharpeningProfile()), QSize(128, 72), true, std::move(custom)), nullptr);
    feed(0.0);
    ASSERT_EQ(presented(), 1U);

    // Another frame of the same upscaler stays on the device.
    gpu.holdCompletions();
    const std::uint64_t epoch = renderer->counters().epoch;
    upscaler->beginEpoch(epoch);
    auto queue = gpu.device()->makeQueue(platform::compute::QueuePriority::utility, "test.busy");
    auto held = queue->makeCommandBuffer();
    auto input = gpu.device()->makeTexture({64, 36});
    // Older than the renderer's next frame in sequence and time.
    SpatialPreviewRequest request{true, epoch, 1, seconds(), seconds(), {64, 36}, {128, 72}, false};
    ASSERT_TRUE(std::holds_alternative<MetalFXSpatialPreviewEnhancer::EncodedFrame>(
        upscaler->encode(input, request, std::nullopt, *held, seconds())));
    ASSERT_TRUE(held->commit().has_value());

    advance(0.03);
    renderer->enqueue(frame());
    renderQueue.runPending();
    EXPECT_EQ(renderer->counters().droppedFrames, 1U);
    EXPECT_EQ(renderer->counters().gpuOutstanding, 0);
    gpu.releaseCompletions();
    idle();
    runMain();
    EXPECT_EQ(presented(), 1U) << "nothing is shown for the dropped frame";
    EXPECT_EQ(reporter.statuses(), std::vector<EnhancementRendererStatus>{EnhancementRendererStatus::active()})
        << "and nothing is reported";
}

TEST_F(SpatialPreviewEnhancementRendererTest, RotationTurnsBySwappingTheSourceSides) {
    struct Case {
        double rotation;
        std::int64_t profileTurns;
        SpatialPreviewExtent oriented;
    };
    const std::array cases{
        Case{0, 0, {64, 36}},  Case{45, 0, {36, 64}},  Case{-45, 0, {36, 64}},
        Case{44, 0, {64, 36}}, Case{45, 1, {64, 36}}, Case{180, 1, {36, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        SCOPED_TRACE(c.profileTurns);
        outputStates.clear();
        EnhancementProfile profile = sharpeningProfile();
        profile.rotationQuarterTurns = c.profileTurns;
        ASSERT_NE(make(profile), nullptr);
        renderer->setRotation(c.rotation);
        feed(0.0);
        ASSERT_EQ(outputStates.size(), 1U);
        ASSERT_TRUE(outputStates[0].has_value());
        EXPECT_EQ(outputStates[0]->sourceExtent, c.oriented);
        renderer->stop();
        idle();
    }
}

}  // namespace
}  // namespace framewell::test
