#include "capture/engine/EngineDeviceOpenEvaluation.h"

#include "app/FileLogger.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/ChipManager.h"
#include "capture/DeviceProfileDump.h"
#include "capture/DeviceStrategy.h"
#include "platform/MainThread.h"
#include "platform/capture/CaptureFourCC.h"

#include <QVariantMap>

#include <utility>

namespace framewell {

namespace {

QString sizeText(std::int32_t width, std::int32_t height) {
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

DeviceProfileFormat profileFormat(const platform::CaptureFormatDescription& format) {
    DeviceProfileFormat profile;
    profile.width = format.width;
    profile.height = format.height;
    profile.mediaSubtype = platform::CaptureFourCC::mediaSubtypeCode(format.fourCC);
    for (const auto& range : format.frameRateRanges) {
        profile.frameRateRanges.emplace_back(range.minFrameRate, range.maxFrameRate);
    }
    return profile;
}

DeviceProfileSource profileSource(const platform::CaptureDevice& device) {
    const platform::CaptureDeviceDescription description = device.description();
    DeviceProfileSource source;
    source.localizedName = device.localizedName();
    source.uniqueID = device.uniqueID();
    source.modelID = device.modelID();
    source.transportType = description.transportType;
    source.deviceType = description.deviceType == platform::CaptureDeviceType::builtInCamera
                            ? QStringLiteral("AVCaptureDeviceTypeBuiltInWideAngleCamera")
                            : QStringLiteral("AVCaptureDeviceTypeExternal");
    if (const auto active = device.activeFormat()) {
        source.activeFormat = profileFormat(*active);
        if (active->extensions) {
            const QVariantMap& extensions = *active->extensions;
            DeviceProfileColor color;
            if (const QVariant bits = extensions.value(QString::fromLatin1(platform::captureBitsPerComponentKey));
                bits.isValid()) {
                color.bitsPerComponent = bits.toInt();
            }
            if (const QVariant matrix = extensions.value(QString::fromLatin1(platform::captureYCbCrMatrixKey));
                matrix.isValid()) {
                color.ycbcrMatrix = matrix.toString();
            }
            if (const QVariant transfer = extensions.value(QString::fromLatin1(platform::captureTransferFunctionKey));
                transfer.isValid()) {
                color.transferFunction = transfer.toString();
            }
            source.activeColor = color;
        }
    }
    for (const auto& format : description.formats) {
        source.formats.push_back(profileFormat(format));
    }
    return source;
}

}  // namespace

EngineDeviceOpenEvaluation::EngineDeviceOpenEvaluation(Host host) : host_(std::move(host)) {}

void EngineDeviceOpenEvaluation::markConfigured(std::shared_ptr<platform::CaptureDevice> device) {
    platform::assertMainThread();
    pending_ = std::move(device);
}

void EngineDeviceOpenEvaluation::evaluatePending() {
    platform::assertMainThread();
    if (const std::shared_ptr<platform::CaptureDevice> device = std::exchange(pending_, nullptr)) {
        host_.utilityQueue->async([this, device] { evaluate(device); });
    }
}

void EngineDeviceOpenEvaluation::evaluate(const std::shared_ptr<platform::CaptureDevice>& device) {
    const std::optional<USBDeviceInfo> usb = host_.deviceManager->usbDeviceInfo(*device);
    DeviceProfileDump::logDeviceProfile(profileSource(*device), usb, *host_.logger);
    const QString chipLabel = usb ? usb->captureChipDescription().value_or(QString()) : QString();
    const std::optional<QString> warningKey = ChipManager::qualityWarningKey(DeviceStrategy::classifyDevice(chipLabel));

    const std::optional<platform::CaptureFormatDescription> active = device->activeFormat();
    const std::int32_t width = active ? active->width : 0;
    const std::int32_t height = active ? active->height : 0;
    const double durationSeconds = device->activeVideoMinFrameDuration().seconds();
    const int frameRate = durationSeconds > 0 ? static_cast<int>(1.0 / durationSeconds) : 0;

    CaptureTelemetry::DeviceConnected report;
    report.vendorID = usb ? QString::asprintf("0x%04X", usb->vendorID) : QString();
    report.productID = usb ? QString::asprintf("0x%04X", usb->productID) : QString();
    report.chipLabel = chipLabel.isEmpty() ? QStringLiteral("unknown") : chipLabel;
    report.vendorName = usb ? usb->vendorName : QStringLiteral("generic");
    report.deviceName = device->localizedName();
    report.resolution = sizeText(width, height);
    report.frameRate = frameRate;
    report.usbSpeed = usb ? usb->usbSpeed : QString();

    host_.post([this, warningKey, report = std::move(report)]() mutable { judge(warningKey, std::move(report)); });
}

void EngineDeviceOpenEvaluation::judge(const std::optional<QString>& warningKey,
                                       CaptureTelemetry::DeviceConnected report) {
    if (warningKey) {
        host_.publishChipQualityWarning(*warningKey);
    }
    const bool captureOpen = host_.isRunning();
    const bool frameFresh = host_.hasFreshVideoSignal();
    QString state;
    QString signalStatus = QStringLiteral("unknown");
    if (!captureOpen) {
        // Enumerated, but the UVC stream did not open: busy in another
        // application, reconnecting, or no signal.
        state = QStringLiteral("enumerated_not_open");
    } else if (frameFresh) {
        state = QStringLiteral("streaming");
        signalStatus = QStringLiteral("present");
    } else {
        state = QStringLiteral("open_no_frames");
    }
    CaptureTelemetry& telemetry = *host_.telemetry;
    if (!telemetry.isEnabled() || !telemetry.shouldReportDevice(report.vendorID, report.productID)) {
        return;
    }
    report.openState = QVariantMap{
        {QStringLiteral("state"), state},
        {QStringLiteral("signalStatus"), signalStatus},
        {QStringLiteral("captureOpen"), captureOpen},
        {QStringLiteral("frameFresh"), frameFresh},
    };
    telemetry.reportDeviceConnected(report);
}

}  // namespace framewell
