#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

namespace framewell::platform {

// A frame duration as a rational number of seconds. A zero denominator means
// "not known" (invalid).
struct CaptureFrameDuration {
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;

    bool isValid() const { return denominator > 0 && numerator >= 0; }
    double seconds() const { return isValid() ? double(numerator) / double(denominator) : 0.0; }

    friend bool operator==(const CaptureFrameDuration&, const CaptureFrameDuration&) = default;
};

// One range of frame rates a format supports; a fixed rate has min == max.
// minFrameDuration belongs to maxFrameRate and maxFrameDuration to minFrameRate.
struct CaptureFrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    CaptureFrameDuration minFrameDuration;
    CaptureFrameDuration maxFrameDuration;

    friend bool operator==(const CaptureFrameRateRange&, const CaptureFrameRateRange&) = default;
};

// Keys of CaptureFormatDescription::extensions, named the way the rest of
// the system names colour metadata.
inline constexpr const char* captureBitsPerComponentKey = "BitsPerComponent";
inline constexpr const char* captureYCbCrMatrixKey = "CVImageBufferYCbCrMatrix";
inline constexpr const char* captureTransferFunctionKey = "CVImageBufferTransferFunction";

struct CaptureFormatDescription {
    QString fourCC;  // four-character text as the rest of the system names it ("420v", "yuvs", "dmb1")
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<CaptureFrameRateRange> frameRateRanges;
    // Colour metadata of the format; absent when the device told nothing.
    std::optional<QVariantMap> extensions;

    friend bool operator==(const CaptureFormatDescription&, const CaptureFormatDescription&) = default;
};

enum class CaptureDeviceType { externalCamera, builtInCamera };

// How a device is attached, in the numbering the rest of the system uses.
enum CaptureTransportType : std::int32_t {
    captureTransportUnknown = 0,
    captureTransportUSB = 1,
    captureTransportPCI = 3,
    captureTransportBuiltIn = 4,
};

// How a device is attached, as the system's hardware description tells it
// (sysfs on Linux). `unknown` where no hardware description stands behind
// the device (synthetic devices, records built by hand): callers then judge
// by device type and name alone.
enum class CaptureAttachment {
    unknown,
    usb,
    pci,            // PCI and PCIe cards
    onBoard,        // a camera on the machine's own bus (an image processor, a MIPI sensor)
    virtualDevice,  // no hardware behind it: loopback nodes fed by other programs, test drivers
};

// The USB port's own word on whether a device can be unplugged: internal
// devices such as a laptop's camera sit on ports the firmware calls "fixed";
// many desktop boards describe none and say "unknown".
enum class CaptureUsbRemovability { unknown, removable, fixed };

// A snapshot of one video capture device: what it offers and what it runs.
// Built afresh on every enumeration; nothing keeps it up to date.
struct CaptureDeviceDescription {
    QString uniqueID;
    QString modelID;
    QString name;
    CaptureDeviceType deviceType = CaptureDeviceType::externalCamera;
    std::int32_t transportType = captureTransportUnknown;
    QString devicePath;  // "/dev/video0"; empty for synthetic devices
    CaptureAttachment attachment = CaptureAttachment::unknown;
    // USB devices only: the video function is a USB Video Class interface
    // (bInterfaceClass 0x0e), as webcams and most USB capture cards are;
    // analogue grabbers and TV sticks use vendor-specific classes.
    bool usbVideoClass = false;
    CaptureUsbRemovability usbRemovability = CaptureUsbRemovability::unknown;
    std::vector<CaptureFormatDescription> formats;
    std::optional<int> activeFormatIndex;  // position in formats
    CaptureFrameDuration activeMinFrameDuration;

    const CaptureFormatDescription* activeFormat() const {
        if (!activeFormatIndex || *activeFormatIndex < 0 || std::size_t(*activeFormatIndex) >= formats.size())
            return nullptr;
        return &formats[std::size_t(*activeFormatIndex)];
    }

    friend bool operator==(const CaptureDeviceDescription&, const CaptureDeviceDescription&) = default;
};

// Anything that can list capture devices (the V4L2 backend, the synthetic one).
class CaptureDeviceSource {
public:
    virtual ~CaptureDeviceSource() = default;
    virtual std::vector<CaptureDeviceDescription> devices() const = 0;
};

}  // namespace framewell::platform
