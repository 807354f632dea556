#include "enhance/looks/LUTMetalPreviewRenderer.h"

#include "enhance/looks/LUTPreviewFramePacer.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "support/CanonicalLooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace framewell {
namespace {

using platform::PixelBuffer;
using platform::PixelFormat;

// A drawable surface of a fixed size that keeps what it is shown.
class FakeSurface final : public LUTPreviewDrawableSurface {
public:
    explicit FakeSurface(QSize size) : size_(size) {}

    QSize drawableSize(QSize) override { return size_; }
    std::shared_ptr<PixelBuffer> nextDrawable(QSize size) override {
        return PixelBuffer::make(PixelFormat::bgra, size.width(), size.height());
    }
    void present(const std::shared_ptr<PixelBuffer>& drawable) override {
        {
            const std::lock_guard guard(lock_);
            presented_.push_back(drawable);
            presentingThreads_.push_back(std::this_thread::get_id());
        }
        changed_.notify_all();
    }
    // Waits (bounded) until `count` pictures were shown; the threads that
    // showed them.
    std::vector<std::thread::id> waitForPresented(std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(30), [&] { return presented_.size() >= count; });
        return presentingThreads_;
    }
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const override { return layer_; }

    std::vector<std::shared_ptr<PixelBuffer>> presented() const {
        const std::lock_guard guard(lock_);
        return presented_;
    }

private:
    QSize size_;
    std::shared_ptr<platform::SampleBufferDisplayLayer> layer_ = std::make_shared<platform::SampleBufferDisplayLayer>();
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<PixelBuffer>> presented_;
    std::vector<std::thread::id> presentingThreads_;
};

// Blue, green, red, alpha of one pixel of a BGRA buffer.
std::array<int, 4> pixelAt(const PixelBuffer& buffer, int x, int y) {
    const PixelBuffer::Plane& plane = buffer.plane(0);
    const std::byte* p = plane.data + std::size_t(y) * plane.bytesPerRow + std::size_t(x) * 4;
    return {int(p[0]), int(p[1]), int(p[2]), int(p[3])};
}

std::shared_ptr<PixelBuffer> greyFrame(int width, int height) {
    auto frame = PixelBuffer::make(PixelFormat::bgra, width, height);
    const PixelBuffer::Plane& plane = frame->plane(0);
    for (int y = 0; y < height; ++y) {
        std::byte* row = plane.data + std::size_t(y) * plane.bytesPerRow;
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = std::byte{128};
            row[x * 4 + 1] = std::byte{128};
            row[x * 4 + 2] = std::byte{128};
            row[x * 4 + 3] = std::byte{255};
        }
    }
    return frame;
}

platform::SampleBuffer sampleOf(std::shared_ptr<PixelBuffer> frame) {
    platform::SampleBuffer sample;
    sample.pixelBuffer = std::move(frame);
    return sample;
}

LUTPreviewConfiguration fxaaOnly() {
    LUTPreviewConfiguration configuration;
    configuration.fxaa = true;
    return configuration;
}

class LUTMetalPreviewRendererTest : public ::testing::Test {
protected:
    std::shared_ptr<LUTMetalPreviewRenderer> make(const LUTPreviewConfiguration& configuration,
                                                  QSize drawable = {64, 36}) {
        surface = std::make_shared<FakeSurface>(drawable);
        LUTMetalPreviewRenderer::Services services;
        services.device = device;
        services.surface = surface;
        services.clock = &clock;
        services.postToMain = [this](std::function<void()> job) { mainJobs.push_back(std::move(job)); };
        services.renderThread = false;
        auto renderer = LUTMetalPreviewRenderer::make(configuration, std::move(services));
        if (renderer) {
            renderer->onFirstFrame([this] { ++firstFrames; });
        }
        return renderer;
    }

    void runMain() {
        std::vector<std::function<void()>> jobs;
        jobs.swap(mainJobs);
        for (const auto& job : jobs) {
            job();
        }
    }

    // Moves the clock to `seconds` after the start.
    void at(double seconds) {
        const auto target =
            start + std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
        clock.advance(target - clock.monotonicNow());
    }

    // One small frame, `delay` seconds after the last, drawn at once.
    void frameAfter(LUTMetalPreviewRenderer& renderer, double delay) {
        clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(delay)));
        renderer.enqueue(sampleOf(greyFrame(64, 36)));
        renderer.renderPending();
    }

    std::shared_ptr<platform::compute::CpuComputeDevice> device = platform::compute::CpuComputeDevice::make();
    std::shared_ptr<FakeSurface> surface;
    platform::VirtualClock clock;
    platform::MonotonicTime start = clock.monotonicNow();
    // For renderers with a render thread.
    std::mutex mainJobsLock;
    std::condition_variable mainJobsChanged;
    std::vector<std::function<void()>> mainJobs;
    int firstFrames = 0;
};

