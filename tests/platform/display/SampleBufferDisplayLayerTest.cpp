#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "platform/display/SampleBufferDisplayLayer.h"
#include "platform/display/SampleBufferDisplayView.h"

#include <QCoreApplication>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace framewell::platform;
using namespace std::chrono_literals;

namespace {

struct Yuv {
    std::uint8_t y, u, v;
};
// Video-range BT.601 codes (the matrix used below 720 rows).
constexpr Yuv red{81, 90, 240};
constexpr Yuv green{145, 54, 34};

// An NV12 frame whose left `splitColumn` columns are `left` and the rest `right`.
std::shared_ptr<PixelBuffer> nv12Frame(int width, int height, Yuv left, std::optional<Yuv> right = std::nullopt,
                                       int splitColumn = -1) {
    auto frame = PixelBuffer::make(PixelFormat::nv12, width, height);
    const Yuv other = right.value_or(left);
    const int split = splitColumn < 0 ? width : splitColumn;
    for (int row = 0; row < height; ++row) {
        auto* luma = reinterpret_cast<std::uint8_t*>(frame->plane(0).data + std::size_t(row) * frame->plane(0).bytesPerRow);
        for (int x = 0; x < width; ++x) {
            luma[x] = x < split ? left.y : other.y;
        }
    }
    for (int row = 0; row < frame->plane(1).height; ++row) {
        auto* chroma =
            reinterpret_cast<std::uint8_t*>(frame->plane(1).data + std::size_t(row) * frame->plane(1).bytesPerRow);
        for (int pair = 0; pair < frame->plane(1).width; ++pair) {
            const Yuv& colour = pair * 2 < split ? left : other;
            chroma[pair * 2] = colour.u;
            chroma[pair * 2 + 1] = colour.v;
        }
    }
    return frame;
}

SampleBuffer videoSample(std::shared_ptr<PixelBuffer> pixels, double seconds, bool immediately = false) {
    SampleBuffer sample;
    sample.format = FormatDescription::video(pixels->format(), pixels->width(), pixels->height());
    sample.presentationTime = MediaTime::fromSeconds(seconds, 1'000'000);
    sample.duration = MediaTime{1, 60};
    sample.pixelBuffer = std::move(pixels);
    sample.displayImmediately = immediately;
    return sample;
}

// A layer on virtual time whose timebase reads 0 now and runs at rate 1.
struct TimedLayer {
    VirtualClock clock;
    std::shared_ptr<Timebase> timebase = std::make_shared<Timebase>(clock);
    SampleBufferDisplayLayer layer{clock};

    TimedLayer() {
        timebase->setTime(0);
        timebase->setRate(1);
        layer.setControlTimebase(timebase);
    }
    void advanceTo(double seconds) {
        clock.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds - timebase->time())));
    }
};

// Holds a queue busy until opened, so that what is asked of it meanwhile
// waits.
class QueueGate {
public:
    explicit QueueGate(SerialQueue& queue) {
        queue.async([opened = opened_.get_future().share()] { opened.wait(); });
    }
    ~QueueGate() { open(); }
    void open() {
        if (!isOpen_) {
            isOpen_ = true;
            opened_.set_value();
        }
    }

private:
    std::promise<void> opened_;
    bool isOpen_ = false;
};

