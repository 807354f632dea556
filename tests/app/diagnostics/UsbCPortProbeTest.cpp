#include "app/diagnostics/UsbCPortProbe.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace framewell;
using framewell::test::TempDir;

namespace {

struct UsbPortFixture {
    const char* name;  // "usb1-port2"
    bool hasDevice;
};

struct PortFixture {
    const char* name = "port0";
    bool partner = false;
    const char* accessoryMode = "none";
    const char* partnerDevice = nullptr;  // a USB device the kernel linked to the partner
    std::vector<UsbPortFixture> usbPorts = {};
};

void writeUnder(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void writePort(const QString& root, const PortFixture& fixture) {
    const QString name = QString::fromLatin1(fixture.name);
    const QString port = root + QStringLiteral("/sys/class/typec/") + name;
    writeUnder(port + "/data_role", "[host] device\n");
    writeUnder(port + "/power_role", "[source] sink\n");
    if (fixture.partner) {
        const QString partner = port + QLatin1Char('/') + name + QStringLiteral("-partner");
        writeUnder(partner + "/accessory_mode", QByteArray(fixture.accessoryMode) + '\n');
        if (fixture.partnerDevice) {
            ASSERT_TRUE(QDir().mkpath(partner + QLatin1Char('/') + QLatin1String(fixture.partnerDevice)));
        }
    }
    for (const UsbPortFixture& usbPort : fixture.usbPorts) {
        const QString folder = port + QLatin1Char('/') + QLatin1String(usbPort.name);
        writeUnder(folder + "/state", usbPort.hasDevice ? "configured\n" : "not attached\n");
        if (usbPort.hasDevice) {
            ASSERT_TRUE(QDir().mkpath(folder + "/device"));
        }
    }
}

}  // namespace

TEST(UsbCPortProbe, ListsAttachedPortsWithoutAnEnumeratedUsbDevice) {
    struct Case {
        const char* what;
        PortFixture port;
        bool listed;
    };
    const std::vector<UsbPortFixture> bothEmpty{{"usb1-port2", false}, {"usb2-port2", false}};
    const std::vector<UsbPortFixture> usb2Device{{"usb1-port2", true}, {"usb2-port2", false}};
    const Case cases[] = {
        {"nothing attached", {.usbPorts = bothEmpty}, false},
        {"attached, no device behind either USB port", {.partner = true, .usbPorts = bothEmpty}, true},
        {"attached, a USB 2 device enumerated", {.partner = true, .usbPorts = usb2Device}, false},
        {"attached, the kernel linked a device to the partner",
         {.partner = true, .partnerDevice = "3-1", .usbPorts = bothEmpty},
         false},
        {"attached, a linked device and no known wiring", {.partner = true, .partnerDevice = "1-2.3"}, false},
        {"attached, wiring unknown: not certain, not listed", {.partner = true}, false},
        {"analog audio accessory, wiring unknown", {.partner = true, .accessoryMode = "analog_audio"}, true},
        {"debug accessory, wiring unknown", {.partner = true, .accessoryMode = "debug"}, false},
    };
    for (const Case& c : cases) {
        TempDir root;
        writePort(root.path(), c.port);
        const QStringList expected = c.listed ? QStringList{QStringLiteral("USB-C port0")} : QStringList{};
        EXPECT_EQ(listUSBCPortConnections(root.path()), expected) << c.what;
    }
}

TEST(UsbCPortProbe, ListsInPortOrder) {
    TempDir root;
    const std::vector<UsbPortFixture> empty{{"usb1-port1", false}};
    writePort(root.path(), {.name = "port10", .partner = true, .usbPorts = empty});
    writePort(root.path(), {.name = "port2", .partner = true, .usbPorts = empty});
    writePort(root.path(), {.name = "port1", .partner = true, .usbPorts = {{"usb1-port3", true}}});
    writePort(root.path(), {.name = "port3", .partner = false, .usbPorts = empty});
    EXPECT_EQ(listUSBCPortConnections(root.path()), (QStringList{"USB-C port2", "USB-C port10"}));
}

TEST(UsbCPortProbe, NoTypeCPortsGivesAnEmptyList) {
    TempDir root;
    EXPECT_TRUE(listUSBCPortConnections(root.path()).isEmpty());
    EXPECT_TRUE(listUSBCPortConnections(std::vector<platform::TypeCPort>{}).isEmpty());
}
