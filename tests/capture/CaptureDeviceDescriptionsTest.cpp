#include "capture/CaptureDeviceDescriptions.h"

#include "app/L10nManager.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/TestL10nTable.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace framewell {
namespace {

using platform::CaptureDeviceDescription;
using platform::CaptureFormatDescription;
using platform::SyntheticCaptureDevices;
using D = CaptureDeviceDescriptions;

CaptureFormatDescription fixedFormat(const QString& code, int w, int h, std::initializer_list<double> rates) {
    return SyntheticCaptureDevices::fixedRateFormat(code, w, h, rates);
}

CaptureDeviceDescription deviceWith(std::vector<CaptureFormatDescription> formats, std::optional<int> active = 0) {
    CaptureDeviceDescription d;
    d.uniqueID = QStringLiteral("dev");
    d.formats = std::move(formats);
    d.activeFormatIndex = active;
    return d;
}

CaptureDeviceDescription activeWithRanges(std::vector<platform::CaptureFrameRateRange> ranges) {
    CaptureFormatDescription f{QStringLiteral("420v"), 1920, 1080, std::move(ranges), std::nullopt};
    return deviceWith({f});
}

TEST(CaptureDeviceDescriptions, FrameRatesOfTheActiveFormat) {
    using R = SyntheticCaptureDevices;
    const struct {
        const char* name;
        CaptureDeviceDescription device;
        std::vector<int> expected;
    } cases[] = {
        {"fixed 60 and 30", activeWithRanges({R::range(60, 60), R::range(30, 30)}), {30, 60}},
        {"continuous 1-60", activeWithRanges({R::range(1, 60)}), {1, 5, 10, 15, 20, 24, 25, 30, 50, 60}},
        {"continuous 3-30", activeWithRanges({R::range(3, 30)}), {5, 10, 15, 20, 24, 25, 30}},
        {"fixed NTSC rates", activeWithRanges({R::range(29.97, 29.97), R::range(59.94, 59.94)}), {30, 60}},
        {"continuous 59.5-240.5 edges", activeWithRanges({R::range(59.5, 240.4)}), {60, 120, 144, 240}},
        {"one continuous among fixed", activeWithRanges({R::range(25, 25), R::range(5, 15)}), {5, 10, 15, 20, 24, 25}},
        {"no ranges", activeWithRanges({}), {}},
        {"no active format", deviceWith({fixedFormat("420v", 1920, 1080, {30})}, std::nullopt), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(D::supportedFrameRates(c.device), c.expected);
    }
}

TEST(CaptureDeviceDescriptions, ResolutionOptionsKeepTheBestFormatPerSizeSortedLargestFirst) {
    const auto device = deviceWith({
        fixedFormat("420v", 1920, 1080, {30}),  // 0
        fixedFormat("420v", 1280, 720, {60}),   // 1
        fixedFormat("yuvs", 1920, 1080, {60}),  // 2: better rate replaces 0
        fixedFormat("dmb1", 1280, 720, {60}),   // 3: equal rate, 1 stays
        fixedFormat("420v", 1920, 1200, {}),    // 4: no range counts as 0
        fixedFormat("420v", 3840, 2160, {30}),  // 5
        fixedFormat("420v", 1080, 1920, {30}),  // 6
    });
    const std::vector<ResolutionOption> expected{
        {3840, 2160, 5}, {1920, 1200, 4}, {1920, 1080, 2}, {1280, 720, 1}, {1080, 1920, 6}};
    EXPECT_EQ(D::resolutionOptions(device), expected);
}

TEST(CaptureDeviceDescriptions, AvailableFormatsAtOneSizeDropRepeatsAndSortByRate) {
    const auto device = deviceWith({
        fixedFormat("420v", 1920, 1080, {30}),     // 0
        fixedFormat("420v", 1920, 1080, {30}),     // 1: same code and rate as 0, dropped
        fixedFormat("yuvs", 1920, 1080, {59.94}),  // 2: listed at 59
        fixedFormat("dmb1", 1920, 1080, {60}),     // 3
        fixedFormat("420v", 1280, 720, {60}),      // 4: other size
        fixedFormat("420v", 1920, 1080, {60, 30}), // 5: same code, other rate
        fixedFormat("2vuy", 1920, 1080, {}),       // 6: no range, rate 0
    });
    const std::vector<FormatVariant> expected{{3, "dmb1", 60}, {5, "420v", 60}, {2, "yuvs", 59}, {0, "420v", 30},
                                              {6, "2vuy", 0}};
    EXPECT_EQ(D::availableFormats(device, 1920, 1080), expected);
    EXPECT_TRUE(D::availableFormats(device, 1080, 1920).empty());
}

TEST(CaptureDeviceDescriptions, BitDepthFromExtensionsThenFromTheCode) {
    const struct {
        const char* code;
        std::optional<QVariantMap> extensions;
        std::optional<int> expected;
    } cases[] = {
        {"420v", QVariantMap{{"BitsPerComponent", 12}}, 12},
        {"420v", QVariantMap{{"BitsPerComponent", "12"}}, 8},  // not an integer: falls through
        {"x422", std::nullopt, 10},
        {"P010", std::nullopt, 10},
        {"v210", std::nullopt, 10},
        {"420v", std::nullopt, 8},
        {"mjpg", std::nullopt, 8},
        {"dmb1", std::nullopt, std::nullopt},
        {"RGB3", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto f = fixedFormat(c.code, 1920, 1080, {30});
        f.extensions = c.extensions;
        EXPECT_EQ(D::bitDepth(deviceWith({f})), c.expected);
    }
}

TEST(CaptureDeviceDescriptions, ColorMetadataWarningForLargeFormatsWithDoubtfulMatrix) {
    const struct {
        const char* name;
        int width, height;
        std::optional<QVariantMap> extensions;
        bool expected;
    } cases[] = {
        {"small never warns", 640, 480, std::nullopt, false},
        {"4K without extensions", 3840, 2160, std::nullopt, true},
        {"4K without matrix", 3840, 2160, QVariantMap{{"CVImageBufferTransferFunction", "ITU_R_709_2"}}, true},
        {"709 matrix", 1920, 1080, QVariantMap{{"CVImageBufferYCbCrMatrix", "ITU_R_709_2"}}, false},
        {"2020 matrix", 3840, 2160, QVariantMap{{"CVImageBufferYCbCrMatrix", "ITU_R_2020"}}, false},
        {"601 matrix at HD", 1280, 720, QVariantMap{{"CVImageBufferYCbCrMatrix", "ITU_R_601_4"}}, true},
        {"wide but short", 1280, 480, QVariantMap{{"CVImageBufferYCbCrMatrix", "ITU_R_601_4"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = fixedFormat("420v", c.width, c.height, {30});
        f.extensions = c.extensions;
        EXPECT_EQ(D::hasColorMetadataWarning(deviceWith({f})), c.expected);
    }
}

TEST(CaptureDeviceDescriptions, MS2130FromTheUsbRecordElseFromTheDeviceIds) {
    const auto usb = [](int vendor, int product) {
        USBDeviceInfo info;
        info.vendorID = vendor;
        info.productID = product;
        return info;
    };
    const struct {
        const char* name;
        const char* uniqueID;
        const char* modelID;
        std::optional<USBDeviceInfo> usbInfo;
        bool expected;
    } cases[] = {
        {"usb record matches", "", "", usb(0x345F, 0x2130), true},
        {"usb record wins over ids", "0x01230000345f2130", "", usb(0x534D, 0x2109), false},
        {"unique id", "0x01230000345f2130", "", std::nullopt, true},
        {"model id", "platform:x", "VendorID_13407 ProductID_8496", std::nullopt, true},
        {"other device", "0x01230000534d2109", "", std::nullopt, false},
        {"no identity", "", "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDeviceDescription d;
        d.uniqueID = QString::fromLatin1(c.uniqueID);
        d.modelID = QString::fromLatin1(c.modelID);
        EXPECT_EQ(D::isMS2130Device(d, c.usbInfo), c.expected);
    }
}

// Texts resolved through a table written by the test.
class CaptureDeviceDescriptionTexts : public ::testing::Test {
protected:
    test::TestL10nTable texts{QJsonObject{{"fps.auto", "Auto"},
                                           {"color.bit_depth_unknown", "?-bit"},
                                           {"color.dynamic_range_unknown", "Unknown range"},
                                           {"color.full_range", "Full"},
                                           {"color.video_range", "Video"},
                                           {"capture.color_unknown", "Unknown"},
                                           {"transport.other", "Other (%@)"}}};
    const L10nManager* l10n = &texts.manager();
};

TEST_F(CaptureDeviceDescriptionTexts, ColourDescriptionAndStandard) {
    const struct {
        const char* code;
        std::optional<QVariantMap> extensions;
        const char* description;
        const char* standard;
    } cases[] = {
        {"420v", QVariantMap{{"CVImageBufferYCbCrMatrix", "ITU_R_709_2"}, {"CVImageBufferTransferFunction", "ITU_R_709_2"}},
         "8-bit · SDR · Video", "BT.709 · BT.709"},
        {"x420", QVariantMap{{"CVImageBufferYCbCrMatrix", "ITU_R_2020"}, {"CVImageBufferTransferFunction", "ITU_R_2100_HLG"}},
         "10-bit · HDR · Video", "BT.2020 · 2100_HLG"},
        {"420f", QVariantMap{{"CVImageBufferYCbCrMatrix", "SMPTE_240M_1995"}, {"CVImageBufferTransferFunction", "SMPTE_ST_2084_PQ"}},
         "8-bit · HDR · Full", "SMPTE 240M · SMPTE_ST_2084_PQ"},
        {"yuvs", QVariantMap{{"CVImageBufferYCbCrMatrix", 709}}, "8-bit · Unknown range · Full", "Unknown · Unknown"},
        {"RGB3", std::nullopt, "?-bit · Unknown range · Video", "Unknown · Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto f = fixedFormat(c.code, 1920, 1080, {30});
        f.extensions = c.extensions;
        const auto device = deviceWith({f});
        EXPECT_EQ(D::colorDescription(device, *l10n), QString::fromUtf8(c.description));
        EXPECT_EQ(D::describeColorSpace(device, *l10n), QString::fromUtf8(c.standard));
    }
}

TEST_F(CaptureDeviceDescriptionTexts, ActiveFormatFrameRateAndTransportTexts) {
    auto device = deviceWith({fixedFormat("420v", 1280, 720, {60}), fixedFormat("yuvs", 1920, 1080, {30})}, 1);
    EXPECT_EQ(D::resolutionText(device), "1920x1080");
    EXPECT_EQ(D::activeFormatText(device), "1920x1080 / yuvs");

    const struct {
        platform::CaptureFrameDuration duration;
        const char* expected;
    } rates[] = {{{1, 30}, "30"}, {{1001, 60000}, "60"}, {{0, 1}, "Auto"}, {{1, 0}, "Auto"}};
    for (const auto& c : rates) {
        SCOPED_TRACE(c.expected);
        device.activeMinFrameDuration = c.duration;
        EXPECT_EQ(D::activeFrameRateText(device, *l10n), c.expected);
    }

    const auto fourChars = [](char a, char b, char c, char d) {
        return std::int32_t((std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
                            (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d)));
    };
    const struct {
        std::int32_t transport;
        const char* expected;
    } transports[] = {{1, "USB"},         {2, "FireWire"},
                      {3, "PCI"},         {4, "Built-in"},
                      {5, "Thunderbolt"}, {6, "Screen Capture"},
                      {fourChars('u', 's', 'b', 'd'), "USB"},
                      {fourChars('t', 'b', 'l', 't'), "Thunderbolt"},
                      {fourChars('p', 'c', 'i', 'd'), "PCI"},
                      {fourChars('a', 'v', 'c', ' '), "Other (avc )"}};
    for (const auto& c : transports) {
        SCOPED_TRACE(c.expected);
        device.transportType = c.transport;
        EXPECT_EQ(D::transportText(device, *l10n), c.expected);
    }
}

}  // namespace
}  // namespace framewell
