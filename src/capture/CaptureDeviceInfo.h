#pragma once

#include "capture/FrameRateSuggestion.h"
#include "capture/USBDeviceInfo.h"
#include "platform/capture/CaptureDeviceDescription.h"

#include <QSize>
#include <QString>

#include <memory>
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
    // The platform device as enumerated; the descriptions in
    // CaptureDeviceDescriptions read it. Absent for records built by hand.
    std::shared_ptr<const platform::CaptureDeviceDescription> device = {};

    // The platform device's unique id; the record's id for records built by
    // hand.
    QString uniqueID() const { return device ? device->uniqueID : id; }

    // "<width>x<height>" of the active format, in decimal.
    QString resolutionText() const {
        return QString::number(activeDimensions.width()) + QLatin1Char('x') + QString::number(activeDimensions.height());
    }

    // A suggestion for reaching `requestedFPS` on this device, or absent.
    std::optional<QString> frameRateSuggestion(int requestedFPS, const L10nManager& l10n) const {
        return device ? FrameRateSuggestion::suggestion(*device, requestedFPS, l10n) : std::nullopt;
    }

    // True when the device counts as a camera (the machine's own or a
    // webcam) rather than a capture card or a virtual device: by its kind
    // (see captureDeviceKind) where the enumeration described its hardware,
    // else by CaptureDeviceManager::looksLikeBuiltInCamera.
    bool isCamera() const;

    // True when the device gets a capture card's treatment (its own audio
    // played through, the card's start-up format, the late audio endpoint
    // watch): by its kind where the enumeration described its hardware, else
    // whatever is not a camera. A virtual device is neither.
    bool isCaptureCard() const;

    friend bool operator==(const CaptureDeviceInfo& a, const CaptureDeviceInfo& b) { return a.id == b.id; }
};

}  // namespace framewell
