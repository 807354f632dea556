#include "platform/TypeCPorts.h"

#include "platform/Sysfs.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace framewell::platform {

namespace {

std::optional<TypeCPartner> readPartner(const QString& classPath, const QString& portPath, const QString& portName) {
    const QString name = portName + QStringLiteral("-partner");
    // The partner is a child of the port device; the class folder also links it.
    QString path = portPath + QLatin1Char('/') + name;
    if (!sysfs::isFolder(path)) {
        path = classPath + QLatin1Char('/') + name;
        if (!sysfs::isFolder(path)) {
            return std::nullopt;
        }
    }
    TypeCPartner partner;
    partner.name = name;
    partner.accessoryMode = sysfs::readTextAttribute(path, "accessory_mode");
    partner.type = sysfs::readTextAttribute(path, "type");
    const QString pd = sysfs::readTextAttribute(path, "supports_usb_power_delivery");
    if (pd == QLatin1String("yes")) {
        partner.supportsUsbPowerDelivery = true;
    } else if (pd == QLatin1String("no")) {
        partner.supportsUsbPowerDelivery = false;
    }
    // Newer kernels link each USB device enumerated through the connector
    // into the partner, named after the device ("1-2", "3-1.4").
    const QRegularExpression usbDevice(QStringLiteral("^\\d+-\\d+(\\.\\d+)*$"));
    for (const QString& entry : sysfs::entries(path)) {
        if (usbDevice.match(entry).hasMatch()) {
            partner.usbDevices.append(entry);
        }
    }
    return partner;
}

std::vector<TypeCUsbPort> readUsbPorts(const QString& portPath) {
    const QRegularExpression usbPort(QStringLiteral("^usb\\d+-port\\d+$"));
    std::vector<TypeCUsbPort> result;
    for (const QString& entry : sysfs::entries(portPath)) {
        if (!usbPort.match(entry).hasMatch()) {
            continue;
        }
        const QString path = portPath + QLatin1Char('/') + entry;
        TypeCUsbPort port;
        port.name = entry;
        // The hub creates "device" in the port folder once the attached
        // device has been enumerated.
        port.hasDevice = QFileInfo::exists(path + QStringLiteral("/device"));
        port.state = sysfs::readTextAttribute(path, "state");
        result.push_back(std::move(port));
    }
    return result;
}

}  // namespace

QString TypeCPorts::selectedChoice(const QString& attributeText) {
    const QString text = attributeText.trimmed();
    const qsizetype open = text.indexOf(QLatin1Char('['));
    if (open >= 0) {
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close > open) {
            return text.mid(open + 1, close - open - 1).trimmed();
        }
    }
    return text;
}

std::vector<TypeCPort> TypeCPorts::ports(const QString& root) {
    const QString classPath = sysfs::classFolder(root, "typec");
    const QRegularExpression portName(QStringLiteral("^port(\\d+)$"));

    std::vector<TypeCPort> result;
    for (const QString& entry : sysfs::entries(classPath)) {
        const auto match = portName.match(entry);
        if (!match.hasMatch()) {
            continue;  // partners, cables, plugs, alternate modes
        }
        const QString path = classPath + QLatin1Char('/') + entry;
        if (!sysfs::isFolder(path)) {
            continue;
        }
        TypeCPort port;
        port.name = entry;
        port.index = match.captured(1).toInt();
        port.dataRole = selectedChoice(sysfs::readTextAttribute(path, "data_role"));
        port.powerRole = selectedChoice(sysfs::readTextAttribute(path, "power_role"));
        port.portType = selectedChoice(sysfs::readTextAttribute(path, "port_type"));
        port.powerOperationMode = sysfs::readTextAttribute(path, "power_operation_mode");
        port.orientation = sysfs::readTextAttribute(path, "orientation");
        port.partner = readPartner(classPath, path, entry);
        port.usbPorts = readUsbPorts(path);
        result.push_back(std::move(port));
    }
    std::sort(result.begin(), result.end(), [](const TypeCPort& a, const TypeCPort& b) { return a.index < b.index; });
    return result;
}

}  // namespace framewell::platform
