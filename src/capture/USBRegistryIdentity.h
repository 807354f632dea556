#pragma once

#include "capture/USBDeviceInfo.h"
#include "capture/USBOnlyCaptureCardEvidence.h"
#include "platform/usb/UsbDevices.h"

#include <QString>

#include <optional>
#include <vector>

namespace framewell {

// A USB vendor and product id, both known.
struct USBIdentityPair {
    int vendorID = 0;
    int productID = 0;
    friend bool operator==(const USBIdentityPair&, const USBIdentityPair&) = default;
};

// What a platform video device tells about itself.
struct VideoDeviceIdentity {
    QString localizedName;
    QString uniqueID;
    QString modelID;
};

// Ties video devices to the USB devices behind them and lists USB devices
// that look like capture cards. Stateless: every call reads what it is given
// (or the USB tree) afresh and caches nothing; safe from any thread.
class USBRegistryIdentity {
public:
    // Ids from a unique id: lower-cased, an optional leading "0x" dropped
    // (required when `requirePrefix`), then at least 8 characters that are all
    // hexadecimal; the last 8 are vendor (4) and product (4).
    static std::optional<USBIdentityPair> idsFromUniqueID(const QString& uniqueID, bool requirePrefix = false);
    // Ids from a model id: pieces split at blanks and underscores; the decimal
    // number after "VendorID" and after "ProductID" (exact case; a later one
    // wins). Absent unless both are found.
    static std::optional<USBIdentityPair> idsFromModelID(const QString& modelID);

    // The device's USB ids from its unique id, else from its model id.
    static std::optional<USBIdentityPair> matchUSBDevice(const VideoDeviceIdentity& device);

    // How well a USB device fits a video device; absent when it shows no
    // evidence at all. `ids` is matchUSBDevice(device), passed in so a walk
    // works it out once.
    static std::optional<int> candidateScore(const VideoDeviceIdentity& device,
                                             const std::optional<USBIdentityPair>& ids,
                                             const platform::UsbDeviceEntry& usb);

    // The best-scoring USB device for `device` (the first among equals), or
    // absent when none shows evidence.
    static std::optional<USBDeviceInfo> usbDeviceInfo(const VideoDeviceIdentity& device,
                                                      const std::vector<platform::UsbDeviceEntry>& usbDevices);
    static std::optional<USBDeviceInfo> usbDeviceInfo(const VideoDeviceIdentity& device,
                                                      const platform::UsbDevices& usb);

    // Direct mapping when the video4linux node of the device is known.
    static std::optional<USBDeviceInfo> usbDeviceInfoForVideoNode(const QString& nodeName,
                                                                  const platform::UsbDevices& usb);

    // USB devices whose names or chip family look like a capture card, sorted
    // by vendor id, product id, then location id.
    static std::vector<USBOnlyCaptureCardEvidence> usbOnlyCaptureCardEvidence(
        const std::vector<platform::UsbDeviceEntry>& usbDevices);
    static std::vector<USBOnlyCaptureCardEvidence> usbOnlyCaptureCardEvidence(const platform::UsbDevices& usb);

    // The display text of a link speed code; the localised "usb_speed.unknown"
    // text for codes outside 0...5.
    static QString usbSpeedText(int speedRaw);

    static USBDeviceInfo deviceInfo(const platform::UsbDeviceEntry& usb);
};

}  // namespace framewell