TEST_F(LUTMetalPreviewRendererTest, PlacementFitsOrFillsAndCentres) {
    const struct {
        const char* name;
        EnhancementRect extent;
        QSize drawable;
        bool fill;
        EnhancementRect expected;
    } cases[] = {
        {"fit, bars above and below", {0, 0, 1920, 1080}, {1000, 1000}, false, {0, 218.75, 1000, 562.5}},
        {"fill, sides cropped", {0, 0, 1920, 1080}, {1000, 1000}, true,
         {(1000 - 1920 * 1000.0 / 1080) / 2, 0, 1920 * 1000.0 / 1080, 1000}},
        {"same shape", {0, 0, 640, 360}, {1280, 720}, false, {0, 0, 1280, 720}},
        {"tall into wide, fit", {0, 0, 100, 200}, {400, 100}, false, {175, 0, 50, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EnhancementRect placed = lookPreviewPlacement(c.extent, c.drawable, c.fill);
        EXPECT_NEAR(placed.x, c.expected.x, 1e-9);
        EXPECT_NEAR(placed.y, c.expected.y, 1e-9);
        EXPECT_NEAR(placed.width, c.expected.width, 1e-9);
        EXPECT_NEAR(placed.height, c.expected.height, 1e-9);
    }
}

// The look turns the grey picture red; fitting leaves black bars above and
// below, filling covers the whole drawable.
TEST_F(LUTMetalPreviewRendererTest, AFullHDFrameIsFittedOrFilledIntoASquareDrawableWithTheLook) {
    LUTPreviewConfiguration configuration;
    configuration.effect = std::make_shared<const LUTCoreImageEffect>(
        test::canonicalLook(16, [](float, float, float) { return LUTCanonical::Color{1, 0, 0}; }));
    configuration.strength = 1;
    for (const bool fill : {false, true}) {
        SCOPED_TRACE(fill ? "fill" : "fit");
        const auto renderer = make(configuration, {1000, 1000});
        ASSERT_NE(renderer, nullptr);
        renderer->setAspectFill(fill);
        renderer->enqueue(sampleOf(greyFrame(1920, 1080)));
        renderer->renderPending();
        ASSERT_EQ(surface->presented().size(), 1U);
        const PixelBuffer& shown = *surface->presented()[0];
        const std::array<int, 4> red{0, 0, 255, 255};
        const std::array<int, 4> black{0, 0, 0, 255};
        EXPECT_EQ(pixelAt(shown, 500, 500), red);
        EXPECT_EQ(pixelAt(shown, 0, 500), red);
        EXPECT_EQ(pixelAt(shown, 999, 500), red);
        EXPECT_EQ(pixelAt(shown, 500, 0), fill ? red : black);
        EXPECT_EQ(pixelAt(shown, 500, 200), fill ? red : black);
        EXPECT_EQ(pixelAt(shown, 500, 240), red);
        EXPECT_EQ(pixelAt(shown, 500, 999), fill ? red : black);
    }
}

TEST_F(LUTMetalPreviewRendererTest, TheFirstFrameIsAnnouncedOncePerPresentationGeneration) {
    const auto renderer = make(fxaaOnly());
    ASSERT_NE(renderer, nullptr);
    frameAfter(*renderer, 0);
    frameAfter(*renderer, 0.04);
    runMain();
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(surface->presented().size(), 2U);

    // The same value is no restart.
    renderer->setPresentationEnabled(true);
    frameAfter(*renderer, 0.04);
    runMain();
    EXPECT_EQ(firstFrames, 1);

    renderer->setPresentationEnabled(false);
    frameAfter(*renderer, 0.04);
    EXPECT_EQ(surface->presented().size(), 3U) << "nothing is taken while presentation is off";
    renderer->setPresentationEnabled(true);
    frameAfter(*renderer, 0.001);  // the first frame of a restart is always taken
    runMain();
    EXPECT_EQ(firstFrames, 2);

    // A first frame whose announcement arrives after another restart is
    // never announced; the new generation's first frame is.
    renderer->resetForNewSession();
    frameAfter(*renderer, 0.001);
    ASSERT_EQ(mainJobs.size(), 1U);
    renderer->resetForNewSession();
    runMain();
    EXPECT_EQ(firstFrames, 2);
    frameAfter(*renderer, 0.001);
    runMain();
    EXPECT_EQ(firstFrames, 3);
    frameAfter(*renderer, 0.04);
    runMain();
    EXPECT_EQ(firstFrames, 3);

    renderer->stop();
    const std::uint64_t generation = renderer->presentationGeneration();
    const LUTMetalPreviewRenderer::Counters before = renderer->counters();
    frameAfter(*renderer, 1);
    renderer->resetForNewSession();
    EXPECT_EQ(renderer->presentationGeneration(), generation);
    EXPECT_EQ(renderer->counters().accepted, before.accepted);
}

TEST_F(LUTMetalPreviewRendererTest, FramesAreTakenAtMostThirtyASecondAndOnlyTheNewestWaits) {
    const auto renderer = make(fxaaOnly());
    ASSERT_NE(renderer, nullptr);
    const auto offer = [&](double seconds) {
        at(seconds);
        const std::uint64_t before = renderer->counters().accepted;
        renderer->enqueue(sampleOf(greyFrame(64, 36)));
        return renderer->counters().accepted > before;
    };
    EXPECT_TRUE(offer(1.0));
    EXPECT_FALSE(offer(1.010)) << "10 ms after the first";
    EXPECT_TRUE(offer(1.040)) << "40 ms after the first";
    EXPECT_EQ(renderer->counters().paced, 1U);
    EXPECT_EQ(renderer->counters().replaced, 1U) << "the first still waited and was overtaken";

    renderer->renderPending();
    EXPECT_EQ(surface->presented().size(), 1U) << "only the newest waiting frame is drawn";
}

TEST_F(LUTMetalPreviewRendererTest, AJitteredThirtyFramesASecondSourceKeepsItsRate) {
    const auto renderer = make(fxaaOnly());
    ASSERT_NE(renderer, nullptr);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.001, 0.001);
    const auto frame = greyFrame(64, 36);
    constexpr int frames = 300;  // ten seconds
    for (int i = 0; i < frames; ++i) {
        at(1.0 + i / 30.0 + jitter(random));
        renderer->enqueue(sampleOf(frame));
    }
    EXPECT_GE(renderer->counters().accepted, 290U) << "at least 29 frames a second";

    // A 60 fps source is held to 30, and a pause is not made up in a burst.
    const std::uint64_t before = renderer->counters().accepted;
    for (int i = 0; i < 600; ++i) {
        at(20.0 + i / 60.0);
        renderer->enqueue(sampleOf(frame));
    }
    EXPECT_LE(renderer->counters().accepted - before, 301U);
    EXPECT_GE(renderer->counters().accepted - before, 299U);
}

// The schedule lags the frames by at most one period: a late frame does not
// cost the next on-time one its slot, and a pause buys one frame, no burst.
TEST_F(LUTMetalPreviewRendererTest, APacerCatchesUpAtMostOneFrame) {
    constexpr double period = LUTPreviewFramePacer::period;
    LUTPreviewFramePacer pacer;
    EXPECT_TRUE(pacer.admit(0.0));
    EXPECT_TRUE(pacer.admit(period + 0.020)) << "late";
    EXPECT_TRUE(pacer.admit(2 * period)) << "on time after a late one";
    EXPECT_FALSE(pacer.admit(2 * period + 0.010));

    EXPECT_TRUE(pacer.admit(5.0)) << "after a pause";
    EXPECT_TRUE(pacer.admit(5.001)) << "the one period the schedule may lag";
    EXPECT_FALSE(pacer.admit(5.002));
    EXPECT_FALSE(pacer.admit(5.0 + period - 0.005));
    EXPECT_TRUE(pacer.admit(5.0 + period));
    EXPECT_EQ(pacer.admitted(), 6U);
    EXPECT_EQ(pacer.dropped(), 3U);

    pacer.reset();
    EXPECT_TRUE(pacer.admit(5.0 + period + 0.001)) << "the first frame after a reset";
}

TEST_F(LUTMetalPreviewRendererTest, TheRenderThreadDrawsOffTheCapturePath) {
    surface = std::make_shared<FakeSurface>(QSize(64, 36));
    LUTMetalPreviewRenderer::Services services;
    services.device = device;
    services.surface = surface;
    services.clock = &clock;
    services.postToMain = [this](std::function<void()> job) {
        {
            const std::lock_guard guard(mainJobsLock);
            mainJobs.push_back(std::move(job));
        }
        mainJobsChanged.notify_all();
    };
    auto renderer = LUTMetalPreviewRenderer::make(fxaaOnly(), std::move(services));
    ASSERT_NE(renderer, nullptr);
    renderer->onFirstFrame([this] { ++firstFrames; });
    renderer->enqueue(sampleOf(greyFrame(64, 36)));
    const std::vector<std::thread::id> threads = surface->waitForPresented(1);
    ASSERT_EQ(threads.size(), 1U);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    {
        std::unique_lock guard(mainJobsLock);
        mainJobsChanged.wait_for(guard, std::chrono::seconds(30), [this] { return !mainJobs.empty(); });
        EXPECT_EQ(mainJobs.size(), 1U) << "the first frame is announced";
    }
    runMain();
    EXPECT_EQ(firstFrames, 1);
    renderer.reset();  // the thread ends by itself
}

TEST_F(LUTMetalPreviewRendererTest, NothingIsMadeForAConfigurationWithoutProcessingOrWithoutADevice) {
    EXPECT_EQ(make(LUTPreviewConfiguration{}), nullptr);
    LUTPreviewConfiguration lookAtZero;
    lookAtZero.effect = std::make_shared<const LUTCoreImageEffect>(test::liftedLook(0.1F));
    EXPECT_EQ(make(lookAtZero), nullptr);
    LUTMetalPreviewRenderer::Services services;
    EXPECT_EQ(LUTMetalPreviewRenderer::make(fxaaOnly(), std::move(services)), nullptr);

    const auto renderer = make(fxaaOnly());
    ASSERT_NE(renderer, nullptr);
    EXPECT_FALSE(renderer->isSpatialEnhancer());
    EXPECT_FALSE(renderer->requiresPipelineRebuild(fxaaOnly()));
    EXPECT_EQ(renderer->displayLayer(), surface->displayLayer());
}

}  // namespace
}  // namespace framewell
