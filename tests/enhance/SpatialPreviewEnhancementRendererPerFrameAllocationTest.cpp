// Built as a binary of its own: it replaces the global allocation functions
// to count them, which no other test should see.
#include "capture/recording/ProcessedFrameBus.h"
#include "enhance/enhancement/SpatialPreviewEnhancementRenderer.h"
#include "platform/ManualScheduler.h"
#include "platform/compute/cpu/CpuComputeDevice.h"

#include "support/CountingOperatorNew.h"
#include "support/SolidFrames.h"
#include "SpatialPreviewEnhancementRendererFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// A serial queue on virtual time whose own bookkeeping allocates nothing
// once it has held as many jobs at once as it ever will: every allocation
// counted while it runs belongs to the jobs' code (or their captures).
class FixedVirtualQueue final : public platform::Scheduler {
public:
    explicit FixedVirtualQueue(platform::VirtualClock& clock) : clock_(clock) { entries_.reserve(capacity); }

    void post(Task task) override { (void)postAfter(platform::Duration::zero(), std::move(task)); }
    platform::WorkItem postAfter(platform::Duration delay, Task task) override {
        const std::lock_guard guard(lock_);
        EXPECT_LT(entries_.size(), capacity) << "more jobs waiting than a steady frame path leaves";
        entries_.push_back(Entry{clock_.monotonicNow() + std::max(delay, platform::Duration::zero()), next_++,
                                 std::move(task)});
        return {};
    }
    platform::WorkItem repeat(platform::Duration, Task) override {
        ADD_FAILURE() << "the renderer repeats nothing";
        return {};
    }
    const platform::Clock& clock() const override { return clock_; }

    // Runs what is due now, including what due work posts for now.
    std::size_t runPending() {
        std::size_t ran = 0;
        Task task;
        while (take(clock_.monotonicNow(), task)) {
            task();
            task = nullptr;
            ++ran;
        }
        return ran;
    }
    // The time of the earliest job, if any.
    std::optional<platform::MonotonicTime> nextDue() const {
        const std::lock_guard guard(lock_);
        std::optional<platform::MonotonicTime> due;
        for (const Entry& entry : entries_) {
            if (!due || entry.due < *due) {
                due = entry.due;
            }
        }
        return due;
    }

private:
    static constexpr std::size_t capacity = 16;
    struct Entry {
        platform::MonotonicTime due;
        std::uint64_t sequence = 0;
        Task task;
    };
    bool take(platform::MonotonicTime now, Task& out) {
        const std::lock_guard guard(lock_);
        auto best = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->due <= now &&
                (best == entries_.end() || it->due < best->due ||
                 (it->due == best->due && it->sequence < best->sequence))) {
                best = it;
            }
        }
        if (best == entries_.end()) {
            return false;
        }
        out = std::move(best->task);
        entries_.erase(best);
        return true;
    }

    platform::VirtualClock& clock_;
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    std::uint64_t next_ = 0;
};

// The renderer drawing frame after frame on the CPU device, its queues on
// virtual time: what each frame allocates on the render queue, the device's
// completion thread and the publishing queue.
class EnhancementRendererFramePathAllocations : public test::SpatialPreviewEnhancementRendererTest {
protected:
    ~EnhancementRendererFramePathAllocations() override {
        if (renderer) {
            renderer->stop();
            gpu.releaseCompletions();
            settle();
            renderer.reset();
        }
    }

    std::shared_ptr<Renderer> makeOnFixedQueues(const EnhancementProfile& profile) {
        Renderer::Services s = services();
        s.renderQueue = std::shared_ptr<platform::Scheduler>(std::shared_ptr<void>(), &fixedRender);
        s.publishQueue = std::shared_ptr<platform::Scheduler>(std::shared_ptr<void>(), &fixedPublish);
        // Stands in for the main thread: announcements are counted, then
        // run outside the counted spans.
        s.postToMain = [this](std::function<void()> job) {
            const std::lock_guard guard(mainLock);
            ++announcements;
            mainJobs.push_back(std::move(job));
        };
        return makeWith(configurationOf(profile), QSize(128, 72), true, std::move(s));
    }

    void settle() { idleOn(fixedRender, fixedPublish); }

    // Moves virtual time on by `interval`, running delayed work as it falls due.
    void pass(double interval) {
        const platform::MonotonicTime target = clock.monotonicNow() + duration(interval);
        for (;;) {
            const std::optional<platform::MonotonicTime> due = fixedRender.nextDue();
            if (!due || *due > target) {
                break;
            }
            if (*due > clock.monotonicNow()) {
                clock.advance(*due - clock.monotonicNow());
            }
            settle();
        }
        clock.advance(target - clock.monotonicNow());
        settle();
    }

