// Built as a binary of its own: it replaces the global allocation functions
// to count them, which no other test should see.
#include "enhance/looks/LUTMetalPreviewRenderer.h"
#include "enhance/looks/LUTPreviewHub.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/compute/cpu/CpuComputeDevice.h"

#include "support/CountingOperatorNew.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace framewell {
namespace {

// A preview surface as the preview view is one: frames go to its renderer.
class RendererTarget final : public LUTPreviewTarget {
public:
    explicit RendererTarget(std::shared_ptr<AppleEffectPreviewRenderer> renderer) : renderer_(std::move(renderer)) {}
    void apply(const std::optional<LUTPreviewConfiguration>& configuration, std::uint64_t) override {
        if (configuration) {
            renderer_->update(*configuration);
        }
    }
    void enqueuePreviewSample(const platform::SampleBuffer& sample) override { renderer_->enqueue(sample); }

private:
    std::shared_ptr<AppleEffectPreviewRenderer> renderer_;
};

class NoSurface final : public LUTPreviewDrawableSurface {
public:
    QSize drawableSize(QSize source) override { return source; }
    std::shared_ptr<platform::PixelBuffer> nextDrawable(QSize) override { return nullptr; }
    void present(const std::shared_ptr<platform::PixelBuffer>&) override {}
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const override { return nullptr; }
};

// The capture path of the look preview, steady at 30 frames a second with
// three surfaces: the hub's submit and each renderer's admission.
TEST(LookPreviewPerFrameAllocations, SteadyStateFramesAllocateNothingOnTheCapturePath) {
    platform::UserDefaults defaults;
    platform::NotificationCenter notifications;
    qputenv(LUTPreviewHub::killSwitchVariable, "0");
    LUTPreviewHub hub({.defaults = defaults, .notifications = notifications, .faceTracker = nullptr,
                       .kernelAvailable = {}});
    ASSERT_TRUE(hub.setCASStrength(0.5F));

    platform::VirtualClock clock;
    std::vector<std::shared_ptr<LUTMetalPreviewRenderer>> renderers;
    std::vector<std::shared_ptr<RendererTarget>> targets;
    const auto device = platform::compute::CpuComputeDevice::make();
    for (int i = 0; i < 3; ++i) {
        LUTMetalPreviewRenderer::Services services;
        services.device = device;
        services.surface = std::make_shared<NoSurface>();
        services.clock = &clock;
        services.postToMain = [](std::function<void()>) {};
        services.renderThread = false;
        renderers.push_back(LUTMetalPreviewRenderer::make(*hub.activeConfiguration(), std::move(services)));
        ASSERT_NE(renderers.back(), nullptr);
        targets.push_back(std::make_shared<RendererTarget>(renderers.back()));
        hub.registerTarget(targets.back());
    }
    std::array<platform::SampleBuffer, 4> samples;
    for (platform::SampleBuffer& sample : samples) {
        sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, 64, 36);
    }
    const auto frameInterval = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(1.0 / 60));
    std::size_t frame = 0;
    const auto step = [&] {
        clock.advance(frameInterval);
        hub.submit(samples[frame++ % samples.size()]);
    };
    for (int i = 0; i < 100; ++i) {
        step();
    }
    long counted = 0;
    {
        const test::AllocationCounter counter;
        for (int i = 0; i < 1000; ++i) {
            step();
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    // The frames went through: half taken at 30 a second, the rest paced.
    for (const auto& renderer : renderers) {
        const LUTMetalPreviewRenderer::Counters counters = renderer->counters();
        EXPECT_GE(counters.accepted, 540U);
        EXPECT_GE(counters.paced, 540U);
        EXPECT_GE(counters.replaced, 530U);
    }
    qunsetenv(LUTPreviewHub::killSwitchVariable);
}

// The counter itself sees an allocation, so a zero above means something.
TEST(LookPreviewPerFrameAllocations, TheCounterSeesAnAllocation) {
    const test::AllocationCounter counter;
    auto* volatile boxed = new std::vector<int>(3);
    const long counted = counter.count();
    delete boxed;
    EXPECT_EQ(counted, 2);
}

}  // namespace
}  // namespace framewell
