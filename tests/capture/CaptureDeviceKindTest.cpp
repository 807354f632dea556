#include "capture/CaptureDeviceKind.h"

#include "capture/engine/PreviewSessionStore.h"
#include "platform/capture/V4l2CaptureDevice.h"
#include "platform/capture/V4l2CaptureDevices.h"

#include "support/ScriptedV4l2Nodes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace framewell {
namespace {

using platform::V4l2Capabilities;
using test::addUsbVideoNodeUnder;
using test::addVideoNodeUnder;

struct KindCase {
    const char* what;
    std::function<void(const QString&)> build;  // the sysfs folders of video0
    V4l2Capabilities caps;
    CaptureDeviceKind kind;
    bool camera;
    bool captureCard;
};

// Every case goes through the real enumeration of a fixture sysfs tree.
platform::CaptureDeviceDescription enumerated(const KindCase& c, const QString& root) {
    c.build(root);
    auto opener = std::make_shared<test::ScriptedV4l2Opener>();
    opener->nodes["video0"] = test::V4l2NodeScript::offering(c.caps, {test::v4l2FourCC("YUYV")});
    const auto devices = platform::V4l2CaptureDevices(root, opener).devices();
    EXPECT_EQ(devices.size(), 1u);
    return devices.empty() ? platform::CaptureDeviceDescription{} : devices.front();
}

TEST(CaptureDeviceKind, TellsCardsCamerasAndVirtualNodesApartFromTheirHardware) {
    const QString xhci = "pci0000:00/0000:00:14.0/usb1/";
    using enum CaptureDeviceKind;
    const KindCase cases[] = {
        // Realtek also makes capture chips: on a fixed port its ids do not
        // make the laptop's own camera a card.
        {"laptop webcam on a fixed port",
         [&](const QString& r) { addUsbVideoNodeUnder(r, "video0", xhci + "1-5", "0bda", "5634", "fixed", "0e"); },
         {"uvcvideo", "Integrated Camera: Integrated C", "usb-0000:00:14.0-5", true, false}, builtInCamera, true,
         false},
        {"webcam plugged in",
         [&](const QString& r) { addUsbVideoNodeUnder(r, "video0", xhci + "1-2", "046d", "085c", "removable", "0e"); },
         {"uvcvideo", "C922 Pro Stream Webcam", "usb-0000:00:14.0-2", true, false}, externalCamera, true, false},
        {"card with a known chip",
         [&](const QString& r) { addUsbVideoNodeUnder(r, "video0", xhci + "1-3", "534d", "2109", "removable", "0e"); },
         {"uvcvideo", "USB Video: USB Video", "usb-0000:00:14.0-3", true, false}, captureCard, false, true},
        {"card with a known chip on a front-panel port the firmware calls fixed",
         [&](const QString& r) { addUsbVideoNodeUnder(r, "video0", xhci + "1-6", "345f", "2130", "fixed", "0e"); },
         {"uvcvideo", "USB3 Video", "usb-0000:00:14.0-6", true, false}, captureCard, false, true},
        {"card of an unlisted maker that says what it is",
         [&](const QString& r) { addUsbVideoNodeUnder(r, "video0", xhci + "1-7", "1e4e", "7103", "unknown", "0e"); },
         {"uvcvideo", "USB3.0 HDMI Video Capture", "usb-0000:00:14.0-7", true, false}, captureCard, false, true},
        {"analogue grabber without the video class",
         [&](const QString& r) { addUsbVideoNodeUnder(r, "video0", xhci + "1-4", "eb1a", "2861", "fixed", "ff"); },
         {"em28xx", "EM2860", "usb-0000:00:14.0-4", true, false}, captureCard, false, true},
        {"PCIe card",
         [&](const QString& r) { addVideoNodeUnder(r, "video0", "pci0000:00/0000:00:1c.0/0000:03:00.0"); },
         {"cx23885", "Hauppauge WinTV", "PCIe:0000:03:00.0", true, false}, captureCard, false, true},
        {"loopback node",
         [&](const QString& r) { addVideoNodeUnder(r, "video0", "virtual"); },
         {"v4l2 loopback", "Ravik Studio Camera", "platform:v4l2loopback-000", true, false}, virtualDevice, false,
         false},
        {"camera of the machine's own bus",
         [&](const QString& r) { addVideoNodeUnder(r, "video0", "platform/soc/ac00000.camss"); },
         {"qcom-camss", "Qualcomm Camera Subsystem", "platform:ac00000.camss", true, false}, builtInCamera, true,
         false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tmp;
        const platform::CaptureDeviceDescription description = enumerated(c, tmp.path());
        EXPECT_EQ(captureDeviceKind(description), c.kind);

        CaptureDeviceInfo info;
        info.id = description.uniqueID;
        info.name = description.name;
        info.device = std::make_shared<const platform::CaptureDeviceDescription>(description);
        EXPECT_EQ(info.isCamera(), c.camera);
        EXPECT_EQ(info.isCaptureCard(), c.captureCard);
        EXPECT_EQ(PreviewSessionStore::isExternalCaptureCard(std::make_shared<platform::V4l2CaptureDevice>(description)),
                  c.captureCard);
    }
}

CaptureDeviceInfo record(const QString& id, platform::CaptureAttachment attachment,
                         platform::CaptureDeviceType type = platform::CaptureDeviceType::externalCamera,
                         bool videoClass = true) {
    auto description = std::make_shared<platform::CaptureDeviceDescription>();
    description->uniqueID = id;
    description->name = id;
    description->attachment = attachment;
    description->deviceType = type;
    description->usbVideoClass = videoClass;
    CaptureDeviceInfo info;
    info.id = id;
    info.name = id;
    info.device = description;
    return info;
}

TEST(CaptureDeviceKind, TheAutomaticChoiceTakesACardThenACameraAndNeverAVirtualDevice) {
    using platform::CaptureAttachment;
    const auto loopback = record("loopback", CaptureAttachment::virtualDevice);
    const auto ownCamera = record("own", CaptureAttachment::onBoard, platform::CaptureDeviceType::builtInCamera);
    const auto webcam = record("webcam", CaptureAttachment::usb);
    const auto pciCard = record("pci", CaptureAttachment::pci);
    // A record with no hardware facts (synthetic) is judged by type and name.
    const auto synthetic = record("demo", CaptureAttachment::unknown);

    const struct {
        std::vector<CaptureDeviceInfo> devices;
        std::optional<std::size_t> choice;
    } cases[] = {
        {{loopback, ownCamera, webcam, pciCard}, 3},
        {{loopback, webcam, ownCamera}, 1},
        {{loopback}, std::nullopt},
        {{}, std::nullopt},
        {{ownCamera, synthetic}, 1},
    };
    for (const auto& c : cases) {
        QStringList ids;
        for (const auto& d : c.devices) ids << d.id;
        SCOPED_TRACE(ids.join(',').toStdString());
        EXPECT_EQ(automaticCaptureDeviceChoice(c.devices), c.choice);
    }
}

}  // namespace
}  // namespace framewell
