#include "capture/DeviceProfileDump.h"

#include "app/FileLogger.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace framewell;

namespace {

constexpr quint32 fourCC(const char (&text)[5]) {
    return (quint32(quint8(text[0])) << 24) | (quint32(quint8(text[1])) << 16) | (quint32(quint8(text[2])) << 8) |
           quint32(quint8(text[3]));
}

DeviceProfileFormat format(int w, int h, const char (&code)[5], std::vector<std::pair<double, double>> ranges) {
    return {w, h, fourCC(code), std::move(ranges)};
}

DeviceProfileSource card(const char* name) {
    DeviceProfileSource d;
    d.localizedName = QString::fromUtf8(name);
    d.uniqueID = QStringLiteral("0x01300000534d2130");
    d.modelID = QStringLiteral("VendorID_21325 ProductID_8496");
    d.transportType = 1970496032;
    d.deviceType = QStringLiteral("AVCaptureDeviceTypeExternal");
    d.formats = {format(1920, 1080, "420v", {{29.97, 29.97}, {59.94, 59.94}}),
                 format(1280, 720, "yuvs", {{5, 60}})};
    d.activeFormat = d.formats[0];
    return d;
}

USBDeviceInfo ms2130(const QString& serial) {
    USBDeviceInfo usb;
    usb.vendorID = 0x534D;
    usb.productID = 0x2130;
    usb.vendorName = QStringLiteral("MacroSilicon");
    usb.productName = QStringLiteral("USB3 Video");
    usb.serialNumber = serial;
    usb.locationID = 0x01300000;
    usb.usbSpeed = QStringLiteral("USB 3.0 (Super)");
    usb.usbSpeedRaw = 3;
    return usb;
}

}  // namespace

TEST(DeviceProfileDump, ReportsACardWithItsUsbIdentity) {
    DeviceProfileSource device = card("USB3 Video");
    device.activeColor = DeviceProfileColor{10, QStringLiteral("ITU_R_709_2"), std::nullopt, QStringLiteral("P3_D65")};
    const QStringList expected{
        "╔══════════════════════════════════════════════",
        "║ DEVICE PROFILE: USB3 Video",
        "╠══════════════════════════════════════════════",
        "║ VID:PID        = 0x534D:0x2130",
        "║ Vendor         = TWFjcm9TaWxpY29u",
        "║ Product        = USB3 Video",
        "║ Serial         = <SERIAL_REDACTED>",
        "║ Chip Hint      = TVMyMTMwL1MgKE1hY3JvU2lsaWNvbik=",
        "║ USB Speed      = USB 3.0 (Super)",
        "║ Location ID    = 0x1300000",
        "╠── AVFoundation ───────────────────────────────",
        "║ Unique ID      = 0x01300000534d2130",
        "║ Model ID       = VendorID_21325 ProductID_8496",
        "║ Transport      = 1970496032 (raw)",
        "║ Device Type    = AVCaptureDeviceTypeExternal",
        "║ Formats        = 2 total",
        "╠── Active Format ──────────────────────────────",
        "║ Resolution     = 1920x1080",
        "║ FourCC         = 420v",
        "║ Max FPS        = 59.9",
        "║ Bits/Component = 10",
        "║ YCbCr Matrix   = ITU_R_709_2",
        "║ Transfer Func  = -",
        "║ Color Prims    = P3_D65",
        "╠── Strategy ──────────────────────────────────",
        "║ Preferred Codec = NV12",
        "║ Max FPS         = 120",
        "║ NV12 Direct     = true",
        "║ 120fps Support  = true",
        "║ Capability     = Max 1920x1080@59fps",
        "╠── All Device Formats ─────────────────────────",
        "║ Formats[2]    = 1920x1080/420v/[30-30,60-60] | 1280x720/yuvs/[5-60]",
        "╚══════════════════════════════════════════════",
    };
    EXPECT_EQ(DeviceProfileDump::reportLines(device, ms2130(QStringLiteral("MS2130-0042"))), expected);
}

TEST(DeviceProfileDump, WithoutUsbIdentityOrColourFactsUsesDefaults) {
    DeviceProfileSource device = card("FaceTime HD Camera");
    device.activeFormat.frameRateRanges.clear();
    const QStringList lines = DeviceProfileDump::reportLines(device, std::nullopt);

    EXPECT_EQ(lines[3], "║ USB Info       = N/A (IOKit query failed or built-in camera)");
    EXPECT_EQ(lines[4], "╠── AVFoundation ───────────────────────────────");
    EXPECT_TRUE(lines.contains("║ Max FPS        = 0.0"));
    EXPECT_TRUE(lines.contains("║ Bits/Component = 8"));
    EXPECT_TRUE(lines.contains("║ YCbCr Matrix   = -"));
    EXPECT_TRUE(lines.contains("║ Transfer Func  = -"));
    EXPECT_TRUE(lines.contains("║ Color Prims    = -"));
    EXPECT_TRUE(lines.contains("║ Preferred Codec = auto"));
    EXPECT_TRUE(lines.contains("║ Max FPS         = 60"));
    EXPECT_TRUE(lines.contains("║ Capability     = Max 1920x1080@0fps"));
    EXPECT_FALSE(lines.join('\n').contains("WARNING"));
}

