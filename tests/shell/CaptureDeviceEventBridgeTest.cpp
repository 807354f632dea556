#include "shell/CaptureDeviceEventBridge.h"

#include "capture/CaptureDeviceManager.h"
#include "platform/audio/InMemoryAudioDevices.h"
#include "platform/capture/ScriptedDeviceMonitor.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/usb/UsbDevices.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace framewell::test {
namespace {

platform::CaptureDeviceDescription card(const QString& uniqueID, const QString& node) {
    platform::CaptureDeviceDescription device = platform::SyntheticCaptureDevices::demoCamera();
    device.uniqueID = uniqueID;
    device.devicePath = node;
    return device;
}

class CaptureDeviceEventBridgeTest : public ::testing::Test {
protected:
    CaptureDeviceEventBridge::Handlers recordingHandlers() {
        return {
            .connected = [this](const platform::CaptureDeviceDescription& d) { calls << "connected " + d.uniqueID; },
            .disconnected =
                [this](const platform::CaptureDeviceDescription& d) {
                    calls << "disconnected " + d.uniqueID;
                    removedNodes << d.devicePath;
                },
        };
    }

    TempDir temp;
    platform::ScriptedDeviceMonitor monitor;
    platform::SyntheticCaptureDevices videoDevices;
    platform::InMemoryAudioDevices audioDevices{platform::AudioSourceList{}};
    CaptureDeviceManager deviceManager{videoDevices, audioDevices, platform::UsbDevices(temp.path() + "/sys")};
    QStringList calls;
    QStringList removedNodes;
};

TEST_F(CaptureDeviceEventBridgeTest, ArrivalAndRemovalNameTheListedDevice) {
    videoDevices.addDevice(card("usb-a", "/dev/video0"));
    CaptureDeviceEventBridge bridge(monitor, deviceManager, recordingHandlers());

    // A card arrives on video2; its metadata node video3 is nobody's device.
    videoDevices.addDevice(card("usb-b", "/dev/video2"));
    monitor.addVideoDevice("/dev/video2", "/sys/devices/usb1/1-2/video4linux/video2");
    monitor.addVideoDevice("/dev/video3", "/sys/devices/usb1/1-2/video4linux/video3");
    EXPECT_EQ(calls, QStringList{"connected usb-b"});

    // Once unplugged it is no longer listed; the earlier listing names it.
    videoDevices.removeDevice("usb-a");
    monitor.removeVideoDevice("/dev/video0", "/sys/devices/usb1/1-1/video4linux/video0");
    EXPECT_EQ(calls, (QStringList{"connected usb-b", "disconnected usb-a"}));
    EXPECT_EQ(removedNodes, QStringList{"/dev/video0"});

    // A second removal of the same node names nothing any more.
    monitor.removeVideoDevice("/dev/video0", "/sys/devices/usb1/1-1/video4linux/video0");
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(CaptureDeviceEventBridgeTest, DevicesWithoutANodeAreFoundByTheirUniqueID) {
    CaptureDeviceEventBridge bridge(monitor, deviceManager, recordingHandlers());
    videoDevices.announceChangesTo(&monitor);  // announces the unique id as the sysfs path
    videoDevices.addDevice(card("synthetic-1", QString()));
    videoDevices.removeDevice("synthetic-1");
    EXPECT_EQ(calls, (QStringList{"connected synthetic-1", "disconnected synthetic-1"}));
}

TEST_F(CaptureDeviceEventBridgeTest, SoundCardArrivalIsAnAudioOnlyDevice) {
    CaptureDeviceEventBridge bridge(monitor, deviceManager,
                                    {.connected = [this](const platform::CaptureDeviceDescription& d) {
                                        calls << "connected " + d.uniqueID + " formats=" + QString::number(d.formats.size());
                                    },
                                     .disconnected = {}});
    monitor.addSoundDevice("/dev/snd/controlC2", "/sys/devices/usb1/1-2/1-2:1.1/sound/card2/controlC2");
    monitor.removeSoundDevice("/dev/snd/controlC2", "/sys/devices/usb1/1-2/1-2:1.1/sound/card2/controlC2");
    EXPECT_EQ(calls, QStringList{"connected /sys/devices/usb1/1-2/1-2:1.1/sound/card2/controlC2 formats=0"});
}

}  // namespace
}  // namespace framewell::test
