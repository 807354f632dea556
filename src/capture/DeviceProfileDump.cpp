#include "capture/DeviceProfileDump.h"

#include "app/FileLogger.h"
#include "capture/ChipFamily.h"
#include "capture/DeviceStrategy.h"

#include <algorithm>

namespace framewell {

namespace {

constexpr qint64 fourKPixels = 3840LL * 2160LL;

QString repeated(const char* utf8, int count) { return QString::fromUtf8(utf8).repeated(count); }

QString orDash(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }

double topRate(const DeviceProfileFormat& format) {
    double top = 0.0;
    for (const auto& range : format.frameRateRanges) {
        top = std::max(top, range.second);
    }
    return top;
}

QString joinedEntries(const DeviceProfileSource& device) {
    QStringList entries;
    for (const auto& format : device.formats) {
        entries.append(DeviceProfileDump::formatEntry(format));
    }
    return entries.join(QStringLiteral(" | "));
}

// Some platform ids embed the serial number (by-id names, for one); the
// report never shows it, wherever it appears.
QString withoutSerial(QString text, const std::optional<USBDeviceInfo>& usb) {
    if (usb && !usb->serialNumber.isEmpty()) {
        text.replace(usb->serialNumber, QString::fromLatin1(serialRedactedMarker), Qt::CaseInsensitive);
    }
    return text;
}

}  // namespace

QString DeviceProfileDump::fourCCText(quint32 code) {
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFFu);
        if (byte == 0) {
            break;
        }
        text.append(byte >= 0x20 && byte < 0x7F ? QChar(byte) : QLatin1Char('?'));
    }
    return text;
}

QString DeviceProfileDump::formatEntry(const DeviceProfileFormat& format) {
    QStringList ranges;
    for (const auto& [minimum, maximum] : format.frameRateRanges) {
        ranges.append(QString::asprintf("%.0f-%.0f", minimum, maximum));
    }
    return QStringLiteral("%1x%2/%3/[%4]")
        .arg(format.width)
        .arg(format.height)
        .arg(fourCCText(format.mediaSubtype), ranges.join(QLatin1Char(',')));
}

QString DeviceProfileDump::formatsLogMessage(const DeviceProfileSource& device) {
    return QStringLiteral("DeviceProfile formats[%1]: ").arg(device.formats.size()) + joinedEntries(device);
}

