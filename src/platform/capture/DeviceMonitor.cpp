#include "platform/capture/DeviceMonitor.h"

#include <QStringList>

namespace framewell::platform {
namespace {

// True when name is prefix followed by one or more decimal digits.
bool isNumbered(const QString& name, QLatin1String prefix) {
    if (!name.startsWith(prefix) || name.size() == prefix.size()) return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i)
        if (!name[i].isDigit()) return false;
    return true;
}

QString lastComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

std::optional<DeviceEvent> deviceEventFor(const DeviceEventFields& fields) {
    const bool added = fields.action == QLatin1String("add");
    const bool removed = fields.action == QLatin1String("remove");
    if ((!added && !removed) || fields.sysPath.isEmpty()) return std::nullopt;

    const QString name = lastComponent(fields.sysPath);
    if (fields.subsystem == QLatin1String("video4linux")) {
        if (!isNumbered(name, QLatin1String("video"))) return std::nullopt;
        return DeviceEvent{added ? DeviceEventKind::videoArrived : DeviceEventKind::videoRemoved, fields.devNode,
                           fields.sysPath, 0, 0};
    }
    if (fields.subsystem == QLatin1String("sound")) {
        if (!isNumbered(name, QLatin1String("controlC"))) return std::nullopt;
        return DeviceEvent{added ? DeviceEventKind::soundArrived : DeviceEventKind::soundRemoved, fields.devNode,
                           fields.sysPath, 0, 0};
    }
    if (fields.subsystem == QLatin1String("usb") && fields.devType == QLatin1String("usb_device")) {
        return DeviceEvent{added ? DeviceEventKind::usbArrived : DeviceEventKind::usbRemoved, QString(),
                           fields.sysPath, fields.vendorID, fields.productID};
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> usbIdsFromProduct(const QString& product) {
    const QStringList parts = product.split(QLatin1Char('/'));
    if (parts.size() != 3) return std::nullopt;
    bool vendorOk = false;
    bool productOk = false;
    const uint vendor = parts[0].toUInt(&vendorOk, 16);
    const uint productID = parts[1].toUInt(&productOk, 16);
    // USB ids are 16 bits wide; anything larger is not a USB id.
    if (!vendorOk || !productOk || vendor > 0xFFFF || productID > 0xFFFF) return std::nullopt;
    return std::pair{int(vendor), int(productID)};
}

DeviceMonitor::DeviceMonitor(QObject* parent) : QObject(parent) {}

DeviceMonitor::~DeviceMonitor() = default;

void DeviceMonitor::deliver(const DeviceEvent& event) {
    switch (event.kind) {
    case DeviceEventKind::videoArrived:
        emit videoDeviceArrived(event.devNode, event.sysPath);
        break;
    case DeviceEventKind::videoRemoved:
        emit videoDeviceRemoved(event.devNode, event.sysPath);
        break;
    case DeviceEventKind::soundArrived:
        emit soundDeviceArrived(event.devNode, event.sysPath);
        break;
    case DeviceEventKind::soundRemoved:
        emit soundDeviceRemoved(event.devNode, event.sysPath);
        break;
    case DeviceEventKind::usbArrived:
        emit usbDeviceArrived(event.sysPath, event.vendorID, event.productID);
        break;
    case DeviceEventKind::usbRemoved:
        emit usbDeviceRemoved(event.sysPath, event.vendorID, event.productID);
        break;
    }
}

}  // namespace framewell::platform
