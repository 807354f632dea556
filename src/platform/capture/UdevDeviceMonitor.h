#pragma once

#include "platform/capture/DeviceMonitor.h"

struct udev;
struct udev_monitor;
struct udev_device;
class QSocketNotifier;

namespace framewell::platform {

// Receives the device manager's (udev) arrival and removal events for video,
// sound and USB devices. Create it on the main thread: its signals come from
// a socket notifier on the thread it was created on. When udev cannot be
// reached the monitor is unavailable and silent.
class UdevDeviceMonitor : public DeviceMonitor {
    Q_OBJECT
public:
    explicit UdevDeviceMonitor(QObject* parent = nullptr);
    ~UdevDeviceMonitor() override;

    UdevDeviceMonitor(const UdevDeviceMonitor&) = delete;
    UdevDeviceMonitor& operator=(const UdevDeviceMonitor&) = delete;

    bool isAvailable() const override { return monitor_ != nullptr; }

    // The fields the event mapping needs, read from one received device.
    static DeviceEventFields fieldsOf(udev_device* device);

private:
    void receivePending();
    void release();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace framewell::platform
