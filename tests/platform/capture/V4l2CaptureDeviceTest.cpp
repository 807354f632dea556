#include "platform/capture/V4l2CaptureDevice.h"

#include "platform/Clock.h"
#include "platform/ObjCExceptionCatcher.h"

#include "support/TempDir.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

using namespace framewell::platform;
using framewell::test::TempDir;

namespace {

// ---- Copying driver frames into pool buffers -------------------------------

constexpr std::byte padding{0xEE};

// The byte at (plane, row, column) of a test frame; never the padding value.
std::byte patternByte(int plane, std::size_t row, std::size_t column) {
    return std::byte((plane * 97 + row * 31 + column * 7) % 200);
}

struct PlaneLayout {
    std::size_t rowBytes;
    std::size_t rows;
};

std::vector<PlaneLayout> layoutOf(PixelFormat format, int width, int height) {
    const auto w = std::size_t(width);
    const auto h = std::size_t(height);
    if (format == PixelFormat::nv12) return {{w, h}, {(w + 1) / 2 * 2, (h + 1) / 2}};
    return {{(w + 1) / 2 * 4, h}};
}

// A frame as a driver lays it out: rows `stride` apart, the planes one after
// the other, padding bytes at the end of every row.
std::vector<std::byte> driverFrame(const std::vector<PlaneLayout>& planes, std::size_t stride) {
    std::vector<std::byte> frame;
    for (std::size_t p = 0; p < planes.size(); ++p) {
        for (std::size_t row = 0; row < planes[p].rows; ++row) {
            for (std::size_t column = 0; column < stride; ++column)
                frame.push_back(column < planes[p].rowBytes ? patternByte(int(p), row, column) : padding);
        }
    }
    return frame;
}

TEST(V4l2CaptureDeviceTest, CopiesFramesRowByRowHonouringTheDriverStride) {
    struct Case {
        PixelFormat format;
        int width;
        int height;
        std::size_t extraStride;  // padding the driver adds to every row
    };
    const Case cases[] = {
        {PixelFormat::yuy2, 6, 3, 4},   {PixelFormat::yuy2, 64, 2, 0}, {PixelFormat::uyvy, 5, 2, 0},
        {PixelFormat::uyvy, 8, 4, 32},  {PixelFormat::nv12, 6, 4, 2},  {PixelFormat::nv12, 5, 3, 3},
        {PixelFormat::nv12, 128, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << fourCCName(c.format) << " " << c.width << "x" << c.height << " +"
                                        << c.extraStride);
        const auto planes = layoutOf(c.format, c.width, c.height);
        const std::size_t stride = planes.front().rowBytes + c.extraStride;
        const std::vector<std::byte> frame = driverFrame(planes, stride);
        auto buffer = PixelBuffer::make(c.format, c.width, c.height);
        ASSERT_TRUE(V4l2CaptureDevice::copyFrame(frame, stride, *buffer));
        ASSERT_EQ(buffer->planeCount(), int(planes.size()));
        for (std::size_t p = 0; p < planes.size(); ++p) {
            const auto& plane = buffer->plane(int(p));
            for (std::size_t row = 0; row < planes[p].rows; ++row) {
                for (std::size_t column = 0; column < planes[p].rowBytes; ++column) {
                    ASSERT_EQ(plane.data[row * plane.bytesPerRow + column], patternByte(int(p), row, column))
                        << "plane " << p << " row " << row << " column " << column;
                }
            }
        }
    }
}

TEST(V4l2CaptureDeviceTest, RefusesFramesThatDoNotHoldTheSizeAndLeavesTheBufferAlone) {
    struct Case {
        const char* what;
        PixelFormat format;
        std::ptrdiff_t sizeChange;  // bytes added to or taken from a well-formed frame
        std::ptrdiff_t strideChange;
    };
    const Case cases[] = {
        {"packed frame one byte short", PixelFormat::yuy2, -1, 0},
        {"chroma plane one byte short", PixelFormat::nv12, -1, 0},
        {"stride narrower than a row", PixelFormat::uyvy, 0, -2},
        {"a format the driver does not send", PixelFormat::bgra, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int width = 8;
        const int height = 4;
        const auto planes = layoutOf(c.format == PixelFormat::bgra ? PixelFormat::yuy2 : c.format, width, height);
        const std::size_t stride = planes.front().rowBytes;
        std::vector<std::byte> frame = driverFrame(planes, stride);
        frame.resize(std::size_t(std::ptrdiff_t(frame.size()) + c.sizeChange));
        auto buffer = PixelBuffer::make(c.format, width, height);
        EXPECT_FALSE(
            V4l2CaptureDevice::copyFrame(frame, std::size_t(std::ptrdiff_t(stride) + c.strideChange), *buffer));
        const auto& plane = buffer->plane(0);
        for (std::size_t i = 0; i < plane.bytesPerRow * std::size_t(plane.height); ++i)
            ASSERT_EQ(plane.data[i], std::byte{0}) << "byte " << i;
    }
}

// ---- Configuration ---------------------------------------------------------

CaptureFrameRateRange range(CaptureFrameDuration fastest, CaptureFrameDuration slowest) {
    return {double(slowest.denominator) / double(slowest.numerator),
            double(fastest.denominator) / double(fastest.numerator), fastest, slowest};
}

// A card with discrete Motion-JPEG rates and a continuous YUYV range.
CaptureDeviceDescription card(const QString& devicePath) {
    CaptureDeviceDescription d;
    d.uniqueID = QStringLiteral("0x02140000534d2109");
    d.modelID = QStringLiteral("VendorID_21325 ProductID_8457");
    d.name = QStringLiteral("USB Video");
    d.devicePath = devicePath;
    CaptureFormatDescription mjpeg;
    mjpeg.fourCC = QStringLiteral("dmb1");
    mjpeg.width = 1920;
    mjpeg.height = 1080;
    mjpeg.frameRateRanges = {range({1, 60}, {1, 60}), range({1001, 30000}, {1001, 30000})};
    CaptureFormatDescription yuyv;
    yuyv.fourCC = QStringLiteral("yuvs");
    yuyv.width = 1280;
    yuyv.height = 720;
    yuyv.frameRateRanges = {range({1, 30}, {1, 5})};
    d.formats = {mjpeg, yuyv};
    d.activeFormatIndex = 0;
    d.activeMinFrameDuration = {1001, 30000};
    return d;
}

class V4l2CaptureDeviceConfigurationTest : public ::testing::Test {
protected:
    V4l2CaptureDeviceConfigurationTest() : device(card(existingNode())) {}

    QString existingNode() {
        QFile node(dir.file(QStringLiteral("video0")));
        EXPECT_TRUE(node.open(QIODevice::WriteOnly));
        return node.fileName();
    }

    TempDir dir;
    V4l2CaptureDevice device;
};

TEST_F(V4l2CaptureDeviceConfigurationTest, StartsOnTheDriversFormatAndRate) {
    EXPECT_EQ(device.uniqueID(), QStringLiteral("0x02140000534d2109"));
    EXPECT_EQ(device.modelID(), QStringLiteral("VendorID_21325 ProductID_8457"));
    EXPECT_EQ(device.localizedName(), QStringLiteral("USB Video"));
    EXPECT_TRUE(device.hasMediaType(CaptureMediaType::video));
    EXPECT_FALSE(device.hasMediaType(CaptureMediaType::audio));
    EXPECT_TRUE(device.isConnected());
    EXPECT_EQ(device.formats().size(), 2u);
    ASSERT_TRUE(device.activeFormat().has_value());
    EXPECT_EQ(device.activeFormat()->fourCC, QStringLiteral("dmb1"));
    EXPECT_EQ(device.activeVideoMinFrameDuration(), (CaptureFrameDuration{1001, 30000}));
    EXPECT_EQ(device.activeVideoMaxFrameDuration(), (CaptureFrameDuration{1001, 30000}));
}

TEST(V4l2CaptureDeviceTest, RunsTheFirstFormatAtItsFastestRateWhenTheDriverNamesNone) {
    TempDir dir;
    CaptureDeviceDescription description = card(dir.file(QStringLiteral("video0")));
    description.activeFormatIndex.reset();
    description.activeMinFrameDuration = {};
    const V4l2CaptureDevice device(description);
    ASSERT_TRUE(device.activeFormat().has_value());
    EXPECT_EQ(device.activeFormat()->fourCC, QStringLiteral("dmb1"));
    EXPECT_EQ(device.activeVideoMinFrameDuration(), (CaptureFrameDuration{1, 60}));
    EXPECT_EQ(device.activeVideoMaxFrameDuration(), (CaptureFrameDuration{1, 60}));
}

TEST_F(V4l2CaptureDeviceConfigurationTest, ChangesNeedTheConfigurationLock) {
    const CaptureFormatDescription mjpeg = device.formats()[0];
    const std::vector<std::function<void()>> changes{
        [&] { device.setActiveFormat(mjpeg); },
        [&] {
            device.setActiveVideoMinFrameDuration({1, 60});
        },
        [&] {
            device.setActiveVideoMaxFrameDuration({1, 60});
        },
    };
    for (const auto& change : changes) EXPECT_THROW(change(), FrameworkException);

    ASSERT_TRUE(device.lockForConfiguration().has_value());
    for (const auto& change : changes) EXPECT_NO_THROW(change());
    device.unlockForConfiguration();
    for (const auto& change : changes) EXPECT_THROW(change(), FrameworkException);
}

TEST_F(V4l2CaptureDeviceConfigurationTest, TakesOnlyOfferedFormatsAndResetsToTheirFastestRate) {
    ASSERT_TRUE(device.lockForConfiguration().has_value());
    CaptureFormatDescription unknown = device.formats()[1];
    unknown.width = 1920;
    EXPECT_THROW(device.setActiveFormat(unknown), FrameworkException);
    EXPECT_EQ(device.activeFormat()->fourCC, QStringLiteral("dmb1"));

    // The caller's copy may lack the frame-rate ranges; the device's own entry is taken.
    CaptureFormatDescription yuyv = device.formats()[1];
    yuyv.frameRateRanges.clear();
    device.setActiveFormat(yuyv);
    EXPECT_EQ(*device.activeFormat(), device.formats()[1]);
    EXPECT_EQ(device.activeVideoMinFrameDuration(), (CaptureFrameDuration{1, 30}));
    EXPECT_EQ(device.activeVideoMaxFrameDuration(), (CaptureFrameDuration{1, 30}));
    EXPECT_EQ(device.description().activeFormatIndex, 1);
    EXPECT_EQ(device.description().activeMinFrameDuration, (CaptureFrameDuration{1, 30}));
}

TEST_F(V4l2CaptureDeviceConfigurationTest, TakesOnlyDurationsTheActiveFormatOffers) {
    struct Case {
        int formatIndex;
        CaptureFrameDuration duration;
        bool offered;
    };
    const Case cases[] = {
        {0, {1, 60}, true},  {0, {1001, 30000}, true}, {0, {2, 120}, true},  // the same as 1/60
        {0, {1, 50}, false}, {0, {1, 30}, false},      {1, {1, 30}, true},  {1, {1, 12}, true},
        {1, {1, 5}, true},   {1, {1, 60}, false},      {1, {1, 2}, false},  {1, {0, 1}, false},
    };
    ASSERT_TRUE(device.lockForConfiguration().has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.formatIndex << " duration " << c.duration.numerator << "/"
                                        << c.duration.denominator);
        device.setActiveFormat(device.formats()[std::size_t(c.formatIndex)]);
        if (c.offered) {
            device.setActiveVideoMinFrameDuration(c.duration);
            EXPECT_EQ(device.activeVideoMinFrameDuration(), c.duration);
            device.setActiveVideoMaxFrameDuration(c.duration);
            EXPECT_EQ(device.activeVideoMaxFrameDuration(), c.duration);
        } else {
            const CaptureFrameDuration before = device.activeVideoMinFrameDuration();
            EXPECT_THROW(device.setActiveVideoMinFrameDuration(c.duration), FrameworkException);
            EXPECT_THROW(device.setActiveVideoMaxFrameDuration(c.duration), FrameworkException);
            EXPECT_EQ(device.activeVideoMinFrameDuration(), before);
        }
    }
}

TEST_F(V4l2CaptureDeviceConfigurationTest, KeepsTheMinimumDurationAtMostTheMaximum) {
    ASSERT_TRUE(device.lockForConfiguration().has_value());
    device.setActiveFormat(device.formats()[1]);  // 1/30 ... 1/5
    device.setActiveVideoMaxFrameDuration({1, 10});
    EXPECT_EQ(device.activeVideoMinFrameDuration(), (CaptureFrameDuration{1, 30}));
    device.setActiveVideoMinFrameDuration({1, 5});
    EXPECT_EQ(device.activeVideoMaxFrameDuration(), (CaptureFrameDuration{1, 5}));
    device.setActiveVideoMaxFrameDuration({1, 30});
    EXPECT_EQ(device.activeVideoMinFrameDuration(), (CaptureFrameDuration{1, 30}));
    // An invalid duration puts the default back.
    device.setActiveVideoMinFrameDuration({1, 15});
    device.setActiveVideoMinFrameDuration({});
    EXPECT_EQ(device.activeVideoMinFrameDuration(), (CaptureFrameDuration{1, 30}));
}

TEST(V4l2CaptureDeviceStreamTest, ANodeThatIsGoneCannotBeOpenedOrLocked) {
    TempDir dir;
    V4l2CaptureDevice device(card(dir.file(QStringLiteral("video7"))));
    EXPECT_FALSE(device.isConnected());
    const auto stream = device.openStream({});
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().domain, QStringLiteral("AVFoundationErrorDomain"));
    EXPECT_EQ(stream.error().code, -11814);
    const auto locked = device.lockForConfiguration();
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().code, -11814);
}