QStringList DeviceProfileDump::reportLines(const DeviceProfileSource& device, const std::optional<USBDeviceInfo>& usb) {
    const DeviceProfileFormat& active = device.activeFormat;
    const double activeTop = topRate(active);
    const DeviceProfileColor color = device.activeColor.value_or(DeviceProfileColor{});
    const QString chipLabel = usb ? usb->captureChipDescription().value_or(QString()) : QString();

    QStringList lines;
    lines << QStringLiteral("╔") + repeated("═", 46);
    lines << QStringLiteral("║ DEVICE PROFILE: ") + withoutSerial(device.localizedName, usb);
    lines << QStringLiteral("╠") + repeated("═", 46);
    if (usb) {
        lines << QStringLiteral("║ VID:PID        = ") + usb->idPairText();
        lines << QStringLiteral("║ Vendor         = ") + orDash(encodeBase64Label(usb->vendorName));
        lines << QStringLiteral("║ Product        = ") + orDash(withoutSerial(usb->productName, usb));
        // The serial names one physical unit; the report only says whether there is one.
        lines << QStringLiteral("║ Serial         = ") + orDash(redactedSerialNumber(usb->serialNumber));
        lines << QStringLiteral("║ Chip Hint      = ") +
                     (chipLabel.isEmpty() ? QStringLiteral("Unknown") : encodeBase64Label(chipLabel));
        lines << QStringLiteral("║ USB Speed      = ") + usb->usbSpeed;
        lines << QStringLiteral("║ Location ID    = 0x") + QString::number(usb->locationID, 16).toUpper();
    } else {
        lines << QStringLiteral("║ USB Info       = N/A (IOKit query failed or built-in camera)");
    }
    lines << QStringLiteral("╠── AVFoundation ") + repeated("─", 31);
    lines << QStringLiteral("║ Unique ID      = ") + withoutSerial(device.uniqueID, usb);
    lines << QStringLiteral("║ Model ID       = ") + withoutSerial(device.modelID, usb);
    lines << QStringLiteral("║ Transport      = %1 (raw)").arg(device.transportType);
    lines << QStringLiteral("║ Device Type    = ") + device.deviceType;
    lines << QStringLiteral("║ Formats        = %1 total").arg(device.formats.size());
    lines << QStringLiteral("╠── Active Format ") + repeated("─", 30);
    lines << QStringLiteral("║ Resolution     = %1x%2").arg(active.width).arg(active.height);
    lines << QStringLiteral("║ FourCC         = ") + fourCCText(active.mediaSubtype);
    lines << QStringLiteral("║ Max FPS        = ") + QString::asprintf("%.1f", activeTop);
    lines << QStringLiteral("║ Bits/Component = %1").arg(color.bitsPerComponent.value_or(8));
    lines << QStringLiteral("║ YCbCr Matrix   = ") + color.ycbcrMatrix.value_or(QStringLiteral("-"));
    lines << QStringLiteral("║ Transfer Func  = ") + color.transferFunction.value_or(QStringLiteral("-"));
    lines << QStringLiteral("║ Color Prims    = ") + color.colorPrimaries.value_or(QStringLiteral("-"));

    const DeviceStrategy strategy = DeviceStrategy::classifyDevice(chipLabel);
    lines << QStringLiteral("╠── Strategy ") + repeated("─", 34);
    lines << QStringLiteral("║ Preferred Codec = ") + strategy.preferredCodec;
    lines << QStringLiteral("║ Max FPS         = %1").arg(strategy.maxFps);
    lines << QStringLiteral("║ NV12 Direct     = ") + (strategy.supportsNv12Direct ? QStringLiteral("true") : QStringLiteral("false"));
    lines << QStringLiteral("║ 120fps Support  = ") + (strategy.supports120fps ? QStringLiteral("true") : QStringLiteral("false"));
    if (strategy.qualityWarning) {
        lines << QStringLiteral("║ ⚠️ WARNING: ") + *strategy.qualityWarning;
    }

    if (!device.formats.empty()) {
        const auto top = std::max_element(device.formats.begin(), device.formats.end(), [](const auto& a, const auto& b) {
            // max_element keeps the first of equal maxima, as the report wants.
            return qint64(a.width) * a.height < qint64(b.width) * b.height;
        });
        const bool below4K = qint64(top->width) * top->height < fourKPixels;
        const QString topResolution = QStringLiteral("%1x%2").arg(top->width).arg(top->height);
        const int activeTopWhole = static_cast<int>(activeTop);
        const QString name = device.localizedName.toLower();
        const QString usbLimited = QStringLiteral("║ Capability     = USB output max %1@%2fps (HDMI input supports 4K, USB limited to 1080p)")
                                       .arg(topResolution)
                                       .arg(activeTopWhole);
        const QString supports4K = QStringLiteral("║ Capability     = Supports 4K");
        if (name.contains(QLatin1String("ravik"))) {
            lines << (below4K ? usbLimited : supports4K);
        } else if (name.contains(QLatin1String("2131")) && below4K) {
            lines << usbLimited;
        } else if (below4K) {
            lines << QStringLiteral("║ Capability     = Max %1@%2fps").arg(topResolution).arg(activeTopWhole);
        } else {
            lines << supports4K;
        }
    }

    lines << QStringLiteral("╠── All Device Formats ") + repeated("─", 25);
    lines << QStringLiteral("║ Formats[%1]    = ").arg(device.formats.size()) + joinedEntries(device);
    lines << QStringLiteral("╚") + repeated("═", 46);
    return lines;
}

void DeviceProfileDump::logDeviceProfile(const DeviceProfileSource& device, const std::optional<USBDeviceInfo>& usb,
                                         FileLogger& logger, std::FILE* out) {
    for (const QString& line : reportLines(device, usb)) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
    }
    std::fflush(out);
    logger.log(QStringLiteral("I"), QStringLiteral("Capture"), formatsLogMessage(device));
}

void DeviceProfileDump::logDeviceProfile(const DeviceProfileSource& device, const std::optional<USBDeviceInfo>& usb) {
    logDeviceProfile(device, usb, FileLogger::shared());
}

}  // namespace framewell
