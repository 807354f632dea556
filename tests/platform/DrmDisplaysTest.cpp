#include "platform/DrmDisplays.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace framewell::platform;
using framewell::test::makeSymlinkUnder;
using framewell::test::TempDir;
using framewell::test::writeFileUnder;

namespace {

QStringList names(const std::vector<DrmConnector>& connectors) {
    QStringList out;
    for (const DrmConnector& connector : connectors) {
        out.append(connector.name);
    }
    return out;
}

}  // namespace

TEST(DrmDisplays, ReadsConnectorsFromAFixtureTree) {
    TempDir dir;
    const QString root = dir.path();
    // Bytes a text reader would mangle: zeros, newlines, high bytes.
    const QByteArray edid =
        QByteArray::fromHex("00ffffffffffff00") + QByteArray("\x00\n\r\x80\xff", 5) + QByteArray(115, 'x');

    // Real sysfs links each connector in from the device tree.
    const QString device = QStringLiteral("sys/devices/pci0000:00/0000:00:02.0/drm/card0/card0-HDMI-A-1");
    writeFileUnder(root, device + "/status", "connected\n");
    writeFileUnder(root, device + "/enabled", "enabled\n");
    writeFileUnder(root, device + "/edid", edid);
    writeFileUnder(root, device + "/modes", "1920x1080\n1280x720\n\n720x480i\n");
    writeFileUnder(root, device + "/connector_id", "77\n");
    makeSymlinkUnder(root, "sys/class/drm/card0-HDMI-A-1",
                     "../../devices/pci0000:00/0000:00:02.0/drm/card0/card0-HDMI-A-1");

    writeFileUnder(root, "sys/class/drm/card0-eDP-1/status", "connected\n");
    writeFileUnder(root, "sys/class/drm/card0-eDP-1/enabled", "disabled\n");
    writeFileUnder(root, "sys/class/drm/card0-eDP-1/edid", "");
    writeFileUnder(root, "sys/class/drm/card0-DP-10/status", "disconnected\n");
    writeFileUnder(root, "sys/class/drm/card0-DP-2/status", "disconnected\n");
    writeFileUnder(root, "sys/class/drm/card10-DP-1/status", "unknown\n");
    writeFileUnder(root, "sys/class/drm/card2-Virtual-1/status", "connected\n");
    // Not connectors.
    writeFileUnder(root, "sys/class/drm/card0/dev", "226:0\n");
    writeFileUnder(root, "sys/class/drm/renderD128/dev", "226:128\n");
    writeFileUnder(root, "sys/class/drm/version", "drm 1.1.0 20060810\n");

    const std::vector<DrmConnector> connectors = DrmDisplays::connectors(root);
    EXPECT_EQ(names(connectors), (QStringList{"card0-DP-2", "card0-DP-10", "card0-HDMI-A-1", "card0-eDP-1",
                                              "card2-Virtual-1", "card10-DP-1"}));

    const DrmConnector& hdmi = connectors[2];
    EXPECT_EQ(hdmi.card, QStringLiteral("card0"));
    EXPECT_EQ(hdmi.type, QStringLiteral("HDMI-A"));
    EXPECT_EQ(hdmi.typeIndex, 1);
    EXPECT_EQ(hdmi.connectorId, std::optional<quint32>(77));
    EXPECT_EQ(hdmi.status, QStringLiteral("connected"));
    EXPECT_EQ(hdmi.enabled, std::optional<bool>(true));
    EXPECT_EQ(hdmi.edid, edid);
    EXPECT_EQ(hdmi.modes, (QStringList{"1920x1080", "1280x720", "720x480i"}));
    EXPECT_EQ(hdmi.firstModeSize(), std::optional<QSize>(QSize(1920, 1080)));
    EXPECT_TRUE(hdmi.isActive());
    EXPECT_FALSE(hdmi.isEmbeddedPanel());

    const DrmConnector& panel = connectors[3];
    EXPECT_TRUE(panel.isEmbeddedPanel());
    EXPECT_TRUE(panel.isConnected());
    EXPECT_FALSE(panel.isActive());
    EXPECT_TRUE(panel.edid.isEmpty());
    EXPECT_FALSE(panel.connectorId);
    EXPECT_FALSE(panel.firstModeSize());

    // No "enabled" attribute: a connected connector counts as driven.
    EXPECT_FALSE(connectors[4].enabled);
    EXPECT_TRUE(connectors[4].isActive());
    EXPECT_FALSE(connectors[5].isConnected());
}

TEST(DrmDisplays, ActiveMeansConnectedAndDriven) {
    struct Case {
        const char* status;
        std::optional<bool> enabled;
        bool active;
    };
    for (const Case& c :
         {Case{"connected", true, true}, Case{"connected", false, false}, Case{"connected", std::nullopt, true},
          Case{"disconnected", true, false}, Case{"unknown", true, false}, Case{"", std::nullopt, false}}) {
        DrmConnector connector;
        connector.status = QString::fromLatin1(c.status);
        connector.enabled = c.enabled;
        EXPECT_EQ(connector.isActive(), c.active) << c.status << " " << c.enabled.value_or(false);
    }
}

TEST(DrmDisplays, ConnectorNamesAndPanelTypes) {
    struct Case {
        const char* name;
        bool valid;
        const char* card;
        const char* type;
        int index;
        bool embedded;
    };
    for (const Case& c :
         {Case{"card0-HDMI-A-1", true, "card0", "HDMI-A", 1, false}, Case{"card1-eDP-2", true, "card1", "eDP", 2, true},
          Case{"card0-LVDS-1", true, "card0", "LVDS", 1, true}, Case{"card0-DSI-1", true, "card0", "DSI", 1, true},
          Case{"card0-DPI-1", true, "card0", "DPI", 1, true}, Case{"card0-DVI-I-3", true, "card0", "DVI-I", 3, false},
          Case{"card12-DP-10", true, "card12", "DP", 10, false}, Case{"card0", false, "", "", 0, false},
          Case{"renderD128", false, "", "", 0, false}, Case{"card0-HDMI-A", false, "", "", 0, false}}) {
        DrmConnector connector;
        const bool valid = DrmDisplays::splitConnectorName(QString::fromLatin1(c.name), connector.card, connector.type,
                                                           connector.typeIndex);
        EXPECT_EQ(valid, c.valid) << c.name;
        if (valid) {
            EXPECT_EQ(connector.card, QLatin1String(c.card)) << c.name;
            EXPECT_EQ(connector.type, QLatin1String(c.type)) << c.name;
            EXPECT_EQ(connector.typeIndex, c.index) << c.name;
            EXPECT_EQ(connector.isEmbeddedPanel(), c.embedded) << c.name;
        }
    }
}

TEST(DrmDisplays, FirstModeSize) {
    struct Case {
        QStringList modes;
        std::optional<QSize> size;
    };
    for (const Case& c : {Case{{"3840x2160", "1920x1080"}, QSize(3840, 2160)}, Case{{"1920x1080i"}, QSize(1920, 1080)},
                          Case{{}, std::nullopt}, Case{{"preferred"}, std::nullopt}}) {
        DrmConnector connector;
        connector.modes = c.modes;
        EXPECT_EQ(connector.firstModeSize(), c.size) << c.modes.join(',').toStdString();
    }
}

TEST(DrmDisplays, NoDrmClassGivesNoConnectors) {
    TempDir dir;
    EXPECT_TRUE(DrmDisplays::connectors(dir.path()).empty());
}
