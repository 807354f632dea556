// The real V4L2 enumeration and stream code against the emulated driver.
#include "platform/SerialQueue.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureFourCC.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/V4l2CaptureDevice.h"
#include "platform/capture/V4l2CaptureDevices.h"

#include "V4l2Emulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace framewell::platform;
using framewell::test::V4l2Emulation;

namespace {

using namespace std::chrono_literals;

// What the tests keep of one delivered frame (pool buffers are reused).
struct Seen {
    PixelFormat format;
    int width = 0;
    int height = 0;
    MediaTime time;
    MediaTime duration;
    int firstLuma = 0;
    int secondRowLuma = 0;
    Colorimetry colorimetry;
};

// Collects the frames and failures of one stream, on the stream's thread.
class Collector {
public:
    CaptureStreamSink sink() {
        CaptureStreamSink s;
        s.onSample = [this](const SampleBuffer& sample) {
            Seen seen{sample.format.pixelFormat, sample.format.width, sample.format.height, sample.presentationTime,
                      sample.duration, 0, 0, {}};
            if (const auto& pixels = sample.pixelBuffer) {
                const auto& luma = pixels->plane(0);
                // Packed 4:2:2 keeps luma in every other byte, starting at 0
                // for YUY2 and 1 for UYVY.
                const std::size_t at = pixels->format() == PixelFormat::uyvy ? 1 : 0;
                seen.firstLuma = int(std::to_integer<unsigned char>(luma.data[at]));
                seen.secondRowLuma = int(std::to_integer<unsigned char>(luma.data[luma.bytesPerRow + at]));
                seen.colorimetry = pixels->colorimetry();
            }
            std::lock_guard guard(lock_);
            frames_.push_back(seen);
            changed_.notify_all();
        };
        s.onFailure = [this](const CaptureError& error) {
            std::lock_guard guard(lock_);
            failures_.push_back(error);
            changed_.notify_all();
        };
        return s;
    }
    bool waitForFrames(std::size_t count, std::chrono::milliseconds bound = 15s) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, bound, [&] { return frames_.size() >= count; });
    }
    bool waitForFailure(std::chrono::milliseconds bound = 5s) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, bound, [&] { return !failures_.empty(); });
    }
    std::vector<Seen> frames() const {
        std::lock_guard guard(lock_);
        return frames_;
    }
    std::vector<CaptureError> failures() const {
        std::lock_guard guard(lock_);
        return failures_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Seen> frames_;
    std::vector<CaptureError> failures_;
};

class V4l2EmulatedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_V4L2_EMULATION(emulation); }

    std::optional<CaptureDeviceDescription> describe(int number) const {
        return V4l2CaptureDevices(emulation.root(), V4l2NodeOpener::system()).describe(QStringLiteral("video%1").arg(number));
    }

    // The enumerated device with `fourCC` at the size made active.
    std::unique_ptr<V4l2CaptureDevice> deviceAt(int number, const char* fourCC, int width, int height) {
        auto description = describe(number);
        if (!description) {
            ADD_FAILURE() << "video" << number << " was not enumerated";
            return nullptr;
        }
        auto device = std::make_unique<V4l2CaptureDevice>(*description);
        select(*device, fourCC, width, height);
        return device;
    }

    static void select(CaptureDevice& device, const char* fourCC, int width, int height) {
        for (const CaptureFormatDescription& format : device.formats()) {
            if (format.fourCC == QLatin1String(fourCC) && format.width == width && format.height == height) {
                ASSERT_TRUE(device.lockForConfiguration());
                device.setActiveFormat(format);
                device.unlockForConfiguration();
                return;
            }
        }
        FAIL() << "no format " << fourCC << " " << width << "x" << height;
    }

    V4l2Emulation emulation;
};

