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

// A snapshot of one video capture device: what it offers and what it runs.
// Built afresh on every enumeration; nothing keeps it up to date.
struct CaptureDeviceDescription {
    QString uniqueID;
    QString modelID;
    QString name;
    CaptureDeviceType deviceType = CaptureDeviceType::externalCamera;
    std::int32_t transportType = captureTransportUnknown;
    QString devicePath;  // "/dev/video0"; empty for synthetic devices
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
