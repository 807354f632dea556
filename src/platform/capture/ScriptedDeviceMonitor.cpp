#include "platform/capture/ScriptedDeviceMonitor.h"

namespace framewell::platform {

ScriptedDeviceMonitor::ScriptedDeviceMonitor(QObject* parent) : DeviceMonitor(parent) {}

ScriptedDeviceMonitor::~ScriptedDeviceMonitor() = default;

void ScriptedDeviceMonitor::addVideoDevice(const QString& devNode, const QString& sysPath) {
    announce({DeviceEventKind::videoArrived, devNode, sysPath, 0, 0});
}

void ScriptedDeviceMonitor::removeVideoDevice(const QString& devNode, const QString& sysPath) {
    announce({DeviceEventKind::videoRemoved, devNode, sysPath, 0, 0});
}

void ScriptedDeviceMonitor::addSoundDevice(const QString& devNode, const QString& sysPath) {
    announce({DeviceEventKind::soundArrived, devNode, sysPath, 0, 0});
}

void ScriptedDeviceMonitor::removeSoundDevice(const QString& devNode, const QString& sysPath) {
    announce({DeviceEventKind::soundRemoved, devNode, sysPath, 0, 0});
}

void ScriptedDeviceMonitor::addUsbDevice(const QString& sysPath, int vendorID, int productID) {
    announce({DeviceEventKind::usbArrived, QString(), sysPath, vendorID, productID});
}

void ScriptedDeviceMonitor::removeUsbDevice(const QString& sysPath, int vendorID, int productID) {
    announce({DeviceEventKind::usbRemoved, QString(), sysPath, vendorID, productID});
}

void ScriptedDeviceMonitor::announce(const DeviceEvent& event) { deliver(event); }

}  // namespace framewell::platform
