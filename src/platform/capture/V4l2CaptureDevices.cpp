#include "platform/capture/V4l2CaptureDevices.h"

#include "platform/capture/CaptureFourCC.h"
#include "platform/usb/UsbDevices.h"

#include <QDir>

#include <algorithm>
#include <utility>

namespace framewell::platform {
namespace {

CaptureFrameRateRange rangeFor(const V4l2FrameInterval& interval) {
    // The shortest interval gives the highest rate.
    CaptureFrameRateRange range;
    range.minFrameDuration = {interval.min.numerator, interval.min.denominator};
    range.maxFrameDuration = {interval.max.numerator, interval.max.denominator};
    auto rate = [](const V4l2Fraction& f) { return f.numerator == 0 ? 0.0 : double(f.denominator) / f.numerator; };
    range.maxFrameRate = rate(interval.min);
    range.minFrameRate = rate(interval.max);
    return range;
}

int nodeNumber(const QString& name) {
    bool ok = false;
    const int n = name.mid(5).toInt(&ok);
    return ok ? n : -1;
}

}  // namespace

V4l2CaptureDevices::V4l2CaptureDevices(QString root, std::shared_ptr<V4l2NodeOpener> opener)
    : root_(std::move(root)), opener_(std::move(opener)) {}

QStringList V4l2CaptureDevices::nodeNames() const {
    QDir dev(QDir(root_).filePath(QStringLiteral("dev")));
    QStringList names;
    for (const QString& entry : dev.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (nodeNumber(entry) >= 0) names << entry;
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return nodeNumber(a) < nodeNumber(b); });
    return names;
}

std::vector<CaptureDeviceDescription> V4l2CaptureDevices::devices() const {
    std::vector<CaptureDeviceDescription> result;
    for (const QString& name : nodeNames())
        if (auto description = describe(name)) result.push_back(std::move(*description));
    return result;
}

std::optional<CaptureDeviceDescription> V4l2CaptureDevices::describe(const QString& nodeName) const {
    if (!opener_) return std::nullopt;
    const QString path = QDir(QDir(root_).filePath(QStringLiteral("dev"))).filePath(nodeName);
    auto node = opener_->open(path);
    if (!node) return std::nullopt;
    const auto caps = node->queryCapabilities();
    if (!caps || !caps->videoCapture) return std::nullopt;

    CaptureDeviceDescription d;
    d.name = caps->card;
    d.devicePath = path;
    if (const auto usb = UsbDevices(root_).deviceForVideoNode(nodeName)) {
        d.uniqueID = UsbDevices::captureUniqueId(*usb);
        d.modelID = UsbDevices::captureModelId(*usb);
        d.deviceType = CaptureDeviceType::externalCamera;
        d.transportType = captureTransportUSB;
    } else {
        d.uniqueID = caps->busInfo.isEmpty() ? path : caps->busInfo;
        d.modelID = caps->driver;
        d.deviceType = CaptureDeviceType::builtInCamera;
        d.transportType = caps->busInfo.startsWith(QLatin1String("PCI:")) ? captureTransportPCI : captureTransportBuiltIn;
    }

    for (const std::uint32_t pixelFormat : node->pixelFormats()) {
        for (const V4l2FrameSize& size : node->frameSizes(pixelFormat)) {
            // Stepwise sizes are described by their two ends; listing every
            // step would flood the pickers.
            std::vector<std::pair<std::uint32_t, std::uint32_t>> dims{{size.maxWidth, size.maxHeight}};
            if (size.minWidth != size.maxWidth || size.minHeight != size.maxHeight)
                dims.emplace_back(size.minWidth, size.minHeight);
            for (const auto& [w, h] : dims) {
                CaptureFormatDescription f;
                f.fourCC = CaptureFourCC::nameForV4l2(pixelFormat);
                f.width = std::int32_t(w);
                f.height = std::int32_t(h);
                for (const V4l2FrameInterval& interval : node->frameIntervals(pixelFormat, w, h))
                    f.frameRateRanges.push_back(rangeFor(interval));
                d.formats.push_back(std::move(f));
            }
        }
    }

    if (const auto current = node->currentFormat()) {
        const QString fourCC = CaptureFourCC::nameForV4l2(current->pixelFormat);
        for (std::size_t i = 0; i < d.formats.size(); ++i) {
            auto& f = d.formats[i];
            if (f.fourCC == fourCC && f.width == std::int32_t(current->width) &&
                f.height == std::int32_t(current->height)) {
                d.activeFormatIndex = int(i);
                QVariantMap ext;
                if (!current->yCbCrMatrix.isEmpty()) ext.insert(captureYCbCrMatrixKey, current->yCbCrMatrix);
                if (!current->transferFunction.isEmpty())
                    ext.insert(captureTransferFunctionKey, current->transferFunction);
                if (!ext.isEmpty()) f.extensions = ext;
                break;
            }
        }
    }
    if (const auto interval = node->currentFrameInterval(); interval && interval->denominator != 0)
        d.activeMinFrameDuration = {interval->numerator, interval->denominator};
    return d;
}

}  // namespace framewell::platform
