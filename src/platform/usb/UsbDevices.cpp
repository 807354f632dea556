#include "platform/usb/UsbDevices.h"

#include "platform/Sysfs.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace framewell::platform {

namespace {

QString joinRoot(const QString& root, const char* relative) {
    QString path = root;
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path + QLatin1String(relative);
}

// A USB id: hexadecimal, 16 bits wide. A negative or wider number is not a
// USB id and reads as missing.
int usbIdAttribute(const QString& folder, const char* name, bool& present) {
    bool ok = false;
    const uint value = sysfs::readTextAttribute(folder, name).toUInt(&ok, 16);
    present = ok && value <= 0xFFFF;
    return present ? static_cast<int>(value) : 0;
}

int decimalAttribute(const QString& folder, const char* name) {
    bool ok = false;
    const int value = sysfs::readTextAttribute(folder, name).toInt(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

UsbDevices::UsbDevices(QString root) : root_(std::move(root)) {}

quint32 UsbDevices::locationIdFor(int busNumber, const QString& devpath) {
    quint32 id = (static_cast<quint32>(busNumber) & 0xFFu) << 24;
    int shift = 20;
    for (const QString& piece : devpath.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (shift < 0) {
            break;
        }
        bool ok = false;
        const int port = piece.toInt(&ok, 10);
        if (!ok || port <= 0) {
            continue;  // the root hub's own "0"
        }
        id |= static_cast<quint32>(std::min(port, 0xF)) << shift;
        shift -= 4;
    }
    return id;
}

int UsbDevices::speedRawFromSysfs(const QString& speedText) {
    const QString text = speedText.trimmed();
    if (text.isEmpty()) {
        return 0;
    }
    static const std::pair<const char*, int> table[] = {
        {"1.5", 0}, {"12", 1}, {"480", 2}, {"5000", 3}, {"10000", 4}, {"20000", 5},
    };
    for (const auto& [mbps, raw] : table) {
        if (text == QLatin1String(mbps)) {
            return raw;
        }
    }
    return unknownSpeedRaw;
}

QString UsbDevices::captureUniqueId(const UsbDeviceEntry& device) {
    return QStringLiteral("0x%1%2%3")
        .arg(device.locationID, 8, 16, QLatin1Char('0'))
        .arg(static_cast<uint>(device.vendorID) & 0xFFFFu, 4, 16, QLatin1Char('0'))
        .arg(static_cast<uint>(device.productID) & 0xFFFFu, 4, 16, QLatin1Char('0'));
}

QString UsbDevices::captureModelId(const UsbDeviceEntry& device) {
    return QStringLiteral("VendorID_%1 ProductID_%2").arg(device.vendorID).arg(device.productID);
}

std::optional<UsbDeviceEntry> UsbDevices::readDevice(const QString& folder) const {
    bool hasVendor = false;
    bool hasProduct = false;
    UsbDeviceEntry entry;
    entry.vendorID = usbIdAttribute(folder, "idVendor", hasVendor);
    entry.productID = usbIdAttribute(folder, "idProduct", hasProduct);
    // Interfaces and other children carry no idVendor; a device always does.
    if (!hasVendor && !hasProduct) {
        return std::nullopt;
    }
    entry.sysName = QFileInfo(folder).fileName();
    entry.manufacturer = sysfs::readTextAttribute(folder, "manufacturer");
    entry.product = sysfs::readTextAttribute(folder, "product");
    entry.serial = sysfs::readTextAttribute(folder, "serial");
    entry.busNumber = decimalAttribute(folder, "busnum");
    entry.devpath = sysfs::readTextAttribute(folder, "devpath");
    entry.locationID = locationIdFor(entry.busNumber, entry.devpath);
    entry.speedRaw = speedRawFromSysfs(sysfs::readTextAttribute(folder, "speed"));
    const QString interfacePrefix = entry.sysName + QLatin1Char(':');
    for (const QString& name : sysfs::entries(folder)) {
        if (!name.startsWith(interfacePrefix)) {
            continue;
        }
        bool ok = false;
        const int cls = sysfs::readTextAttribute(folder + QLatin1Char('/') + name, "bInterfaceClass").toInt(&ok, 16);
        if (ok) {
            entry.interfaceClasses.append(cls);
        }
    }
    return entry;
}

std::vector<UsbDeviceEntry> UsbDevices::devices() const {
    const QString folder = joinRoot(root_, "sys/bus/usb/devices");
    std::vector<UsbDeviceEntry> result;
    for (const QString& name : sysfs::entries(folder)) {
        if (name.contains(QLatin1Char(':'))) {
            continue;  // an interface, not a device
        }
        if (auto entry = readDevice(folder + QLatin1Char('/') + name)) {
            result.push_back(std::move(*entry));
        }
    }
    return result;
}

std::optional<UsbDeviceEntry> UsbDevices::deviceForVideoNode(const QString& nodeName) const {
    // A node name is one path component; anything else could climb out of
    // the class folder.
    if (nodeName.isEmpty() || nodeName.contains(QLatin1Char('/')) || nodeName == QLatin1String(".") ||
        nodeName == QLatin1String("..")) {
        return std::nullopt;
    }
    const QString classEntry = sysfs::classFolder(root_, "video4linux") + QLatin1Char('/') + nodeName;
    const QString resolved = QFileInfo(classEntry).canonicalFilePath();
    const QString rootPath = QFileInfo(root_).canonicalFilePath();
    if (resolved.isEmpty() || rootPath.isEmpty()) {
        return std::nullopt;
    }
    const QString devicesTop = rootPath + (rootPath.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                               QStringLiteral("sys/devices");
    QString folder = QFileInfo(resolved).path();
    while (folder.startsWith(devicesTop + QLatin1Char('/'))) {
        // USB devices carry both ids and a bus number; an interface folder
        // (name with ':') carries neither.
        if (!QFileInfo(folder).fileName().contains(QLatin1Char(':')) &&
            QFileInfo::exists(folder + QStringLiteral("/idVendor")) &&
            QFileInfo::exists(folder + QStringLiteral("/busnum"))) {
            return readDevice(folder);
        }
        folder = QFileInfo(folder).path();
    }
    return std::nullopt;
}

}  // namespace framewell::platform
