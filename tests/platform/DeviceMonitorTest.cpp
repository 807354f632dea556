#include "platform/capture/DeviceMonitor.h"
#include "platform/capture/ScriptedDeviceMonitor.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/capture/UdevDeviceMonitor.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace framewell::platform;

namespace {

// Records every signal of a monitor as the event it stands for, in order.
class EventRecorder {
public:
    explicit EventRecorder(DeviceMonitor& monitor) {
        const auto node = [this](DeviceEventKind kind) {
            return [this, kind](const QString& devNode, const QString& sysPath) {
                events.push_back({kind, devNode, sysPath, 0, 0});
            };
        };
        const auto usb = [this](DeviceEventKind kind) {
            return [this, kind](const QString& sysPath, int vendorID, int productID) {
                events.push_back({kind, QString(), sysPath, vendorID, productID});
            };
        };
        QObject::connect(&monitor, &DeviceMonitor::videoDeviceArrived, node(DeviceEventKind::videoArrived));
        QObject::connect(&monitor, &DeviceMonitor::videoDeviceRemoved, node(DeviceEventKind::videoRemoved));
        QObject::connect(&monitor, &DeviceMonitor::soundDeviceArrived, node(DeviceEventKind::soundArrived));
        QObject::connect(&monitor, &DeviceMonitor::soundDeviceRemoved, node(DeviceEventKind::soundRemoved));
        QObject::connect(&monitor, &DeviceMonitor::usbDeviceArrived, usb(DeviceEventKind::usbArrived));
        QObject::connect(&monitor, &DeviceMonitor::usbDeviceRemoved, usb(DeviceEventKind::usbRemoved));
    }