// Runs the main loop until `done` holds (a bounded number of turns).
template <typename Predicate>
bool pumpUntil(Predicate done) {
    for (int turn = 0; turn < 2000 && !done(); ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

bool near(QColor actual, QColor expected) {
    const int tolerance = 12;
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

}  // namespace

TEST(Timebase, FollowsTheHostClockAtItsRateFromTheTimeSet) {
    VirtualClock clock;
    Timebase timebase(clock);
    EXPECT_DOUBLE_EQ(timebase.rate(), 0.0);
    timebase.setTime(100);
    clock.advance(1s);
    EXPECT_DOUBLE_EQ(timebase.time(), 100.0);  // stopped until a rate is set
    timebase.setRate(2);
    clock.advance(500ms);
    EXPECT_DOUBLE_EQ(timebase.time(), 101.0);
    timebase.setRate(1);
    clock.advance(250ms);
    EXPECT_DOUBLE_EQ(timebase.time(), 101.25);
    EXPECT_DOUBLE_EQ(timebase.hostTime(), 1.75);
}

TEST(SampleBufferDisplayLayer, ShowsTheNewestDueFrameAndSkipsOlderDueOnes) {
    TimedLayer timed;
    const std::vector<std::shared_ptr<PixelBuffer>> frames = {nv12Frame(16, 16, red), nv12Frame(16, 16, red),
                                                              nv12Frame(16, 16, red)};
    // Enqueued out of order: the choice goes by presentation time.
    timed.layer.enqueue(videoSample(frames[1], 0.2));
    timed.layer.enqueue(videoSample(frames[0], 0.1));
    timed.layer.enqueue(videoSample(frames[2], 0.3));

    struct Step {
        double time;
        int expectedFrame;  // -1: nothing shown yet
        std::size_t stillQueued;
    };
    const Step steps[] = {{0.05, -1, 3}, {0.25, 1, 1}, {0.28, 1, 1}, {1.0, 2, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        timed.advanceTo(step.time);
        const auto shown = timed.layer.currentFrame();
        EXPECT_EQ(shown, step.expectedFrame < 0 ? nullptr : frames[std::size_t(step.expectedFrame)]);
        EXPECT_EQ(timed.layer.queuedFrameCount(), step.stillQueued);
    }
    // Frame 0 was skipped, never handed to a view.
    EXPECT_EQ(timed.layer.displayedFrameCount(), 2U);
    EXPECT_EQ(timed.layer.status(), SampleBufferDisplayLayer::Status::rendering);
}

TEST(SampleBufferDisplayLayer, ReportsTheWaitUntilTheNextQueuedFrame) {
    TimedLayer timed;
    EXPECT_LT(timed.layer.secondsUntilNextFrame(), 0);
    timed.layer.enqueue(videoSample(nv12Frame(16, 16, red), 0.5));
    timed.layer.enqueue(videoSample(nv12Frame(16, 16, red), 0.3));
    EXPECT_NEAR(timed.layer.secondsUntilNextFrame(), 0.3, 1e-9);
    timed.timebase->setRate(2);
    EXPECT_NEAR(timed.layer.secondsUntilNextFrame(), 0.15, 1e-9);
    timed.timebase->setRate(0);
    EXPECT_LT(timed.layer.secondsUntilNextFrame(), 0);  // a stopped clock brings nothing due
}

TEST(SampleBufferDisplayLayer, WithoutATimebaseEveryFrameShowsAtOnce) {
    VirtualClock clock;
    SampleBufferDisplayLayer layer(clock);
    const auto first = nv12Frame(16, 16, red);
    const auto second = nv12Frame(16, 16, green);
    layer.enqueue(videoSample(first, 50));
    EXPECT_EQ(layer.currentFrame(), first);
    layer.enqueue(videoSample(second, 10));
    EXPECT_EQ(layer.currentFrame(), second);
    EXPECT_EQ(layer.queuedFrameCount(), 0U);
}

TEST(SampleBufferDisplayLayer, AFullQueueIsNotReadyAndDropsFurtherFrames) {
    TimedLayer timed;
    std::vector<std::shared_ptr<PixelBuffer>> frames;
    for (int i = 0; i < 9; ++i) {
        frames.push_back(nv12Frame(8, 8, red));
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(timed.layer.isReadyForMoreMediaData()) << i;
        timed.layer.enqueue(videoSample(frames[std::size_t(i)], 1.0 + i * 0.01));
    }
    EXPECT_FALSE(timed.layer.isReadyForMoreMediaData());
    timed.layer.enqueue(videoSample(frames[8], 0.5));  // dropped although due earlier
    EXPECT_EQ(timed.layer.queuedFrameCount(), 8U);

    // Time alone frees the queue, whether or not a view paints.
    timed.advanceTo(1.035);
    EXPECT_TRUE(timed.layer.isReadyForMoreMediaData());
    EXPECT_EQ(timed.layer.queuedFrameCount(), 4U);
    EXPECT_EQ(timed.layer.currentFrame(), frames[3]);
}

TEST(SampleBufferDisplayLayer, DisplayImmediatelyFramesShowAtOnceAndLeaveLaterFramesQueued) {
    TimedLayer timed;
    const auto later = nv12Frame(8, 8, red);
    const auto now = nv12Frame(8, 8, green);
    timed.layer.enqueue(videoSample(later, 2.0));
    timed.layer.enqueue(videoSample(now, 5.0, /*immediately=*/true));
    EXPECT_EQ(timed.layer.currentFrame(), now);
    timed.advanceTo(2.0);
    EXPECT_EQ(timed.layer.currentFrame(), later);
}

TEST(SampleBufferDisplayLayer, FlushKeepsThePictureAndFlushAndRemoveImageClearsIt) {
    TimedLayer timed;
    int changes = 0;
    timed.layer.setChangeHandler([&] { ++changes; });
    const auto shown = nv12Frame(8, 8, red);
    timed.layer.enqueue(videoSample(shown, 0.0));
    timed.layer.enqueue(videoSample(nv12Frame(8, 8, green), 1.0));
    EXPECT_EQ(changes, 2);

    timed.layer.flush();
    EXPECT_EQ(timed.layer.queuedFrameCount(), 0U);
    EXPECT_EQ(timed.layer.currentFrame(), shown);
    timed.advanceTo(2.0);
    EXPECT_EQ(timed.layer.currentFrame(), shown);  // the flushed frame never comes

    timed.layer.flushAndRemoveImage();
    EXPECT_EQ(timed.layer.currentFrame(), nullptr);
    EXPECT_EQ(timed.layer.flushCount(), 2U);
    EXPECT_EQ(changes, 4);
}

TEST(SampleBufferDisplayLayer, AFrameThatCannotBeShownFailsTheLayerUntilItIsFlushed) {
    TimedLayer timed;
    const auto good = nv12Frame(8, 8, red);
    timed.layer.enqueue(videoSample(good, 0.0));
    EXPECT_EQ(timed.layer.currentFrame(), good);

    timed.layer.enqueue(videoSample(PixelBuffer::make(PixelFormat::nv12, 0, 0), 0.0));
    EXPECT_EQ(timed.layer.status(), SampleBufferDisplayLayer::Status::failed);
    EXPECT_TRUE(timed.layer.requiresFlushToResumeDecoding());
    EXPECT_FALSE(timed.layer.isReadyForMoreMediaData());
    const auto refused = nv12Frame(8, 8, green);
    timed.layer.enqueue(videoSample(refused, 0.0));
    EXPECT_EQ(timed.layer.currentFrame(), good);

    timed.layer.flush();
    EXPECT_FALSE(timed.layer.requiresFlushToResumeDecoding());
    EXPECT_NE(timed.layer.status(), SampleBufferDisplayLayer::Status::failed);
    EXPECT_TRUE(timed.layer.isReadyForMoreMediaData());
    timed.layer.enqueue(videoSample(refused, 0.0));
    EXPECT_EQ(timed.layer.currentFrame(), refused);
}

TEST(SampleBufferDisplayLayer, IgnoresAudioSamples) {
    TimedLayer timed;
    SampleBuffer audio;
    audio.format = FormatDescription::audioPCM({48000, 2, AudioSampleFormat::float32, true});
    audio.audioData = QByteArray(64, '\0');
    timed.layer.enqueue(audio);
    EXPECT_EQ(timed.layer.queuedFrameCount(), 0U);
    EXPECT_NE(timed.layer.status(), SampleBufferDisplayLayer::Status::failed);
}

TEST(SampleBufferDisplayView, PaintsTheFrameOnBlackByGravity) {
    struct Case {
        const char* name;
        VideoGravity gravity;
        QPoint edgeProbe;  // inside the 160x90 view, left of a centred 90x90 square
        bool edgeIsPicture;
    };
    const Case cases[] = {
        {"aspect letterboxes", VideoGravity::resizeAspect, {10, 45}, false},
        {"aspect fill crops", VideoGravity::resizeAspectFill, {10, 45}, true},
        {"resize stretches", VideoGravity::resize, {2, 2}, true},
    };
    auto layer = std::make_shared<SampleBufferDisplayLayer>();
    layer->enqueue(videoSample(nv12Frame(64, 64, red), 0.0));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SampleBufferDisplayView view(layer);
        view.resize(160, 90);
        view.setVideoGravity(test.gravity);
        EXPECT_EQ(view.videoGravity(), test.gravity);
        const QImage image = view.grab().toImage();
        EXPECT_TRUE(near(image.pixelColor(80, 45), Qt::red)) << image.pixelColor(80, 45).name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(test.edgeProbe), test.edgeIsPicture ? QColor(Qt::red) : QColor(Qt::black)))
            << image.pixelColor(test.edgeProbe).name().toStdString();
    }
}

