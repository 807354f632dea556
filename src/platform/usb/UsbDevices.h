#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace framewell::platform {

// One USB device as the kernel describes it under /sys/bus/usb/devices.
// Numbers that are missing or unreadable read as 0 and texts as empty, the
// way callers describing hardware want them.
struct UsbDeviceEntry {
    QString sysName;  // "1-2.3"; root hubs are "usbN"
    int vendorID = 0;
    int productID = 0;
    QString manufacturer;
    QString product;
    QString serial;  // raw; never log it (see USBDeviceInfo's redaction helper)
    int busNumber = 0;
    QString devpath;  // port path below the root hub, "2.3"; "0" for a root hub
    // Location id in the 0xBBPPPPPP shape (see UsbDevices::locationIdFor).
    quint32 locationID = 0;
    // Link speed code as the rest of the system counts it (see speedRawFromSysfs).
    int speedRaw = 0;
    // bInterfaceClass of each interface, in interface-folder name order.
    QList<int> interfaceClasses;

    friend bool operator==(const UsbDeviceEntry&, const UsbDeviceEntry&) = default;
};

// Reads the USB devices of a sysfs tree below `root` ("/" on a running
// system, a fixture tree in tests). Every call reads the tree afresh.
class UsbDevices {
public:
    // Link speed code for a speed the kernel does not name in a way we know.
    static constexpr int unknownSpeedRaw = 255;

    explicit UsbDevices(QString root = QStringLiteral("/"));

    // All USB devices (root hubs included, interfaces not), in sysfs name
    // order; empty when the tree cannot be read.
    std::vector<UsbDeviceEntry> devices() const;

    // The USB device behind a video4linux node ("video0"): the nearest
    // ancestor of /sys/class/video4linux/<node> that is a USB device. Absent
    // when the node does not exist or does not sit on USB.
    std::optional<UsbDeviceEntry> deviceForVideoNode(const QString& nodeName) const;

    // Reads one USB device folder (absolute path); absent when it is not one.
    std::optional<UsbDeviceEntry> readDevice(const QString& folder) const;

    // Location id: bus number in the top byte, then one nibble per port
    // level of the devpath, most significant first, remaining nibbles 0.
    // Bus 1, devpath "2.3" gives 0x01230000; a root hub (devpath "0") gives
    // 0x01000000. Ports above 15 saturate at 0xF, levels beyond the sixth
    // are dropped and the bus number is taken modulo 256, so two devices on
    // deep or wide trees may share an id; it is a locator, not a key.
    static quint32 locationIdFor(int busNumber, const QString& devpath);

    // Link speed code from the sysfs "speed" text (Mb/s): "1.5" → 0 (low),
    // "12" → 1 (full), "480" → 2 (high), "5000" → 3 (super), "10000" → 4
    // (super+), "20000" → 5 (super+ 2x); missing → 0; anything else →
    // unknownSpeedRaw.
    static int speedRawFromSysfs(const QString& speedText);

    // The unique id and model id this system gives a USB video device:
    // "0x" + location (8 hex) + vendor (4 hex) + product (4 hex), lower case,
    // and "VendorID_<vendor> ProductID_<product>" in decimal. Neither ever
    // carries the serial number.
    static QString captureUniqueId(const UsbDeviceEntry& device);
    static QString captureModelId(const UsbDeviceEntry& device);

private:
    QString root_;
};

}  // namespace framewell::platform
