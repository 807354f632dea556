#pragma once

#include "platform/capture/CaptureDeviceDescription.h"

#include <QHash>
#include <QObject>

#include <functional>

namespace framewell {

class CaptureDeviceManager;

namespace platform {
class DeviceMonitor;
}  // namespace platform

// Turns the system's video device arrivals and removals into the main
// window's USB handling. An event names a device node and a sysfs path; the
// window's handling wants the device itself. An arrival is looked up in a fresh
// listing; a removed device is no longer listed, so it is found in the
// listing taken before (kept by device node, and by unique id for devices
// without a node, which the synthetic devices announce as their sysfs path).
// Events of nodes that are not capture devices (metadata nodes, devices
// nobody lists) are ignored. A sound card's arrival is handed on as an
// audio-only device (no video formats) named by its sysfs path: a card's
// USB audio often shows up after its video, and the window then matches the
// late endpoint to the running video by listing the sound server's inputs.
// Sound removals and bare USB events are left alone. Main thread only; the
// monitor and the manager must outlive the bridge.
class CaptureDeviceEventBridge : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const platform::CaptureDeviceDescription& device)>;
    struct Handlers {
        Handler connected;
        Handler disconnected;
    };

    CaptureDeviceEventBridge(platform::DeviceMonitor& monitor, const CaptureDeviceManager& deviceManager,
                             Handlers handlers, QObject* parent = nullptr);

    // Re-reads the device list now (the bridge also does on every event).
    void refresh();

private:
    void videoArrived(const QString& devNode, const QString& sysPath);
    void videoRemoved(const QString& devNode, const QString& sysPath);
    void soundArrived(const QString& devNode, const QString& sysPath);
    const platform::CaptureDeviceDescription* find(const QString& devNode, const QString& sysPath) const;

    const CaptureDeviceManager& deviceManager_;
    Handlers handlers_;
    // The last listing, by device node or (without one) by unique id.
    QHash<QString, platform::CaptureDeviceDescription> known_;
};

}  // namespace framewell