TEST(SampleBufferDisplayView, MirroringSwapsLeftAndRight) {
    auto layer = std::make_shared<SampleBufferDisplayLayer>();
    layer->enqueue(videoSample(nv12Frame(64, 36, red, green, 32), 0.0));
    SampleBufferDisplayView view(layer);
    view.resize(160, 90);
    for (const bool mirrored : {false, true}) {
        view.setMirrored(mirrored);
        const QImage image = view.grab().toImage();
        EXPECT_TRUE(near(image.pixelColor(20, 45), mirrored ? QColor(Qt::green) : QColor(Qt::red))) << mirrored;
        EXPECT_TRUE(near(image.pixelColor(140, 45), mirrored ? QColor(Qt::red) : QColor(Qt::green))) << mirrored;
    }
}

// A BGRA frame of the view's own pixel size is painted from its pixels as
// they are, texel for texel; the next frame of another kind is converted
// into a picture of the view's own again.
TEST(SampleBufferDisplayView, PaintsABgraFrameOfItsPixelSizeTexelForTexel) {
    auto checker = PixelBuffer::make(PixelFormat::bgra, 40, 30);
    const PixelBuffer::Plane& plane = checker->plane(0);
    for (int y = 0; y < 30; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(plane.data) + std::size_t(y) * plane.bytesPerRow;
        for (int x = 0; x < 40; ++x) {
            const std::uint8_t level = ((x + y) % 2) != 0 ? 255 : 0;
            row[x * 4 + 0] = 0;      // blue
            row[x * 4 + 1] = level;  // green
            row[x * 4 + 2] = 255;    // red
            row[x * 4 + 3] = 255;
        }
    }
    auto layer = std::make_shared<SampleBufferDisplayLayer>();
    layer->enqueue(videoSample(checker, 0.0));
    SampleBufferDisplayView view(layer);
    view.resize(40, 30);
    const QImage drawn = view.grab().toImage();
    for (const QPoint at : {QPoint(0, 0), QPoint(1, 0), QPoint(17, 11), QPoint(39, 29)}) {
        const bool odd = ((at.x() + at.y()) % 2) != 0;
        EXPECT_EQ(drawn.pixelColor(at), QColor(255, odd ? 255 : 0, 0)) << at.x() << "," << at.y();
    }

    layer->enqueue(videoSample(nv12Frame(40, 30, red), 0.0, true));
    EXPECT_TRUE(near(view.grab().toImage().pixelColor(20, 15), Qt::red));
}

