// Built as a binary of its own: it replaces the global allocation functions
// to count them, which no other test should see.
#include "capture/recording/ProcessedFrameBus.h"
#include "enhance/enhancement/SpatialPreviewEnhancementRenderer.h"
#include "platform/ManualScheduler.h"
#include "platform/compute/cpu/CpuComputeDevice.h"

#include "support/CountingOperatorNew.h"
#include "support/SolidFrames.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>

namespace framewell {
namespace {

// The capture path while a frame is being drawn: every new frame only
// replaces the waiting one under the lock.
TEST(EnhancementRendererPerFrameAllocations, EnqueueWhileAFrameIsDrawnAllocatesNothing) {
    platform::VirtualClock clock;
    clock.advance(std::chrono::seconds(100));
    platform::ManualScheduler renderQueue(clock);
    platform::ManualScheduler publishQueue(clock);
    const auto seconds = [&clock] {
        return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
    };
    ProcessedFrameBus bus{seconds, {}};

    EnhancementProfile profile;
    profile.enabled = true;
    profile.preset = EnhancementPreset::custom;
    profile.detail.sharpness = 0.3F;
    LUTPreviewConfiguration configuration;
    configuration.enhancementProfile = profile;

    SpatialPreviewEnhancementRenderer::Services services;
    services.device = platform::compute::CpuComputeDevice::make();
    services.renderQueue = std::shared_ptr<platform::Scheduler>(std::shared_ptr<void>(), &renderQueue);
    services.publishQueue = std::shared_ptr<platform::Scheduler>(std::shared_ptr<void>(), &publishQueue);
    services.postToMain = [](std::function<void()>) {};
    services.now = seconds;
    services.bus = &bus;
    services.log = [](const QString&, const QString&, const QString&) {};
    const auto renderer = SpatialPreviewEnhancementRenderer::make(configuration, true, services);
    ASSERT_NE(renderer, nullptr);
    renderer->setDrawableSize(QSize(128, 72));

    std::array<platform::SampleBuffer, 3> samples;
    for (platform::SampleBuffer& sample : samples) {
        sample.pixelBuffer = test::nv12Frame(64, 36, 120, 128, 128);
        sample.presentationTime = platform::MediaTime::fromSeconds(seconds(), 1'000'000);
    }
    // The first frame schedules the drain, which the test never runs: from
    // here on a frame is "being drawn".
    renderer->enqueue(samples[0]);
    ASSERT_EQ(renderQueue.pendingCount(), 1U);

    long counted = 0;
    {
        const test::AllocationCounter counter;
        for (int i = 0; i < 1000; ++i) {
            renderer->enqueue(samples[std::size_t(i) % samples.size()]);
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(renderQueue.pendingCount(), 1U) << "no further drain was scheduled";
    const SpatialPreviewEnhancementRenderer::Counters counters = renderer->counters();
    EXPECT_EQ(counters.receivedFrames, 1001U);
    EXPECT_EQ(counters.droppedFrames, 1000U);

    renderQueue.runPending();
    renderer->stop();
}

}  // namespace
}  // namespace framewell