    std::vector<DeviceEvent> events;
};

const QString videoSys = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/video4linux/video0");
const QString soundSys = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.3/sound/card2");
const QString usbSys = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb3/3-2");

TEST(DeviceMonitor, MapsRawEventsToTheEventsTheApplicationUses) {
    using K = DeviceEventKind;
    const struct {
        const char* what;
        DeviceEventFields fields;
        std::optional<DeviceEvent> expected;
    } cases[] = {
        {"video node added", {"video4linux", "", "add", "/dev/video0", videoSys, 0, 0},
         DeviceEvent{K::videoArrived, "/dev/video0", videoSys, 0, 0}},
        {"video node removed", {"video4linux", "", "remove", "/dev/video0", videoSys, 0, 0},
         DeviceEvent{K::videoRemoved, "/dev/video0", videoSys, 0, 0}},
        {"video node with two-digit number", {"video4linux", "", "add", "/dev/video12", videoSys + "2", 0, 0},
         DeviceEvent{K::videoArrived, "/dev/video12", videoSys + "2", 0, 0}},
        {"video node changed", {"video4linux", "", "change", "/dev/video0", videoSys, 0, 0}, std::nullopt},
        {"video node bound", {"video4linux", "", "bind", "/dev/video0", videoSys, 0, 0}, std::nullopt},
        {"radio node", {"video4linux", "", "add", "/dev/radio0", "/sys/x/video4linux/radio0", 0, 0}, std::nullopt},
        {"vbi node", {"video4linux", "", "add", "/dev/vbi0", "/sys/x/video4linux/vbi0", 0, 0}, std::nullopt},
        {"sub-device", {"video4linux", "", "add", "/dev/v4l-subdev0", "/sys/x/video4linux/v4l-subdev0", 0, 0},
         std::nullopt},
        {"video without sysfs path", {"video4linux", "", "add", "/dev/video0", "", 0, 0}, std::nullopt},
        {"sound control added", {"sound", "", "add", "/dev/snd/controlC2", soundSys + "/controlC2", 0, 0},
         DeviceEvent{K::soundArrived, "/dev/snd/controlC2", soundSys + "/controlC2", 0, 0}},
        {"sound control removed", {"sound", "", "remove", "/dev/snd/controlC2", soundSys + "/controlC2", 0, 0},
         DeviceEvent{K::soundRemoved, "/dev/snd/controlC2", soundSys + "/controlC2", 0, 0}},
        {"sound card entry", {"sound", "", "add", "", soundSys, 0, 0}, std::nullopt},
        {"sound capture pcm", {"sound", "", "add", "/dev/snd/pcmC2D0c", soundSys + "/pcmC2D0c", 0, 0}, std::nullopt},
        {"sound control changed", {"sound", "", "change", "/dev/snd/controlC2", soundSys + "/controlC2", 0, 0},
         std::nullopt},
        {"usb device added", {"usb", "usb_device", "add", "/dev/bus/usb/003/007", usbSys, 0x1e4e, 0x7103},
         DeviceEvent{K::usbArrived, "", usbSys, 0x1e4e, 0x7103}},
        {"usb device removed", {"usb", "usb_device", "remove", "/dev/bus/usb/003/007", usbSys, 0x1e4e, 0x7103},
         DeviceEvent{K::usbRemoved, "", usbSys, 0x1e4e, 0x7103}},
        {"usb interface", {"usb", "usb_interface", "add", "", usbSys + "/3-2:1.0", 0x1e4e, 0x7103}, std::nullopt},
        {"usb device unbound", {"usb", "usb_device", "unbind", "", usbSys, 0x1e4e, 0x7103}, std::nullopt},
        {"other subsystem", {"input", "", "add", "/dev/input/event3", "/sys/x/input/event3", 0, 0}, std::nullopt},
        {"no action", {"video4linux", "", "", "/dev/video0", videoSys, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto event = deviceEventFor(c.fields);
        ASSERT_EQ(event.has_value(), c.expected.has_value());
        if (event) {
            EXPECT_TRUE(*event == *c.expected);
        }
    }
}

TEST(DeviceMonitor, ReadsUsbIdsFromTheProductProperty) {
    const struct {
        const char* product;
        std::optional<std::pair<int, int>> ids;
    } cases[] = {
        {"46d/825/12", std::pair{0x046d, 0x0825}},
        {"1e4e/7103/100", std::pair{0x1e4e, 0x7103}},
        {"ffff/ffff/0", std::pair{0xffff, 0xffff}},
        {"", std::nullopt},
        {"46d/825", std::nullopt},
        {"46d/825/12/1", std::nullopt},
        {"zz/825/12", std::nullopt},
        {"10000/825/12", std::nullopt},
        {"-1/825/12", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        EXPECT_EQ(usbIdsFromProduct(QString::fromLatin1(c.product)), c.ids);
    }
}

TEST(DeviceMonitor, ScriptedMonitorEmitsEachEventOnItsOwnSignal) {
    ScriptedDeviceMonitor monitor;
    EventRecorder recorder(monitor);
    QSignalSpy videoArrivals(&monitor, &DeviceMonitor::videoDeviceArrived);

    monitor.addVideoDevice("/dev/video0", videoSys);
    monitor.addSoundDevice("/dev/snd/controlC2", soundSys);
    monitor.addUsbDevice(usbSys, 0x1e4e, 0x7103);
    monitor.removeUsbDevice(usbSys, 0x1e4e, 0x7103);
    monitor.removeSoundDevice("/dev/snd/controlC2", soundSys);
    monitor.removeVideoDevice("/dev/video0", videoSys);

    using K = DeviceEventKind;
    const std::vector<DeviceEvent> expected = {
        {K::videoArrived, "/dev/video0", videoSys, 0, 0},      {K::soundArrived, "/dev/snd/controlC2", soundSys, 0, 0},
        {K::usbArrived, "", usbSys, 0x1e4e, 0x7103},           {K::usbRemoved, "", usbSys, 0x1e4e, 0x7103},
        {K::soundRemoved, "/dev/snd/controlC2", soundSys, 0, 0}, {K::videoRemoved, "/dev/video0", videoSys, 0, 0},
    };
    EXPECT_TRUE(recorder.events == expected);
    ASSERT_EQ(videoArrivals.size(), 1);
    EXPECT_EQ(videoArrivals[0][0].toString(), "/dev/video0");
    EXPECT_EQ(videoArrivals[0][1].toString(), videoSys);

    EXPECT_TRUE(monitor.isAvailable());
    monitor.setAvailable(false);
    EXPECT_FALSE(monitor.isAvailable());
}

TEST(DeviceMonitor, SyntheticDevicesAnnounceNewAndRemovedDevicesOnly) {
    ScriptedDeviceMonitor monitor;
    EventRecorder recorder(monitor);
    CaptureDeviceDescription camera = SyntheticCaptureDevices::demoCamera();
    camera.devicePath = "/dev/video7";

    SyntheticCaptureDevices source;
    source.addDevice(camera);  // not yet told of the monitor: silent
    source.announceChangesTo(&monitor);
    source.addDevice(camera);  // replaced in place: no arrival
    CaptureDeviceDescription second = camera;
    second.uniqueID = "second";
    second.devicePath.clear();
    source.addDevice(second);
    EXPECT_FALSE(source.removeDevice("missing"));
    // The list already reflects the change when the announcement arrives.
    std::size_t countSeenOnRemoval = 99;
    QObject::connect(&monitor, &DeviceMonitor::videoDeviceRemoved,
                     [&] { countSeenOnRemoval = source.devices().size(); });
    EXPECT_TRUE(source.removeDevice(camera.uniqueID));
    EXPECT_EQ(countSeenOnRemoval, 1u);

    using K = DeviceEventKind;
    const std::vector<DeviceEvent> expected = {
        {K::videoArrived, "", "second", 0, 0},
        {K::videoRemoved, "/dev/video7", camera.uniqueID, 0, 0},
    };
    EXPECT_TRUE(recorder.events == expected);

    source.announceChangesTo(nullptr);
    EXPECT_TRUE(source.removeDevice("second"));
    EXPECT_EQ(recorder.events.size(), 2u);
}

TEST(DeviceMonitor, SyntheticDevicesOutliveTheirMonitor) {
    SyntheticCaptureDevices source;
    {
        ScriptedDeviceMonitor monitor;
        source.announceChangesTo(&monitor);
    }
    source.addDevice(SyntheticCaptureDevices::demoCamera());
    EXPECT_EQ(source.devices().size(), 1u);
}

TEST(DeviceMonitor, UdevMonitorConstructsWhetherOrNotUdevIsReachable) {
    // Machines without a device manager (containers, CI) give an unavailable
    // monitor; either way constructing and destroying it must be safe.
    for (int round = 0; round < 2; ++round) {
        UdevDeviceMonitor monitor;
        EventRecorder recorder(monitor);
        const bool available = monitor.isAvailable();
        EXPECT_EQ(monitor.isAvailable(), available);
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder.events.empty() || available);
    }
}

}  // namespace
