#include "platform/capture/CaptureFourCC.h"
#include "platform/capture/V4l2CaptureDevices.h"

#include "support/FileFixtures.h"
#include "support/ScriptedV4l2Nodes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace framewell::platform;
using framewell::test::makeSymlinkUnder;
using framewell::test::TempDir;
using framewell::test::writeFileUnder;

namespace {

using framewell::test::addUsbVideoNodeUnder;
using framewell::test::addVideoNodeUnder;
using framewell::test::fixedV4l2Interval;
using NodeScript = framewell::test::V4l2NodeScript;
using FakeOpener = framewell::test::ScriptedV4l2Opener;

constexpr std::uint32_t fourcc(const char (&s)[5]) { return framewell::test::v4l2FourCC(s); }

V4l2FrameInterval fixed(std::uint32_t num, std::uint32_t den) { return fixedV4l2Interval(num, den); }

NodeScript captureCard() {
    NodeScript s;
    s.caps = V4l2Capabilities{"uvcvideo", "USB Video", "usb-0000:00:14.0-1.4.12", true, false};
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
    NodeScript camera = NodeScript::offering({"isp", "Platform Camera", "platform:isp", true, false}, {fourcc("NV12")});
    NodeScript metadata = camera;
    metadata.caps->videoCapture = false;
    NodeScript pciCard = camera;
    pciCard.caps = V4l2Capabilities{"cx23885", "PCI Card", "PCI:0000:03:00.0", true, false};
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
    EXPECT_EQ(devices[0].attachment, CaptureAttachment::onBoard);
    EXPECT_FALSE(devices[0].activeFormatIndex.has_value());
    // Without sysfs the bus info tells a PCI card, which is no built-in camera.
    EXPECT_EQ(devices[1].transportType, captureTransportPCI);
    EXPECT_EQ(devices[1].attachment, CaptureAttachment::pci);
    EXPECT_EQ(devices[1].deviceType, CaptureDeviceType::externalCamera);
}

TEST(V4l2CaptureDevices, OffersOnlyTheFormatsTheCapturePathDelivers) {
    TempDir tmp;
    writeFileUnder(tmp.path(), "dev/video0", "");
    writeFileUnder(tmp.path(), "dev/video2", "");
    auto opener = std::make_shared<FakeOpener>();
    NodeScript mixed = NodeScript::offering(
        {"uvcvideo", "Cam", "usb-1", true, false},
        {fourcc("H264"), fourcc("YUYV"), fourcc("GREY"), fourcc("YU12"), fourcc("MJPG"), fourcc("NV12"),
         fourcc("UYVY"), fourcc("HEVC"), fourcc("RGB3")});
    mixed.current = V4l2CurrentFormat{fourcc("MJPG"), 1920, 1080, {}, {}};
    opener->nodes["video0"] = mixed;
    // Nothing it offers can be streamed: not a device to list.
    opener->nodes["video2"] =
        NodeScript::offering({"uvcvideo", "IR", "usb-2", true, false}, {fourcc("H264"), fourcc("GREY")});

    const auto devices = V4l2CaptureDevices(tmp.path(), opener).devices();
    ASSERT_EQ(devices.size(), 1u);
    QStringList offered;
    for (const auto& f : devices[0].formats) offered << f.fourCC;
    EXPECT_EQ(offered, (QStringList{"yuvs", "dmb1", "420v", "2vuy"}));
    // The driver's current format is found among the offered ones.
    EXPECT_EQ(devices[0].activeFormatIndex, 1);
}

TEST(V4l2CaptureDevices, TellsHowEachNodeIsAttachedFromSysfs) {
    const QString xhci = "pci0000:00/0000:00:14.0/usb1/";
    const struct Case {
        const char* what;
        std::function<void(const QString&)> build;
        V4l2Capabilities caps;
        CaptureAttachment attachment;
        bool usbVideoClass;
        CaptureUsbRemovability removability;
        CaptureDeviceType type;
        std::int32_t transport;
    } cases[] = {
        {"laptop webcam on a fixed port",
         [&](const QString& root) { addUsbVideoNodeUnder(root, "video0", xhci + "1-5", "0bda", "5634", "fixed", "0e"); },
         {"uvcvideo", "Integrated Camera", "usb-0000:00:14.0-5", true, false}, CaptureAttachment::usb, true,
         CaptureUsbRemovability::fixed, CaptureDeviceType::builtInCamera, captureTransportUSB},
        {"webcam plugged in",
         [&](const QString& root) {
             addUsbVideoNodeUnder(root, "video0", xhci + "1-2", "046d", "085c", "removable", "0e");
         },
         {"uvcvideo", "C922 Pro Stream Webcam", "usb-0000:00:14.0-2", true, false}, CaptureAttachment::usb, true,
         CaptureUsbRemovability::removable, CaptureDeviceType::externalCamera, captureTransportUSB},
        {"UVC card on a port the firmware does not describe",
         [&](const QString& root) { addUsbVideoNodeUnder(root, "video0", xhci + "1-3", "534d", "2109", "unknown", "0e"); },
         {"uvcvideo", "USB Video", "usb-0000:00:14.0-3", true, false}, CaptureAttachment::usb, true,
         CaptureUsbRemovability::unknown, CaptureDeviceType::externalCamera, captureTransportUSB},
        {"analogue grabber with a vendor class on a fixed port",
         [&](const QString& root) { addUsbVideoNodeUnder(root, "video0", xhci + "1-4", "eb1a", "2861", "fixed", "ff"); },
         {"em28xx", "EM2860", "usb-0000:00:14.0-4", true, false}, CaptureAttachment::usb, false,
         CaptureUsbRemovability::fixed, CaptureDeviceType::externalCamera, captureTransportUSB},
        {"PCIe card",
         [&](const QString& root) { addVideoNodeUnder(root, "video0", "pci0000:00/0000:00:1c.0/0000:03:00.0"); },
         {"cx23885", "Hauppauge", "PCIe:0000:03:00.0", false, true}, CaptureAttachment::pci, false,
         CaptureUsbRemovability::unknown, CaptureDeviceType::externalCamera, captureTransportPCI},
        {"loopback node",
         [&](const QString& root) { addVideoNodeUnder(root, "video0", "virtual"); },
         {"v4l2 loopback", "Dummy video device (0x0000)", "platform:v4l2loopback-000", true, false},
         CaptureAttachment::virtualDevice, false, CaptureUsbRemovability::unknown, CaptureDeviceType::externalCamera,
         captureTransportUnknown},
        {"camera of the machine's own bus",
         [&](const QString& root) { addVideoNodeUnder(root, "video0", "platform/soc/ac00000.camss"); },
         {"qcom-camss", "Qualcomm Camera Subsystem", "platform:ac00000.camss", true, false},
         CaptureAttachment::onBoard, false, CaptureUsbRemovability::unknown, CaptureDeviceType::builtInCamera,
         captureTransportBuiltIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        c.build(tmp.path());
        auto opener = std::make_shared<FakeOpener>();
        opener->nodes["video0"] = NodeScript::offering(c.caps, {fourcc("YUYV")});
        const auto devices = V4l2CaptureDevices(tmp.path(), opener).devices();
        ASSERT_EQ(devices.size(), 1u);
        const auto& d = devices[0];
        EXPECT_EQ(d.attachment, c.attachment);
        EXPECT_EQ(d.usbVideoClass, c.usbVideoClass);
        EXPECT_EQ(d.usbRemovability, c.removability);
        EXPECT_EQ(d.deviceType, c.type);
        EXPECT_EQ(d.transportType, c.transport);
        // USB devices keep the identity the rest of the system knows them by.
        if (c.attachment == CaptureAttachment::usb) {
            EXPECT_TRUE(d.uniqueID.startsWith("0x01")) << d.uniqueID.toStdString();
        }
    }
}

TEST(V4l2CaptureDevices, ListsANodeWithOnlyTheMultiPlanarApi) {
    TempDir tmp;
    writeFileUnder(tmp.path(), "dev/video0", "");
    auto opener = std::make_shared<FakeOpener>();
    NodeScript card = NodeScript::offering({"pcie-card", "PCIe Capture", "PCIe:0000:04:00.0", false, true},
                                           {fourcc("NV12"), fourcc("YUYV")});
    card.current = V4l2CurrentFormat{fourcc("YUYV"), 1920, 1080, {}, {}};
    opener->nodes["video0"] = card;

    const auto devices = V4l2CaptureDevices(tmp.path(), opener).devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "PCIe Capture");
    EXPECT_EQ(devices[0].formats.size(), 2u);
    EXPECT_EQ(devices[0].activeFormatIndex, 1);
}

TEST(V4l2CaptureDevices, StepwiseSizesAndContinuousIntervalsBecomeBoundsAndOneRange) {
    TempDir tmp;
    writeFileUnder(tmp.path(), "dev/video0", "");
    auto opener = std::make_shared<FakeOpener>();
    NodeScript s;
    s.caps = V4l2Capabilities{"vivid", "Virtual", "platform:vivid-000", true, false};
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
