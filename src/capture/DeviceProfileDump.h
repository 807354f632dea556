#pragma once

#include "capture/USBDeviceInfo.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace framewell {

class FileLogger;

// One capture format as the platform device offers it.
struct DeviceProfileFormat {
    int width = 0;
    int height = 0;
    quint32 mediaSubtype = 0;  // four-character code, most significant byte first
    std::vector<std::pair<double, double>> frameRateRanges;  // (minimum, maximum) frames per second
};

// The colour facts of the active format's description; each absent when the
// description does not carry it.
struct DeviceProfileColor {
    std::optional<int> bitsPerComponent;
    std::optional<QString> ycbcrMatrix;
    std::optional<QString> transferFunction;
    std::optional<QString> colorPrimaries;
};

// Everything the profile reads from a configured video device.
struct DeviceProfileSource {
    QString localizedName;
    QString uniqueID;
    QString modelID;
    int transportType = 0;
    QString deviceType;
    DeviceProfileFormat activeFormat;
    std::optional<DeviceProfileColor> activeColor;  // absent: no extension dictionary
    std::vector<DeviceProfileFormat> formats;
};

// The boxed, human-readable device profile written once a device is
// configured: report lines to standard output and one summary line with the
// offered formats to the application log. Stateless; never fails. The USB
// serial number appears only as serialRedactedMarker.
class DeviceProfileDump {
public:
    // The report, line by line, without line ends.
    static QStringList reportLines(const DeviceProfileSource& device, const std::optional<USBDeviceInfo>& usb);

    // "DeviceProfile formats[<n>]: " and the formats joined by " | ".
    static QString formatsLogMessage(const DeviceProfileSource& device);

    // Writes the report to `out` and the summary through `logger` (level "I",
    // category "Capture").
    static void logDeviceProfile(const DeviceProfileSource& device, const std::optional<USBDeviceInfo>& usb,
                                 FileLogger& logger, std::FILE* out = stdout);
    static void logDeviceProfile(const DeviceProfileSource& device, const std::optional<USBDeviceInfo>& usb);

    // The four-character text of a media subtype, most significant byte
    // first; a zero byte ends it early, and a byte outside printable ASCII is
    // shown as "?" so the report stays plain text.
    static QString fourCCText(quint32 code);

    // "<w>x<h>/<fourcc>/[<min>-<max>,...]" with rates as "%.0f".
    static QString formatEntry(const DeviceProfileFormat& format);
};

}  // namespace framewell
