#include "platform/capture/UdevDeviceMonitor.h"

#include <QSocketNotifier>

#include <libudev.h>

namespace framewell::platform {
namespace {

QString text(const char* value) { return value ? QString::fromUtf8(value) : QString(); }

// Bounds the work of one wake-up so a burst of events (a hub with many
// devices) cannot hold the main thread; the notifier fires again for the rest.
constexpr int maxEventsPerWakeUp = 64;

}  // namespace

UdevDeviceMonitor::UdevDeviceMonitor(QObject* parent) : DeviceMonitor(parent) {
    udev_ = udev_new();
    if (!udev_) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_) {
        release();
        return;
    }
    const bool filtered = udev_monitor_filter_add_match_subsystem_devtype(monitor_, "video4linux", nullptr) >= 0 &&
                          udev_monitor_filter_add_match_subsystem_devtype(monitor_, "sound", nullptr) >= 0 &&
                          udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") >= 0;
    if (!filtered || udev_monitor_enable_receiving(monitor_) < 0) {
        release();
        return;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0) {
        release();
        return;
    }
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { receivePending(); });
}

UdevDeviceMonitor::~UdevDeviceMonitor() { release(); }

void UdevDeviceMonitor::release() {
    // The notifier must stop watching before the socket it watches closes.
    delete notifier_;
    notifier_ = nullptr;
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    if (udev_) udev_unref(udev_);
    udev_ = nullptr;
}

DeviceEventFields UdevDeviceMonitor::fieldsOf(udev_device* device) {
    DeviceEventFields fields;
    fields.subsystem = text(udev_device_get_subsystem(device));
    fields.devType = text(udev_device_get_devtype(device));
    fields.action = text(udev_device_get_action(device));
    fields.devNode = text(udev_device_get_devnode(device));
    fields.sysPath = text(udev_device_get_syspath(device));
    // The kernel's "PRODUCT" property travels with removals too, when the
    // device's attribute files are already gone.
    if (const auto ids = usbIdsFromProduct(text(udev_device_get_property_value(device, "PRODUCT")))) {
        fields.vendorID = ids->first;
        fields.productID = ids->second;
    }
    return fields;
}

void UdevDeviceMonitor::receivePending() {
    // The monitor socket does not block, so an empty queue ends the loop.
    for (int i = 0; i < maxEventsPerWakeUp && monitor_; ++i) {
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device) return;
        const auto event = deviceEventFor(fieldsOf(device));
        udev_device_unref(device);
        if (event) deliver(*event);
    }
}

}  // namespace framewell::platform
