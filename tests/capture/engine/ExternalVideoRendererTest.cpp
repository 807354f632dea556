#include "app/FileLogger.h"
#include "capture/engine/ExternalVideoRenderer.h"
#include "capture/preview/LUTPreviewHubPort.h"
#include "platform/ManualScheduler.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "support/CanonicalLooks.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

using namespace framewell;
using platform::MediaTime;
using platform::PixelBuffer;
using platform::PixelFormat;
using platform::SampleBuffer;

namespace {

platform::Duration seconds(double value) {
    return std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(value));
}

SampleBuffer frameAt(double pts, MediaTime duration = MediaTime::invalid(), int width = 32, int height = 18) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::video(PixelFormat::nv12, width, height);
    sample.presentationTime = MediaTime::fromSeconds(pts, 90'000);
    sample.duration = duration;
    sample.pixelBuffer = PixelBuffer::make(PixelFormat::nv12, width, height);
    sample.displayImmediately = true;  // decoders ask for this; the renderer re-times it
    return sample;
}

// The preview hub as the renderer reads it: an active configuration that
// the test sets, read from the render queue.
class SettablePreviewHub final : public LUTPreviewHubPort {
public:
    void submit(const SampleBuffer&) override {}
    void registerTarget(const std::shared_ptr<LUTPreviewTarget>&) override {}
    void unregisterTarget(const LUTPreviewTarget*) override {}
    std::optional<LUTPreviewConfiguration> activeConfiguration() const override {
        const std::lock_guard guard(lock_);
        return configuration_;
    }
    void setLUT(const LUTCanonical& look, float strength) override {
        change([&](LUTPreviewConfiguration& configuration) {
            configuration.effect = std::make_shared<const LUTCoreImageEffect>(look);
            configuration.strength = strength;
        });
    }
    void clearLUT() override {
        change([](LUTPreviewConfiguration& configuration) { configuration.effect.reset(); });
    }
    void setSharpening(float cas) {
        change([cas](LUTPreviewConfiguration& configuration) { configuration.cas = cas; });
    }
    void setAntiAliasing(bool fxaa) {
        change([fxaa](LUTPreviewConfiguration& configuration) { configuration.fxaa = fxaa; });
    }

private:
    template <typename Change>
    void change(Change apply) {
        const std::lock_guard guard(lock_);
        LUTPreviewConfiguration configuration = configuration_.value_or(LUTPreviewConfiguration{});
        apply(configuration);
        configuration_ = configuration;
    }
    mutable std::mutex lock_;
    std::optional<LUTPreviewConfiguration> configuration_;
};

// A renderer on virtual time: the main scheduler, the display retry and the
// layer's timebase all follow one VirtualClock; the render queue is a real
// thread that the test waits for.
class ExternalVideoRendererTest : public ::testing::Test {
protected:
    void SetUp() override { LUTPreviewHubPort::install(&hub_); }
    void TearDown() override {
        renderer_.reset();
        settle();
        LUTPreviewHubPort::install(nullptr);
    }

    ExternalVideoRenderer& make(bool createsTimebase = true) {
        ExternalVideoRenderer::Options options;
        options.clock = &clock_;
        options.logger = &logger_;
        options.postToMain = [this](std::function<void()> task) { main_.post(std::move(task)); };
        options.runOnRenderQueueAfter = [this](platform::Duration delay, std::function<void()> task) {
            return main_.postAfter(delay, [queue = queue_, task = std::move(task)] { queue->async(task); });
        };
        options.createsTimebase = createsTimebase;
        renderer_ = ExternalVideoRenderer::make(queue_, std::move(options));
        return *renderer_;
    }

    ExternalVideoRenderer& open() {
        ExternalVideoRenderer& renderer = renderer_ ? *renderer_ : make();
        renderer.setAcceptsFrames(true, false);
        settle();
        return renderer;
    }

    // Lets the render queue and the main thread finish what is due now.
    void settle() {
        for (int round = 0; round < 10; ++round) {
            queue_->sync([] {});
            if (main_.runPending() == 0) {
                break;
            }
        }
    }

    void advance(double by) {
        main_.advance(seconds(by));
        settle();
    }

    // Holds the render queue until the returned promise is fulfilled.
    std::promise<void> blockRenderQueue() {
        std::promise<void> release;
        queue_->async([gate = release.get_future().share()] { gate.wait(); });
        return release;
    }

    double hostNow() const { return renderer_->layer()->controlTimebase()->time(); }

