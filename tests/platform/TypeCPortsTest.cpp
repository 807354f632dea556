#include "platform/TypeCPorts.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace framewell::platform;
using framewell::test::makeSymlinkUnder;
using framewell::test::TempDir;
using framewell::test::writeFileUnder;

namespace {

void makeFolder(const QString& root, const QString& relative) {
    ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + relative));
}

}  // namespace

TEST(TypeCPorts, ReadsPortsPartnersAndTheirUsbWiring) {
    TempDir dir;
    const QString root = dir.path();
    const QString usb = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0");

    writeFileUnder(root, "sys/class/typec/port0/data_role", "host [device]\n");
    writeFileUnder(root, "sys/class/typec/port0/power_role", "[source] sink\n");
    writeFileUnder(root, "sys/class/typec/port0/port_type", "[dual] source sink\n");
    writeFileUnder(root, "sys/class/typec/port0/power_operation_mode", "usb_power_delivery\n");
    writeFileUnder(root, "sys/class/typec/port0/orientation", "reverse\n");
    writeFileUnder(root, "sys/class/typec/port0/port0-partner/accessory_mode", "none\n");
    writeFileUnder(root, "sys/class/typec/port0/port0-partner/supports_usb_power_delivery", "yes\n");
    writeFileUnder(root, "sys/class/typec/port0/port0-partner/type", "peripheral\n");
    makeFolder(root, usb + "/usb3/3-1.4");
    makeSymlinkUnder(root, "sys/class/typec/port0/port0-partner/3-1.4",
                     "../../../../devices/pci0000:00/0000:00:14.0/usb3/3-1.4");
    makeFolder(root, "sys/class/typec/port0/port0-partner/identity");
    makeFolder(root, "sys/class/typec/port0/port0-partner/port0-partner.0");
    // The USB 2 side has a device behind it; the USB 3 side has none.
    writeFileUnder(root, usb + "/usb1/1-0:1.0/usb1-port2/state", "configured\n");
    makeFolder(root, usb + "/usb1/1-2");
    makeSymlinkUnder(root, usb + "/usb1/1-0:1.0/usb1-port2/device", "../../1-2");
    makeSymlinkUnder(root, "sys/class/typec/port0/usb1-port2", "../../../../" + usb + "/usb1/1-0:1.0/usb1-port2");
    writeFileUnder(root, usb + "/usb2/2-0:1.0/usb2-port2/state", "not attached\n");
    makeSymlinkUnder(root, "sys/class/typec/port0/usb2-port2", "../../../../" + usb + "/usb2/2-0:1.0/usb2-port2");
    // Entries of the class folder that are not ports.
    makeSymlinkUnder(root, "sys/class/typec/port0-partner", "port0/port0-partner");
    makeFolder(root, "sys/class/typec/port0-cable");
    makeFolder(root, "sys/class/typec/port0.0");

    writeFileUnder(root, "sys/class/typec/port10/data_role", "host\n");
    writeFileUnder(root, "sys/class/typec/port10/power_role", "source\n");
    // A partner that only the class folder shows.
    writeFileUnder(root, "sys/class/typec/port2/data_role", "[host] device\n");
    writeFileUnder(root, "sys/class/typec/port2-partner/accessory_mode", "analog_audio\n");

    const std::vector<TypeCPort> ports = TypeCPorts::ports(root);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].name, QStringLiteral("port0"));
    EXPECT_EQ(ports[1].name, QStringLiteral("port2"));
    EXPECT_EQ(ports[2].name, QStringLiteral("port10"));
    EXPECT_EQ(ports[2].index, 10);

    const TypeCPort& port0 = ports[0];
    EXPECT_EQ(port0.dataRole, QStringLiteral("device"));
    EXPECT_EQ(port0.powerRole, QStringLiteral("source"));
    EXPECT_EQ(port0.portType, QStringLiteral("dual"));
    EXPECT_EQ(port0.powerOperationMode, QStringLiteral("usb_power_delivery"));
    EXPECT_EQ(port0.orientation, QStringLiteral("reverse"));
    ASSERT_TRUE(port0.partner);
    EXPECT_EQ(port0.partner->name, QStringLiteral("port0-partner"));
    EXPECT_EQ(port0.partner->accessoryMode, QStringLiteral("none"));
    EXPECT_EQ(port0.partner->type, QStringLiteral("peripheral"));
    EXPECT_EQ(port0.partner->supportsUsbPowerDelivery, std::optional<bool>(true));
    EXPECT_EQ(port0.partner->usbDevices, QStringList{QStringLiteral("3-1.4")});
    ASSERT_EQ(port0.usbPorts.size(), 2u);
    EXPECT_EQ(port0.usbPorts[0].name, QStringLiteral("usb1-port2"));
    EXPECT_TRUE(port0.usbPorts[0].hasDevice);
    EXPECT_EQ(port0.usbPorts[0].state, QStringLiteral("configured"));
    EXPECT_EQ(port0.usbPorts[1].name, QStringLiteral("usb2-port2"));
    EXPECT_FALSE(port0.usbPorts[1].hasDevice);
    EXPECT_EQ(port0.usbPorts[1].state, QStringLiteral("not attached"));

    ASSERT_TRUE(ports[1].partner);
    EXPECT_EQ(ports[1].dataRole, QStringLiteral("host"));
    EXPECT_EQ(ports[1].partner->accessoryMode, QStringLiteral("analog_audio"));
    EXPECT_FALSE(ports[1].partner->supportsUsbPowerDelivery);
    EXPECT_TRUE(ports[1].usbPorts.empty());

    EXPECT_FALSE(ports[2].partner);
    EXPECT_EQ(ports[2].dataRole, QStringLiteral("host"));
    EXPECT_TRUE(ports[2].orientation.isEmpty());
}

TEST(TypeCPorts, SelectedChoiceOfARoleAttribute) {
    struct Case {
        const char* text;
        const char* selected;
    };
    for (const Case& c :
         {Case{"host [device]", "device"}, Case{"[source] sink", "source"}, Case{"dual [source] sink", "source"},
          Case{"sink\n", "sink"}, Case{"", ""}, Case{"[ device ]", "device"}, Case{"host [device", "host [device"}}) {
        EXPECT_EQ(TypeCPorts::selectedChoice(QString::fromLatin1(c.text)), QLatin1String(c.selected)) << c.text;
    }
}

TEST(TypeCPorts, NoTypeCClassGivesNoPorts) {
    TempDir dir;
    EXPECT_TRUE(TypeCPorts::ports(dir.path()).empty());
    EXPECT_TRUE(TypeCPorts::ports(dir.file("absent")).empty());
}
