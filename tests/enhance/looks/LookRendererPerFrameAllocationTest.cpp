// Built as a binary of its own: it replaces the global allocation functions
// to count them, which no other test should see.
#include "enhance/looks/LUTMetalPreviewRenderer.h"
#include "imaging/looks/LUTCoreImageEffect.h"
#include "imaging/looks/LUTLiveFaceTracker.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "platform/media/PixelBuffer.h"

#include "support/CanonicalLooks.h"
#include "support/CountingOperatorNew.h"
#include "support/PatternFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace framewell {
namespace {

namespace compute = platform::compute;

// A display surface with three drawables made up front, handing out one no
// one else holds, as a swap chain does; it keeps a copy of the last
// picture shown.
class RingSurface final : public LUTPreviewDrawableSurface {
public:
    explicit RingSurface(QSize size) : size_(size) {
        for (auto& drawable : drawables_) {
            drawable = platform::PixelBuffer::make(platform::PixelFormat::bgra, size.width(), size.height());
        }
        const platform::PixelBuffer::Plane& plane = drawables_[0]->plane(0);
        lastShown_.resize(plane.bytesPerRow * std::size_t(plane.height));
    }

    QSize drawableSize(QSize) override { return size_; }
    std::shared_ptr<platform::PixelBuffer> nextDrawable(QSize size) override {
        if (size != size_) {
            return nullptr;
        }
        for (std::size_t i = 0; i < drawables_.size(); ++i) {
            auto& drawable = drawables_[(next_ + i) % drawables_.size()];
            if (drawable.use_count() == 1) {
                next_ = (next_ + i + 1) % drawables_.size();
                return drawable;
            }
        }
        return nullptr;
    }
    void present(const std::shared_ptr<platform::PixelBuffer>& drawable) override {
        const platform::PixelBuffer::Plane& plane = drawable->plane(0);
        const std::lock_guard guard(lock_);
        std::memcpy(lastShown_.data(), plane.data, lastShown_.size());
    }
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const override { return nullptr; }

    std::vector<std::byte> lastShown() const {
        const std::lock_guard guard(lock_);
        return lastShown_;
    }

private:
    QSize size_;
    std::array<std::shared_ptr<platform::PixelBuffer>, 3> drawables_;
    std::size_t next_ = 0;
    mutable std::mutex lock_;
    std::vector<std::byte> lastShown_;
};

// The look preview's drawing on a CPU device, frame after frame: ingest,
// the look with a tracked face smoothed, sharpening, anti-aliasing,
// fitting into a drawable of another shape and the completion that shows
// it.
TEST(LookRendererPerFrameAllocations, SteadyStateFramesAllocateNothingOnAnyThread) {
    // One face, found once before the frames; on a clock that stands still
    // it stays fresh.
    LUTLiveFaceTracker tracker([](const LUTLiveFaceTracker::Job& job) { job(); }, [] { return 1.0; },
                               [](const platform::PixelBuffer&) {
                                   return std::vector<LUTFaceRegion>{
                                       {QRectF(0.2, 0.2, 0.6, 0.6), QRectF(0.3, 0.55, 0.1, 0.08),
                                        QRectF(0.6, 0.55, 0.1, 0.08), QRectF(0.4, 0.28, 0.2, 0.08)}};
                               });
    tracker.setEnabled(true);

    LUTPreviewConfiguration configuration;
    configuration.effect = std::make_shared<const LUTCoreImageEffect>(test::canonicalLook(
        17, [](float r, float g, float b) { return LUTCanonical::Color{1.0f - r, 0.5f * g + 0.25f, b}; },
        QStringView(u"live.beauty-soft")));
    ASSERT_GT(configuration.effect->skinSmoothingAmount(), 0.0f);
    configuration.strength = 0.8F;
    configuration.cas = 0.5F;
    configuration.fxaa = true;

    platform::VirtualClock clock;
    const auto surface = std::make_shared<RingSurface>(QSize(200, 150));
    LUTMetalPreviewRenderer::Services services;
    services.device = compute::CpuComputeDevice::make();
    services.surface = surface;
    services.clock = &clock;
    services.faceTracker = std::shared_ptr<LUTLiveFaceTracker>(std::shared_ptr<void>(), &tracker);  // outlives the renderer
    services.postToMain = [](std::function<void()>) {};
    services.renderThread = false;
    const auto renderer = LUTMetalPreviewRenderer::make(configuration, std::move(services));
    ASSERT_NE(renderer, nullptr);

    std::array<platform::SampleBuffer, 2> samples;
    for (platform::SampleBuffer& sample : samples) {
        sample.pixelBuffer = test::patternFrame(platform::PixelFormat::nv12, 320, 180);
    }
    tracker.submit(samples[0].pixelBuffer);
    ASSERT_EQ(tracker.latestRegions().size(), 1U);
    // Slower than the pacer's 30 a second, so every frame is drawn.
    const auto frameInterval = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(1.0 / 20));
    std::size_t frame = 0;
    const auto step = [&] {
        clock.advance(frameInterval);
        renderer->enqueue(samples[frame++ % samples.size()]);
        renderer->renderPending();
    };
    for (int i = 0; i < 10; ++i) {
        step();
    }
    const std::vector<std::byte> warmedUp = surface->lastShown();

    long counted = 0;
    {
        const test::AllThreadsAllocationCounter counter;
        for (int i = 0; i < 1000; ++i) {
            step();
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    const LUTMetalPreviewRenderer::Counters counters = renderer->counters();
    EXPECT_EQ(counters.accepted, 1010U);
    EXPECT_EQ(counters.presented, 1010U);
    EXPECT_EQ(counters.skipped, 0U);
    // Both samples carry the same picture: recycled textures draw it as the
    // first frames did, and it is not blank.
    EXPECT_EQ(surface->lastShown(), warmedUp);
    EXPECT_NE(warmedUp, std::vector<std::byte>(warmedUp.size()));
}

}  // namespace
}  // namespace framewell