TEST(V4l2CaptureDeviceStreamTest, NamesThePixelFormatEachCodeIsDeliveredIn) {
    EXPECT_EQ(V4l2CaptureDevice::deliveredPixelFormat(QStringLiteral("420v")), PixelFormat::nv12);
    EXPECT_EQ(V4l2CaptureDevice::deliveredPixelFormat(QStringLiteral("dmb1")), PixelFormat::nv12);
    EXPECT_EQ(V4l2CaptureDevice::deliveredPixelFormat(QStringLiteral("yuvs")), PixelFormat::yuy2);
    EXPECT_EQ(V4l2CaptureDevice::deliveredPixelFormat(QStringLiteral("2vuy")), PixelFormat::uyvy);
    EXPECT_EQ(V4l2CaptureDevice::deliveredPixelFormat(QStringLiteral("H264")), std::nullopt);
}

// ---- Streaming -------------------------------------------------------------

constexpr std::uint32_t yuyvCode = 'Y' | ('U' << 8) | ('Y' << 16) | ('V' << 24);
constexpr int streamWidth = 8;
constexpr int streamHeight = 2;
constexpr std::uint32_t driverStride = 20;  // 16 bytes of pixels and 4 of padding per row
constexpr auto eventTimeout = std::chrono::seconds(10);

