#include "capture/CaptureDeviceManager.h"

#include "capture/CaptureCardAudioPairing.h"
#include "capture/CaptureDeviceKind.h"
#include "capture/CaptureDeviceDescriptions.h"
#include "capture/DeviceProfileDump.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/FallbackCaptureDevices.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/capture/V4l2CaptureDevices.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <utility>

namespace framewell {

namespace {

// A shared pointer that only borrows: the caller keeps the object alive.
template <typename T>
std::shared_ptr<const T> borrowed(const T& object) {
    return std::shared_ptr<const T>(std::shared_ptr<const void>(), &object);
}

bool containsAny(const QString& text, const auto& words) {
    return std::any_of(std::begin(words), std::end(words),
                       [&](const QString& word) { return text.contains(word); });
}

// "/dev/video2" → "video2"; empty for a device without a node.
QString videoNodeName(const platform::CaptureDeviceDescription& device) {
    if (device.devicePath.isEmpty()) {
        return {};
    }
    return device.devicePath.section(QLatin1Char('/'), -1);
}

}  // namespace

CaptureDeviceManager::CaptureDeviceManager()
    : CaptureDeviceManager(
          std::make_shared<platform::FallbackCaptureDevices>(
              std::make_shared<platform::V4l2CaptureDevices>(),
              std::make_shared<platform::SyntheticCaptureDevices>(std::vector<platform::CaptureDeviceDescription>{
                  platform::SyntheticCaptureDevices::demoCamera()})),
          std::make_shared<platform::PulseAudioDevices>(), platform::UsbDevices()) {}

CaptureDeviceManager::CaptureDeviceManager(const platform::CaptureDeviceSource& videoSource,
                                           const platform::AudioDevices& audioDevices, platform::UsbDevices usb)
    : CaptureDeviceManager(borrowed(videoSource), borrowed(audioDevices), std::move(usb)) {}

CaptureDeviceManager::CaptureDeviceManager(std::shared_ptr<const platform::CaptureDeviceSource> videoSource,
                                           std::shared_ptr<const platform::AudioDevices> audioDevices,
                                           platform::UsbDevices usb)
    : videoSource_(std::move(videoSource)), audioDevices_(std::move(audioDevices)), usb_(std::move(usb)) {}

std::vector<CaptureDeviceInfo> CaptureDeviceManager::listVideoDevices() const {
    // On Linux a capture node that carries muxed audio and video is listed
    // by the source like any other, so one discovery pass covers both kinds.
    // A source may still report one device twice; the first place wins.
    std::vector<CaptureDeviceInfo> result;
    QSet<QString> seen;
    for (auto& description : videoSource_->devices()) {
        if (seen.contains(description.uniqueID)) {
            continue;
        }
        seen.insert(description.uniqueID);
        CaptureDeviceInfo info;
        info.id = description.uniqueID;
        info.name = description.name;
        if (const auto* active = description.activeFormat()) {
            info.activeDimensions = QSize(active->width, active->height);
        }
        info.device = std::make_shared<const platform::CaptureDeviceDescription>(std::move(description));
        result.push_back(std::move(info));
    }
    return result;
}

std::vector<RVAudioDeviceInfo> CaptureDeviceManager::discoverAudioDevices() const {
    const auto list = audioDevices_->sources();
    if (!list) {
        return {};
    }
    return CaptureCardAudioPairing::audioDeviceInfos(*list);
}

std::vector<USBOnlyCaptureCardEvidence> CaptureDeviceManager::scanUSBCaptureCards() const {
    return USBRegistryIdentity::usbOnlyCaptureCardEvidence(usb_);
}

std::optional<USBDeviceInfo> CaptureDeviceManager::usbDeviceInfo(const CaptureDeviceInfo& device) const {
    if (!device.device) {
        return USBRegistryIdentity::usbDeviceInfo(VideoDeviceIdentity{device.name, device.id, {}}, usb_);
    }
    if (const QString node = videoNodeName(*device.device); !node.isEmpty()) {
        if (auto direct = USBRegistryIdentity::usbDeviceInfoForVideoNode(node, usb_)) {
            return direct;
        }
    }
    return USBRegistryIdentity::usbDeviceInfo(
        VideoDeviceIdentity{device.device->name, device.device->uniqueID, device.device->modelID}, usb_);
}

std::optional<USBDeviceInfo> CaptureDeviceManager::usbDeviceInfo(const platform::CaptureDevice& device) const {
    CaptureDeviceInfo info;
    info.id = device.uniqueID();
    info.name = device.localizedName();
    if (const auto active = device.activeFormat()) {
        info.activeDimensions = QSize(active->width, active->height);
    }
    info.device = std::make_shared<platform::CaptureDeviceDescription>(device.description());
    return usbDeviceInfo(info);
}

std::optional<USBIdentityPair> CaptureDeviceManager::matchUSBDevice(const platform::CaptureDeviceDescription& device) {
    return USBRegistryIdentity::matchUSBDevice(VideoDeviceIdentity{device.name, device.uniqueID, device.modelID});
}

std::optional<RVAudioDeviceInfo> CaptureDeviceManager::findPairedAudioDevice(
    const std::optional<CaptureDeviceInfo>& videoDevice, const std::vector<RVAudioDeviceInfo>& audioDevices) const {
    AudioPairingPlatform platform;
    platform.defaultAudioDeviceID = [this]() -> std::optional<QString> {
        const auto list = audioDevices_->sources();
        if (!list || list->defaultSourceName.isEmpty()) {
            return std::nullopt;
        }
        return list->defaultSourceName;
    };
    platform.deviceType = [](const CaptureDeviceInfo& info) {
        // Video devices carry their platform description; audio records do not.
        if (info.device) {
            return info.device->deviceType == platform::CaptureDeviceType::builtInCamera
                       ? AudioPairingDeviceType::builtInWideAngleCamera
                       : AudioPairingDeviceType::external;
        }
        return CaptureCardAudioPairing::audioDeviceType(info);
    };
    return CaptureCardAudioPairing::findPairedAudioDevice(audioDevices, videoDevice, platform);
}

bool CaptureDeviceManager::looksLikeBuiltInCamera(bool isWideAngle, ChipFamily family, const QString& name,
                                                  const QString& modelID) {
    if (!isWideAngle) {
        return false;
    }
    const QString text = (name + QLatin1Char(' ') + modelID).toLower();
    static const std::array<QString, 6> builtInWords = {
        QStringLiteral("facetime"),        QStringLiteral("built-in"), QStringLiteral("built in"),
        QStringLiteral("internal camera"), QStringLiteral("内建"),     QStringLiteral("内置"),
    };
    if (containsAny(text, builtInWords)) {
        return true;
    }
    if (family != ChipFamily::unknown) {
        return false;
    }
    return !namedLikeCaptureCard(text);
}

QString CaptureDeviceManager::fourCCString(std::uint32_t code) {
    return DeviceProfileDump::fourCCText(code);
}

bool CaptureDeviceManager::isHDRTransferFunctionName(const QString& name) {
    return CaptureDeviceDescriptions::isHDRTransferFunctionName(name);
}

bool CaptureDeviceManager::isSDRTransferFunctionName(const QString& name) {
    return CaptureDeviceDescriptions::isSDRTransferFunctionName(name);
}

// Declared with the record; lives here because it rests on the manager's
// built-in camera test and the chip identification.
bool CaptureDeviceInfo::isCamera() const {
    if (const std::optional<CaptureDeviceKind> kind = device ? captureDeviceKind(*device) : std::nullopt) {
        return *kind == CaptureDeviceKind::builtInCamera || *kind == CaptureDeviceKind::externalCamera;
    }
    const bool isWideAngle = device && device->deviceType == platform::CaptureDeviceType::builtInCamera;
    const std::optional<QString> modelID = device ? std::optional<QString>(device->modelID) : std::nullopt;
    const ChipFamily family = detectCaptureChipFamily(usbInfo, id, modelID);
    return CaptureDeviceManager::looksLikeBuiltInCamera(isWideAngle, family, name, modelID.value_or(QString()));
}

bool CaptureDeviceInfo::isCaptureCard() const {
    if (const std::optional<CaptureDeviceKind> kind = device ? captureDeviceKind(*device) : std::nullopt) {
        return *kind == CaptureDeviceKind::captureCard;
    }
    return !isCamera();
}

}  // namespace framewell
