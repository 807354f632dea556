#include "platform/capture/CaptureFourCC.h"
#include "platform/capture/V4l2CaptureDevices.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace framewell::platform;
using framewell::test::makeSymlinkUnder;
using framewell::test::TempDir;
using framewell::test::writeFileUnder;

namespace {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
           (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

// What one scripted node answers.
struct NodeScript {
    std::optional<V4l2Capabilities> caps;
    std::vector<std::uint32_t> formats;
    QMap<std::uint32_t, std::vector<V4l2FrameSize>> sizes;
    // key: pixel format, width, height
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::vector<V4l2FrameInterval>> intervals;
    std::optional<V4l2CurrentFormat> current;
    std::optional<V4l2Fraction> currentInterval;
};

class FakeNode final : public V4l2Node {
public:
    explicit FakeNode(NodeScript s) : s_(std::move(s)) {}
    std::optional<V4l2Capabilities> queryCapabilities() override { return s_.caps; }
    std::vector<std::uint32_t> pixelFormats() override { return s_.formats; }
    std::vector<V4l2FrameSize> frameSizes(std::uint32_t f) override { return s_.sizes.value(f); }
    std::vector<V4l2FrameInterval> frameIntervals(std::uint32_t f, std::uint32_t w, std::uint32_t h) override {
        auto it = s_.intervals.find({f, w, h});
        return it == s_.intervals.end() ? std::vector<V4l2FrameInterval>{} : it->second;
    }
    std::optional<V4l2CurrentFormat> currentFormat() override { return s_.current; }
    std::optional<V4l2Fraction> currentFrameInterval() override { return s_.currentInterval; }

private:
    NodeScript s_;
};

class FakeOpener final : public V4l2NodeOpener {
public:
    std::unique_ptr<V4l2Node> open(const QString& path) override {
        opened << path;
        const auto it = nodes.find(path.section(QLatin1Char('/'), -1));
        if (it == nodes.end()) return nullptr;
        return std::make_unique<FakeNode>(it->second);
    }
    std::map<QString, NodeScript> nodes;  // by node name
    QStringList opened;
};

V4l2FrameInterval fixed(std::uint32_t num, std::uint32_t den) { return {{num, den}, {num, den}}; }

NodeScript captureCard() {
    NodeScript s;
    s.caps = V4l2Capabilities{"uvcvideo", "USB Video", "usb-0000:00:14.0-1.4.12", true};
    s.formats = {fourcc("MJPG"), fourcc("YUYV")};
    s.sizes[fourcc("MJPG")] = {{1920, 1080, 1920, 1080}, {1280, 720, 1280, 720}};
    s.sizes[fourcc("YUYV")] = {{1920, 1080, 1920, 1080}};
    s.intervals[{fourcc("MJPG"), 1920, 1080}] = {fixed(1, 60), fixed(1001, 30000)};
    s.intervals[{fourcc("MJPG"), 1280, 720}] = {fixed(1, 60)};
    s.intervals[{fourcc("YUYV"), 1920, 1080}] = {fixed(1, 5)};
    s.current = V4l2CurrentFormat{fourcc("YUYV"), 1920, 1080, "ITU_R_709_2", "ITU_R_709_2"};
    s.currentInterval = V4l2Fraction{1, 5};
    return s;
}

void buildUsbCard(const QString& root) {
    const QString card = "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4.12";
    for (const auto& [name, value] : std::vector<std::pair<QString, QByteArray>>{
             {"idVendor", "534d"}, {"idProduct", "2109"}, {"busnum", "2"}, {"devpath", "1.4.12"},
             {"serial", "SN-SECRET-123"}, {"speed", "480"}, {"product", "USB Video"}})
        writeFileUnder(root, card + "/" + name, value + '\n');
    writeFileUnder(root, card + "/2-1.4.12:1.0/video4linux/video0/name", "USB Video\n");
    makeSymlinkUnder(root, "sys/class/video4linux/video0",
                     "../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4.12/2-1.4.12:1.0/video4linux/video0");
}

TEST(V4l2CaptureDevices, DescribesAUsbCaptureCardFromItsQueriesAndUsbIdentity) {
    TempDir tmp;
    buildUsbCard(tmp.path());
    writeFileUnder(tmp.path(), "dev/video0", "");
    auto opener = std::make_shared<FakeOpener>();
    opener->nodes["video0"] = captureCard();

    const auto devices = V4l2CaptureDevices(tmp.path(), opener).devices();
    ASSERT_EQ(devices.size(), 1u);
    const auto& d = devices[0];
    EXPECT_EQ(d.uniqueID, "0x0214c000534d2109");
    EXPECT_EQ(d.modelID, "VendorID_21325 ProductID_8457");
    EXPECT_FALSE(d.uniqueID.contains("SECRET"));
    EXPECT_EQ(d.name, "USB Video");
    EXPECT_EQ(d.deviceType, CaptureDeviceType::externalCamera);
    EXPECT_EQ(d.transportType, captureTransportUSB);

    // Formats in enumeration order: pixel format, then size.
    ASSERT_EQ(d.formats.size(), 3u);
    EXPECT_EQ(d.formats[0].fourCC, "dmb1");
    EXPECT_EQ(d.formats[0].width, 1920);
    EXPECT_EQ(d.formats[1].fourCC, "dmb1");
    EXPECT_EQ(d.formats[1].height, 720);
    EXPECT_EQ(d.formats[2].fourCC, "yuvs");
    // Intervals become fixed-rate ranges; the NTSC interval gives 29.97.
    ASSERT_EQ(d.formats[0].frameRateRanges.size(), 2u);
    EXPECT_DOUBLE_EQ(d.formats[0].frameRateRanges[0].maxFrameRate, 60.0);
    EXPECT_NEAR(d.formats[0].frameRateRanges[1].minFrameRate, 29.97, 0.001);
    EXPECT_EQ(d.formats[0].frameRateRanges[1].minFrameDuration, (CaptureFrameDuration{1001, 30000}));

    // The current format picks the matching entry and carries its colour.
    ASSERT_EQ(d.activeFormatIndex, 2);
    ASSERT_TRUE(d.formats[2].extensions.has_value());
    EXPECT_EQ(d.formats[2].extensions->value(captureYCbCrMatrixKey).toString(), "ITU_R_709_2");
    EXPECT_FALSE(d.formats[0].extensions.has_value());
    EXPECT_EQ(d.activeMinFrameDuration, (CaptureFrameDuration{1, 5}));
}

TEST(V4l2CaptureDevices, SkipsMetadataAndUnopenableNodesAndListsNodesInNumericOrder) {
    TempDir tmp;
    for (const char* name : {"video10", "video2", "video1", "video0", "videoX"})
        writeFileUnder(tmp.path(), QStringLiteral("dev/") + name, "");
    auto opener = std::make_shared<FakeOpener>();
    NodeScript camera;
    camera.caps = V4l2Capabilities{"isp", "Platform Camera", "platform:isp", true};
    NodeScript metadata = camera;
    metadata.caps->videoCapture = false;
    NodeScript pciCard = camera;
    pciCard.caps = V4l2Capabilities{"cx23885", "PCI Card", "PCI:0000:03:00.0", true};
    opener->nodes["video0"] = camera;
    opener->nodes["video1"] = metadata;
    opener->nodes["video10"] = pciCard;
    NodeScript silent;  // QUERYCAP fails
    opener->nodes["video2"] = silent;

    V4l2CaptureDevices v4l2(tmp.path(), opener);
    EXPECT_EQ(v4l2.nodeNames(), (QStringList{"video0", "video1", "video2", "video10"}));
    const auto devices = v4l2.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "Platform Camera");
    EXPECT_EQ(devices[0].uniqueID, "platform:isp");
    EXPECT_EQ(devices[0].modelID, "isp");
    EXPECT_EQ(devices[0].deviceType, CaptureDeviceType::builtInCamera);
    EXPECT_EQ(devices[0].transportType, captureTransportBuiltIn);
    EXPECT_FALSE(devices[0].activeFormatIndex.has_value());
    EXPECT_EQ(devices[1].transportType, captureTransportPCI);
}

TEST(V4l2CaptureDevices, StepwiseSizesAndContinuousIntervalsBecomeBoundsAndOneRange) {
    TempDir tmp;
    writeFileUnder(tmp.path(), "dev/video0", "");
    auto opener = std::make_shared<FakeOpener>();
    NodeScript s;
    s.caps = V4l2Capabilities{"vivid", "Virtual", "platform:vivid-000", true};
    s.formats = {fourcc("NV12")};
    s.sizes[fourcc("NV12")] = {{640, 360, 3840, 2160}};
    s.intervals[{fourcc("NV12"), 3840, 2160}] = {{{1, 30}, {1, 1}}};
    opener->nodes["video0"] = s;

    const auto devices = V4l2CaptureDevices(tmp.path(), opener).devices();
    ASSERT_EQ(devices.size(), 1u);
    const auto& formats = devices[0].formats;
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].fourCC, "420v");
    EXPECT_EQ(formats[0].width, 3840);
    EXPECT_EQ(formats[1].width, 640);
    ASSERT_EQ(formats[0].frameRateRanges.size(), 1u);
    EXPECT_DOUBLE_EQ(formats[0].frameRateRanges[0].minFrameRate, 1.0);
    EXPECT_DOUBLE_EQ(formats[0].frameRateRanges[0].maxFrameRate, 30.0);
    EXPECT_TRUE(formats[1].frameRateRanges.empty());
}

TEST(CaptureFourCC, MapsCommonFormatsToTheSystemNamesAndBack) {
    const struct {
        std::uint32_t code;
        const char* name;
    } cases[] = {
        {fourcc("NV12"), "420v"}, {fourcc("YUYV"), "yuvs"}, {fourcc("UYVY"), "2vuy"},
        {fourcc("MJPG"), "dmb1"}, {fourcc("H264"), "H264"}, {fourcc("RGB3"), "RGB3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureFourCC::nameForV4l2(c.code), c.name);
        EXPECT_EQ(CaptureFourCC::v4l2ForName(c.name), c.code);
    }
    EXPECT_EQ(CaptureFourCC::v4l2ForName("MJPG"), fourcc("MJPG"));
    EXPECT_EQ(CaptureFourCC::nameForV4l2(0x000000'41u), "A");  // trailing zero bytes end the text
    EXPECT_EQ(CaptureFourCC::nameForV4l2(0x41'41'41'FFu), "?AAA");
    EXPECT_EQ(CaptureFourCC::v4l2ForName("toolong"), 0u);
}

}  // namespace
