#include "platform/usb/UsbDevices.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

using namespace framewell::platform;
using framewell::test::makeSymlinkUnder;
using framewell::test::TempDir;
using framewell::test::writeFileUnder;

namespace {

const QString pci = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0");

struct FixtureDevice {
    QString path;  // below the PCI controller, e.g. "usb2/2-1/2-1.4"
    QByteArray vendor, product, manufacturer, productName, serial, busnum, devpath, speed;
};

void addDevice(const QString& root, const FixtureDevice& d) {
    const QString folder = pci + QLatin1Char('/') + d.path;
    const auto put = [&](const char* name, const QByteArray& value) {
        if (!value.isNull()) {
            writeFileUnder(root, folder + QLatin1Char('/') + QLatin1String(name), value + '\n');
        }
    };
    put("idVendor", d.vendor);
    put("idProduct", d.product);
    put("manufacturer", d.manufacturer);
    put("product", d.productName);
    put("serial", d.serial);
    put("busnum", d.busnum);
    put("devpath", d.devpath);
    put("speed", d.speed);
    const QString name = QDir(d.path).dirName();
    makeSymlinkUnder(root, "sys/bus/usb/devices/" + name, "../../../devices/pci0000:00/0000:00:14.0/" + d.path);
}

// Bus 2: root hub, a hub on port 1, a hub on its port 4, and a capture card
// on port 12 of that: location 0x02 1 4 C 0000. The card has a video
// interface with a video4linux node and an audio interface.
void buildCaptureTree(const QString& root) {
    addDevice(root, {"usb2", "1d6b", "0002", "Linux Foundation", "xHCI Host Controller", {}, "2", "0", "480"});
    addDevice(root, {"usb2/2-1", "05e3", "0610", "GenesysLogic", "USB2.1 Hub", {}, "2", "1", "480"});
    addDevice(root, {"usb2/2-1/2-1.4", "05e3", "0610", {}, "USB2.1 Hub", {}, "2", "1.4", "480"});
    addDevice(root, {"usb2/2-1/2-1.4/2-1.4.12", "534d", "2109", "MACROSILICON", "USB Video", "SN-20240917-XYZ",
                     "2", "1.4.12", "480"});
    const QString card = pci + "/usb2/2-1/2-1.4/2-1.4.12";
    writeFileUnder(root, card + "/2-1.4.12:1.0/bInterfaceClass", "0e\n");
    writeFileUnder(root, card + "/2-1.4.12:1.0/video4linux/video0/name", "USB Video\n");
    writeFileUnder(root, card + "/2-1.4.12:1.2/bInterfaceClass", "01\n");
    makeSymlinkUnder(root, "sys/bus/usb/devices/2-1.4.12:1.0",
                     "../../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4.12/2-1.4.12:1.0");
    makeSymlinkUnder(root, "sys/class/video4linux/video0",
                     "../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4.12/2-1.4.12:1.0/video4linux/video0");
    // A video node that does not sit on USB (a platform camera).
    writeFileUnder(root, "sys/devices/platform/camera0/video4linux/video1/name", "isp\n");
    makeSymlinkUnder(root, "sys/class/video4linux/video1", "../../devices/platform/camera0/video4linux/video1");
}

}  // namespace

TEST(UsbDevices, ListsDevicesButNotInterfacesWithTheirIdentity) {
    TempDir dir;
    buildCaptureTree(dir.path());
    const auto devices = UsbDevices(dir.path()).devices();

    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].sysName, "2-1");
    EXPECT_EQ(devices[1].sysName, "2-1.4");
    EXPECT_EQ(devices[2].sysName, "2-1.4.12");
    EXPECT_EQ(devices[3].sysName, "usb2");

    const UsbDeviceEntry& card = devices[2];
    EXPECT_EQ(card.vendorID, 0x534D);
    EXPECT_EQ(card.productID, 0x2109);
    EXPECT_EQ(card.manufacturer, "MACROSILICON");
    EXPECT_EQ(card.product, "USB Video");
    EXPECT_EQ(card.serial, "SN-20240917-XYZ");
    EXPECT_EQ(card.busNumber, 2);
    EXPECT_EQ(card.devpath, "1.4.12");
    EXPECT_EQ(card.locationID, 0x0214C000u);
    EXPECT_EQ(card.speedRaw, 2);
    EXPECT_EQ(card.interfaceClasses, (QList<int>{0x0E, 0x01}));

    EXPECT_EQ(devices[3].locationID, 0x02000000u);  // root hub: bus only
    EXPECT_EQ(devices[1].manufacturer, QString());  // missing attribute reads empty
}