    std::vector<bool> observeFailureReports() {
        observation_ = platform::NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("RavikLink.PreviewEffectsFailed"), [this](const platform::Notification& note) {
                if (renderer_ && std::any_cast<QUuid>(note.object) == renderer_->effectsIdentity()) {
                    reports_.push_back(note.userInfo.value(QStringLiteral("failed")).toBool());
                }
            });
        return {};
    }

    QString logText() {
        logger_.flush();
        QFile file(dir_.file(QStringLiteral("log.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    SettablePreviewHub hub_;
    platform::VirtualClock clock_;
    platform::ManualScheduler main_{clock_};
    test::ScopedMainScheduler mainScope_{main_};
    test::TempDir dir_;
    FileLogger logger_{dir_.file(QStringLiteral("log.txt")), clock_};
    std::shared_ptr<platform::SerialQueue> queue_ =
        std::make_shared<platform::SerialQueue>(QStringLiteral("ravik.link.video-render"));
    std::shared_ptr<ExternalVideoRenderer> renderer_;
    platform::NotificationCenter::Observation observation_;
    std::vector<bool> reports_;
};

}  // namespace

TEST_F(ExternalVideoRendererTest, ASeventhFrameBeforeTheDrainReplacesTheOldestWithoutADrop) {
    ExternalVideoRenderer& renderer = open();
    std::vector<SampleBuffer> frames;
    for (int i = 0; i < 7; ++i) {
        frames.push_back(frameAt(i / 60.0));
    }
    std::promise<void> release = blockRenderQueue();
    for (const SampleBuffer& frame : frames) {
        renderer.enqueue(frame, 0.0);
    }
    release.set_value();
    settle();

    const auto stats = renderer.statistics();
    EXPECT_EQ(stats.totalEnqueuedFrames, 6);
    EXPECT_EQ(stats.windowBackpressureDrops, 0);
    // The second frame anchors the stream and shows now; the first never does.
    EXPECT_EQ(renderer.layer()->currentFrame(), frames[1].pixelBuffer);
    advance(0.2);
    EXPECT_EQ(renderer.layer()->currentFrame(), frames[6].pixelBuffer);
    EXPECT_EQ(renderer.layer()->displayedFrameCount(), 2U);
}

TEST_F(ExternalVideoRendererTest, FramesThatWaitTooLongInTheMailboxAreCountedAndNeverShown) {
    struct Case {
        double wait;
        int shown;
        int drops;
    };
    for (const Case& test : {Case{0.09, 3, 0}, Case{0.11, 0, 3}}) {
        SCOPED_TRACE(test.wait);
        renderer_.reset();
        ExternalVideoRenderer& renderer = open();
        std::promise<void> release = blockRenderQueue();
        for (int i = 0; i < 3; ++i) {
            renderer.enqueue(frameAt(i / 60.0), 0.0);
        }
        clock_.advance(seconds(test.wait));
        release.set_value();
        settle();
        const auto stats = renderer.statistics();
        EXPECT_EQ(stats.totalEnqueuedFrames, test.shown);
        EXPECT_EQ(stats.windowBackpressureDrops, test.drops);
        EXPECT_EQ(renderer.layer()->currentFrame() != nullptr, test.shown > 0);
    }
}

TEST_F(ExternalVideoRendererTest, OpeningAndClosingMovesTheGenerationAndTheDisplayedPicture) {
    struct Case {
        const char* name;
        bool accepts;
        bool reset;
        std::uint64_t generationStep;
        bool keepsPicture;
    };
    const Case cases[] = {
        {"open again without reset", true, false, 0, true},
        {"reset while open", true, true, 1, false},
        {"close", false, false, 1, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        renderer_.reset();
        ExternalVideoRenderer& renderer = open();
        const SampleBuffer shown = frameAt(0);
        renderer.enqueue(shown, 0.0);
        settle();
        ASSERT_EQ(renderer.layer()->currentFrame(), shown.pixelBuffer);
        const auto before = renderer.statistics();
        const std::uint64_t flushesBefore = renderer.layer()->flushCount();

        std::promise<void> release = blockRenderQueue();
        renderer.enqueue(frameAt(1 / 60.0), 0.0);  // still in the mailbox when the call comes
        renderer.setAcceptsFrames(test.accepts, test.reset);
        release.set_value();
        settle();

        const auto after = renderer.statistics();
        EXPECT_EQ(after.presentationGeneration, before.presentationGeneration + test.generationStep);
        EXPECT_EQ(after.totalEnqueuedFrames, before.totalEnqueuedFrames);  // the mailbox was emptied
        EXPECT_EQ(renderer.layer()->currentFrame(), test.keepsPicture ? shown.pixelBuffer : nullptr);
        EXPECT_EQ(renderer.layer()->flushCount() == flushesBefore, test.keepsPicture);
        EXPECT_EQ(renderer.acceptsFrames(), test.accepts);
        EXPECT_EQ(after.enabled, test.accepts);
    }
}

TEST_F(ExternalVideoRendererTest, FramesOfferedBeforeAQuickCloseAndReopenAreNeverShown) {
    ExternalVideoRenderer& renderer = open();
    std::promise<void> release = blockRenderQueue();
    renderer.enqueue(frameAt(0), 0.0);
    renderer.enqueue(frameAt(1 / 60.0), 0.0);
    renderer.setAcceptsFrames(false, false);
    renderer.setAcceptsFrames(true, false);
    renderer.enqueue(frameAt(0.5), 0.0);  // offered after the reopening: this one shows
    release.set_value();
    settle();
    EXPECT_EQ(renderer.statistics().totalEnqueuedFrames, 1);

    renderer.setAcceptsFrames(false, false);
    renderer.enqueue(frameAt(1.0), 0.0);  // the door is shut
    settle();
    EXPECT_EQ(renderer.statistics().totalEnqueuedFrames, 1);
    EXPECT_EQ(renderer.layer()->currentFrame(), nullptr);
}

TEST_F(ExternalVideoRendererTest, ADelayChangeAboveAMillisecondReAnchorsWithoutAFlush) {
    struct Case {
        double newDelay;
        bool reanchors;
    };
    for (const Case& test : {Case{0.052, true}, Case{0.0505, false}}) {
        SCOPED_TRACE(test.newDelay);
        renderer_.reset();
        ExternalVideoRenderer& renderer = open();
        const double start = hostNow();
        const SampleBuffer first = frameAt(3.0);
        const SampleBuffer second = frameAt(3.0 + 1 / 60.0);
        renderer.enqueue(first, 0.05);
        settle();
        const std::uint64_t flushes = renderer.layer()->flushCount();
        renderer.enqueue(second, test.newDelay);
        settle();

        const double expected = test.reanchors ? start + test.newDelay : start + 0.05 + 1 / 60.0;
        EXPECT_NEAR(renderer.statistics().lastDisplayTime.seconds(), expected, 2e-6);
        EXPECT_EQ(renderer.layer()->flushCount(), flushes);
        advance(0.0505);
        EXPECT_EQ(renderer.layer()->currentFrame(), first.pixelBuffer);  // still queued: no flush
        advance(0.002);
        EXPECT_EQ(renderer.layer()->currentFrame(), test.reanchors ? second.pixelBuffer : first.pixelBuffer);
    }
}

TEST_F(ExternalVideoRendererTest, RestartingTimestampsFlushAndReAnchorOnTheFirstEarlierFrame) {
    ExternalVideoRenderer& renderer = open();
    for (int i = 0; i < 3; ++i) {
        renderer.enqueue(frameAt(10.0 + i / 60.0), 0.0);
        advance(1 / 60.0);
    }
    const std::uint64_t flushes = renderer.layer()->flushCount();
    const SampleBuffer restarted = frameAt(0.0);
    renderer.enqueue(restarted, 0.0);
    settle();
    EXPECT_EQ(renderer.layer()->flushCount(), flushes + 1);
    EXPECT_NEAR(renderer.statistics().lastDisplayTime.seconds(), hostNow(), 2e-6);
    advance(1e-6);  // display times are whole microseconds
    EXPECT_EQ(renderer.layer()->currentFrame(), restarted.pixelBuffer);

    // The new anchor holds: the next frame keeps its spacing without a flush.
    renderer.enqueue(frameAt(1 / 60.0), 0.0);
    settle();
    EXPECT_EQ(renderer.layer()->flushCount(), flushes + 1);
    EXPECT_NEAR(renderer.statistics().lastDisplayTime.seconds(), hostNow() + 1 / 60.0, 2e-6);
}

TEST_F(ExternalVideoRendererTest, FrameDurationsComeFromTheFrameThenItsStepThenSixtyHertz) {
    struct Case {
        const char* name;
        double pts;
        MediaTime ownDuration;
        MediaTime expected;
    };
    const Case cases[] = {
        {"anchor without a duration", 0.0, MediaTime::invalid(), {1, 60}},
        {"the step from the previous frame", 0.04, MediaTime::invalid(), {40'000, 1'000'000}},
        {"its own duration, rounded", 0.07, {1, 30}, {33'333, 1'000'000}},
        {"own duration too long, step used", 0.09, {1, 2}, {20'000, 1'000'000}},
        {"a step over a quarter second", 0.42, MediaTime::invalid(), {1, 60}},
    };
    ExternalVideoRenderer& renderer = open();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        renderer.enqueue(frameAt(test.pts, test.ownDuration), 0.0);
        settle();
        const MediaTime duration = renderer.statistics().lastDuration;
        EXPECT_EQ(duration.value, test.expected.value);
        EXPECT_EQ(duration.timescale, test.expected.timescale);
    }
}

TEST_F(ExternalVideoRendererTest, ALookAtStrengthZeroNeedsNoEffectsAndClearsAnEarlierFailure) {
    ExternalVideoRenderer& renderer = open();
    observeFailureReports();
    hub_.setSharpening(0.5F);
    const SampleBuffer tooWide = frameAt(0, MediaTime::invalid(), 9000, 16);
    renderer.enqueue(tooWide, 0.0);
    settle();
    EXPECT_EQ(reports_, std::vector<bool>{true});
    EXPECT_EQ(renderer.layer()->currentFrame(), tooWide.pixelBuffer);  // shown unprocessed

    hub_.setSharpening(0);
    hub_.setLUT(test::liftedLook(0.1F), 0);
    const int attempts = renderer.statistics().previewEffectsAttempts;
    renderer.enqueue(frameAt(1 / 60.0, MediaTime::invalid(), 9000, 16), 0.0);
    settle();
    EXPECT_EQ(renderer.statistics().previewEffectsAttempts, attempts);
    EXPECT_EQ(reports_, (std::vector<bool>{true, false}));
    EXPECT_FALSE(renderer.statistics().effectsFailed);
}

TEST_F(ExternalVideoRendererTest, AFailingConfigurationIsNotRetriedUntilASettingOrTheGenerationChanges) {
    ExternalVideoRenderer& renderer = open();
    observeFailureReports();
    hub_.setSharpening(0.5F);
    double pts = 0;
    const auto offerFailingFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            renderer.enqueue(frameAt(pts, MediaTime::invalid(), 9000, 16), 0.0);
            pts += 1 / 60.0;
            advance(1 / 60.0);
        }
        return renderer.statistics().previewEffectsAttempts;
    };
    EXPECT_EQ(offerFailingFrames(3), 1);
    hub_.setSharpening(0.6F);
    EXPECT_EQ(offerFailingFrames(2), 2);
    renderer.setAcceptsFrames(true, true);
    settle();
    EXPECT_EQ(offerFailingFrames(2), 3);
    // One report per change of state; the reset's own report clears it first.
    EXPECT_EQ(reports_, (std::vector<bool>{true, false, true}));

    // The same settings stay refused even for a frame they could process;
    // new settings and such a frame succeed, and the failure is cleared.
    renderer.enqueue(frameAt(pts), 0.0);
    pts += 1 / 60.0;
    advance(1 / 60.0);
    EXPECT_EQ(renderer.statistics().previewEffectsAttempts, 3);
    hub_.setAntiAliasing(true);
    const SampleBuffer fine = frameAt(pts);
    renderer.enqueue(fine, 0.0);
    settle();
    EXPECT_EQ(renderer.statistics().previewEffectsAttempts, 4);
    const auto shown = renderer.layer()->currentFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, fine.pixelBuffer);
    EXPECT_EQ(reports_.back(), false);
}

TEST_F(ExternalVideoRendererTest, WithoutATimebaseFramesShowUntimedAndNoStatisticsAreWritten) {
    make(/*createsTimebase=*/false);
    ExternalVideoRenderer& renderer = open();
    EXPECT_EQ(renderer.layer()->controlTimebase(), nullptr);
    for (int i = 0; i < 3; ++i) {
        const SampleBuffer frame = frameAt(i * 10.0);
        renderer.enqueue(frame, 0.2);
        settle();
        EXPECT_EQ(renderer.layer()->currentFrame(), frame.pixelBuffer);
        advance(6.0);
    }
    EXPECT_EQ(renderer.statistics().totalEnqueuedFrames, 0);
    EXPECT_FALSE(logText().contains(QStringLiteral("RavikLinkDisplayLayer")));
}

TEST_F(ExternalVideoRendererTest, StatisticsAreWrittenOnlyWhenATimedFrameIsEnqueued) {
    ExternalVideoRenderer& renderer = open();
    renderer.enqueue(frameAt(0), 0.0);
    settle();
    advance(10.0);  // idle: nothing is written
    EXPECT_FALSE(logText().contains(QStringLiteral("RavikLinkDisplayLayer")));

    renderer.enqueue(frameAt(1 / 60.0), 0.0);
    settle();
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("[I]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(
        "[PhoneSource] [RavikLinkDisplayLayer] enqueueFPS=0.2 lateOverOneFrame=0 backpressureDrops=0")))
        << text.toStdString();
    EXPECT_EQ(renderer.statistics().windowEnqueuedFrames, 0);  // a new window began
}

TEST_F(ExternalVideoRendererTest, ALayerThatIsNotReadyIsRetriedEveryHundredTwentiethOfASecond) {
    ExternalVideoRenderer& renderer = open();
    // Fill the layer with frames due in 20 ms so that it is not ready.
    const double due = hostNow() + 0.02;
    for (int i = 0; i < 8; ++i) {
        SampleBuffer blocker = frameAt(0);
        blocker.presentationTime = MediaTime::fromSeconds(due, 1'000'000);
        blocker.displayImmediately = false;
        renderer.layer()->enqueue(blocker);
    }
    ASSERT_FALSE(renderer.layer()->isReadyForMoreMediaData());
    for (int i = 0; i < 3; ++i) {
        renderer.enqueue(frameAt(i / 60.0), 0.0);
    }
    settle();
    EXPECT_EQ(renderer.statistics().pendingFrames, 3U);
    EXPECT_EQ(main_.pendingCount(), 1U);  // one retry, not one per frame

    advance(1 / 120.0);  // still full: tried again later
    EXPECT_EQ(renderer.statistics().pendingFrames, 3U);
    advance(2 / 120.0);
    advance(1 / 120.0);  // the layer's frames are due now
    const auto stats = renderer.statistics();
    EXPECT_EQ(stats.pendingFrames, 0U);
    EXPECT_EQ(stats.totalEnqueuedFrames, 3);
    EXPECT_EQ(main_.pendingCount(), 0U);
}

TEST_F(ExternalVideoRendererTest, FramesThatWaitTooLongForTheLayerAreCountedAndNeverShown) {
    ExternalVideoRenderer& renderer = open();
    const double due = hostNow() + 0.15;
    for (int i = 0; i < 8; ++i) {
        SampleBuffer blocker = frameAt(0);
        blocker.presentationTime = MediaTime::fromSeconds(due, 1'000'000);
        blocker.displayImmediately = false;
        renderer.layer()->enqueue(blocker);
    }
    for (int i = 0; i < 3; ++i) {
        renderer.enqueue(frameAt(i / 60.0), 0.0);
    }
    settle();
    for (int step = 0; step < 20; ++step) {
        advance(1 / 120.0);
    }
    const auto stats = renderer.statistics();
    EXPECT_EQ(stats.pendingFrames, 0U);
    EXPECT_EQ(stats.totalEnqueuedFrames, 0);
    EXPECT_EQ(stats.windowBackpressureDrops, 3);
}

TEST_F(ExternalVideoRendererTest, AFailedLayerIsFlushedBeforeTheNextFrame) {
    ExternalVideoRenderer& renderer = open();
    SampleBuffer broken = frameAt(0);
    broken.pixelBuffer = PixelBuffer::make(PixelFormat::nv12, 0, 0);
    renderer.layer()->enqueue(broken);
    ASSERT_TRUE(renderer.layer()->requiresFlushToResumeDecoding());
    const SampleBuffer next = frameAt(1.0);
    renderer.enqueue(next, 0.0);
    settle();
    EXPECT_FALSE(renderer.layer()->requiresFlushToResumeDecoding());
    EXPECT_EQ(renderer.layer()->currentFrame(), next.pixelBuffer);
}

TEST_F(ExternalVideoRendererTest, DestructionPostsAClearedFailureForItsIdentity) {
    make();
    const QUuid identity = renderer_->effectsIdentity();
    std::vector<std::pair<QUuid, bool>> posts;
    const auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("RavikLink.PreviewEffectsFailed"), [&](const platform::Notification& note) {
            posts.emplace_back(std::any_cast<QUuid>(note.object), note.userInfo.value(QStringLiteral("failed")).toBool());
        });
    renderer_.reset();
    settle();
    ASSERT_EQ(posts.size(), 1U);
    EXPECT_EQ(posts[0].first, identity);
    EXPECT_FALSE(posts[0].second);
}
