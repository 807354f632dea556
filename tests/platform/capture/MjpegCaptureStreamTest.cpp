// How a V4L2 device hands Motion-JPEG frames to its decode workers: one copy,
// the driver buffer back at once, decoded frames in order, drops in the log,
// and stops that wait for no worker which is itself delivering.
#include "platform/capture/V4l2CaptureDevice.h"
#include "platform/Clock.h"
#include "platform/codec/MjpegDecodePool.h"

#include "MjpegTestSupport.h"
#include "support/TempDir.h"

#include <QFile>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <latch>
#include <mutex>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

using namespace framewell::platform;
using namespace framewell::platform::testing;

namespace {

constexpr std::uint32_t mjpegCode = 'M' | ('J' << 8) | ('P' << 16) | ('G' << 24);
constexpr auto eventTimeout = std::chrono::seconds(20);

// A camera sending Motion-JPEG through four driver buffers. Like a driver,
// it writes into a buffer again as soon as it is queued back: a picture
// still read from there afterwards comes out broken.
struct CameraScript {
    std::mutex lock;
    std::condition_variable changed;
    int ready = ::eventfd(0, EFD_NONBLOCK | EFD_SEMAPHORE | EFD_CLOEXEC);
    std::array<std::vector<std::byte>, 4> buffers;
    std::deque<V4l2StreamNode::Frame> pending;
    std::size_t requeued = 0;
    bool closed = false;
    QSize size;

    CameraScript() = default;
    CameraScript(const CameraScript&) = delete;
    CameraScript& operator=(const CameraScript&) = delete;
    ~CameraScript() { ::close(ready); }

    void push(std::uint32_t frameNumber, const QByteArray& jpeg) {
        const std::lock_guard guard(lock);
        const std::uint32_t index = frameNumber % std::uint32_t(buffers.size());
        auto& bytes = buffers[index];
        bytes.assign(reinterpret_cast<const std::byte*>(jpeg.constData()),
                     reinterpret_cast<const std::byte*>(jpeg.constData()) + jpeg.size());
        V4l2StreamNode::Frame frame;
        frame.index = index;
        frame.data = bytes;
        frame.monotonicNanoseconds = std::int64_t(frameNumber + 1) * 1'000'000;
        pending.push_back(frame);
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(ready, &one, sizeof one), ssize_t(sizeof one));
    }
    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, eventTimeout, done);
    }
};

class ScriptedCamera final : public V4l2StreamNode {
public:
    explicit ScriptedCamera(std::shared_ptr<CameraScript> script) : script_(std::move(script)) {}
    ~ScriptedCamera() override {
        const std::lock_guard guard(script_->lock);
        script_->closed = true;
        script_->changed.notify_all();
    }
    ScriptedCamera(const ScriptedCamera&) = delete;
    ScriptedCamera& operator=(const ScriptedCamera&) = delete;

    std::expected<Format, int> setFormat(const Format&) override { return running(); }
    std::optional<V4l2Fraction> setFrameInterval(V4l2Fraction interval) override { return interval; }
    std::expected<Format, int> currentFormat() override { return running(); }
    std::optional<V4l2Fraction> currentFrameInterval() override { return V4l2Fraction{1, 30}; }
    std::expected<void, int> start(std::uint32_t) override { return {}; }
    std::expected<void, int> stop() override { return {}; }
    int pollDescriptor() const override { return script_->ready; }
    std::expected<Frame, int> dequeue() override {
        std::uint64_t count = 0;
        if (::read(script_->ready, &count, sizeof count) != ssize_t(sizeof count)) return std::unexpected(EAGAIN);
        const std::lock_guard guard(script_->lock);
        const Frame next = script_->pending.front();
        script_->pending.pop_front();
        return next;
    }
    std::expected<void, int> requeue(std::uint32_t index) override {
        const std::lock_guard guard(script_->lock);
        auto& bytes = script_->buffers[index];
        std::fill(bytes.begin(), bytes.end(), std::byte{0x5a});
        ++script_->requeued;
        script_->changed.notify_all();
        return {};
    }

private:
    Format running() const {
        return {mjpegCode, std::uint32_t(script_->size.width()), std::uint32_t(script_->size.height()), 0, {}};
    }
    std::shared_ptr<CameraScript> script_;
};

class ScriptedCameraOpener final : public V4l2StreamNodeOpener {
public:
    explicit ScriptedCameraOpener(std::shared_ptr<CameraScript> script) : script_(std::move(script)) {}
    std::expected<std::unique_ptr<V4l2StreamNode>, int> open(const QString&) override {
        return std::make_unique<ScriptedCamera>(script_);
    }

private:
    std::shared_ptr<CameraScript> script_;
};

class MjpegCaptureStreamTest : public ::testing::Test {
protected:
    explicit MjpegCaptureStreamTest(QSize size = {640, 360}) : device(camera(size), clock, opener()) {}

    CaptureDeviceDescription camera(QSize size) {
        script->size = size;
        QFile node(dir.file(QStringLiteral("video0")));
        EXPECT_TRUE(node.open(QIODevice::WriteOnly));
        CaptureDeviceDescription d;
        d.uniqueID = QStringLiteral("usb:card");
        d.name = QStringLiteral("Card");
        d.devicePath = node.fileName();
        CaptureFormatDescription mjpeg;
        mjpeg.fourCC = QStringLiteral("dmb1");
        mjpeg.width = size.width();
        mjpeg.height = size.height();
        mjpeg.frameRateRanges = {CaptureFrameRateRange{30, 30, {1, 30}, {1, 30}}};
        d.formats = {mjpeg};
        d.activeFormatIndex = 0;
        d.activeMinFrameDuration = {1, 30};
        return d;
    }
    std::shared_ptr<ScriptedCameraOpener> opener() { return std::make_shared<ScriptedCameraOpener>(script); }

