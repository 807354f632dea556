#include "capture/ChipFamily.h"
#include "capture/DeviceStrategy.h"
#include "capture/USBDeviceInfo.h"

#include <gtest/gtest.h>

#include <set>

using namespace framewell;

namespace {

USBDeviceInfo usbWith(int vendor, int product) {
    USBDeviceInfo info;
    info.vendorID = vendor;
    info.productID = product;
    return info;
}

}  // namespace

TEST(ChipFamily, FamilyFromUsbIdsFollowsTheVendorTable) {
    struct Case {
        int vendor;
        int product;
        const char* raw;
    };
    const Case cases[] = {
        // The names the device control relies on.
        {0x534D, 0x2109, "ms2109"},
        {0x534D, 0x2131, "ms2131"},
        {0x534D, 0x2130, "ms2130"},
        {0x534D, 0x0001, "ms2130"},
        {0x534D, 0x6021, "ms2130"},
        {0x345F, 0x2130, "ms2130"},
        {0x345F, 0x2131, "ms2131"},
        {0x345F, 0x2132, "ms2130s"},
        {0x345F, 0x2133, "ms2131s"},
        {0x345F, 0x2140, "unknown"},
        // The other vendors.
        {0x048D, 0x9910, "iteIt9910"},
        {0x048D, 0x9009, "iteIt9910"},
        {0x048D, 0x9339, "iteUsb9339"},
        {0x048D, 0x1234, "iteIt9320"},
        {0x1D19, 0x0001, "iteIt9320"},
        {0x3707, 0x5046, "iteIt9335"},
        {0x3707, 0x5047, "unknown"},
        {0x3188, 0x1000, "iteUgreen25173"},
        {0x3188, 0x1001, "unknown"},
        {0x1B3F, 0x0001, "etronEj511"},
        {0x0BDA, 0x2C01, "realtekSav2503"},
        {0x0BDA, 0x5830, "realtek"},
        {0x0FD9, 0x0066, "elgato"},
        {0x07CA, 0x1553, "avermediaGc553Pro"},
        {0x07CA, 0x0553, "avermedia"},
        {0x2935, 0x0001, "magewell"},
        {0x01D1, 0x0001, "actionsAm8352"},
        {0x04B4, 0x00F3, "cypressFx3"},
        {0x1EDB, 0xBE49, "blackmagic"},
        {0x1164, 0x7F08, "yuanSc710"},
        {0x1164, 0x7F09, "yuanSc720"},
        {0x1164, 0x7F0A, "unknown"},
        {0x1DE1, 0x0001, "vxisVx2758"},
        {0x1532, 0x0E00, "razerRipsaw"},
        {0x1BCF, 0x2C99, "sunplus"},
        {0x2109, 0x0001, "j5create"},
        {0x05E3, 0x0610, "unknown"},
        {0x0000, 0x0000, "unknown"},
    };
    for (const auto& c : cases) {
        const ChipFamily family = chipFamilyFromUSBIDs(c.vendor, c.product);
        EXPECT_EQ(rawValue(family), QLatin1String(c.raw)) << std::hex << c.vendor << ":" << c.product;
        // detectCaptureChipFamily with a USB identity gives exactly the table's answer.
        EXPECT_EQ(detectCaptureChipFamily(usbWith(c.vendor, c.product), QStringLiteral("0x14100000534d2109"),
                                          QStringLiteral("VendorID_13407 ProductID_8498")),
                  family);
    }
}

TEST(ChipFamily, RawValuesRoundTripInDeclaredOrderAndAreCaseSensitive) {
    const auto all = allChipFamilies();
    EXPECT_EQ(all.front(), ChipFamily::ms2109);
    EXPECT_EQ(all.back(), ChipFamily::unknown);
    std::set<QString> seen;
    for (const ChipFamily family : all) {
        const QString raw = rawValue(family);
        EXPECT_TRUE(seen.insert(raw).second) << raw.toStdString();
        EXPECT_EQ(fromRawValue<ChipFamily>(raw), family);
    }
    EXPECT_EQ(seen.size(), 27u);
    EXPECT_EQ(fromRawValue<ChipFamily>(u"MS2130"), std::nullopt);
    EXPECT_EQ(fromRawValue<ChipFamily>(u"iteit9320"), std::nullopt);
}

