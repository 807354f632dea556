#include "capture/USBRegistryIdentity.h"

#include "app/L10nManager.h"
#include "capture/ChipFamily.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace framewell;
using platform::UsbDeviceEntry;

namespace {

UsbDeviceEntry usbEntry(int vendor, int product, const char* manufacturer, const char* productName,
                        const char* serial = "", quint32 location = 0, int speed = 2) {
    UsbDeviceEntry e;
    e.vendorID = vendor;
    e.productID = product;
    e.manufacturer = QString::fromUtf8(manufacturer);
    e.product = QString::fromUtf8(productName);
    e.serial = QString::fromUtf8(serial);
    e.locationID = location;
    e.speedRaw = speed;
    return e;
}

VideoDeviceIdentity video(const char* name, const char* uniqueID, const char* modelID = "") {
    return {QString::fromUtf8(name), QString::fromUtf8(uniqueID), QString::fromUtf8(modelID)};
}

}  // namespace

TEST(USBRegistryIdentity, MatchReadsUniqueIdThenModelId) {
    struct Case {
        const char* uniqueID;
        const char* modelID;
        std::optional<USBIdentityPair> expected;
    };
    const Case cases[] = {
        {"0x14200000534d2109", "VendorID_1 ProductID_2", USBIdentityPair{0x534D, 0x2109}},
        {"14200000534D2109", "", USBIdentityPair{0x534D, 0x2109}},  // prefix optional here
        {"0x534d210", "UVC Camera_VendorID_1133 ProductID_2085", USBIdentityPair{1133, 2085}},  // 7 digits
        {"0x14200000534z2109", "VendorID_1133__ProductID_2085", USBIdentityPair{1133, 2085}},
        {"usb-0000:00:14.0-2", "VendorID_1133 ProductID_2085 VendorID_1134", USBIdentityPair{1134, 2085}},
        {"usb-0000:00:14.0-2", "VendorID_1133 UVC Camera", std::nullopt},
        {"usb-0000:00:14.0-2", "vendorid_1133 productid_2085", std::nullopt},  // names are case-sensitive
        {"usb-0000:00:14.0-2", "VendorID_x ProductID_2085", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(USBRegistryIdentity::matchUSBDevice(video("Cam", c.uniqueID, c.modelID)), c.expected)
            << c.uniqueID << " / " << c.modelID;
    }
}

TEST(USBRegistryIdentity, CandidateScoresAddUpTheEvidence) {
    struct Case {
        const char* label;
        VideoDeviceIdentity device;
        UsbDeviceEntry usb;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"exact ids only", video("Camera", "0x14200000534d2109"), usbEntry(0x534D, 0x2109, "", ""), 200},
        {"exact with serial and location", video("Camera", "0x14200000534d2109"),
         usbEntry(0x534D, 0x2109, "", "", "S1", 0x14200000), 205},
        {"same vendor other product", video("Camera", "0x14200000534d2109"), usbEntry(0x534D, 0x2130, "", "", "S1", 1),
         std::nullopt},
        {"no evidence at all", video("Camera", "0x14200000534d2109"), usbEntry(0x05E3, 0x0610, "Genesys", "Hub"),
         std::nullopt},
        {"product in name and id", video("USB Video", "usb video 3"), usbEntry(1, 2, "", "USB Video"),
         100 + 120 + 20 * 2},
        {"vendor in name", video("Elgato HD60", "x"), usbEntry(1, 2, "Elgato", ""), 15},
        {"shared words counted twice", video("Game Capture", "x"), usbEntry(1, 2, "", "capture-capture box"), 40},
        {"short words do not count", video("HD TV", "x"), usbEntry(1, 2, "", "HD TV Stick"), std::nullopt},
        {"maker hint by vendor", video("Ravik Link", "x"), usbEntry(0x345F, 2, "", ""), 10},
        {"maker hint by product", video("Ravik Link", "x"), usbEntry(9, 2, "", "ravikone"), 10},
        {"maker hint plus a shared word", video("Ravik Link", "x"), usbEntry(9, 2, "", "ravik-one"), 30},
        {"maker hint needs name", video("Link", "x"), usbEntry(0x345F, 2, "", "ravik"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ids = USBRegistryIdentity::matchUSBDevice(c.device);
        EXPECT_EQ(USBRegistryIdentity::candidateScore(c.device, ids, c.usb), c.expected) << c.label;
    }
}

TEST(USBRegistryIdentity, BestEntryWinsAndTheFirstKeepsTies) {
    const auto device = video("USB Video", "0x14200000534d2109:usb video");
    const UsbDeviceEntry exactOnly = usbEntry(0x534D, 0x2109, "", "", "SERIAL", 0x14200000);
    const UsbDeviceEntry byName = usbEntry(0x1234, 0x0001, "", "USB Video");
    const UsbDeviceEntry hub = usbEntry(0x05E3, 0x0610, "Genesys", "Hub", "", 0x14000000);

    // Names in both name and unique id (≥ 220) beat exact ids with nothing shared (≤ 205).
    auto best = USBRegistryIdentity::usbDeviceInfo(device, {hub, exactOnly, byName});
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->vendorID, 0x1234);
    EXPECT_EQ(best->productName, "USB Video");  // as stored, not lower-cased

    const UsbDeviceEntry first = usbEntry(0x1111, 1, "", "USB Video");
    const UsbDeviceEntry second = usbEntry(0x2222, 1, "", "USB Video");
    best = USBRegistryIdentity::usbDeviceInfo(device, {first, second});
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->vendorID, 0x1111);

    // A lone device without evidence is never chosen.
    EXPECT_FALSE(USBRegistryIdentity::usbDeviceInfo(video("Camera", "0x14200000534d2109"), {hub}).has_value());
    EXPECT_FALSE(USBRegistryIdentity::usbDeviceInfo(device, std::vector<UsbDeviceEntry>{}).has_value());
}