// What a scripted node was asked and what the test hands it, shared between
// the test and the node (which the stream owns).
struct NodeScript {
    std::mutex lock;
    std::condition_variable changed;
    int ready = ::eventfd(0, EFD_NONBLOCK | EFD_SEMAPHORE | EFD_CLOEXEC);
    std::deque<std::expected<V4l2StreamNode::Frame, int>> pending;
    std::array<std::vector<std::byte>, 4> buffers;
    std::optional<V4l2StreamNode::Format> askedFormat;
    std::optional<V4l2Fraction> askedInterval;
    std::uint32_t startedWith = 0;
    std::vector<std::uint32_t> requeued;
    bool closed = false;
    // The node's calls after the open, and the threads they came from.
    std::vector<std::string> calls;
    std::vector<std::thread::id> callThreads;
    // What the driver runs: the answers to S_FMT and S_PARM, read back by
    // G_FMT and G_PARM.
    std::optional<V4l2StreamNode::Format> running;
    std::optional<V4l2Fraction> runningInterval;
    // Scripted answers.
    int openError = 0;
    std::uint32_t answeredPixelFormat = yuyvCode;
    int startError = 0;
    // A driver that keeps its own size or rounds the interval.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> keptSize;
    std::optional<V4l2Fraction> roundedInterval;

