#include "shell/CaptureDeviceEventBridge.h"

#include "capture/CaptureDeviceManager.h"
#include "platform/capture/DeviceMonitor.h"

#include <optional>
#include <utility>

namespace framewell {

CaptureDeviceEventBridge::CaptureDeviceEventBridge(platform::DeviceMonitor& monitor,
                                                   const CaptureDeviceManager& deviceManager,
                                                   Handlers handlers, QObject* parent)
    : QObject(parent), deviceManager_(deviceManager), handlers_(std::move(handlers)) {
    connect(&monitor, &platform::DeviceMonitor::videoDeviceArrived, this, &CaptureDeviceEventBridge::videoArrived);
    connect(&monitor, &platform::DeviceMonitor::videoDeviceRemoved, this, &CaptureDeviceEventBridge::videoRemoved);
    connect(&monitor, &platform::DeviceMonitor::soundDeviceArrived, this, &CaptureDeviceEventBridge::soundArrived);
    refresh();
}

void CaptureDeviceEventBridge::refresh() {
    known_.clear();
    for (const CaptureDeviceInfo& info : deviceManager_.listVideoDevices()) {
        if (!info.device) {
            continue;
        }
        const QString key = info.device->devicePath.isEmpty() ? info.device->uniqueID : info.device->devicePath;
        known_.insert(key, *info.device);
    }
}

const platform::CaptureDeviceDescription* CaptureDeviceEventBridge::find(const QString& devNode,
                                                                         const QString& sysPath) const {
    if (!devNode.isEmpty()) {
        if (const auto it = known_.constFind(devNode); it != known_.cend()) {
            return &*it;
        }
    }
    if (const auto it = known_.constFind(sysPath); it != known_.cend()) {
        return &*it;
    }
    return nullptr;
}

void CaptureDeviceEventBridge::videoArrived(const QString& devNode, const QString& sysPath) {
    refresh();
    if (const platform::CaptureDeviceDescription* device = find(devNode, sysPath)) {
        const platform::CaptureDeviceDescription arrived = *device;
        if (handlers_.connected) {
            handlers_.connected(arrived);
        }
    }
}

void CaptureDeviceEventBridge::videoRemoved(const QString& devNode, const QString& sysPath) {
    std::optional<platform::CaptureDeviceDescription> removed;
    if (const platform::CaptureDeviceDescription* device = find(devNode, sysPath)) {
        removed = *device;
    }
    refresh();
    if (removed && handlers_.disconnected) {
        handlers_.disconnected(*removed);
    }
}

void CaptureDeviceEventBridge::soundArrived(const QString& devNode, const QString& sysPath) {
    if (!handlers_.connected) {
        return;
    }
    platform::CaptureDeviceDescription audio;
    audio.uniqueID = sysPath;
    audio.name = devNode.isEmpty() ? sysPath.section(QLatin1Char('/'), -1) : devNode;
    audio.devicePath = devNode;
    handlers_.connected(audio);
}

}  // namespace framewell
