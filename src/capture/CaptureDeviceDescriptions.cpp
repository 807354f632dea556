#include "capture/CaptureDeviceDescriptions.h"

#include "app/L10nManager.h"
#include "capture/ChipFamily.h"
#include "capture/USBRegistryIdentity.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace framewell {
namespace {

// Rates offered to devices with continuous ranges, in display order.
constexpr std::array<double, 15> frameRateLadder{1, 5, 10, 15, 20, 24, 25, 29.97, 30, 50, 59.94, 60, 120, 144, 240};

int roundHalfAway(double v) { return int(std::lround(v)); }

const QString middleDot = QStringLiteral(" \u00B7 ");

std::optional<QString> extensionText(const platform::CaptureFormatDescription* format, const char* key) {
    if (!format || !format->extensions) return std::nullopt;
    const auto it = format->extensions->constFind(QString::fromLatin1(key));
    if (it == format->extensions->constEnd() || it->typeId() != QMetaType::QString) return std::nullopt;
    return it->toString();
}

QString standardName(const QString& text) {
    if (text.contains(QLatin1String("2020"))) return QStringLiteral("BT.2020");
    if (text.contains(QLatin1String("709"))) return QStringLiteral("BT.709");
    if (text.contains(QLatin1String("601"))) return QStringLiteral("BT.601");
    if (text.contains(QLatin1String("240"))) return QStringLiteral("SMPTE 240M");
    QString stripped = text;
    return stripped.remove(QStringLiteral("ITU_R_"));
}

}  // namespace

double CaptureDeviceDescriptions::bestFrameRate(const platform::CaptureFormatDescription& format) {
    double best = 0;
    bool any = false;
    for (const auto& r : format.frameRateRanges) {
        best = any ? std::max(best, r.maxFrameRate) : r.maxFrameRate;
        any = true;
    }
    return best;
}

