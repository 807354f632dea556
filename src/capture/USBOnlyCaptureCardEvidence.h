#pragma once

#include <QHashFunctions>
#include <QString>

namespace framewell {

// One USB device that looks like a capture card by its USB identity alone,
// whether or not a video device for it is visible.
struct USBOnlyCaptureCardEvidence {
    int vendorID = 0;
    int productID = 0;
    QString vendorName;
    QString productName;
    QString serialNumber;  // raw, for equality only; id() carries the redacted form
    quint32 locationID = 0;
    int usbSpeedRaw = 0;

    // vendor id, product id, location id (decimal) and the serial number
    // joined by ":". The serial appears redacted so the id can be logged;
    // the location already tells two identical cards apart.
    QString id() const;
    QString diagnosticID() const { return id(); }

    // Trimmed product name, else trimmed vendor name, else "0x%04X:0x%04X".
    QString displayName() const;

    friend bool operator==(const USBOnlyCaptureCardEvidence&, const USBOnlyCaptureCardEvidence&) = default;
};

size_t qHash(const USBOnlyCaptureCardEvidence& evidence, size_t seed = 0) noexcept;

}  // namespace framewell