TEST(ChipFamily, FourKAbilityAndMs2130Grouping) {
    using enum ChipFamily;
    const std::set<ChipFamily> yes{ms2130s, iteIt9335, iteUsb9339, iteUgreen25173, realtekSav2503,
                                   avermediaGc553Pro, cypressFx3, blackmagic, yuanSc720, razerRipsaw};
    const std::set<ChipFamily> undetermined{ms2131s, realtek, elgato, avermedia, magewell, unknown};
    for (const ChipFamily family : allChipFamilies()) {
        const auto expected = yes.contains(family)            ? std::optional<bool>(true)
                              : undetermined.contains(family) ? std::nullopt
                                                              : std::optional<bool>(false);
        EXPECT_EQ(supports4KCapture(family), expected) << rawValue(family).toStdString();
        EXPECT_EQ(isMS2130OrMS2131(family), family == ms2130 || family == ms2131) << rawValue(family).toStdString();
    }
}

TEST(ChipFamily, DetectWithoutUsbIdentityReadsUniqueIdThenModelId) {
    struct Case {
        const char* uniqueID;
        std::optional<const char*> modelID;
        ChipFamily expected;
    };
    const Case cases[] = {
        {"0x14100000534d2109", "VendorID_13407 ProductID_8498", ChipFamily::ms2109},  // unique id wins
        {"0X14100000534D2131", std::nullopt, ChipFamily::ms2131},                     // case-insensitive
        {"0x12345678", "VendorID_13407 ProductID_8498", ChipFamily::ms2130s},         // unknown pair: model id
        {"0x1410000012345678", std::nullopt, ChipFamily::unknown},
        {"14100000534d2109", std::nullopt, ChipFamily::unknown},  // no "0x": not taken as ids here
        {"0x534d210", "VendorID_21325 ProductID_8497", ChipFamily::ms2131},  // 7 digits only
        {"0x14100000534g2109", "VendorID_13407 ProductID_8499", ChipFamily::ms2131s},
        {"usb-0000:00:14.0-2", "UVC Camera VendorID_1133 ProductID_2085", ChipFamily::unknown},
        {"usb-0000:00:14.0-2", "VendorID_1133", ChipFamily::unknown},
        {"", std::nullopt, ChipFamily::unknown},
    };
    for (const auto& c : cases) {
        const std::optional<QString> model =
            c.modelID ? std::optional<QString>(QString::fromLatin1(*c.modelID)) : std::nullopt;
        EXPECT_EQ(detectCaptureChipFamily(std::nullopt, QString::fromLatin1(c.uniqueID), model), c.expected)
            << c.uniqueID;
    }
    // A USB identity with unlisted ids decides even when the unique id names a chip.
    EXPECT_EQ(detectCaptureChipFamily(usbWith(0x05E3, 0x0610), QStringLiteral("0x14100000534d2109"), std::nullopt),
              ChipFamily::unknown);
}