TEST_F(V4l2EmulatedDeviceTest, EnumeratesEachCaptureNodeFromTheDriversAnswers) {
    emulation.addNode(0, "uvc-webcam");
    emulation.addNode(1, "uvc-metadata");
    emulation.addNode(2, "usb-capture-card");
    emulation.addNode(4, "loopback");

    const auto devices = V4l2CaptureDevices(emulation.root(), V4l2NodeOpener::system()).devices();
    QStringList paths;
    for (const auto& d : devices) paths << QFileInfo(d.devicePath).fileName();
    // The metadata node of the webcam streams no video.
    EXPECT_EQ(paths, (QStringList{"video0", "video2", "video4"}));

    struct Case {
        int node;
        const char* name;
        std::size_t formats;
        const char* activeFourCC;
        int activeWidth;
        CaptureFrameDuration activeDuration;
        const char* transport;
    };
    const Case cases[] = {
        {0, "HD Webcam: HD Webcam", 5, "yuvs", 640, {1, 30}, "usb"},
        {2, "USB3 Video: USB3 Video", 9, "yuvs", 1920, {1, 60}, "usb"},
        {4, "Dummy video device (0x0000)", 1, "yuvs", 1280, {1, 30}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        const auto d = describe(c.node);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->name, QLatin1String(c.name));
        EXPECT_EQ(d->formats.size(), c.formats);
        const auto* active = d->activeFormat();
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->fourCC, QLatin1String(c.activeFourCC));
        EXPECT_EQ(active->width, c.activeWidth);
        EXPECT_EQ(d->activeMinFrameDuration, c.activeDuration);
        if (c.transport) {
            EXPECT_EQ(d->transportType, captureTransportUSB);
        }
    }

    // The webcam's Motion-JPEG sizes carry its discrete rates, fastest first.
    const auto webcam = describe(0);
    ASSERT_TRUE(webcam.has_value());
    const auto& mjpeg = webcam->formats[2];
    EXPECT_EQ(mjpeg.fourCC, "dmb1");
    EXPECT_EQ(mjpeg.width, 1920);
    ASSERT_EQ(mjpeg.frameRateRanges.size(), 2u);
    EXPECT_DOUBLE_EQ(mjpeg.frameRateRanges[0].maxFrameRate, 30.0);
    EXPECT_DOUBLE_EQ(mjpeg.frameRateRanges[1].maxFrameRate, 15.0);
    // Enumeration asks the driver for its current format and rate.
    EXPECT_FALSE(emulation.calls(0, "VIDIOC_G_FMT").isEmpty());
    EXPECT_FALSE(emulation.calls(0, "VIDIOC_G_PARM").isEmpty());
}

TEST_F(V4l2EmulatedDeviceTest, EnumeratesAMultiPlanarOnlyCard) {
    emulation.addNode(3, "pcie-mplane");
    const auto d = describe(3);
    ASSERT_TRUE(d.has_value()) << "a node with only the multi-planar API is skipped";
    EXPECT_EQ(d->name, "PCIe HDMI Capture");
    EXPECT_EQ(d->transportType, captureTransportPCI);
    ASSERT_EQ(d->formats.size(), 3u);
    EXPECT_EQ(d->formats[0].fourCC, "420v");
    EXPECT_EQ(d->formats[0].width, 3840);
    const auto* active = d->activeFormat();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->width, 1920);
    EXPECT_EQ(d->activeMinFrameDuration, (CaptureFrameDuration{1, 60}));
}

struct StreamCase {
    const char* model;
    const char* fourCC;
    int width;
    int height;
    PixelFormat delivered;
    CaptureFrameDuration interval;  // the format's fastest, which a stream asks for
    // From the driver's colour space (sRGB: BT.601, Rec. 709: BT.709), or
    // the Motion-JPEG decoder's (BT.601); video range in every case.
    Colorimetry::Matrix matrix;
};