TEST(USBRegistryIdentity, SpeedTextsFollowTheLinkSpeedCode) {
    const std::pair<int, const char*> cases[] = {
        {0, "USB 1.0 (Low)"},  {1, "USB 1.1 (Full)"},  {2, "USB 2.0 (High)"},
        {3, "USB 3.0 (Super)"}, {4, "USB 3.1 (Super+)"}, {5, "USB 3.2 (Super+ 2x)"},
    };
    for (const auto& [raw, text] : cases) {
        EXPECT_EQ(USBRegistryIdentity::usbSpeedText(raw), QLatin1String(text)) << raw;
    }
    const QString unknown = L10nManager::shared().text(QStringLiteral("usb_speed.unknown"));
    EXPECT_EQ(USBRegistryIdentity::usbSpeedText(7), unknown);
    EXPECT_EQ(USBRegistryIdentity::usbSpeedText(platform::UsbDevices::unknownSpeedRaw), unknown);

    const USBDeviceInfo info = USBRegistryIdentity::deviceInfo(usbEntry(1, 2, "", "", "", 0, 0));
    EXPECT_EQ(info.usbSpeed, "USB 1.0 (Low)");
    EXPECT_EQ(info.usbSpeedRaw, 0);
}

TEST(USBRegistryIdentity, EvidenceKeepsCaptureLikeDevicesSorted) {
    const std::vector<UsbDeviceEntry> devices{
        usbEntry(0x534D, 0x2109, "", "", "", 0x02100000),               // chip family known, no words
        usbEntry(0x05E3, 0x0610, "GenesysLogic", "USB2.1 Hub"),         // hub: dropped
        usbEntry(0x0000, 0x2109, "", "HDMI Capture"),                   // vendor 0: never
        usbEntry(0x1234, 0x0000, "", "HDMI Capture"),                   // product 0: never
        usbEntry(0x1234, 0x0001, "Acme", "HDMI to USB", "", 0x03000000),  // word "hdmi"
        usbEntry(0x1234, 0x0001, "Acme", "Game Capture", "", 0x01000000),
        usbEntry(0x534D, 0x2109, "", "", "", 0x01100000),
        usbEntry(0x9999, 0x0001, "MacroSilicon", ""),                   // vendor name word
        usbEntry(0x8888, 0x0001, "", "MS2130 board"),                   // "ms213"
        usbEntry(0x7777, 0x0001, "Ravik", "One"),
    };
    const auto evidence = USBRegistryIdentity::usbOnlyCaptureCardEvidence(devices);
    std::vector<std::tuple<int, int, quint32>> keys;
    for (const auto& e : evidence) {
        keys.emplace_back(e.vendorID, e.productID, e.locationID);
    }
    const std::vector<std::tuple<int, int, quint32>> expected{
        {0x1234, 0x0001, 0x01000000u}, {0x1234, 0x0001, 0x03000000u}, {0x534D, 0x2109, 0x01100000u},
        {0x534D, 0x2109, 0x02100000u}, {0x7777, 0x0001, 0u},          {0x8888, 0x0001, 0u},
        {0x9999, 0x0001, 0u},
    };
    EXPECT_EQ(keys, expected);
}