TEST(DeviceProfileDump, CapabilityLineFollowsNameAndTopResolution) {
    const QString usbLimited =
        "║ Capability     = USB output max 1920x1080@59fps (HDMI input supports 4K, USB limited to 1080p)";
    const QString plainMax = "║ Capability     = Max 1920x1080@59fps";
    const QString fourK = "║ Capability     = Supports 4K";
    struct Case {
        const char* name;
        bool addFourK;
        QString expected;
    };
    const Case cases[] = {
        {"Ravik Link", false, usbLimited},  {"Ravik Link", true, fourK},
        {"MS2131 Card", false, usbLimited}, {"MS2131 Card", true, fourK},
        {"USB3 Video", false, plainMax},    {"USB3 Video", true, fourK},
    };
    for (const auto& c : cases) {
        DeviceProfileSource device = card(c.name);
        if (c.addFourK) {
            device.formats.push_back(format(3840, 2160, "420v", {{30, 30}}));
            device.formats.push_back(format(3840, 2160, "yuvs", {{30, 30}}));
        }
        const QStringList lines = DeviceProfileDump::reportLines(device, std::nullopt);
        EXPECT_TRUE(lines.contains(c.expected)) << c.name << " 4K=" << c.addFourK;
    }
    // A device without formats has no capability line.
    DeviceProfileSource empty = card("USB3 Video");
    empty.formats.clear();
    const QString report = DeviceProfileDump::reportLines(empty, std::nullopt).join('\n');
    EXPECT_FALSE(report.contains("Capability"));
    EXPECT_TRUE(report.contains("║ Formats[0]    = \n"));
}

TEST(DeviceProfileDump, ActionsChipCarriesTheWarningLine) {
    USBDeviceInfo usb = ms2130(QString());
    usb.vendorID = 0x01D1;
    const QStringList lines = DeviceProfileDump::reportLines(card("Capture"), usb);
    EXPECT_TRUE(lines.contains("║ Serial         = -"));
    EXPECT_TRUE(lines.contains("║ Chip Hint      = 4pqg77iPIEFjdGlvbnMgQU04MzUy"));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("║ ⚠️ WARNING: ⚠️ 检测到低端采集芯片（Actions AM8352），画质可能较差")));

    usb.vendorID = 0x05E3;  // unlisted vendor
    EXPECT_TRUE(DeviceProfileDump::reportLines(card("Capture"), usb).contains("║ Chip Hint      = Unknown"));
}

TEST(DeviceProfileDump, FourCCTextsStopAtZeroAndStayPrintable) {
    const std::pair<quint32, const char*> cases[] = {
        {fourCC("420v"), "420v"}, {fourCC("x422"), "x422"}, {0x6A700000, "jp"}, {0, ""}, {0x41FF4201, "A?B?"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(DeviceProfileDump::fourCCText(code), QString::fromLatin1(text)) << std::hex << code;
    }
}

TEST(DeviceProfileDump, SerialNeverReachesStdoutOrTheLog) {
    framewell::test::TempDir dir;
    FileLogger logger(dir.file("ravik_capture.log"));
    const QString serial = QStringLiteral("SN9X7Q2ZKD");
    DeviceProfileSource device = card("USB3 Video");
    // A platform id that embeds the serial, as by-id names do.
    device.uniqueID = QStringLiteral("usb-MacroSilicon_USB3_Video_") + serial + QStringLiteral("-video-index0");

    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    DeviceProfileDump::logDeviceProfile(device, ms2130(serial), logger, out);
    logger.flush();

    std::rewind(out);
    QByteArray printed;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
        printed.append(buffer, qsizetype(n));
    }
    std::fclose(out);

    const QString report = QString::fromUtf8(printed);
    EXPECT_TRUE(report.startsWith("╔"));
    EXPECT_TRUE(report.endsWith("╚══════════════════════════════════════════════\n"));
    EXPECT_TRUE(report.contains("║ Serial         = <SERIAL_REDACTED>\n"));
    EXPECT_TRUE(report.contains("║ Unique ID      = usb-MacroSilicon_USB3_Video_<SERIAL_REDACTED>-video-index0\n"));
    EXPECT_FALSE(report.contains(serial, Qt::CaseInsensitive));

    const QString log = QString::fromUtf8(framewell::test::contentOf(logger.logFileURL()));
    EXPECT_TRUE(log.contains("[I] ")) << log.toStdString();
    EXPECT_TRUE(log.contains(
        "[Capture] DeviceProfile formats[2]: 1920x1080/420v/[30-30,60-60] | 1280x720/yuvs/[5-60]\n"))
        << log.toStdString();
    EXPECT_FALSE(log.contains(serial, Qt::CaseInsensitive));
}
