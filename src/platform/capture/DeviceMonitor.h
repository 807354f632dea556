#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace framewell::platform {

// What happened to a device, as the rest of the application cares about it.
enum class DeviceEventKind {
    videoArrived,
    videoRemoved,
    soundArrived,
    soundRemoved,
    usbArrived,
    usbRemoved,
};

// One arrival or removal. devNode is empty for USB devices; vendorID and
// productID are 0 for video and sound devices and when a USB device did not
// tell them.
struct DeviceEvent {
    DeviceEventKind kind = DeviceEventKind::videoArrived;
    QString devNode;
    QString sysPath;
    int vendorID = 0;
    int productID = 0;

    friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

// The fields of one kernel device event as the device manager reports them.
struct DeviceEventFields {
    QString subsystem;  // "video4linux", "sound", "usb", ...
    QString devType;    // "usb_device", "usb_interface", ... (may be empty)
    QString action;     // "add", "remove", "change", "bind", ...
    QString devNode;    // "/dev/video0" (may be empty)
    QString sysPath;    // "/sys/devices/..."
    int vendorID = 0;
    int productID = 0;
};

// Decides which event, if any, a raw device event stands for:
// - "video4linux" nodes named "video<N>" (not radio, vbi or sub-devices);
// - "sound" control nodes "controlC<N>", one per sound card (the card's PCM,
//   MIDI and timer nodes come and go with it and would only repeat the news);
// - "usb" entries of type "usb_device" (not their interfaces).
// Only "add" and "remove" count; anything without a sysfs path is ignored.
std::optional<DeviceEvent> deviceEventFor(const DeviceEventFields& fields);

// Reads the vendor and product id out of a USB device's "PRODUCT" property
// ("46d/825/12": hexadecimal vendor/product/release). Empty when malformed.
std::optional<std::pair<int, int>> usbIdsFromProduct(const QString& product);

// Tells about video, sound and USB devices arriving and leaving while the
// application runs. Signals are emitted on the thread the monitor lives in.
class DeviceMonitor : public QObject {
    Q_OBJECT
public:
    explicit DeviceMonitor(QObject* parent = nullptr);
    ~DeviceMonitor() override;

    // False when the system's device notifications cannot be received; such a
    // monitor stays silent.
    virtual bool isAvailable() const = 0;

signals:
    void videoDeviceArrived(const QString& devNode, const QString& sysPath);
    void videoDeviceRemoved(const QString& devNode, const QString& sysPath);
    void soundDeviceArrived(const QString& devNode, const QString& sysPath);
    void soundDeviceRemoved(const QString& devNode, const QString& sysPath);
    void usbDeviceArrived(const QString& sysPath, int vendorID, int productID);
    void usbDeviceRemoved(const QString& sysPath, int vendorID, int productID);

protected:
    // Emits the signal that belongs to the event.
    void deliver(const DeviceEvent& event);
};

}  // namespace framewell::platform