class V4l2EmulatedStreamTest : public V4l2EmulatedDeviceTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(V4l2EmulatedStreamTest, StreamsFramesOfTheChosenFormatWithRisingTimes) {
    const StreamCase& c = GetParam();
    emulation.addNode(0, c.model);
    if (QLatin1String(c.fourCC) == QLatin1String("dmb1")) emulation.setJpeg(c.width, c.height);
    auto device = deviceAt(0, c.fourCC, c.width, c.height);
    ASSERT_TRUE(device);

    Collector collector;
    auto stream = device->openStream(collector.sink());
    ASSERT_TRUE(stream.has_value()) << stream.error().localizedDescription.toStdString();
    const bool enough = collector.waitForFrames(5);
    (*stream)->stop();
    ASSERT_TRUE(enough);

    const auto frames = collector.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].format, c.delivered);
        EXPECT_EQ(frames[i].width, c.width);
        EXPECT_EQ(frames[i].height, c.height);
        EXPECT_EQ(frames[i].duration, (MediaTime{c.interval.numerator, std::int32_t(c.interval.denominator)}));
        EXPECT_EQ(frames[i].colorimetry.matrix, c.matrix);
        EXPECT_FALSE(frames[i].colorimetry.fullRange);
        if (i > 0) {
            EXPECT_GT(frames[i].time.seconds(), frames[i - 1].time.seconds());
        }
        if (c.delivered == PixelFormat::nv12 && QLatin1String(c.fourCC) == QLatin1String("dmb1")) {
            // The red picture decodes to its video-range luma on every row.
            EXPECT_NEAR(frames[i].firstLuma, 91, 6);
            EXPECT_NEAR(frames[i].secondRowLuma, 91, 6);
        } else {
            // The driver's rows step their luma by one: the frame came through whole.
            EXPECT_EQ((frames[i].secondRowLuma - frames[i].firstLuma + 256) % 256, 1);
        }
    }
    // Times are the driver's monotonic stamps, one interval apart on average.
    const double span = frames.back().time.seconds() - frames.front().time.seconds();
    const double interval = double(c.interval.numerator) / double(c.interval.denominator);
    EXPECT_GT(span, interval * double(frames.size() - 1) * 0.5);

    // The driver saw the format and rate asked for, then the stream start.
    const QString fourcc = CaptureFourCC::nameForV4l2(CaptureFourCC::v4l2ForName(QLatin1String(c.fourCC)));
    const QStringList setFormat = emulation.calls(0, "VIDIOC_S_FMT");
    ASSERT_FALSE(setFormat.isEmpty());
    EXPECT_TRUE(setFormat.last().contains(QStringLiteral("%1x%2 = 0").arg(c.width).arg(c.height))) << setFormat.last().toStdString();
    const QStringList setRate = emulation.calls(0, "VIDIOC_S_PARM");
    ASSERT_FALSE(setRate.isEmpty());
    EXPECT_TRUE(setRate.last().contains(QStringLiteral("-> %1/%2 = 0").arg(c.interval.numerator).arg(c.interval.denominator)));
    EXPECT_EQ(emulation.calls(0, "VIDIOC_STREAMON").size(), 1);
    EXPECT_EQ(emulation.calls(0, "VIDIOC_STREAMOFF").size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Devices, V4l2EmulatedStreamTest,
                         ::testing::Values(StreamCase{"uvc-webcam", "yuvs", 640, 480, PixelFormat::yuy2, {1, 30}, Colorimetry::Matrix::bt601},
                                           StreamCase{"uvc-webcam", "dmb1", 1280, 720, PixelFormat::nv12, {1, 30}, Colorimetry::Matrix::bt601},
                                           StreamCase{"usb-capture-card", "420v", 1920, 1080, PixelFormat::nv12, {1, 60}, Colorimetry::Matrix::bt709},
                                           StreamCase{"usb-capture-card", "yuvs", 1280, 720, PixelFormat::yuy2, {1, 60}, Colorimetry::Matrix::bt709},
                                           StreamCase{"usb-capture-card", "dmb1", 3840, 2160, PixelFormat::nv12, {1, 60}, Colorimetry::Matrix::bt601}),
                         [](const auto& testInfo) {
                             return QStringLiteral("%1_%2_%3").arg(QString::fromLatin1(testInfo.param.model).remove('-'))
                                 .arg(QLatin1String(testInfo.param.fourCC)).arg(testInfo.param.height).toStdString();
                         });

