#include "ui/main-window/DeviceLabels.h"

#include <algorithm>

namespace framewell::DeviceLabels {

namespace {

QString identityKey(const CaptureDeviceInfo& device, bool redactSerial) {
    if (device.usbInfo) {
        const USBDeviceInfo& usb = *device.usbInfo;
        const QString serial = usb.serialNumber.trimmed();
        const QString tail = serial.isEmpty() ? device.name : (redactSerial ? redactedSerialNumber(serial) : serial);
        return QString::asprintf("%04X:%04X|", static_cast<unsigned>(usb.vendorID),
                                 static_cast<unsigned>(usb.productID)) +
               tail;
    }
    const QString model = device.device ? device.device->modelID : QString();
    return QStringLiteral("avf|") + model + QLatin1Char('|') + device.name;
}

// The shared rule of both device lists: the name alone when it is unique in
// the list, else the name and the device's place among its namesakes.
template <typename Device>
QString displayName(const std::vector<Device>& devices, const Device& device) {
    std::vector<const Device*> namesakes;
    for (const Device& candidate : devices) {
        if (candidate.name == device.name) {
            namesakes.push_back(&candidate);
        }
    }
    if (namesakes.size() < 2) {
        return device.name;
    }
    const auto found = std::find_if(namesakes.begin(), namesakes.end(),
                                    [&device](const Device* candidate) { return candidate->id == device.id; });
    if (found == namesakes.end()) {
        return device.name;
    }
    return device.name + QStringLiteral(" #") + QString::number(found - namesakes.begin() + 1);
}

}  // namespace

QString deviceIdentityKey(const CaptureDeviceInfo& device) { return identityKey(device, false); }

QString loggableIdentityKey(const CaptureDeviceInfo& device) { return identityKey(device, true); }

QString deviceDisplayName(const std::vector<CaptureDeviceInfo>& devices, const CaptureDeviceInfo& device) {
    return displayName(devices, device);
}

QString audioDeviceDisplayName(const std::vector<RVAudioDeviceInfo>& devices, const RVAudioDeviceInfo& device) {
    return displayName(devices, device);
}

QString fileSizeText(qint64 bytes) {
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    constexpr qint64 gib = mib * 1024;
    const qint64 s = std::max<qint64>(bytes, 0);
    if (s < kib) {
        return QString::number(s) + QStringLiteral(" B");
    }
    if (s < mib) {
        return QString::number(double(s) / double(kib), 'f', 1) + QStringLiteral(" KB");
    }
    if (s < gib) {
        return QString::number(double(s) / double(mib), 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(double(s) / double(gib), 'f', 2) + QStringLiteral(" GB");
}

}  // namespace framewell::DeviceLabels
