#pragma once

#include <QString>

#include <optional>

namespace framewell {

// The USB identity of a capture device.
struct USBDeviceInfo {
    int vendorID = 0;
    int productID = 0;
    QString vendorName;
    QString productName;
    QString serialNumber;
    quint32 locationID = 0;
    QString usbSpeed;
    int usbSpeedRaw = 0;

    // The chip or maker label of the built-in vendor table for this vendor id
    // (for some vendors also by product id); none for an unlisted vendor.
    std::optional<QString> captureChipDescription() const;
};

}  // namespace framewell
