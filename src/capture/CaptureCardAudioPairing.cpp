#include "capture/CaptureCardAudioPairing.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <memory>

namespace framewell {

namespace {

constexpr qint64 kLocationPrefixMask = 0xFFFFFF00;

QString uniqueIDOf(const RVAudioDeviceInfo& entry) { return entry.device ? entry.device->id : entry.id; }

// Without a platform classifier, audio devices are typed by the mapping's
// own rule and video devices count as external.
AudioPairingDeviceType typeOf(const RVAudioDeviceInfo& entry, const AudioPairingPlatform& platform) {
    CaptureDeviceInfo stand;
    if (!entry.device) {
        stand.id = entry.id;
        stand.name = entry.name;
    }
    const CaptureDeviceInfo& device = entry.device ? *entry.device : stand;
    return platform.deviceType ? platform.deviceType(device) : CaptureCardAudioPairing::audioDeviceType(device);
}

QString trimBlanksAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

// An optional sign and digits of the radix, nothing else (no "0x").
std::optional<qint64> parseInteger(const QString& text, int radix) {
    static const QRegularExpression hex(QStringLiteral("^[+-]?[0-9A-Fa-f]+$"));
    static const QRegularExpression dec(QStringLiteral("^[+-]?[0-9]+$"));
    if (!(radix == 16 ? hex : dec).match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, radix);
    if (!ok) return std::nullopt;
    return value;
}

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool containsAny(const QString& text, const QStringList& pieces) {
    for (const QString& piece : pieces) {
        if (text.contains(piece)) return true;
    }
    return false;
}

std::optional<RVAudioDeviceInfo> defaultInputRoute(const std::vector<RVAudioDeviceInfo>& audioDevices,
                                                   const AudioPairingPlatform& platform) {
    if (audioDevices.empty()) return std::nullopt;
    if (platform.defaultAudioDeviceID) {
        if (const std::optional<QString> defaultID = platform.defaultAudioDeviceID()) {
            for (const RVAudioDeviceInfo& entry : audioDevices) {
                if (entry.id == *defaultID) return entry;
            }
        }
    }
    return audioDevices.front();
}

std::vector<RVAudioDeviceInfo> sharedLocationCandidates(const std::vector<RVAudioDeviceInfo>& audioDevices,
                                                        quint32 locationID) {
    const qint64 prefix = static_cast<qint64>(locationID) & kLocationPrefixMask;
    std::vector<RVAudioDeviceInfo> candidates;
    if (prefix == 0) return candidates;
    for (const RVAudioDeviceInfo& entry : audioDevices) {
        const std::optional<qint64> location = CaptureCardAudioPairing::locationFromAudioUniqueID(uniqueIDOf(entry));
        if (location && (*location & kLocationPrefixMask) == prefix) candidates.push_back(entry);
    }
    return candidates;
}

std::vector<RVAudioDeviceInfo> uniqueIDTokenCandidates(const std::vector<RVAudioDeviceInfo>& audioDevices,
                                                       const QString& videoUniqueID) {
    static const QRegularExpression separator(QStringLiteral("[^\\p{L}\\p{N}]"));
    QStringList tokens;
    for (const QString& piece : videoUniqueID.toLower().split(separator, Qt::SkipEmptyParts)) {
        if (piece.size() >= 8 && std::all_of(piece.cbegin(), piece.cend(), isHexDigit)) tokens.push_back(piece);
    }
    std::vector<RVAudioDeviceInfo> candidates;
    if (tokens.isEmpty()) return candidates;
    for (const RVAudioDeviceInfo& entry : audioDevices) {
        if (containsAny(uniqueIDOf(entry).toLower(), tokens)) candidates.push_back(entry);
    }
    return candidates;
}

std::vector<RVAudioDeviceInfo> nameWordCandidates(const std::vector<RVAudioDeviceInfo>& audioDevices,
                                                  const QString& videoName) {
    static const QRegularExpression blanks(QStringLiteral("[ \\t]"));
    static const QStringList generic = {QStringLiteral("usb"), QStringLiteral("video"), QStringLiteral("audio"),
                                        QStringLiteral("digital")};
    QStringList words;
    for (const QString& piece : videoName.toLower().split(blanks, Qt::SkipEmptyParts)) {
        if (piece.size() > 2 && !generic.contains(piece)) words.push_back(piece);
    }
    std::vector<RVAudioDeviceInfo> candidates;
    if (words.isEmpty()) return candidates;
    for (const RVAudioDeviceInfo& entry : audioDevices) {
        if (containsAny(entry.name.toLower(), words)) candidates.push_back(entry);
    }
    return candidates;
}

std::optional<RVAudioDeviceInfo> onlyOne(const std::vector<RVAudioDeviceInfo>& entries) {
    if (entries.size() == 1) return entries.front();
    return std::nullopt;
}

}  // namespace

std::optional<qint64> CaptureCardAudioPairing::locationFromAudioUniqueID(const QString& uniqueID) {
    const QStringList pieces = uniqueID.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() < 4) return std::nullopt;
    const QString piece = trimBlanksAndTabs(pieces.at(3));
    std::optional<qint64> value = parseInteger(piece, 16);
    if (!value) value = parseInteger(piece, 10);
    if (!value || *value < 0) return std::nullopt;
    return value;
}

