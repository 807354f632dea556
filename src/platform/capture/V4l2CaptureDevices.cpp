#include "platform/capture/V4l2CaptureDevices.h"

#include "platform/Sysfs.h"
#include "platform/capture/CaptureFourCC.h"
#include "platform/capture/V4l2CaptureDevice.h"
#include "platform/usb/UsbDevices.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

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

constexpr int usbVideoInterfaceClass = 0x0e;

// What the sysfs folders above a video4linux node say about it.
struct SysfsFacts {
    CaptureAttachment attachment = CaptureAttachment::unknown;
    std::optional<QString> usbDeviceFolder;
    bool usbVideoClass = false;
    CaptureUsbRemovability removability = CaptureUsbRemovability::unknown;
};

bool isPciFunctionName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]$"));
    return pattern.match(name).hasMatch();
}

CaptureUsbRemovability removabilityFrom(const QString& text) {
    if (text == QLatin1String("fixed")) return CaptureUsbRemovability::fixed;
    if (text == QLatin1String("removable")) return CaptureUsbRemovability::removable;
    return CaptureUsbRemovability::unknown;
}

// Walks from <root>/sys/class/video4linux/<node> up through its device
// folders; the nearest USB device wins over the PCI host controller it
// hangs on. Nothing outside <root>/sys/devices is read.
SysfsFacts sysfsFacts(const QString& root, const QString& nodeName) {
    SysfsFacts facts;
    const QString rootPath = QFileInfo(root).canonicalFilePath();
    const QString resolved =
        QFileInfo(sysfs::classFolder(root, "video4linux") + QLatin1Char('/') + nodeName).canonicalFilePath();
    if (rootPath.isEmpty() || resolved.isEmpty()) return facts;
    const QString devicesTop = QDir(rootPath).filePath(QStringLiteral("sys/devices"));
    if (!resolved.startsWith(devicesTop + QLatin1Char('/'))) return facts;
    if (resolved.startsWith(devicesTop + QStringLiteral("/virtual/"))) {
        facts.attachment = CaptureAttachment::virtualDevice;
        return facts;
    }
    bool sawInterface = false;
    bool sawPci = false;
    // The node's own folder is <device>/video4linux/<node>: start above it.
    for (QString folder = QFileInfo(QFileInfo(resolved).path()).path(); folder.startsWith(devicesTop + QLatin1Char('/'));
         folder = QFileInfo(folder).path()) {
        const QString name = QFileInfo(folder).fileName();
        if (!sawInterface && name.contains(QLatin1Char(':')) && QFileInfo::exists(folder + QStringLiteral("/bInterfaceClass"))) {
            // The interface the node hangs on.
            sawInterface = true;
            bool ok = false;
            facts.usbVideoClass =
                sysfs::readTextAttribute(folder, "bInterfaceClass").toInt(&ok, 16) == usbVideoInterfaceClass && ok;
            continue;
        }
        if (!name.contains(QLatin1Char(':')) && QFileInfo::exists(folder + QStringLiteral("/idVendor")) &&
            QFileInfo::exists(folder + QStringLiteral("/busnum"))) {
            facts.attachment = CaptureAttachment::usb;
            facts.usbDeviceFolder = folder;
            facts.removability = removabilityFrom(sysfs::readTextAttribute(folder, "removable"));
            return facts;
        }
        sawPci = sawPci || isPciFunctionName(name);
    }
    facts.attachment = sawPci ? CaptureAttachment::pci : CaptureAttachment::onBoard;
    return facts;
}

// The attachment the bus info of QUERYCAP names, for nodes sysfs tells
// nothing about.
CaptureAttachment attachmentFromBusInfo(const QString& busInfo) {
    if (busInfo.startsWith(QLatin1String("usb-"))) return CaptureAttachment::usb;
    if (busInfo.startsWith(QLatin1String("PCI:")) || busInfo.startsWith(QLatin1String("PCIe:")))
        return CaptureAttachment::pci;
    if (busInfo.startsWith(QLatin1String("platform:"))) return CaptureAttachment::onBoard;
    return CaptureAttachment::unknown;
}

// Nodes no hardware stands behind: a loopback device is another program's
// output (our own virtual camera among them), vivid is the kernel's test
// device.
bool isVirtualDriver(const QString& driver) {
    return driver == QLatin1String("v4l2 loopback") || driver == QLatin1String("vivid");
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
    if (!caps || !(caps->videoCapture || caps->videoCaptureMultiplanar)) return std::nullopt;

    CaptureDeviceDescription d;
    d.name = caps->card;
    d.devicePath = path;
    describeAttachment(nodeName, *caps, d);

    for (const std::uint32_t pixelFormat : node->pixelFormats()) {
        // Formats the capture path cannot deliver are never offered, so no
        // automatic choice can land on one.
        if (!V4l2CaptureDevice::deliveredPixelFormat(CaptureFourCC::nameForV4l2(pixelFormat))) continue;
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

    if (d.formats.empty()) return std::nullopt;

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

void V4l2CaptureDevices::describeAttachment(const QString& nodeName, const V4l2Capabilities& caps,
                                            CaptureDeviceDescription& d) const {
    const SysfsFacts facts = sysfsFacts(root_, nodeName);
    d.attachment = isVirtualDriver(caps.driver) ? CaptureAttachment::virtualDevice
                   : facts.attachment != CaptureAttachment::unknown ? facts.attachment
                                                                    : attachmentFromBusInfo(caps.busInfo);
    d.usbVideoClass = facts.usbVideoClass;
    d.usbRemovability = facts.removability;

    const std::optional<UsbDeviceEntry> usb =
        facts.usbDeviceFolder ? UsbDevices(root_).readDevice(*facts.usbDeviceFolder) : std::nullopt;
    if (usb && d.attachment == CaptureAttachment::usb) {
        d.uniqueID = UsbDevices::captureUniqueId(*usb);
        d.modelID = UsbDevices::captureModelId(*usb);
    } else {
        d.uniqueID = caps.busInfo.isEmpty() ? d.devicePath : caps.busInfo;
        d.modelID = caps.driver;
    }

    switch (d.attachment) {
    case CaptureAttachment::usb: d.transportType = captureTransportUSB; break;
    case CaptureAttachment::pci: d.transportType = captureTransportPCI; break;
    case CaptureAttachment::onBoard: d.transportType = captureTransportBuiltIn; break;
    case CaptureAttachment::virtualDevice:
    case CaptureAttachment::unknown: d.transportType = captureTransportUnknown; break;
    }
    // The machine's own camera: on its own bus, or a USB Video Class device
    // on a port the firmware calls fixed (a laptop's webcam).
    const bool builtIn = d.attachment == CaptureAttachment::onBoard ||
                         (d.attachment == CaptureAttachment::usb && d.usbVideoClass &&
                          d.usbRemovability == CaptureUsbRemovability::fixed);
    d.deviceType = builtIn ? CaptureDeviceType::builtInCamera : CaptureDeviceType::externalCamera;
}

}  // namespace framewell::platform