TEST(UsbDevices, UnreadableTreeGivesNoDevices) {
    TempDir dir;
    EXPECT_TRUE(UsbDevices(dir.path() + "/missing").devices().empty());
}

TEST(UsbDevices, IdsAreSixteenBitHexOrMissing) {
    struct Case {
        const char* vendor;
        const char* product;
        std::optional<std::pair<int, int>> ids;  // none: not a device
    };
    const Case cases[] = {
        {"534d", "2109", std::pair{0x534D, 0x2109}},
        {"ffff", "12345", std::pair{0xFFFF, 0}},  // a wider product id reads as missing
        {"34d2109", "-1", std::nullopt},
        {"zz", "", std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir dir;
        addDevice(dir.path(), {"usb1/1-2", c.vendor, c.product, {}, {}, {}, "1", "2", "480"});
        const auto devices = UsbDevices(dir.path()).devices();
        ASSERT_EQ(devices.size(), c.ids ? 1u : 0u) << c.vendor << " " << c.product;
        if (c.ids) {
            EXPECT_EQ(std::pair(devices[0].vendorID, devices[0].productID), *c.ids) << c.vendor << " " << c.product;
        }
    }
}

TEST(UsbDevices, LocationIdPacksBusAndOneNibblePerPortLevel) {
    struct Case {
        int bus;
        const char* devpath;
        quint32 expected;
    };
    const Case cases[] = {
        {1, "0", 0x01000000},         // root hub
        {1, "2", 0x01200000},
        {1, "2.3", 0x01230000},
        {3, "1.4.12", 0x0314C000},
        {0x14, "2", 0x14200000},
        {1, "1.2.3.4.5.6", 0x01123456},
        {1, "1.2.3.4.5.6.7", 0x01123456},  // levels beyond six are dropped
        {1, "17", 0x01F00000},             // wide root hub: port saturates
        {0x1FF, "1", 0xFF100000},          // bus kept to its low byte
        {2, "", 0x02000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsbDevices::locationIdFor(c.bus, QString::fromLatin1(c.devpath)), c.expected)
            << c.bus << " " << c.devpath;
    }
}

TEST(UsbDevices, SysfsSpeedMapsToLinkSpeedCodes) {
    const std::pair<const char*, int> cases[] = {
        {"1.5", 0}, {"12", 1}, {"480", 2}, {"5000", 3}, {"10000", 4}, {"20000", 5},
        {"", 0},  // missing reads as low speed
        {"53.3", UsbDevices::unknownSpeedRaw}, {"40000", UsbDevices::unknownSpeedRaw},
    };
    for (const auto& [text, raw] : cases) {
        EXPECT_EQ(UsbDevices::speedRawFromSysfs(QString::fromLatin1(text)), raw) << text;
    }
}

TEST(UsbDevices, VideoNodeMapsToItsUsbParentDevice) {
    TempDir dir;
    buildCaptureTree(dir.path());
    const UsbDevices usb(dir.path());

    const auto card = usb.deviceForVideoNode(QStringLiteral("video0"));
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->sysName, "2-1.4.12");
    EXPECT_EQ(card->vendorID, 0x534D);
    EXPECT_EQ(card->locationID, 0x0214C000u);

    EXPECT_FALSE(usb.deviceForVideoNode(QStringLiteral("video1")).has_value());  // not on USB
    EXPECT_FALSE(usb.deviceForVideoNode(QStringLiteral("video7")).has_value());  // no such node
    EXPECT_FALSE(usb.deviceForVideoNode(QStringLiteral("../video4linux/video0")).has_value());
    EXPECT_FALSE(usb.deviceForVideoNode(QStringLiteral("..")).has_value());
}

TEST(UsbDevices, CaptureIdsCarryLocationAndIdsButNeverTheSerial) {
    TempDir dir;
    buildCaptureTree(dir.path());
    const auto card = UsbDevices(dir.path()).deviceForVideoNode(QStringLiteral("video0"));
    ASSERT_TRUE(card.has_value());

    const QString uniqueId = UsbDevices::captureUniqueId(*card);
    const QString modelId = UsbDevices::captureModelId(*card);
    EXPECT_EQ(uniqueId, "0x0214c000534d2109");
    EXPECT_EQ(modelId, "VendorID_21325 ProductID_8457");
    EXPECT_FALSE(uniqueId.contains(card->serial));
    EXPECT_FALSE(modelId.contains(card->serial));

    UsbDeviceEntry small;
    small.vendorID = 0x1;
    small.productID = 0x2;
    EXPECT_EQ(UsbDevices::captureUniqueId(small), "0x0000000000010002");  // always 18 characters
}
