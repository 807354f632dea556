#pragma once

// Scripted V4L2 nodes for the enumeration (V4l2CaptureDevices) and the sysfs
// folders the kernel puts above a video4linux node, built under a fixture
// root.

#include "platform/capture/V4l2CaptureDevices.h"

#include "support/FileFixtures.h"

#include <QMap>
#include <QStringList>

#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace framewell::test {

constexpr std::uint32_t v4l2FourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
           (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

inline platform::V4l2FrameInterval fixedV4l2Interval(std::uint32_t num, std::uint32_t den) {
    return {{num, den}, {num, den}};
}

// What one scripted node answers.
struct V4l2NodeScript {
    std::optional<platform::V4l2Capabilities> caps;
    std::vector<std::uint32_t> formats;
    QMap<std::uint32_t, std::vector<platform::V4l2FrameSize>> sizes;
    // key: pixel format, width, height
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::vector<platform::V4l2FrameInterval>>
        intervals;
    std::optional<platform::V4l2CurrentFormat> current;
    std::optional<platform::V4l2Fraction> currentInterval;

    // A node with the given capabilities offering each of `pixelFormats` at
    // 1920x1080, 30 fps.
    static V4l2NodeScript offering(platform::V4l2Capabilities capabilities, std::vector<std::uint32_t> pixelFormats) {
        V4l2NodeScript s;
        s.caps = std::move(capabilities);
        s.formats = std::move(pixelFormats);
        for (const std::uint32_t f : s.formats) {
            s.sizes[f] = {{1920, 1080, 1920, 1080}};
            s.intervals[{f, 1920, 1080}] = {fixedV4l2Interval(1, 30)};
        }
        return s;
    }
};

class ScriptedV4l2Node final : public platform::V4l2Node {
public:
    explicit ScriptedV4l2Node(V4l2NodeScript s) : s_(std::move(s)) {}
    std::optional<platform::V4l2Capabilities> queryCapabilities() override { return s_.caps; }
    std::vector<std::uint32_t> pixelFormats() override { return s_.formats; }
    std::vector<platform::V4l2FrameSize> frameSizes(std::uint32_t f) override { return s_.sizes.value(f); }
    std::vector<platform::V4l2FrameInterval> frameIntervals(std::uint32_t f, std::uint32_t w,
                                                            std::uint32_t h) override {
        auto it = s_.intervals.find({f, w, h});
        return it == s_.intervals.end() ? std::vector<platform::V4l2FrameInterval>{} : it->second;
    }
    std::optional<platform::V4l2CurrentFormat> currentFormat() override { return s_.current; }
    std::optional<platform::V4l2Fraction> currentFrameInterval() override { return s_.currentInterval; }

private:
    V4l2NodeScript s_;
};

// Opens the scripted nodes by node name; records every path asked for.
class ScriptedV4l2Opener final : public platform::V4l2NodeOpener {
public:
    std::unique_ptr<platform::V4l2Node> open(const QString& path) override {
        opened << path;
        const auto it = nodes.find(path.section(QLatin1Char('/'), -1));
        if (it == nodes.end()) return nullptr;
        return std::make_unique<ScriptedV4l2Node>(it->second);
    }
    std::map<QString, V4l2NodeScript> nodes;  // by node name
    QStringList opened;
};

// Puts <root>/dev/<node> and the class link
// <root>/sys/class/video4linux/<node> → <root>/sys/devices/<deviceFolder>/video4linux/<node>.
inline void addVideoNodeUnder(const QString& root, const QString& node, const QString& deviceFolder) {
    writeFileUnder(root, QStringLiteral("dev/") + node, "");
    writeFileUnder(root, QStringLiteral("sys/devices/") + deviceFolder + QStringLiteral("/video4linux/") + node + "/name",
                   "node\n");
    makeSymlinkUnder(root, QStringLiteral("sys/class/video4linux/") + node,
                     QStringLiteral("../../devices/") + deviceFolder + QStringLiteral("/video4linux/") + node);
}

// A USB device at sys/devices/<usbDevice> ("pci0000:00/0000:00:14.0/usb1/1-5")
// with its ids, port and `removable` text (none: no such attribute), and a
// video node on its interface 1.0 of class `interfaceClass` (hexadecimal
// text as sysfs writes it: "0e" for video).
inline void addUsbVideoNodeUnder(const QString& root, const QString& node, const QString& usbDevice,
                                 const QByteArray& vendor, const QByteArray& product,
                                 const std::optional<QByteArray>& removable, const QByteArray& interfaceClass) {
    const QString folder = QStringLiteral("sys/devices/") + usbDevice;
    const QString sysName = usbDevice.section(QLatin1Char('/'), -1);
    std::vector<std::pair<QString, QByteArray>> attributes{
        {"idVendor", vendor}, {"idProduct", product}, {"busnum", "1"}, {"devpath", sysName.section('-', 1).toLatin1()},
        {"speed", "480"}};
    if (removable) attributes.emplace_back("removable", *removable);
    for (const auto& [name, value] : attributes) writeFileUnder(root, folder + "/" + name, value + '\n');
    const QString interface = usbDevice + "/" + sysName + ":1.0";
    writeFileUnder(root, QStringLiteral("sys/devices/") + interface + "/bInterfaceClass", interfaceClass + '\n');
    addVideoNodeUnder(root, node, interface);
}

}  // namespace framewell::test
