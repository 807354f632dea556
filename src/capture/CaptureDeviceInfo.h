#pragma once

#include "capture/USBDeviceInfo.h"

#include <QSize>
#include <QString>

#include <optional>

namespace framewell {

// A capture device as enumerated. Two values are the same device when their
// ids are equal.
struct CaptureDeviceInfo {
    QString id;
    QString name;
    // Dimensions of the device's active format. Stand-in for the platform
    // capture device until the capture-device layer exists.
    QSize activeDimensions;
    std::optional<USBDeviceInfo> usbInfo;

    // "<width>x<height>" of the active format, in decimal.
    QString resolutionText() const {
        return QString::number(activeDimensions.width()) + QLatin1Char('x') + QString::number(activeDimensions.height());
    }

    friend bool operator==(const CaptureDeviceInfo& a, const CaptureDeviceInfo& b) { return a.id == b.id; }
};

}  // namespace framewell