TEST(SampleBufferDisplayView, ShowsBlackWithoutAPicture) {
    auto layer = std::make_shared<SampleBufferDisplayLayer>();
    SampleBufferDisplayView view(layer);
    view.resize(40, 30);
    EXPECT_EQ(view.layer(), layer);
    EXPECT_TRUE(near(view.grab().toImage().pixelColor(20, 15), Qt::black));
}

TEST(SampleBufferDisplayView, RepaintsWhenAFrameArrivesFromAnotherThread) {
    auto layer = std::make_shared<SampleBufferDisplayLayer>();
    SampleBufferDisplayView view(layer);
    view.resize(64, 36);
    view.show();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    const std::uint64_t before = layer->displayedFrameCount();
    std::thread producer([&] { layer->enqueue(videoSample(nv12Frame(64, 36, red), 0.0)); });
    producer.join();
    for (int i = 0; i < 20 && layer->displayedFrameCount() == before; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(layer->displayedFrameCount(), before + 1);
}

TEST(SampleBufferDisplayView, AChangeAfterTheViewIsGoneReachesNobody) {
    auto layer = std::make_shared<SampleBufferDisplayLayer>();
    auto view = std::make_unique<SampleBufferDisplayView>(layer);
    view->show();
    layer->enqueue(videoSample(nv12Frame(16, 16, red), 0.0));  // repaint queued
    view.reset();
    QCoreApplication::sendPostedEvents();
    layer->enqueue(videoSample(nv12Frame(16, 16, green), 0.0));  // no handler left
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(layer->displayedFrameCount(), 0U);
}

// A view shown on screen whose conversion queue is held busy (by `gate`)
// until the test opens it.
class SampleBufferDisplayViewOnHeldQueue : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(64, 36);
        view.show();
        ASSERT_TRUE(pumpUntil([&] { return view.windowHandle() != nullptr && view.windowHandle()->isExposed(); }));
    }

    std::shared_ptr<SampleBufferDisplayLayer> layer = std::make_shared<SampleBufferDisplayLayer>();
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("ravik.test.display-convert"));
    SampleBufferDisplayView view{layer, queue};
    QueueGate gate{*queue};
};

