#include "app/diagnostics/UsbCPortProbe.h"

#include <algorithm>

namespace framewell {

std::optional<bool> usbDataEnumerated(const platform::TypeCPort& port) {
    if (port.partner && !port.partner->usbDevices.isEmpty()) {
        return true;
    }
    if (std::any_of(port.usbPorts.begin(), port.usbPorts.end(),
                    [](const platform::TypeCUsbPort& usbPort) { return usbPort.hasDevice; })) {
        return true;
    }
    if (!port.usbPorts.empty()) {
        return false;
    }
    // Audio adapter accessory mode carries analog audio on the USB 2.0 pair.
    if (port.partner && port.partner->accessoryMode == QLatin1String("analog_audio")) {
        return false;
    }
    return std::nullopt;
}

QStringList listUSBCPortConnections(const std::vector<platform::TypeCPort>& ports) {
    QStringList result;
    for (const platform::TypeCPort& port : ports) {
        if (port.partner && usbDataEnumerated(port) == false) {
            result.append(QStringLiteral("USB-C ") + port.name);
        }
    }
    return result;
}

QStringList listUSBCPortConnections(const QString& root) {
    return listUSBCPortConnections(platform::TypeCPorts::ports(root));
}

}  // namespace framewell
