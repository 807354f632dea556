#pragma once

#include <QString>

#include <optional>

namespace framewell {

// How to capture from a card, chosen by its chip.
struct DeviceStrategy {
    QString preferredCodec;  // "MJPEG", "NV12" or "auto"
    int maxFps = 60;
    bool supportsNv12Direct = false;
    bool supports120fps = false;
    int audioMaxSampleRate = 48000;
    std::optional<QString> qualityWarning;

    friend bool operator==(const DeviceStrategy&, const DeviceStrategy&) = default;

    // The strategy for a chip label as USBDeviceInfo::captureChipDescription
    // gives it (empty text without a USB identity). The lower-cased label is
    // tested against chip keywords in a fixed order; the first that it
    // contains decides, and "auto" at 60 fps is the default.
    static DeviceStrategy classifyDevice(const QString& chipLabel);
};

}  // namespace framewell