    NodeScript() = default;
    NodeScript(const NodeScript&) = delete;
    NodeScript& operator=(const NodeScript&) = delete;
    ~NodeScript() { ::close(ready); }

    void signal() {
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(ready, &one, sizeof one), ssize_t(sizeof one));
    }
    // A frame in buffer `index`, laid out as the driver answered.
    void pushFrame(std::uint32_t index, std::optional<std::int64_t> stamp, bool damaged = false) {
        const std::lock_guard guard(lock);
        auto& bytes = buffers[index];
        const int width = running ? int(running->width) : streamWidth;
        const int height = running ? int(running->height) : streamHeight;
        bytes = driverFrame(layoutOf(PixelFormat::yuy2, width, height), running ? running->bytesPerLine : driverStride);
        bytes[0] = std::byte(index);  // tells the frames apart
        V4l2StreamNode::Frame frame;
        frame.index = index;
        frame.data = bytes;
        frame.damaged = damaged;
        frame.monotonicNanoseconds = stamp;
        pending.emplace_back(frame);
        signal();
    }
    void pushError(int error) {
        const std::lock_guard guard(lock);
        pending.emplace_back(std::unexpected(error));
        signal();
    }
    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, eventTimeout, done);
    }
};

class ScriptedStreamNode final : public V4l2StreamNode {
public:
    explicit ScriptedStreamNode(std::shared_ptr<NodeScript> script) : script_(std::move(script)) {}
    ~ScriptedStreamNode() override {
        const std::lock_guard guard(script_->lock);
        script_->closed = true;
        script_->changed.notify_all();
    }
    ScriptedStreamNode(const ScriptedStreamNode&) = delete;
    ScriptedStreamNode& operator=(const ScriptedStreamNode&) = delete;

    std::expected<Format, int> setFormat(const Format& wanted) override {
        const std::lock_guard guard(script_->lock);
        record("setFormat");
        script_->askedFormat = wanted;
        const auto [width, height] = script_->keptSize.value_or(std::pair(wanted.width, wanted.height));
        // Two bytes a pixel and four of padding a row.
        script_->running = Format{script_->answeredPixelFormat, width, height, width * 2 + 4, {}};
        return *script_->running;
    }
    std::optional<V4l2Fraction> setFrameInterval(V4l2Fraction interval) override {
        const std::lock_guard guard(script_->lock);
        record("setFrameInterval");
        script_->askedInterval = interval;
        script_->runningInterval = script_->roundedInterval.value_or(interval);
        return interval;  // what a driver says need not be what it then runs
    }
    std::expected<Format, int> currentFormat() override {
        const std::lock_guard guard(script_->lock);
        record("currentFormat");
        if (!script_->running) return std::unexpected(EINVAL);
        return *script_->running;
    }
    std::optional<V4l2Fraction> currentFrameInterval() override {
        const std::lock_guard guard(script_->lock);
        record("currentFrameInterval");
        return script_->runningInterval;
    }
    std::expected<void, int> start(std::uint32_t bufferCount) override {
        const std::lock_guard guard(script_->lock);
        record("start");
        script_->startedWith = bufferCount;
        if (script_->startError != 0) return std::unexpected(script_->startError);
        return {};
    }
    std::expected<void, int> stop() override {
        const std::lock_guard guard(script_->lock);
        record("stop");
        return {};
    }
    int pollDescriptor() const override { return script_->ready; }
    std::expected<Frame, int> dequeue() override {
        std::uint64_t count = 0;
        if (::read(script_->ready, &count, sizeof count) != ssize_t(sizeof count)) return std::unexpected(EAGAIN);
        const std::lock_guard guard(script_->lock);
        auto next = script_->pending.front();
        script_->pending.pop_front();
        return next;
    }
    std::expected<void, int> requeue(std::uint32_t index) override {
        const std::lock_guard guard(script_->lock);
        script_->requeued.push_back(index);
        script_->changed.notify_all();
        return {};
    }

private:
    void record(const char* call) {
        script_->calls.emplace_back(call);
        script_->callThreads.push_back(std::this_thread::get_id());
        script_->changed.notify_all();
    }

    std::shared_ptr<NodeScript> script_;
};

