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
    // Kept for matching only: it identifies one physical unit, so it never
    // goes into a log line or a report as it stands (see redactedSerialNumber).
    QString serialNumber;
    quint32 locationID = 0;
    QString usbSpeed;
    int usbSpeedRaw = 0;

    // The chip or maker label of the built-in vendor table for this vendor id
    // (for some vendors also by product id); none for an unlisted vendor.
    std::optional<QString> captureChipDescription() const;

    // "0x%04X:0x%04X" of vendor and product id, for log lines.
    QString idPairText() const;

    friend bool operator==(const USBDeviceInfo&, const USBDeviceInfo&) = default;
};

// What logs and reports print in place of a USB serial number.
inline constexpr const char* serialRedactedMarker = "<SERIAL_REDACTED>";

// The form of a serial number that may be written anywhere: the fixed marker
// for any non-empty serial, empty text for an empty one. Nothing of the serial
// survives, not even its length.
QString redactedSerialNumber(const QString& serialNumber);

// "0x%04X:0x%04X" of two USB ids (four upper-case hexadecimal digits each).
QString usbIdPairText(int vendorID, int productID);

}  // namespace framewell
