#pragma once

#include "capture/preview/EnhancementRendererStatus.h"
#include "capture/preview/EnhancementStatusReporter.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "enhance/enhancement/SpatialPreviewEnhancementRenderer.h"
#include "platform/ManualScheduler.h"
#include "platform/media/MediaTime.h"

#include "support/ScriptedComputeDevice.h"
#include "support/SolidFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace framewell::test {

// What the renderer reported to the controller, in order.
class RecordingStatusReporter final : public EnhancementStatusReporter {
public:
    void postRendererStatus(const EnhancementRendererStatus& status) override {
        const std::lock_guard guard(lock_);
        statuses_.push_back(status);
    }
    void postActiveStages(const QStringList& stages) override {
        const std::lock_guard guard(lock_);
        stages_.push_back(stages);
    }
    void postTelemetry(const std::optional<EnhancementLiveTelemetry>& telemetry) override {
        const std::lock_guard guard(lock_);
        telemetry_.push_back(telemetry);
    }

    std::vector<EnhancementRendererStatus> statuses() const {
        const std::lock_guard guard(lock_);
        return statuses_;
    }
    std::vector<QStringList> stages() const {
        const std::lock_guard guard(lock_);
        return stages_;
    }
    std::vector<std::optional<EnhancementLiveTelemetry>> telemetry() const {
        const std::lock_guard guard(lock_);
        return telemetry_;
    }
    // Telemetry records (not the clearing nones).
    std::vector<EnhancementLiveTelemetry> records() const {
        const std::lock_guard guard(lock_);
        std::vector<EnhancementLiveTelemetry> out;
        for (const auto& entry : telemetry_) {
            if (entry) {
                out.push_back(*entry);
            }
        }
        return out;
    }
    void clear() {
        const std::lock_guard guard(lock_);
        statuses_.clear();
        stages_.clear();
        telemetry_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<EnhancementRendererStatus> statuses_;
    std::vector<QStringList> stages_;
    std::vector<std::optional<EnhancementLiveTelemetry>> telemetry_;
};

// The renderer on a scripted CPU device with both of its queues and the
// media clock on virtual time; main-thread jobs wait until runMain().
class SpatialPreviewEnhancementRendererTest : public ::testing::Test {
protected:
    using Renderer = SpatialPreviewEnhancementRenderer;

    SpatialPreviewEnhancementRendererTest() { clock.advance(std::chrono::seconds(100)); }

    ~SpatialPreviewEnhancementRendererTest() override {
        if (renderer) {
            renderer->stop();
            gpu.releaseCompletions();
            idle();
        }
    }

    // An enabled profile that sharpens: every frame has work to do.
    static EnhancementProfile sharpeningProfile() {
        EnhancementProfile profile;
        profile.enabled = true;
        profile.preset = EnhancementPreset::custom;
        profile.detail.sharpness = 0.3F;
        return profile;
    }
    static EnhancementProfile frameGenProfile() {
        EnhancementProfile profile = sharpeningProfile();
        profile.frameGenMode = EnhancementFrameGenMode::smooth30To60;
        return profile;
    }
    static LUTPreviewConfiguration configurationOf(const EnhancementProfile& profile) {
        LUTPreviewConfiguration configuration;
        configuration.enhancementProfile = profile;
        return configuration;
    }

    std::shared_ptr<Renderer> make(const EnhancementProfile& profile, QSize drawable = {128, 72},
                                   bool primary = true) {
        return makeWith(configurationOf(profile), drawable, primary);
    }

    Renderer::Services services() {
        Renderer::Services s;
        s.device = gpu.device();
        s.renderQueue = std::shared_ptr<platform::Scheduler>(std::shared_ptr<void>(), &renderQueue);
        s.publishQueue = std::shared_ptr<platform::Scheduler>(std::shared_ptr<void>(), &publishQueue);
        s.postToMain = [this](std::function<void()> job) {
            const std::lock_guard guard(mainLock);
            mainJobs.push_back(std::move(job));
        };
        s.now = [this] { return seconds(); };
        s.bus = &bus;
        s.reporter = &reporter;
        s.log = [this](const QString& level, const QString& category, const QString& message) {
            EXPECT_EQ(level, QStringLiteral("I"));
            EXPECT_EQ(category, QStringLiteral("VideoEnhancement"));
            logs.push_back(message);
        };
        s.outputState = [this](const std::optional<Renderer::OutputState>& state) { outputStates.push_back(state); };
        return s;
    }