TEST_F(V4l2EmulatedDeviceTest, StreamsFromAMultiPlanarOnlyCard) {
    emulation.addNode(3, "pcie-mplane");
    // Described by hand so that this checks the stream alone.
    CaptureDeviceDescription description;
    description.name = "PCIe HDMI Capture";
    description.uniqueID = "PCI:0000:03:00.0";
    description.devicePath = emulation.nodePath(3);
    CaptureFormatDescription nv12;
    nv12.fourCC = "420v";
    nv12.width = 1920;
    nv12.height = 1080;
    CaptureFrameRateRange range;
    range.minFrameDuration = range.maxFrameDuration = {1, 60};
    range.minFrameRate = range.maxFrameRate = 60;
    nv12.frameRateRanges = {range};
    description.formats = {nv12};
    V4l2CaptureDevice device(description);

    Collector collector;
    auto stream = device.openStream(collector.sink());
    ASSERT_TRUE(stream.has_value()) << stream.error().localizedDescription.toStdString();
    const bool enough = collector.waitForFrames(3);
    (*stream)->stop();
    ASSERT_TRUE(enough);
    const auto frames = collector.frames();
    EXPECT_EQ(frames[0].format, PixelFormat::nv12);
    EXPECT_EQ(frames[0].width, 1920);
    EXPECT_EQ((frames[0].secondRowLuma - frames[0].firstLuma + 256) % 256, 1);
}

TEST_F(V4l2EmulatedDeviceTest, AGoneDeviceEndsTheStreamWithOneDisconnect) {
    struct Case {
        const char* fault;  // empty: unplugged by the test while streaming
    };
    for (const Case c : {Case{"unplug-after:4"}, Case{"eio-after:4"}, Case{""}}) {
        SCOPED_TRACE(c.fault);
        V4l2Emulation local;
        const QString path = local.addNode(0, "usb-capture-card");
        if (*c.fault) local.script(path, c.fault);
        auto description = V4l2CaptureDevices(local.root(), V4l2NodeOpener::system()).describe("video0");
        ASSERT_TRUE(description.has_value());
        V4l2CaptureDevice device(*description);

        Collector collector;
        auto stream = device.openStream(collector.sink());
        ASSERT_TRUE(stream.has_value());
        if (!*c.fault) {
            ASSERT_TRUE(collector.waitForFrames(2));
            local.unplug(path);
        }
        ASSERT_TRUE(collector.waitForFailure());
        std::this_thread::sleep_for(100ms);  // a second report would come within a few frame times
        (*stream)->stop();

        const auto failures = collector.failures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].domain, QLatin1String(captureFrameworkErrorDomain));
        EXPECT_EQ(failures[0].code, captureErrorDeviceWasDisconnected);
        EXPECT_FALSE(device.isConnected());
        if (*c.fault) {
            EXPECT_LE(collector.frames().size(), 4u);
        }
    }
}