TEST(USBRegistryIdentity, EvidenceIdentityNamesAndHashing) {
    USBOnlyCaptureCardEvidence a{0x534D, 0x2109, QStringLiteral("  "), QString(), QStringLiteral("ABC123"),
                                 0x14200000, 2};
    EXPECT_EQ(a.displayName(), "0x534D:0x2109");
    EXPECT_EQ(a.id(), "21325:8457:337641472:<SERIAL_REDACTED>");
    EXPECT_FALSE(a.id().contains("ABC123"));
    EXPECT_EQ(a.diagnosticID(), a.id());

    USBOnlyCaptureCardEvidence noSerial = a;
    noSerial.serialNumber.clear();
    EXPECT_EQ(noSerial.id(), "21325:8457:337641472:");

    USBOnlyCaptureCardEvidence named = a;
    named.vendorName = QStringLiteral("\n MacroSilicon \n");
    EXPECT_EQ(named.displayName(), "MacroSilicon");
    named.productName = QStringLiteral(" USB Video\r\n");
    EXPECT_EQ(named.displayName(), "USB Video");

    // Equality and hashing cover every field, the raw serial included.
    USBOnlyCaptureCardEvidence otherSerial = a;
    otherSerial.serialNumber = QStringLiteral("ABC124");
    EXPECT_NE(a, otherSerial);
    USBOnlyCaptureCardEvidence otherSpeed = a;
    otherSpeed.usbSpeedRaw = 3;
    EXPECT_NE(a, otherSpeed);
    const QSet<USBOnlyCaptureCardEvidence> set{a, a, otherSerial, otherSpeed};
    EXPECT_EQ(set.size(), 3);
}

TEST(USBRegistryIdentity, FixtureTreeTiesAVideoNodeToItsCard) {
    using framewell::test::makeSymlinkUnder;
    using framewell::test::writeFileUnder;
    framewell::test::TempDir dir;
    const QString root = dir.path();
    const QString card = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/1-3");
    const std::pair<const char*, const char*> attributes[] = {
        {"idVendor", "345f\n"}, {"idProduct", "2132\n"}, {"manufacturer", "MacroSilicon\n"},
        {"product", "USB3 Video\n"}, {"serial", "20240917\n"}, {"busnum", "1\n"},
        {"devpath", "3\n"}, {"speed", "5000\n"},
    };
    for (const auto& [name, value] : attributes) {
        writeFileUnder(root, card + "/" + name, value);
    }
    writeFileUnder(root, card + "/1-3:1.0/bInterfaceClass", "0e\n");
    writeFileUnder(root, card + "/1-3:1.0/video4linux/video2/name", "USB3 Video\n");
    makeSymlinkUnder(root, "sys/bus/usb/devices/1-3", "../../../devices/pci0000:00/0000:00:14.0/usb1/1-3");
    makeSymlinkUnder(root, "sys/class/video4linux/video2",
                     "../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/video4linux/video2");
    const platform::UsbDevices usb(root);

    const auto direct = USBRegistryIdentity::usbDeviceInfoForVideoNode(QStringLiteral("video2"), usb);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->idPairText(), "0x345F:0x2132");
    EXPECT_EQ(direct->locationID, 0x01300000u);
    EXPECT_EQ(direct->usbSpeed, "USB 3.0 (Super)");
    EXPECT_EQ(direct->usbSpeedRaw, 3);

    // The ids this system gives the video device lead back to the same card
    // and chip, through the registry walk and without it.
    const auto entry = usb.deviceForVideoNode(QStringLiteral("video2"));
    ASSERT_TRUE(entry.has_value());
    const VideoDeviceIdentity device{QStringLiteral("USB3 Video"), platform::UsbDevices::captureUniqueId(*entry),
                                     platform::UsbDevices::captureModelId(*entry)};
    EXPECT_EQ(USBRegistryIdentity::usbDeviceInfo(device, usb), direct);
    EXPECT_EQ(detectCaptureChipFamily(std::nullopt, device.uniqueID, device.modelID), ChipFamily::ms2130s);
    EXPECT_EQ(detectCaptureChipFamily(std::nullopt, QStringLiteral("not-hex"), device.modelID), ChipFamily::ms2130s);

    const auto evidence = USBRegistryIdentity::usbOnlyCaptureCardEvidence(usb);
    ASSERT_EQ(evidence.size(), 1u);
    EXPECT_EQ(evidence[0].displayName(), "USB3 Video");
}