// On screen, a new frame is converted on the view's worker queue: while that
// queue is held busy the view has seen the frame but painted no picture of
// it, and the main loop keeps running; once the queue runs, the picture
// arrives without any conversion on the main thread, and a grab then shows
// it as it is.
TEST_F(SampleBufferDisplayViewOnHeldQueue, ConvertsNewFramesOffTheMainThread) {
    std::thread producer([&] { layer->enqueue(videoSample(nv12Frame(64, 36, red), 0.0)); });
    producer.join();
    ASSERT_TRUE(pumpUntil([&] { return layer->displayedFrameCount() == 1; })) << "the view never saw the frame";
    view.repaint();
    EXPECT_EQ(view.conversionCounts().onWorker, 0U);
    EXPECT_EQ(view.conversionCounts().onPaint, 0U) << "an on-screen paint converted";

    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return view.conversionCounts().onWorker == 1; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(near(view.grab().toImage().pixelColor(32, 18), Qt::red));
    EXPECT_EQ(view.conversionCounts().onPaint, 0U) << "the worker's picture was not the one drawn";
    EXPECT_EQ(view.conversionCounts().onWorker, 1U);
}

// Frames arriving while the worker is busy replace one another: only the
// newest is converted, the others are counted as dropped.
TEST_F(SampleBufferDisplayViewOnHeldQueue, ABurstOfFramesConvertsOnlyTheNewest) {
    constexpr int burst = 6;
    for (int i = 0; i < burst; ++i) {
        layer->enqueue(videoSample(nv12Frame(64, 36, i + 1 < burst ? red : green), 0.0));
        ASSERT_TRUE(pumpUntil([&] { return layer->displayedFrameCount() == std::uint64_t(i + 1); })) << i;
    }
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return view.conversionCounts().onWorker >= 1; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const SampleBufferDisplayView::ConversionCounts counts = view.conversionCounts();
    EXPECT_EQ(counts.onWorker, 1U);
    EXPECT_EQ(counts.dropped, std::uint64_t(burst - 1));
    EXPECT_TRUE(near(view.grab().toImage().pixelColor(32, 18), Qt::green));
    EXPECT_EQ(view.conversionCounts().onPaint, 0U);
}