class ScriptedStreamOpener final : public V4l2StreamNodeOpener {
public:
    explicit ScriptedStreamOpener(std::shared_ptr<NodeScript> script) : script_(std::move(script)) {}
    std::expected<std::unique_ptr<V4l2StreamNode>, int> open(const QString&) override {
        if (script_->openError != 0) return std::unexpected(script_->openError);
        return std::make_unique<ScriptedStreamNode>(script_);
    }

private:
    std::shared_ptr<NodeScript> script_;
};

// What a stream delivered, gathered on the stream's thread.
struct Delivered {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SampleBuffer> samples;
    std::vector<CaptureError> failures;
    std::function<void()> onEachSample;

    CaptureStreamSink sink() {
        return {[this](const SampleBuffer& sample) {
                    std::function<void()> hook;
                    {
                        const std::lock_guard guard(lock);
                        samples.push_back(sample);
                        hook = onEachSample;
                    }
                    if (hook) hook();
                    changed.notify_all();
                },
                [this](const CaptureError& error) {
                    const std::lock_guard guard(lock);
                    failures.push_back(error);
                    changed.notify_all();
                }};
    }
    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, eventTimeout, done);
    }
};

class V4l2CaptureDeviceStreamingTest : public ::testing::Test {
protected:
    V4l2CaptureDeviceStreamingTest() : device(webcam(), clock, std::make_shared<ScriptedStreamOpener>(script)) {}

    // On a node file that exists, so that only a lost stream makes the
    // device read as disconnected.
    CaptureDeviceDescription webcam() {
        QFile node(dir.file(QStringLiteral("video0")));
        EXPECT_TRUE(node.open(QIODevice::WriteOnly));
        CaptureDeviceDescription d;
        d.uniqueID = QStringLiteral("platform:webcam");
        d.name = QStringLiteral("Webcam");
        d.devicePath = node.fileName();
        CaptureFormatDescription yuyv;
        yuyv.fourCC = QStringLiteral("yuvs");
        yuyv.width = streamWidth;
        yuyv.height = streamHeight;
        yuyv.frameRateRanges = {range({1, 30}, {1, 30})};
        CaptureFormatDescription larger = yuyv;
        larger.width = 2 * streamWidth;
        larger.height = 2 * streamHeight;
        larger.frameRateRanges = {range({1, 30}, {1, 30}), range({1, 15}, {1, 15})};
        d.formats = {yuyv, larger};
        d.activeFormatIndex = 0;
        d.activeMinFrameDuration = {1, 30};
        return d;
    }

    // Commits the larger format at 15 fps and waits until the device says
    // it has been applied.
    static void commitLargerAt15(V4l2CaptureDevice& target, NodeScript& script) {
        ASSERT_TRUE(target.lockForConfiguration().has_value());
        target.setActiveFormat(target.formats()[1]);
        target.setActiveVideoMinFrameDuration({1, 15});
        target.unlockForConfiguration();
        auto applied = std::make_shared<std::atomic<bool>>(false);
        target.whenConfigurationApplied([&script, applied] {
            const std::lock_guard guard(script.lock);
            *applied = true;
            script.changed.notify_all();
        });
        ASSERT_TRUE(script.waitUntil([&] { return applied->load(); }));
    }

    TempDir dir;
    std::shared_ptr<NodeScript> script = std::make_shared<NodeScript>();
    VirtualClock clock;
    V4l2CaptureDevice device;
    Delivered delivered;
};