int CaptureCardAudioPairing::scoreAudioCandidateName(const QString& name, std::optional<int> vendorID,
                                                     std::optional<int> productID) {
    const QString lower = name.toLower();
    int score = 0;
    if (lower.contains(QLatin1String("hdmi"))) score += 100;
    if (lower.contains(QLatin1String("digital"))) score += 30;
    if (lower.contains(QLatin1String("line"))) score += 20;
    if (lower.contains(QLatin1String("mic"))) score -= 100;
    // One card family names its own sound function exactly this way and also
    // publishes a line input that must not win over it.
    if (vendorID == 0x048D && productID == 0x9339) {
        if (lower == QLatin1String("usb3.0 4k60 audio")) score += 500;
        if (lower.contains(QLatin1String("line"))) score -= 300;
    }
    return score;
}

std::optional<RVAudioDeviceInfo> CaptureCardAudioPairing::pickBestAudioCandidate(
    const std::vector<RVAudioDeviceInfo>& candidates, const CaptureDeviceInfo& videoDevice) {
    std::optional<int> vendorID;
    std::optional<int> productID;
    if (videoDevice.usbInfo) {
        vendorID = videoDevice.usbInfo->vendorID;
        productID = videoDevice.usbInfo->productID;
    }
    std::optional<RVAudioDeviceInfo> best;
    int bestScore = 0;
    for (const RVAudioDeviceInfo& candidate : candidates) {
        const int score = scoreAudioCandidateName(candidate.name, vendorID, productID);
        if (!best || score > bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

std::optional<RVAudioDeviceInfo> CaptureCardAudioPairing::findPairedAudioDevice(
    const std::vector<RVAudioDeviceInfo>& audioDevices, const std::optional<CaptureDeviceInfo>& videoDevice,
    const AudioPairingPlatform& platform) {
    const bool builtInCamera = videoDevice && platform.deviceType &&
                               platform.deviceType(*videoDevice) == AudioPairingDeviceType::builtInWideAngleCamera;
    if (!videoDevice || builtInCamera) {
        return defaultInputRoute(audioDevices, platform);
    }
    const CaptureDeviceInfo& video = *videoDevice;

    if (video.usbInfo && video.usbInfo->locationID != 0) {
        if (auto best = pickBestAudioCandidate(sharedLocationCandidates(audioDevices, video.usbInfo->locationID), video)) {
            return best;
        }
    }
    if (auto best = pickBestAudioCandidate(uniqueIDTokenCandidates(audioDevices, video.id), video)) return best;
    if (auto best = pickBestAudioCandidate(nameWordCandidates(audioDevices, video.name), video)) return best;

    static const QStringList captureLike = {QStringLiteral("digital audio"), QStringLiteral("usb audio"),
                                            QStringLiteral("capture")};
    std::vector<RVAudioDeviceInfo> collected;
    for (const RVAudioDeviceInfo& entry : audioDevices) {
        if (containsAny(entry.name.toLower(), captureLike)) collected.push_back(entry);
    }
    if (auto only = onlyOne(collected)) return only;

    static const QStringList builtInWords = {
        QStringLiteral("microphone"), QStringLiteral("built-in mic"), QStringLiteral("internal mic"),
        QStringLiteral("macbook"),    QStringLiteral("imac"),         QStringLiteral("airpods"),
        QStringLiteral("headset"),    QStringLiteral("earpods"),      QString::fromUtf8("麦克风"),
        QString::fromUtf8("麥克風"),  QString::fromUtf8("内置"),      QString::fromUtf8("內置")};
    collected.clear();
    for (const RVAudioDeviceInfo& entry : audioDevices) {
        if (typeOf(entry, platform) == AudioPairingDeviceType::external || !containsAny(entry.name.toLower(), builtInWords)) {
            collected.push_back(entry);
        }
    }
    return onlyOne(collected);
}

RVAudioDeviceInfo CaptureCardAudioPairing::audioDeviceInfo(const platform::AudioSource& source) {
    auto device = std::make_shared<CaptureDeviceInfo>();
    device->name = source.description.isEmpty() ? source.name : source.description;
    if (source.bus == QLatin1String("usb") && source.usbLocationID != 0) {
        device->id = QStringLiteral("pulse:%1:%2:%3:%4")
                         .arg(source.vendorID, 4, 16, QLatin1Char('0'))
                         .arg(source.productID, 4, 16, QLatin1Char('0'))
                         .arg(source.usbLocationID, 8, 16, QLatin1Char('0'))
                         .arg(source.name);
        USBDeviceInfo usb;
        usb.vendorID = source.vendorID;
        usb.productID = source.productID;
        usb.serialNumber = source.serial;
        usb.locationID = source.usbLocationID;
        device->usbInfo = usb;
    } else {
        device->id = QStringLiteral("pulse:-:-:-:") + source.name;
    }
    RVAudioDeviceInfo info;
    info.id = source.name;
    info.name = device->name;
    info.device = std::move(device);
    return info;
}

std::vector<RVAudioDeviceInfo> CaptureCardAudioPairing::audioDeviceInfos(const platform::AudioSourceList& list) {
    std::vector<RVAudioDeviceInfo> infos;
    for (const platform::AudioSource& source : list.sources) {
        if (!source.isMonitor) infos.push_back(audioDeviceInfo(source));
    }
    return infos;
}

AudioPairingDeviceType CaptureCardAudioPairing::audioDeviceType(const CaptureDeviceInfo& audioDevice) {
    return audioDevice.usbInfo ? AudioPairingDeviceType::external : AudioPairingDeviceType::microphone;
}

}  // namespace framewell
