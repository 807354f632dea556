#pragma once

// What the inventory and USB event tests share: the window's private steps
// they drive directly, and a fixture that writes USB capture cards into the
// sysfs tree the device manager scans.

#include "ControllerTestAccess.h"

#include "platform/capture/CaptureDeviceInput.h"
#include "support/FileFixtures.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace framewell::test {

class USBControllerTest : public ControllerTestFixture {
protected:
    using Access = CaptureDeviceControllerTestAccess;

    // A USB device in the sysfs tree under the device manager's root. The
    // first digit of `sysName` is the bus ("1-3": bus 1, port 3).
    void writeUsbDevice(const QString& sysName, const QByteArray& vendor, const QByteArray& product,
                        const QByteArray& productName, const QByteArray& serial) {
        const QString root = temp.path() + QStringLiteral("/sys");
        const QString bus = sysName.left(1);
        const QString folder = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb%1/%2").arg(bus, sysName);
        const std::pair<const char*, QByteArray> attributes[] = {
            {"idVendor", vendor + "\n"},
            {"idProduct", product + "\n"},
            {"manufacturer", "MACROSILICON\n"},
            {"product", productName + "\n"},
            {"serial", serial + "\n"},
            {"busnum", bus.toUtf8() + "\n"},
            {"devpath", sysName.mid(2).toUtf8() + "\n"},
            {"speed", "5000\n"},
        };
        for (const auto& [name, value] : attributes) {
            writeFileUnder(root, folder + QLatin1Char('/') + QLatin1String(name), value);
        }
        makeSymlinkUnder(root, QStringLiteral("sys/bus/usb/devices/") + sysName,
                         QStringLiteral("../../../devices/pci0000:00/0000:00:14.0/usb") + bus + QLatin1Char('/') +
                             sysName);
    }
    // The MS2130 card (345F:2130) on the bus, the way the default card's
    // video device names itself.
    void plugMS2130OnUsb() { writeUsbDevice(QStringLiteral("1-3"), "345f", "2130", "USB3 Video", "MS2130-0001"); }

    // The text of the USB-only hint for the MS2130 card.
    QString ms2130Hint() const {
        return QStringLiteral("USB3 Video (0x345F:0x2130) · ") + l10n.localized(QStringLiteral("troubleshoot.mac_no_device_step5"));
    }

    // Frames for a bit more than a second, so the engine measures a rate and
    // counts the video as fresh.
    void deliverLiveVideo(const std::shared_ptr<platform::SyntheticCaptureDevice>& device) {
        harness.deliverFrames(*store, device, 30);
        advanceSeconds(1.1);
        harness.deliverFrames(*store, device, 30);
    }

    // Runs the default card as the confirmed single source.
    std::shared_ptr<platform::SyntheticCaptureDevice> startDefaultCard() {
        auto card = harness.addDefaultCard();
        EXPECT_TRUE(harness.startRunning(*store, card));
        return card;
    }

    int countToasts(const QString& text) const { return static_cast<int>(toastTexts().count(text)); }
};

}  // namespace framewell::test
