#include "capture/USBOnlyCaptureCardEvidence.h"

#include "capture/USBDeviceInfo.h"

namespace framewell {

QString USBOnlyCaptureCardEvidence::id() const {
    return QStringLiteral("%1:%2:%3:%4")
        .arg(vendorID)
        .arg(productID)
        .arg(locationID)
        .arg(redactedSerialNumber(serialNumber));
}

QString USBOnlyCaptureCardEvidence::displayName() const {
    const QString product = productName.trimmed();
    if (!product.isEmpty()) {
        return product;
    }
    const QString vendor = vendorName.trimmed();
    if (!vendor.isEmpty()) {
        return vendor;
    }
    return usbIdPairText(vendorID, productID);
}

size_t qHash(const USBOnlyCaptureCardEvidence& e, size_t seed) noexcept {
    return qHashMulti(seed, e.vendorID, e.productID, e.vendorName, e.productName, e.serialNumber, e.locationID,
                      e.usbSpeedRaw);
}

}  // namespace framewell