TEST_F(V4l2EmulatedDeviceTest, AStreamRunsAtTheRateTheDriverRoundedTo) {
    const QString path = emulation.addNode(0, "usb-capture-card");
    emulation.script(path, "round-interval");
    auto device = deviceAt(0, "420v", 1920, 1080);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->lockForConfiguration());
    device->setActiveVideoMinFrameDuration({1, 30});
    device->unlockForConfiguration();

    Collector collector;
    auto stream = device->openStream(collector.sink());
    ASSERT_TRUE(stream.has_value());
    const bool enough = collector.waitForFrames(2);
    (*stream)->stop();
    ASSERT_TRUE(enough);
    EXPECT_EQ(collector.frames()[0].duration, (MediaTime{1001, 30000}));
    EXPECT_TRUE(emulation.calls(0, "VIDIOC_S_PARM").last().contains("1/30 -> 1001/30000 = 0"));
    // What the device reports afterwards is the driver's own answer (G_PARM).
    EXPECT_EQ(device->activeVideoMinFrameDuration(), (CaptureFrameDuration{1001, 30000}));
    EXPECT_FALSE(emulation.calls(0, "VIDIOC_G_PARM").isEmpty());
}

TEST_F(V4l2EmulatedDeviceTest, OpenAndStartFailuresComeBackFromOpenStream) {
    struct Case {
        const char* fault;
        const char* text;  // in the error's description
    };
    for (const Case c : {Case{"busy-on-open", "busy"}, Case{"nospc-on-streamon", "No space"}}) {
        SCOPED_TRACE(c.fault);
        V4l2Emulation local;
        const QString path = local.addNode(0, "uvc-webcam");
        local.script(path, c.fault);
        // Enumeration opens read-only and still sees a busy device.
        auto description = V4l2CaptureDevices(local.root(), V4l2NodeOpener::system()).describe("video0");
        ASSERT_TRUE(description.has_value());
        V4l2CaptureDevice device(*description);
        Collector collector;
        auto stream = device.openStream(collector.sink());
        ASSERT_FALSE(stream.has_value());
        EXPECT_TRUE(stream.error().localizedDescription.contains(QLatin1String(c.text), Qt::CaseInsensitive))
            << stream.error().localizedDescription.toStdString();
        // A failed start leaves no buffers behind: the node opens again.
        EXPECT_TRUE(device.isConnected());
    }
}

TEST_F(V4l2EmulatedDeviceTest, AFormatCommittedToARunningSessionRestartsTheOpenStream) {
    emulation.addNode(0, "usb-capture-card");
    std::shared_ptr<CaptureDevice> device = deviceAt(0, "yuvs", 1920, 1080);
    ASSERT_TRUE(device);
    auto input = CaptureDeviceInput::make(device);
    ASSERT_TRUE(input.has_value());
    auto session = CaptureSession::make();
    session->addInput(*input);
    auto output = CaptureOutput::makeVideoDataOutput();
    std::mutex lock;
    std::condition_variable changed;
    std::vector<PixelFormat> formats;
    output->setSampleBufferDelegate(
        [&](CaptureOutput&, const SampleBuffer& sample) {
            std::lock_guard guard(lock);
            formats.push_back(sample.format.pixelFormat);
            changed.notify_all();
        },
        std::make_shared<SerialQueue>(QStringLiteral("test.frames")));
    session->addOutput(output);
    session->startRunning();
    ASSERT_TRUE(session->isRunning());
    const auto waitForNv12 = [&] {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 5s, [&] { return !formats.empty() && formats.back() == PixelFormat::nv12; });
    };

    session->beginConfiguration();
    select(*device, "420v", 1280, 720);
    session->commitConfiguration();
    const bool restarted = waitForNv12();
    session->stopRunning();
    output->setSampleBufferDelegate({}, nullptr);
    ASSERT_TRUE(restarted);

    // One open for the whole run: the stream restarted on the open node.
    int readWriteOpens = 0;
    for (const QString& line : emulation.calls(0, "open")) readWriteOpens += line.contains("O_RDWR") ? 1 : 0;
    EXPECT_EQ(readWriteOpens, 1);
    EXPECT_EQ(emulation.calls(0, "VIDIOC_STREAMON").size(), 2);
    EXPECT_TRUE(emulation.calls(0, "VIDIOC_S_FMT").last().contains("-> NV12 1280x720 = 0"))
        << emulation.calls(0, "VIDIOC_S_FMT").last().toStdString();
}

}  // namespace