    struct Measured {
        long allocations = 0;        // in frames that announced nothing
        int framesAllocating = 0;    // of those
        int announcingFrames = 0;
        std::uint64_t presented = 0;  // in all counted frames
        std::uint64_t generated = 0;
    };
    // `frames` frames `interval` apart, each from `samples` in turn, after
    // `warmUp` uncounted ones. Main-thread jobs run outside the counting.
    Measured measure(std::vector<platform::SampleBuffer>& samples, double interval, int warmUp, int frames) {
        Measured measured;
        std::size_t next = 0;
        const auto step = [&] {
            platform::SampleBuffer& sample = samples[next++ % samples.size()];
            sample.presentationTime = platform::MediaTime::fromSeconds(seconds(), 1'000'000);
            renderer->enqueue(sample);
            pass(interval);
        };
        for (int i = 0; i < warmUp; ++i) {
            step();
            runMain();
        }
        reporter.clear();
        const std::uint64_t presentedBefore = presented();
        const std::uint64_t generatedBefore = renderer->counters().frameGenInterpolatedFrames;
        for (int i = 0; i < frames; ++i) {
            const int announcedBefore = announcements.load();
            long counted = 0;
            {
                const test::AllThreadsAllocationCounter counter;
                step();
                counted = counter.count();
            }
            if (announcements != announcedBefore) {
                ++measured.announcingFrames;
            } else {
                measured.allocations += counted;
                measured.framesAllocating += counted > 0 ? 1 : 0;
            }
            runMain();
        }
        measured.presented = presented() - presentedBefore;
        measured.generated = renderer->counters().frameGenInterpolatedFrames - generatedBefore;
        return measured;
    }

    FixedVirtualQueue fixedRender{clock};
    FixedVirtualQueue fixedPublish{clock};
    std::atomic<int> announcements{0};
};

// Frame after frame in steady state, each step to the end (drawn, completed,
// shown, its copies handed to the bus, the real frame shown after a
// generated one). Nothing is allocated but what the case names; telemetry
// for the controller, every 0.85 s, may allocate. The stage labels are
// made once and shared: every telemetry carries the very same list.
TEST_F(EnhancementRendererFramePathAllocations, SteadyFramesAllocateNothingButTheBusJobOnAnyThread) {
    struct Case {
        const char* name;
        bool frameGeneration;
        bool busConsumer;
        std::vector<int> lumas;
        double interval;
        int presentsPerFrame;
        long allocationsPerFrame;  // the bus's publishing job
    };
    // Lumas rising and falling by 4: every frame new content, none a cut.
    std::vector<int> ramp;
    for (int luma = 60; luma <= 120; luma += 4) {
        ramp.push_back(luma);
    }
    for (int luma = 116; luma > 60; luma -= 4) {
        ramp.push_back(luma);
    }
    const std::vector<Case> cases{
        {"no consumer", false, false, {100, 140}, 1.0 / 30.0, 1, 0},
        {"frame generation, deferred presents", true, false, ramp, 0.033, 2, 0},
        {"a consumer on the bus", false, true, {100, 140}, 1.0 / 30.0, 1, 1},
    };
    constexpr int warmUp = 20;
    constexpr int frames = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int published = 0;
        if (c.busConsumer) {
            bus.registerTap({ProcessedFrameConsumer::recording, 0, 0, 0, false},
                            [&published](const ProcessedFrame&) { ++published; });
        }
        ASSERT_NE(makeOnFixedQueues(c.frameGeneration ? frameGenProfile() : sharpeningProfile()), nullptr);
        for (int i = 0; i < c.presentsPerFrame * (warmUp + frames) + 40; ++i) {
            gpu.scriptGpuMilliseconds({2.0});
        }
        std::vector<platform::SampleBuffer> samples;
        for (const int luma : c.lumas) {
            samples.push_back(frame(64, 36, std::uint8_t(luma)));
        }

        const Measured measured = measure(samples, c.interval, warmUp, frames);
        const int quietFrames = frames - measured.announcingFrames;
        EXPECT_EQ(measured.allocations, c.allocationsPerFrame * quietFrames)
            << measured.framesAllocating << " of " << quietFrames << " frames allocated";
        EXPECT_EQ(measured.presented, std::uint64_t(c.presentsPerFrame * frames)) << "every frame shown";
        EXPECT_EQ(measured.generated, c.frameGeneration ? std::uint64_t(frames) : 0U);
        EXPECT_EQ(renderer->counters().droppedFrames, 0U);
        if (c.busConsumer) {
            EXPECT_EQ(published, warmUp + frames);
        }

        EXPECT_GE(measured.announcingFrames, 2);
        EXPECT_LE(measured.announcingFrames, int(frames * c.interval / 0.85) + 1) << "telemetry at most every 0.85 s";
        const std::vector<QStringList> stages = reporter.stages();
        ASSERT_GE(stages.size(), 2U);
        EXPECT_FALSE(stages.front().isEmpty());
        for (const QStringList& labels : stages) {
            EXPECT_TRUE(labels.isSharedWith(stages.front())) << labels.join(u',').toStdString();
        }

        renderer->stop();
        settle();
        renderer.reset();
        bus.unregister(ProcessedFrameConsumer::recording);
        reporter.clear();
    }
}

}  // namespace
}  // namespace framewell
