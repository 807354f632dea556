#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace framewell::platform {

// A USB port of a hub that the firmware wires to a Type-C connector (the
// kernel links "usb<bus>-port<n>" into the connector's folder).
struct TypeCUsbPort {
    QString name;            // "usb1-port2"
    bool hasDevice = false;  // a USB device finished enumerating behind it ("device" link)
    QString state;           // the port's "state" ("configured", "not attached", ...), where the kernel has it
};

// What is plugged into the connector, from <port>-partner/.
struct TypeCPartner {
    QString name;           // "port0-partner"
    QString accessoryMode;  // "none", "analog_audio", "debug"; empty when unreadable
    QString type;           // product type, when the driver learned it
    std::optional<bool> supportsUsbPowerDelivery;
    QStringList usbDevices;  // enumerated USB devices the kernel linked to the partner ("1-2")
};

// One Type-C connector of /sys/class/typec/port<N>.
struct TypeCPort {
    QString name;   // "port0"
    int index = 0;  // 0 in "port0"
    // The selected value of each role attribute: the bracketed choice where
    // the port offers several ("host [device]" reads "device").
    QString dataRole;
    QString powerRole;
    QString portType;
    QString powerOperationMode;           // "default", "1.5A", "3.0A", "usb_power_delivery"
    QString orientation;                  // "normal", "reverse", "unknown"; empty on older kernels
    std::optional<TypeCPartner> partner;  // present while something is attached
    std::vector<TypeCUsbPort> usbPorts;   // empty when the firmware does not describe the wiring
};

class TypeCPorts {
public:
    // Every connector under <root>/sys/class/typec in index order. Partner,
    // cable, plug and alternate-mode entries of the class folder are not
    // ports. A missing class folder gives an empty list. Keeps no state;
    // safe on any thread.
    static std::vector<TypeCPort> ports(const QString& root = QStringLiteral("/"));

    // The selected choice of a sysfs role attribute: the bracketed word, or
    // the whole (trimmed) text when nothing is bracketed.
    static QString selectedChoice(const QString& attributeText);
};

}  // namespace framewell::platform