    framewell::test::TempDir dir;
    std::shared_ptr<CameraScript> script = std::make_shared<CameraScript>();
    VirtualClock clock;
    V4l2CaptureDevice device;
    SampleLog received;
};

TEST_F(MjpegCaptureStreamTest, DecodesFromItsOwnCopyWhileTheDriverRefillsItsBuffers) {
    auto stream = device.openStream(received.sink());
    ASSERT_TRUE(stream.has_value()) << stream.error().localizedDescription.toStdString();
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::white, Qt::black};
    std::vector<QByteArray> pictures;
    for (const QColor& colour : colours) pictures.push_back(jpegOf(colour, {640, 360}));
    // Fewer at a time than the decode slots and buffers the stream holds:
    // nothing is dropped, every buffer is back before its picture decodes.
    constexpr std::uint32_t batch = 3;
    constexpr std::uint32_t frames = 15;
    for (std::uint32_t i = 0; i < frames; ++i) {
        script->push(i, pictures[i % 5]);
        if ((i + 1) % batch == 0) {
            ASSERT_TRUE(received.waitFor(i + 1));
        }
    }
    ASSERT_TRUE(script->waitUntil([&] { return script->requeued == frames; }));
    (*stream)->stop();
    const std::lock_guard guard(received.lock);
    ASSERT_EQ(received.samples.size(), std::size_t(frames));
    for (std::uint32_t i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        const SampleBuffer& sample = received.samples[i];
        EXPECT_EQ(sample.presentationTime.convertedTo(1'000'000'000).value, std::int64_t(i + 1) * 1'000'000);
        EXPECT_EQ(sample.format, FormatDescription::video(PixelFormat::nv12, 640, 360));
        expectColour(*sample.pixelBuffer, colours[i % 5]);
    }
}

// A delivery held on a decode worker keeps every decode slot taken: each
// frame after those is dropped, and the stream's end names how many.
TEST_F(MjpegCaptureStreamTest, FramesFindingEveryDecoderBusyAreDroppedAndLogged) {
    static std::mutex logLock;
    static QStringList logged;
    const auto keep = [](QtMsgType, const QMessageLogContext&, const QString& text) {
        const std::lock_guard guard(logLock);
        logged.push_back(text);
    };
    const QtMessageHandler previous = qInstallMessageHandler(keep);
    std::latch entered(1);
    std::latch release(1);
    std::atomic<bool> first{true};
    received.onEachSample = [&] {
        if (first.exchange(false)) {
            entered.count_down();
            release.wait();
        }
    };
    auto stream = device.openStream(received.sink());
    ASSERT_TRUE(stream.has_value());
    const QByteArray jpeg = jpegOf(Qt::blue, {640, 360});
    script->push(0, jpeg);
    entered.wait();
    // Two workers below 1080p, and two slots to spare.
    const int slotCount = std::min(2, MjpegDecodePool::defaultWorkerCount()) + 2;
    constexpr int extra = 3;
    const int frames = 1 + slotCount + extra;
    for (int i = 1; i < frames; ++i) script->push(std::uint32_t(i), jpeg);
    ASSERT_TRUE(script->waitUntil([&] { return script->requeued == std::size_t(frames); }));
    release.count_down();
    ASSERT_TRUE(received.waitFor(std::size_t(1 + slotCount)));
    (*stream)->stop();
    qInstallMessageHandler(previous);
    EXPECT_EQ(received.samples.size(), std::size_t(1 + slotCount));
    const std::lock_guard guard(logLock);
    EXPECT_TRUE(logged.contains(QStringLiteral("V4L2 capture stream: 0 frames dropped while every buffer was in use, "
                                               "%1 while every decoder was busy, 0 Motion-JPEG frames did not decode")
                                    .arg(extra)))
        << logged.join(QLatin1Char('\n')).toStdString();
}

// Stopping or dropping the stream from the sample callback, which runs on a
// decode worker: nothing waits for itself, nothing more is delivered, and
// the node closes.
TEST_F(MjpegCaptureStreamTest, AStopOrDropFromADecodeWorkersCallbackEndsTheStream) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "stopped");
        auto localScript = std::make_shared<CameraScript>();
        script = localScript;
        V4l2CaptureDevice local(camera({640, 360}), clock, opener());
        SampleLog localReceived;
        std::unique_ptr<CaptureDeviceStream> stream;
        std::mutex streamLock;
        std::latch hookRan(1);
        std::atomic<bool> first{true};
        localReceived.onEachSample = [&] {
            if (!first.exchange(false)) return;
            {
                const std::lock_guard guard(streamLock);
                if (drop) {
                    stream.reset();
                } else {
                    stream->stop();
                }
            }
            hookRan.count_down();
        };
        {
            auto opened = local.openStream(localReceived.sink());
            ASSERT_TRUE(opened.has_value());
            const std::lock_guard guard(streamLock);
            stream = std::move(*opened);
        }
        const QByteArray jpeg = jpegOf(Qt::red, {640, 360});
        for (std::uint32_t i = 0; i < 4; ++i) localScript->push(i, jpeg);
        hookRan.wait();
        std::unique_ptr<CaptureDeviceStream> left;
        {
            const std::lock_guard guard(streamLock);
            left = std::move(stream);
        }
        EXPECT_EQ(left == nullptr, drop);
        left.reset();  // joins the stream thread and the decode workers
        ASSERT_TRUE(localScript->waitUntil([&] { return localScript->closed; }));
        const std::lock_guard guard(localReceived.lock);
        EXPECT_EQ(localReceived.samples.size(), 1u);
    }
}

}  // namespace