std::vector<int> CaptureDeviceDescriptions::supportedFrameRates(const Device& device) {
    const auto* format = device.activeFormat();
    if (!format || format->frameRateRanges.empty()) return {};
    const auto& ranges = format->frameRateRanges;
    const bool continuous = std::any_of(ranges.begin(), ranges.end(), [](const auto& r) {
        return std::abs(r.maxFrameRate - r.minFrameRate) >= 1;
    });
    std::vector<int> result;
    if (continuous) {
        double low = ranges.front().minFrameRate;
        double high = ranges.front().maxFrameRate;
        for (const auto& r : ranges) {
            low = std::min(low, r.minFrameRate);
            high = std::max(high, r.maxFrameRate);
        }
        for (double v : frameRateLadder) {
            if (v < low - 0.5 || v > high + 0.5) continue;
            const int rounded = roundHalfAway(v);
            if (std::find(result.begin(), result.end(), rounded) == result.end()) result.push_back(rounded);
        }
        return result;
    }
    for (const auto& r : ranges) {
        const int rounded = roundHalfAway(r.maxFrameRate);
        if (std::find(result.begin(), result.end(), rounded) == result.end()) result.push_back(rounded);
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<ResolutionOption> CaptureDeviceDescriptions::resolutionOptions(const Device& device) {
    struct Entry {
        ResolutionOption option;
        double bestRate;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < device.formats.size(); ++i) {
        const auto& f = device.formats[i];
        const double rate = bestFrameRate(f);
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.option.width == f.width && e.option.height == f.height;
        });
        if (it == entries.end())
            entries.push_back({{f.width, f.height, int(i)}, rate});
        else if (rate > it->bestRate)
            *it = {{f.width, f.height, int(i)}, rate};
    }
    std::vector<ResolutionOption> result;
    for (const auto& e : entries) result.push_back(e.option);
    std::sort(result.begin(), result.end(), [](const ResolutionOption& a, const ResolutionOption& b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
    return result;
}

std::vector<FormatVariant> CaptureDeviceDescriptions::availableFormats(const Device& device, std::int32_t width,
                                                                       std::int32_t height) {
    std::vector<FormatVariant> result;
    QSet<QString> seen;
    for (std::size_t i = 0; i < device.formats.size(); ++i) {
        const auto& f = device.formats[i];
        if (f.width != width || f.height != height) continue;
        const int rate = int(bestFrameRate(f));  // toward zero: 59.94 is 59
        const QString key = f.fourCC + QLatin1Char('_') + QString::number(rate);
        if (seen.contains(key)) continue;
        seen.insert(key);
        result.push_back({int(i), f.fourCC, rate});
    }
    std::stable_sort(result.begin(), result.end(), [](const FormatVariant& a, const FormatVariant& b) {
        return a.maxFPS != b.maxFPS ? a.maxFPS > b.maxFPS : a.formatIndex < b.formatIndex;
    });
    return result;
}

QString CaptureDeviceDescriptions::resolutionText(const Device& device) {
    const auto* f = device.activeFormat();
    const int w = f ? f->width : 0;
    const int h = f ? f->height : 0;
    return QString::number(w) + QLatin1Char('x') + QString::number(h);
}

QString CaptureDeviceDescriptions::activeFormatText(const Device& device) {
    const auto* f = device.activeFormat();
    return resolutionText(device) + QStringLiteral(" / ") + (f ? f->fourCC : QString());
}

QString CaptureDeviceDescriptions::activeFrameRateText(const Device& device, const L10nManager& l10n) {
    const auto& d = device.activeMinFrameDuration;
    if (d.isValid() && d.seconds() > 0) return QString::asprintf("%.0f", 1.0 / d.seconds());
    return l10n.text(QStringLiteral("fps.auto"));
}

std::optional<int> CaptureDeviceDescriptions::bitDepth(const Device& device) {
    const auto* f = device.activeFormat();
    if (!f) return std::nullopt;
    if (f->extensions) {
        const auto it = f->extensions->constFind(QString::fromLatin1(platform::captureBitsPerComponentKey));
        if (it != f->extensions->constEnd()) {
            const auto type = it->typeId();
            if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
                type == QMetaType::ULongLong)
                return it->toInt();
        }
    }
    const QString code = f->fourCC;
    const QString lower = code.toLower();
    if (code.contains(QLatin1String("10")) || lower.contains(QLatin1String("p010")) ||
        lower.startsWith(QLatin1String("x4")))
        return 10;
    static const QStringList eightBit{"420v", "420f", "yuvs", "2vuy", "BGRA", "ARGB", "mjpg", "jpeg"};
    if (eightBit.contains(code)) return 8;
    return std::nullopt;
}

std::optional<QString> CaptureDeviceDescriptions::formatExtensionInfo(const Device& device) {
    return extensionText(device.activeFormat(), platform::captureTransferFunctionKey);
}

bool CaptureDeviceDescriptions::isHDRTransferFunctionName(const QString& name) {
    const QString upper = name.toUpper();
    for (const char* part : {"2084", "PQ", "HLG", "2100"})
        if (upper.contains(QLatin1String(part))) return true;
    return false;
}

bool CaptureDeviceDescriptions::isSDRTransferFunctionName(const QString& name) {
    const QString upper = name.toUpper();
    for (const char* part : {"709", "601", "240", "SMPTE_C", "LINEAR"})
        if (upper.contains(QLatin1String(part))) return true;
    return false;
}

QString CaptureDeviceDescriptions::colorDescription(const Device& device, const L10nManager& l10n) {
    const auto depth = bitDepth(device);
    const QString depthText =
        depth ? QString::number(*depth) + QStringLiteral("-bit") : l10n.text(QStringLiteral("color.bit_depth_unknown"));
    const auto transfer = formatExtensionInfo(device);
    QString range;
    if (transfer && isHDRTransferFunctionName(*transfer))
        range = QStringLiteral("HDR");
    else if (transfer && isSDRTransferFunctionName(*transfer))
        range = QStringLiteral("SDR");
    else
        range = l10n.text(QStringLiteral("color.dynamic_range_unknown"));
    const auto* f = device.activeFormat();
    const QString code = f ? f->fourCC : QString();
    const bool full = code.endsWith(QLatin1Char('f')) || code == QLatin1String("yuvs") || code == QLatin1String("BGRA");
    return depthText + middleDot + range + middleDot +
           l10n.text(full ? QStringLiteral("color.full_range") : QStringLiteral("color.video_range"));
}

QString CaptureDeviceDescriptions::describeColorSpace(const Device& device, const L10nManager& l10n) {
    const QString unknown = l10n.text(QStringLiteral("capture.color_unknown"));
    const auto* f = device.activeFormat();
    const auto matrix = extensionText(f, platform::captureYCbCrMatrixKey);
    const auto transfer = extensionText(f, platform::captureTransferFunctionKey);
    return (matrix ? standardName(*matrix) : unknown) + middleDot + (transfer ? standardName(*transfer) : unknown);
}

bool CaptureDeviceDescriptions::hasColorMetadataWarning(const Device& device) {
    const auto* f = device.activeFormat();
    if (!f) return false;
    if (f->width < 1280 && f->height < 720) return false;
    const auto matrix = extensionText(f, platform::captureYCbCrMatrixKey);
    if (!f->extensions || !matrix) return true;
    const ChipFamily family = detectCaptureChipFamily(std::nullopt, device.uniqueID, device.modelID);
    const auto transfer = extensionText(f, platform::captureTransferFunctionKey);
    if ((family == ChipFamily::iteUgreen25173 || family == ChipFamily::iteUsb9339) && transfer &&
        transfer->contains(QLatin1String("240")))
        return true;
    return !(matrix->contains(QLatin1String("709")) || matrix->contains(QLatin1String("2020")));
}

bool CaptureDeviceDescriptions::isMS2130Device(const Device& device, const std::optional<USBDeviceInfo>& usbInfo) {
    constexpr int vendor = 0x345F;
    constexpr int product = 0x2130;
    if (usbInfo) return usbInfo->vendorID == vendor && usbInfo->productID == product;
    const auto ids = USBRegistryIdentity::matchUSBDevice({device.name, device.uniqueID, device.modelID});
    return ids && ids->vendorID == vendor && ids->productID == product;
}

QString CaptureDeviceDescriptions::transportText(const Device& device, const L10nManager& l10n) {
    switch (device.transportType) {
    case 1: return QStringLiteral("USB");
    case 2: return QStringLiteral("FireWire");
    case 3: return QStringLiteral("PCI");
    case 4: return QStringLiteral("Built-in");
    case 5: return QStringLiteral("Thunderbolt");
    case 6: return QStringLiteral("Screen Capture");
    default: break;
    }
    const auto v = std::uint32_t(device.transportType);
    QString chars;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = std::uint8_t((v >> shift) & 0xFF);
        chars += (byte >= 0x20 && byte < 0x7F) ? QChar(char16_t(byte)) : QLatin1Char('?');
    }
    if (chars == QLatin1String("usbd")) return QStringLiteral("USB");
    if (chars == QLatin1String("tblt")) return QStringLiteral("Thunderbolt");
    if (chars == QLatin1String("pcid")) return QStringLiteral("PCI");
    return l10n.localized(QStringLiteral("transport.other"), {chars});
}

}  // namespace framewell