TEST_F(V4l2CaptureDeviceStreamingTest, DeliversCopiedFramesStampedByTheDriverAndGivesEveryBufferBack) {
    clock.advance(std::chrono::seconds(42));
    auto stream = device.openStream(delivered.sink());
    ASSERT_TRUE(stream.has_value()) << stream.error().localizedDescription.toStdString();
    {
        const std::lock_guard guard(script->lock);
        ASSERT_TRUE(script->askedFormat.has_value());
        EXPECT_EQ(script->askedFormat->pixelFormat, yuyvCode);
        EXPECT_EQ(script->askedFormat->width, std::uint32_t(streamWidth));
        EXPECT_EQ(script->askedFormat->height, std::uint32_t(streamHeight));
        EXPECT_EQ(script->askedInterval, (V4l2Fraction{1, 30}));
        EXPECT_EQ(script->startedWith, 4u);
    }

    script->pushFrame(0, 5'000'000'000);
    script->pushFrame(1, 5'033'000'000, /*damaged=*/true);
    script->pushFrame(2, std::nullopt);  // no driver stamp: the monotonic clock's now
    ASSERT_TRUE(delivered.waitUntil([&] { return delivered.samples.size() == 2; }));
    ASSERT_TRUE(script->waitUntil([&] { return script->requeued.size() == 3; }));
    EXPECT_EQ(script->requeued, (std::vector<std::uint32_t>{0, 1, 2}));

    const std::lock_guard guard(delivered.lock);
    const std::int64_t expectedStamps[] = {5'000'000'000, 42'000'000'000};
    const std::uint32_t expectedBuffers[] = {0, 2};
    for (std::size_t i = 0; i < 2; ++i) {
        const SampleBuffer& sample = delivered.samples[i];
        ASSERT_TRUE(sample.isVideo());
        EXPECT_EQ(sample.format, FormatDescription::video(PixelFormat::yuy2, streamWidth, streamHeight));
        EXPECT_EQ(sample.presentationTime.convertedTo(1'000'000'000).value, expectedStamps[i]);
        EXPECT_EQ(sample.duration, (MediaTime{1, 30}));
        ASSERT_TRUE(sample.pixelBuffer);
        const auto& plane = sample.pixelBuffer->plane(0);
        EXPECT_EQ(plane.data[0], std::byte(expectedBuffers[i]));
        // Rows come out without the driver's padding.
        EXPECT_EQ(plane.data[plane.bytesPerRow + 1], patternByte(0, 1, 1));
    }
    EXPECT_TRUE(delivered.failures.empty());
}

TEST_F(V4l2CaptureDeviceStreamingTest, StoppingEndsTheThreadAndClosesTheNode) {
    auto stream = device.openStream(delivered.sink());
    ASSERT_TRUE(stream.has_value());
    script->pushFrame(0, 1);
    ASSERT_TRUE(delivered.waitUntil([&] { return delivered.samples.size() == 1; }));
    (*stream)->stop();
    {
        const std::lock_guard guard(script->lock);
        EXPECT_TRUE(script->closed);
    }
    (*stream)->stop();  // idempotent
    script->pushFrame(1, 2);
    stream->reset();
    const std::lock_guard guard(delivered.lock);
    EXPECT_EQ(delivered.samples.size(), 1u);
}

TEST_F(V4l2CaptureDeviceStreamingTest, AStopFromItsOwnCallbackDeliversNothingMore) {
    auto stream = device.openStream(delivered.sink());
    ASSERT_TRUE(stream.has_value());
    CaptureDeviceStream* const running = stream->get();
    {
        const std::lock_guard guard(delivered.lock);
        delivered.onEachSample = [running] { running->stop(); };
    }
    script->pushFrame(0, 1);
    script->pushFrame(1, 2);
    ASSERT_TRUE(delivered.waitUntil([&] { return !delivered.samples.empty(); }));
    (*stream)->stop();  // joins the thread the callback stopped
    const std::lock_guard guard(delivered.lock);
    EXPECT_EQ(delivered.samples.size(), 1u);
}

TEST_F(V4l2CaptureDeviceStreamingTest, DropsFramesWhileEveryPooledBufferIsHeldDownstream) {
    auto stream = device.openStream(delivered.sink());
    ASSERT_TRUE(stream.has_value());
    // `delivered` keeps every sample, and with it every pixel buffer: more
    // frames than the pool holds (12).
    constexpr std::uint32_t frames = 16;
    for (std::uint32_t i = 0; i < frames; ++i) {
        script->pushFrame(i % 4, i);
        // One at a time, so the driver never reuses a buffer still out.
        ASSERT_TRUE(script->waitUntil([&] { return script->requeued.size() == i + 1; }));
    }
    (*stream)->stop();
    const std::lock_guard guard(delivered.lock);
    EXPECT_GT(delivered.samples.size(), 0u);
    EXPECT_LT(delivered.samples.size(), std::size_t(frames));
}

TEST_F(V4l2CaptureDeviceStreamingTest, ReportsADeviceThatGoesAwayOnce) {
    const struct {
        int error;
        int code;
        bool stillConnected;
    } cases[] = {{ENODEV, -11808, false}, {EIO, -11808, false}, {EINVAL, -11800, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        auto localScript = std::make_shared<NodeScript>();
        V4l2CaptureDevice local(webcam(), clock, std::make_shared<ScriptedStreamOpener>(localScript));
        Delivered localDelivered;
        auto stream = local.openStream(localDelivered.sink());
        ASSERT_TRUE(stream.has_value());
        localScript->pushError(c.error);
        localScript->pushFrame(0, 1);  // never taken: the stream has ended
        ASSERT_TRUE(localDelivered.waitUntil([&] { return !localDelivered.failures.empty(); }));
        (*stream)->stop();
        const std::lock_guard guard(localDelivered.lock);
        ASSERT_EQ(localDelivered.failures.size(), 1u);
        EXPECT_EQ(localDelivered.failures.front().domain, QStringLiteral("AVFoundationErrorDomain"));
        EXPECT_EQ(localDelivered.failures.front().code, c.code);
        EXPECT_TRUE(localDelivered.samples.empty());
        EXPECT_EQ(local.isConnected(), c.stillConnected);
        EXPECT_EQ(local.lockForConfiguration().has_value(), c.stillConnected);
    }
}

TEST_F(V4l2CaptureDeviceStreamingTest, FailsToOpenWhenTheDriverRefuses) {
    const QString framework = QStringLiteral("AVFoundationErrorDomain");
    const QString start = QStringLiteral("com.ravik.capture.start");
    const struct {
        const char* what;
        std::function<void(NodeScript&)> script;
        QString domain;
        int code;
    } cases[] = {
        {"node gone", [](NodeScript& s) { s.openError = ENOENT; }, framework, -11814},
        {"node busy in another program", [](NodeScript& s) { s.openError = EBUSY; }, framework, -11815},
        {"another pixel format", [](NodeScript& s) { s.answeredPixelFormat = 0x3231564e; }, start, 2},
        {"no bandwidth", [](NodeScript& s) { s.startError = ENOSPC; }, start, 1},
        {"no buffers", [](NodeScript& s) { s.startError = ENOBUFS; }, framework, -11800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto localScript = std::make_shared<NodeScript>();
        c.script(*localScript);
        V4l2CaptureDevice local(webcam(), clock, std::make_shared<ScriptedStreamOpener>(localScript));
        Delivered localDelivered;
        const auto stream = local.openStream(localDelivered.sink());
        ASSERT_FALSE(stream.has_value());
        EXPECT_EQ(stream.error().domain, c.domain);
        EXPECT_EQ(stream.error().code, c.code);
    }
}

// ---- Changes while streaming --------------------------------------------------

TEST_F(V4l2CaptureDeviceStreamingTest, ACommittedChangeRestartsTheStreamOnItsOwnThread) {
    auto stream = device.openStream(delivered.sink());
    ASSERT_TRUE(stream.has_value());
    script->pushFrame(0, 1'000);
    ASSERT_TRUE(delivered.waitUntil([&] { return delivered.samples.size() == 1; }));
    std::size_t callsBeforeChange = 0;
    {
        const std::lock_guard guard(script->lock);
        callsBeforeChange = script->calls.size();
    }

    commitLargerAt15(device, *script);
    {
        const std::lock_guard guard(script->lock);
        const std::vector<std::string> restart(script->calls.begin() + std::ptrdiff_t(callsBeforeChange),
                                               script->calls.end());
        EXPECT_EQ(restart, (std::vector<std::string>{"stop", "setFormat", "setFrameInterval", "start",
                                                     "currentFormat", "currentFrameInterval"}));
        const std::vector<std::thread::id> threads(script->callThreads.begin() + std::ptrdiff_t(callsBeforeChange),
                                                   script->callThreads.end());
        ASSERT_FALSE(threads.empty());
        for (const std::thread::id thread : threads) {
            EXPECT_EQ(thread, threads.front());
            EXPECT_NE(thread, std::this_thread::get_id());
        }
        ASSERT_TRUE(script->askedFormat.has_value());
        EXPECT_EQ(script->askedFormat->width, std::uint32_t(2 * streamWidth));
        EXPECT_EQ(script->askedInterval, (V4l2Fraction{1, 15}));
    }

    script->pushFrame(1, 2'000);
    ASSERT_TRUE(delivered.waitUntil([&] { return delivered.samples.size() == 2; }));
    const std::lock_guard guard(delivered.lock);
    EXPECT_EQ(delivered.samples[1].format,
              FormatDescription::video(PixelFormat::yuy2, 2 * streamWidth, 2 * streamHeight));
    EXPECT_EQ(delivered.samples[1].duration, (MediaTime{1, 15}));
    EXPECT_EQ(delivered.samples[1].pixelBuffer->plane(0).data[0], std::byte{1});
    EXPECT_TRUE(delivered.failures.empty());
}

TEST_F(V4l2CaptureDeviceStreamingTest, ReportsWhatTheDriverRunsNotWhatWasAsked) {
    struct Case {
        const char* what;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> keptSize;
        std::optional<V4l2Fraction> roundedInterval;
        QSize reportedSize;
        CaptureFrameDuration reportedAtOpen;
        CaptureFrameDuration reportedAfterChange;
    };
    const QSize larger(2 * streamWidth, 2 * streamHeight);
    const Case cases[] = {
        {"takes what was asked", std::nullopt, std::nullopt, larger, {1, 30}, {1, 15}},
        {"rounds the interval", std::nullopt, V4l2Fraction{1, 25}, larger, {1, 25}, {1, 25}},
        {"keeps a listed size", std::pair(std::uint32_t(streamWidth), std::uint32_t(streamHeight)), std::nullopt,
         QSize(streamWidth, streamHeight), {1, 30}, {1, 15}},
        {"takes a size it does not list", std::pair(12u, 6u), std::nullopt, QSize(12, 6), {1, 30}, {1, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto localScript = std::make_shared<NodeScript>();
        localScript->roundedInterval = c.roundedInterval;
        V4l2CaptureDevice local(webcam(), clock, std::make_shared<ScriptedStreamOpener>(localScript));
        Delivered localDelivered;
        auto stream = local.openStream(localDelivered.sink());
        ASSERT_TRUE(stream.has_value());
        EXPECT_EQ(local.activeVideoMinFrameDuration(), c.reportedAtOpen);
        {
            const std::lock_guard guard(localScript->lock);
            localScript->keptSize = c.keptSize;
        }
        commitLargerAt15(local, *localScript);
        const auto active = local.activeFormat();
        ASSERT_TRUE(active.has_value());
        EXPECT_EQ(QSize(active->width, active->height), c.reportedSize);
        EXPECT_EQ(active->fourCC, QStringLiteral("yuvs"));
        EXPECT_EQ(local.activeVideoMinFrameDuration(), c.reportedAfterChange);
        EXPECT_EQ(local.activeVideoMaxFrameDuration(), c.reportedAfterChange);
        (*stream)->stop();
    }
}

TEST_F(V4l2CaptureDeviceStreamingTest, OnlyAChangedCommitRestartsAndWithoutAStreamNothingWaits) {
    // No stream: a commit is applied as it is made.
    bool appliedAtOnce = false;
    ASSERT_TRUE(device.lockForConfiguration().has_value());
    device.setActiveVideoMinFrameDuration({1, 30});
    device.unlockForConfiguration();
    device.whenConfigurationApplied([&] { appliedAtOnce = true; });
    EXPECT_TRUE(appliedAtOnce);

    auto stream = device.openStream(delivered.sink());
    ASSERT_TRUE(stream.has_value());
    std::size_t callsAtOpen = 0;
    {
        const std::lock_guard guard(script->lock);
        callsAtOpen = script->calls.size();
    }
    // The same format and rate again: the stream runs on untouched.
    ASSERT_TRUE(device.lockForConfiguration().has_value());
    device.setActiveFormat(device.formats()[0]);
    device.setActiveVideoMinFrameDuration({1, 30});
    device.unlockForConfiguration();
    appliedAtOnce = false;
    device.whenConfigurationApplied([&] { appliedAtOnce = true; });
    EXPECT_TRUE(appliedAtOnce);
    script->pushFrame(0, 1);
    ASSERT_TRUE(delivered.waitUntil([&] { return delivered.samples.size() == 1; }));
    const std::lock_guard guard(script->lock);
    EXPECT_EQ(script->calls.size(), callsAtOpen);
}

TEST_F(V4l2CaptureDeviceStreamingTest, ARestartTheDriverRefusesEndsTheStreamAndReleasesWaiters) {
    auto stream = device.openStream(delivered.sink());
    ASSERT_TRUE(stream.has_value());
    {
        const std::lock_guard guard(script->lock);
        script->startError = ENOSPC;  // no USB bandwidth for the larger format
    }
    commitLargerAt15(device, *script);
    ASSERT_TRUE(delivered.waitUntil([&] { return !delivered.failures.empty(); }));
    const std::lock_guard guard(delivered.lock);
    ASSERT_EQ(delivered.failures.size(), 1u);
    EXPECT_EQ(delivered.failures.front().domain, QStringLiteral("com.ravik.capture.start"));
    EXPECT_EQ(delivered.failures.front().code, 1);
}

// ---- Motion-JPEG streams ------------------------------------------------------

constexpr std::uint32_t mjpegCode = 'M' | ('J' << 8) | ('P' << 16) | ('G' << 24);

QByteArray solidJpeg(const QColor& colour, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG", 95));
    return bytes;
}

TEST_F(V4l2CaptureDeviceStreamingTest, DecodesMotionJpegInOrderAfterGivingTheBufferBack) {
    CaptureDeviceDescription description = webcam();
    CaptureFormatDescription mjpeg = description.formats[0];
    mjpeg.fourCC = QStringLiteral("dmb1");
    mjpeg.width = 64;
    mjpeg.height = 32;
    description.formats = {mjpeg};
    auto localScript = std::make_shared<NodeScript>();
    localScript->answeredPixelFormat = mjpegCode;
    V4l2CaptureDevice local(description, clock, std::make_shared<ScriptedStreamOpener>(localScript));
    Delivered localDelivered;
    auto stream = local.openStream(localDelivered.sink());
    ASSERT_TRUE(stream.has_value()) << stream.error().localizedDescription.toStdString();

    // Dark and bright pictures in turn.
    constexpr std::uint32_t frames = 8;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const QByteArray jpeg = solidJpeg(i % 2 == 0 ? Qt::black : Qt::white, {64, 32});
        {
            const std::lock_guard guard(localScript->lock);
            auto& bytes = localScript->buffers[i % 4];
            bytes.assign(reinterpret_cast<const std::byte*>(jpeg.constData()),
                         reinterpret_cast<const std::byte*>(jpeg.constData()) + jpeg.size());
            V4l2StreamNode::Frame frame;
            frame.index = i % 4;
            frame.data = bytes;
            frame.monotonicNanoseconds = std::int64_t(i + 1) * 1'000'000;
            localScript->pending.emplace_back(frame);
            localScript->signal();
        }
        // The buffer is back before its picture has to be decoded.
        ASSERT_TRUE(localScript->waitUntil([&] { return localScript->requeued.size() == i + 1; }));
        // One picture in flight at a time: a loaded machine must not turn
        // this ordering check into a test of the pool's (counted) drops.
        ASSERT_TRUE(localDelivered.waitUntil([&] { return localDelivered.samples.size() == i + 1; }));
    }
    (*stream)->stop();
    const std::lock_guard guard(localDelivered.lock);
    for (std::uint32_t i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        const SampleBuffer& sample = localDelivered.samples[i];
        EXPECT_EQ(sample.presentationTime.convertedTo(1'000'000'000).value, std::int64_t(i + 1) * 1'000'000);
        EXPECT_EQ(sample.format, FormatDescription::video(PixelFormat::nv12, 64, 32));
        const auto luma = std::to_integer<int>(sample.pixelBuffer->plane(0).data[0]);
        if (i % 2 == 0) {
            EXPECT_LT(luma, 40);
        } else {
            EXPECT_GT(luma, 200);
        }
    }
}

}  // namespace
