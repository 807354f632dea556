#include "capture/CaptureDeviceKind.h"

#include "capture/CaptureDeviceManager.h"
#include "capture/ChipFamily.h"

#include <algorithm>
#include <array>

namespace framewell {

namespace {

// Families named after a maker that also sells the camera modules of
// laptops: their vendor ids alone do not make a fixed device a card.
bool isWebcamMakerFamily(ChipFamily family) {
    switch (family) {
    case ChipFamily::realtek:
    case ChipFamily::sunplus:
    case ChipFamily::etronEj511:
    case ChipFamily::cypressFx3:
    case ChipFamily::razerRipsaw:
    case ChipFamily::j5create:
        return true;
    default:
        return false;
    }
}

CaptureDeviceKind usbKind(const platform::CaptureDeviceDescription& device) {
    if (!device.usbVideoClass) {
        return CaptureDeviceKind::captureCard;
    }
    const ChipFamily family = detectCaptureChipFamily(std::nullopt, device.uniqueID, device.modelID);
    const bool named = namedLikeCaptureCard(device.name + QLatin1Char(' ') + device.modelID);
    if (device.usbRemovability == platform::CaptureUsbRemovability::fixed) {
        const bool dedicatedChip = family != ChipFamily::unknown && !isWebcamMakerFamily(family);
        return dedicatedChip || named ? CaptureDeviceKind::captureCard : CaptureDeviceKind::builtInCamera;
    }
    return family != ChipFamily::unknown || named ? CaptureDeviceKind::captureCard
                                                  : CaptureDeviceKind::externalCamera;
}

}  // namespace

bool namedLikeCaptureCard(const QString& text) {
    static const std::array<QString, 8> words = {
        QStringLiteral("hdmi capture"), QStringLiteral("video capture"), QStringLiteral("capture card"),
        QStringLiteral("game capture"), QStringLiteral("avermedia"),     QStringLiteral("elgato"),
        QStringLiteral("magewell"),     QStringLiteral("ravik"),
    };
    const QString lower = text.toLower();
    return std::any_of(words.begin(), words.end(), [&lower](const QString& word) { return lower.contains(word); });
}

std::optional<CaptureDeviceKind> captureDeviceKind(const platform::CaptureDeviceDescription& device) {
    using platform::CaptureAttachment;
    switch (device.attachment) {
    case CaptureAttachment::virtualDevice: return CaptureDeviceKind::virtualDevice;
    case CaptureAttachment::pci: return CaptureDeviceKind::captureCard;
    case CaptureAttachment::onBoard: return CaptureDeviceKind::builtInCamera;
    case CaptureAttachment::usb: return usbKind(device);
    case CaptureAttachment::unknown: break;
    }
    return std::nullopt;
}

bool isCaptureCard(const platform::CaptureDeviceDescription& device) {
    if (const std::optional<CaptureDeviceKind> kind = captureDeviceKind(device)) {
        return *kind == CaptureDeviceKind::captureCard;
    }
    const bool isWideAngle = device.deviceType == platform::CaptureDeviceType::builtInCamera;
    const ChipFamily family = detectCaptureChipFamily(std::nullopt, device.uniqueID, device.modelID);
    if (CaptureDeviceManager::looksLikeBuiltInCamera(isWideAngle, family, device.name, device.modelID)) {
        return false;
    }
    const QString model = device.modelID.toLower();
    if (model.contains(QLatin1String("iphone")) || model.contains(QLatin1String("ipad"))) {
        return false;
    }
    const QString lowerName = device.name.toLower();
    return !(lowerName.contains(QLatin1String("facetime")) || lowerName.contains(QLatin1String("built-in")) ||
             lowerName.contains(QLatin1String("camo")));
}

std::optional<std::size_t> automaticCaptureDeviceChoice(const std::vector<CaptureDeviceInfo>& devices) {
    std::optional<std::size_t> firstCamera;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const CaptureDeviceInfo& info = devices[i];
        const std::optional<CaptureDeviceKind> kind =
            info.device ? captureDeviceKind(*info.device) : std::optional<CaptureDeviceKind>{};
        if (kind == CaptureDeviceKind::virtualDevice) {
            continue;
        }
        if (!info.isCamera()) {
            return i;
        }
        if (!firstCamera) {
            firstCamera = i;
        }
    }
    return firstCamera;
}

}  // namespace framewell