TEST(ChipFamily, VendorLabelsAndTheStrategyTheyLeadTo) {
    struct Case {
        int vendor;
        int product;
        std::optional<const char*> label;
        const char* codec;
        int maxFps;
        bool warns;
    };
    const Case cases[] = {
        {0x01D1, 0x0001, "⚠️ Actions AM8352", "MJPEG", 30, true},
        {0x048D, 0x0001, "ITE Tech", "auto", 60, false},
        {0x04B4, 0x0001, "Cypress FX3", "auto", 60, false},
        {0x07CA, 0x0001, "AVerMedia", "auto", 60, false},
        {0x0FD9, 0x0001, "Elgato", "auto", 60, false},
        {0x1164, 0x7F0A, "YUAN (高創)", "auto", 60, false},
        {0x1532, 0x0001, "Razer", "auto", 60, false},
        {0x1B3F, 0x0001, "Generalplus", "auto", 60, false},
        {0x1B80, 0x0001, "StarTech / Afatech", "auto", 60, false},
        {0x1BCF, 0x0001, "Sunplus", "auto", 60, false},
        {0x1D19, 0x0001, "ITE Tech (AfaTech)", "auto", 60, false},
        {0x1DE1, 0x0001, "TreasLin", "auto", 60, false},
        {0x1EDB, 0x0001, "Blackmagic Design", "auto", 60, false},
        {0x2109, 0x0001, "j5create", "auto", 60, false},
        {0x2935, 0x0001, "Magewell", "auto", 60, false},
        {0x2B77, 0x0001, "Epiphan", "auto", 60, false},
        {0x2B95, 0x0001, "Pengo", "auto", 60, false},
        {0x32E4, 0x0001, "Hagibis", "auto", 60, false},
        {0x345F, 0x2140, "MacroSilicon (alt VID)", "auto", 60, false},
        {0x3842, 0x0001, "EVGA", "auto", 60, false},
        {0x534D, 0x2131, "MS2131 (MacroSilicon)", "auto", 60, false},
        {0x534D, 0x2109, "MS2109 (MacroSilicon)", "MJPEG", 30, false},
        {0x534D, 0x2130, "MS2130/S (MacroSilicon)", "NV12", 120, false},
        {0x05E3, 0x0610, std::nullopt, "auto", 60, false},
    };
    for (const auto& c : cases) {
        const auto label = usbWith(c.vendor, c.product).captureChipDescription();
        ASSERT_EQ(label.has_value(), c.label.has_value()) << std::hex << c.vendor;
        if (label) {
            EXPECT_EQ(*label, QString::fromUtf8(*c.label));
        }
        const DeviceStrategy strategy = DeviceStrategy::classifyDevice(label.value_or(QString()));
        EXPECT_EQ(strategy.preferredCodec, QLatin1String(c.codec)) << std::hex << c.vendor;
        EXPECT_EQ(strategy.maxFps, c.maxFps) << std::hex << c.vendor;
        EXPECT_EQ(strategy.qualityWarning.has_value(), c.warns) << std::hex << c.vendor;
    }
}

TEST(ChipFamily, StrategyKeywordsAreTestedInOrder) {
    const DeviceStrategy nv12{QStringLiteral("NV12"), 120, true, true, 96000, std::nullopt};
    const DeviceStrategy mjpeg{QStringLiteral("MJPEG"), 30, false, false, 48000, std::nullopt};
    const DeviceStrategy autoDefault{QStringLiteral("auto"), 60, false, false, 48000, std::nullopt};
    const DeviceStrategy warned{QStringLiteral("MJPEG"), 30, false, false, 48000,
                                QString::fromUtf8("⚠️ 检测到低端采集芯片（Actions AM8352），画质可能较差")};
    const std::pair<const char*, DeviceStrategy> cases[] = {
        {"MS2130/S (MacroSilicon)", nv12},
        {"ms2130s", nv12},
        {"MS2109 ms2130s", mjpeg},  // the earlier keyword decides
        {"MS2130", autoDefault},
        {"x MacroSilicon", autoDefault},
        {"Actions", warned},
        {"AM8352 only", warned},
        {"", autoDefault},
        {"Elgato", autoDefault},
    };
    for (const auto& [label, expected] : cases) {
        EXPECT_EQ(DeviceStrategy::classifyDevice(QString::fromUtf8(label)), expected) << label;
    }
}

TEST(ChipFamily, Base64LabelsEncodeUtf8AndRejectBrokenText) {
    EXPECT_EQ(encodeBase64Label(QString()), QString());
    EXPECT_EQ(encodeBase64Label(QStringLiteral("Elgato")), "RWxnYXRv");
    EXPECT_EQ(encodeBase64Label(QString::fromUtf8("YUAN (高創)")), "WVVBTiAo6auY5Ym1KQ==");
    EXPECT_EQ(decodeBase64Label("WVVBTiAo6auY5Ym1KQ=="), QString::fromUtf8("YUAN (高創)"));
    EXPECT_EQ(decodeBase64Label("/w=="), QString());   // byte 0xFF is not UTF-8
    EXPECT_EQ(decodeBase64Label("!!!!"), QString());  // not Base64
}