    std::shared_ptr<Renderer> makeWith(const LUTPreviewConfiguration& configuration, QSize drawable, bool primary,
                                       std::optional<Renderer::Services> custom = std::nullopt) {
        renderer = Renderer::make(configuration, primary, custom ? std::move(*custom) : services());
        if (renderer) {
            renderer->setDrawableSize(drawable);
            renderer->onFirstFrame([this] { ++firstFrames; });
            renderer->onNativeFallback([this] { ++nativeFallbacks; });
        }
        return renderer;
    }

    double seconds() const {
        return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
    }
    static platform::Duration duration(double s) {
        return std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(s));
    }

    // An NV12 frame stamped now; `luma` tells frames apart.
    platform::SampleBuffer frame(int width = 64, int height = 36, std::uint8_t luma = 120,
                                 platform::Colorimetry colorimetry = {}) {
        platform::SampleBuffer sample;
        sample.pixelBuffer = nv12Frame(width, height, luma, 128, 128, colorimetry);
        sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, width, height);
        sample.presentationTime = platform::MediaTime::fromSeconds(seconds(), 1'000'000);
        sample.duration = platform::MediaTime::fromSeconds(1.0 / 30.0, 1'000'000);
        return sample;
    }

    // Runs both queues and waits for the device until nothing is left to do.
    void idle() { idleOn(renderQueue, publishQueue); }
    // The same on queues of the test's choosing.
    template <typename Queue>
    void idleOn(Queue& render, Queue& publish) {
        for (int spins = 0; spins < 100000; ++spins) {
            // Read first: a completion posts its work before it stops
            // counting as outstanding, so what it posted runs below.
            const int outstanding = renderer ? renderer->counters().gpuOutstanding : 0;
            const std::size_t ran = render.runPending() + publish.runPending();
            if (outstanding > 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            if (ran == 0) {
                return;
            }
        }
        ADD_FAILURE() << "the renderer did not settle";
    }

    void runMain() {
        std::vector<std::function<void()>> jobs;
        {
            const std::lock_guard guard(mainLock);
            jobs.swap(mainJobs);
        }
        for (const auto& job : jobs) {
            job();
        }
    }

    // One frame after `interval` seconds, drawn to the end, main jobs run.
    void feed(double interval, std::uint8_t luma = 120, int width = 64, int height = 36) {
        advance(interval);
        renderer->enqueue(frame(width, height, luma));
        idle();
        runMain();
    }

    // Moves virtual time on, running the render queue's delayed work as it
    // falls due.
    void advance(double interval) {
        renderQueue.advance(duration(interval));
        idle();
    }

    std::uint64_t presented() const { return renderer->surface().presentedCount(); }

    static std::vector<EnhancementRendererStatus> onlyBypass(SpatialPreviewBypass reason) {
        return {EnhancementRendererStatus::bypass(reason)};
    }
    bool sawStatus(const EnhancementRendererStatus& status) const {
        for (const EnhancementRendererStatus& s : reporter.statuses()) {
            if (s == status) {
                return true;
            }
        }
        return false;
    }
    int countStatus(const EnhancementRendererStatus& status) const {
        int count = 0;
        for (const EnhancementRendererStatus& s : reporter.statuses()) {
            count += s == status ? 1 : 0;
        }
        return count;
    }

    platform::VirtualClock clock;
    platform::ManualScheduler renderQueue{clock};
    platform::ManualScheduler publishQueue{clock};
    ScriptedComputeDevice gpu;
    ProcessedFrameBus bus{[this] { return seconds(); }, {}};
    RecordingStatusReporter reporter;
    std::mutex mainLock;
    std::vector<std::function<void()>> mainJobs;
    std::vector<QString> logs;
    std::vector<std::optional<Renderer::OutputState>> outputStates;
    int firstFrames = 0;
    int nativeFallbacks = 0;
    std::shared_ptr<Renderer> renderer;
};

}  // namespace framewell::test
