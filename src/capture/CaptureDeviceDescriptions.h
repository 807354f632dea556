#pragma once

#include "capture/FormatVariant.h"
#include "capture/ResolutionOption.h"
#include "capture/USBDeviceInfo.h"
#include "platform/capture/CaptureDeviceDescription.h"

#include <QString>

#include <optional>
#include <vector>

namespace framewell {

class L10nManager;

// Read-only descriptions of what a capture device offers and runs. Each call
// reads the description it is handed and keeps nothing.
class CaptureDeviceDescriptions {
public:
    using Device = platform::CaptureDeviceDescription;

    // Frame rates of the active format, ascending. Devices with continuous
    // ranges are shown the standard ladder values inside their span.
    static std::vector<int> supportedFrameRates(const Device& device);
    // One option per distinct resolution (the format with the best rate
    // wins, the earlier on ties), width then height descending.
    static std::vector<ResolutionOption> resolutionOptions(const Device& device);
    // Pixel-format variants at exactly width × height, one per fourCC and
    // rate, max fps descending then format index ascending.
    static std::vector<FormatVariant> availableFormats(const Device& device, std::int32_t width, std::int32_t height);

    // Largest maximum frame rate among a format's ranges, 0 with none.
    static double bestFrameRate(const platform::CaptureFormatDescription& format);

    static QString resolutionText(const Device& device);                 // "1920x1080"
    static QString activeFormatText(const Device& device);               // "1920x1080 / 420v"
    static QString activeFrameRateText(const Device& device, const L10nManager& l10n);  // "30" or "fps.auto"
    static std::optional<int> bitDepth(const Device& device);
    static std::optional<QString> formatExtensionInfo(const Device& device);  // transfer function
    static QString colorDescription(const Device& device, const L10nManager& l10n);  // "8-bit · SDR · Video range"
    static QString describeColorSpace(const Device& device, const L10nManager& l10n);  // "BT.709 · BT.709"
    static bool hasColorMetadataWarning(const Device& device);
    static QString transportText(const Device& device, const L10nManager& l10n);

    // True for USB vendor 0x345F product 0x2130, read from `usbInfo` when
    // given, else from the device's unique id or model id.
    static bool isMS2130Device(const Device& device, const std::optional<USBDeviceInfo>& usbInfo);

    static bool isHDRTransferFunctionName(const QString& name);
    static bool isSDRTransferFunctionName(const QString& name);
};

}  // namespace framewell
