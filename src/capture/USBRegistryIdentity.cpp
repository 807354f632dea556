#include "capture/USBRegistryIdentity.h"

#include "app/L10nManager.h"
#include "capture/ChipFamily.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <tuple>

namespace framewell {

namespace {

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// Pieces of `text` between characters that are not letters or digits, keeping
// only those longer than two characters.
QStringList wordsOf(const QString& text) {
    QStringList words;
    QString current;
    const auto flush = [&] {
        if (current.size() > 2) {
            words.append(current);
        }
        current.clear();
    };
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            current.append(c);
        } else {
            flush();
        }
    }
    flush();
    return words;
}

// Words in a product name that reveal a capture card.
constexpr std::array captureWords{"capture", "video", "camera", "hdmi", "ravik", "macrosilicon", "ms213"};

}  // namespace

std::optional<USBIdentityPair> USBRegistryIdentity::idsFromUniqueID(const QString& uniqueID, bool requirePrefix) {
    QString text = uniqueID.toLower();
    if (text.startsWith(QLatin1String("0x"))) {
        text.remove(0, 2);
    } else if (requirePrefix) {
        return std::nullopt;
    }
    if (text.size() < 8 || !std::all_of(text.cbegin(), text.cend(), isHexDigit)) {
        return std::nullopt;
    }
    const QString last8 = text.right(8);
    bool vendorOk = false;
    bool productOk = false;
    const int vendor = last8.left(4).toInt(&vendorOk, 16);
    const int product = last8.right(4).toInt(&productOk, 16);
    if (!vendorOk || !productOk) {
        return std::nullopt;
    }
    return USBIdentityPair{vendor, product};
}

std::optional<USBIdentityPair> USBRegistryIdentity::idsFromModelID(const QString& modelID) {
    QStringList pieces;
    QString current;
    for (const QChar c : modelID) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('_')) {
            if (!current.isEmpty()) {
                pieces.append(current);
            }
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) {
        pieces.append(current);
    }
    std::optional<int> vendor;
    std::optional<int> product;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        bool ok = false;
        const int number = pieces[i + 1].toInt(&ok, 10);
        if (!ok) {
            continue;
        }
        if (pieces[i] == QLatin1String("VendorID")) {
            vendor = number;
        } else if (pieces[i] == QLatin1String("ProductID")) {
            product = number;
        }
    }
    if (!vendor || !product) {
        return std::nullopt;
    }
    return USBIdentityPair{*vendor, *product};
}

std::optional<USBIdentityPair> USBRegistryIdentity::matchUSBDevice(const VideoDeviceIdentity& device) {
    if (auto ids = idsFromUniqueID(device.uniqueID)) {
        return ids;
    }
    return idsFromModelID(device.modelID);
}

std::optional<int> USBRegistryIdentity::candidateScore(const VideoDeviceIdentity& device,
                                                       const std::optional<USBIdentityPair>& ids,
                                                       const platform::UsbDeviceEntry& usb) {
    const QString name = device.localizedName.toLower();
    const QString uniqueID = device.uniqueID.toLower();
    const QString product = usb.product.toLower();
    const QString vendor = usb.manufacturer.toLower();

    const bool exact = ids && ids->vendorID == usb.vendorID && ids->productID == usb.productID;
    const bool nameHasProduct = !product.isEmpty() && name.contains(product);
    const bool idHasProduct = !product.isEmpty() && uniqueID.contains(product);
    const bool nameHasVendor = !vendor.isEmpty() && name.contains(vendor);
    const bool makerHint = name.contains(QLatin1String("ravik")) &&
                           (product.contains(QLatin1String("ravik")) || usb.vendorID == 0x345F);
    const QStringList nameWordList = wordsOf(name);
    const QSet<QString> nameWords(nameWordList.cbegin(), nameWordList.cend());
    int sharedWords = 0;
    for (const QString& word : wordsOf(product)) {
        if (nameWords.contains(word)) {
            ++sharedWords;
        }
    }

    if (!exact && !nameHasProduct && !idHasProduct && !nameHasVendor && !makerHint && sharedWords == 0) {
        return std::nullopt;
    }
    int score = 0;
    score += exact ? 200 : 0;
    score += idHasProduct ? 120 : 0;
    score += nameHasProduct ? 100 : 0;
    score += 20 * sharedWords;
    score += nameHasVendor ? 15 : 0;
    score += makerHint ? 10 : 0;
    score += usb.serial.isEmpty() ? 0 : 3;
    score += usb.locationID != 0 ? 2 : 0;
    return score;
}

USBDeviceInfo USBRegistryIdentity::deviceInfo(const platform::UsbDeviceEntry& usb) {
    USBDeviceInfo info;
    info.vendorID = usb.vendorID;
    info.productID = usb.productID;
    info.vendorName = usb.manufacturer;
    info.productName = usb.product;
    info.serialNumber = usb.serial;
    info.locationID = usb.locationID;
    info.usbSpeed = usbSpeedText(usb.speedRaw);
    info.usbSpeedRaw = usb.speedRaw;
    return info;
}

std::optional<USBDeviceInfo> USBRegistryIdentity::usbDeviceInfo(
    const VideoDeviceIdentity& device, const std::vector<platform::UsbDeviceEntry>& usbDevices) {
    const auto ids = matchUSBDevice(device);
    const platform::UsbDeviceEntry* best = nullptr;
    int bestScore = 0;
    for (const auto& usb : usbDevices) {
        const auto score = candidateScore(device, ids, usb);
        if (score && (best == nullptr || *score > bestScore)) {
            best = &usb;
            bestScore = *score;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return deviceInfo(*best);
}

std::optional<USBDeviceInfo> USBRegistryIdentity::usbDeviceInfo(const VideoDeviceIdentity& device,
                                                                const platform::UsbDevices& usb) {
    return usbDeviceInfo(device, usb.devices());
}

std::optional<USBDeviceInfo> USBRegistryIdentity::usbDeviceInfoForVideoNode(const QString& nodeName,
                                                                            const platform::UsbDevices& usb) {
    const auto entry = usb.deviceForVideoNode(nodeName);
    if (!entry) {
        return std::nullopt;
    }
    return deviceInfo(*entry);
}

std::vector<USBOnlyCaptureCardEvidence> USBRegistryIdentity::usbOnlyCaptureCardEvidence(
    const std::vector<platform::UsbDeviceEntry>& usbDevices) {
    std::vector<USBOnlyCaptureCardEvidence> result;
    for (const auto& usb : usbDevices) {
        if (usb.vendorID == 0 || usb.productID == 0) {
            continue;
        }
        const QString text = (usb.manufacturer + QLatin1Char(' ') + usb.product).toLower();
        const bool namedLikeCard = std::any_of(captureWords.begin(), captureWords.end(),
                                               [&](const char* word) { return text.contains(QLatin1String(word)); });
        if (!namedLikeCard && chipFamilyFromUSBIDs(usb.vendorID, usb.productID) == ChipFamily::unknown) {
            continue;
        }
        result.push_back({usb.vendorID, usb.productID, usb.manufacturer, usb.product, usb.serial, usb.locationID,
                          usb.speedRaw});
    }
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return std::tie(a.vendorID, a.productID, a.locationID) < std::tie(b.vendorID, b.productID, b.locationID);
    });
    return result;
}

std::vector<USBOnlyCaptureCardEvidence> USBRegistryIdentity::usbOnlyCaptureCardEvidence(
    const platform::UsbDevices& usb) {
    return usbOnlyCaptureCardEvidence(usb.devices());
}

QString USBRegistryIdentity::usbSpeedText(int speedRaw) {
    switch (speedRaw) {
    case 0: return QStringLiteral("USB 1.0 (Low)");
    case 1: return QStringLiteral("USB 1.1 (Full)");
    case 2: return QStringLiteral("USB 2.0 (High)");
    case 3: return QStringLiteral("USB 3.0 (Super)");
    case 4: return QStringLiteral("USB 3.1 (Super+)");
    case 5: return QStringLiteral("USB 3.2 (Super+ 2x)");
    default: return L10nManager::shared().text(QStringLiteral("usb_speed.unknown"));
    }
}

}  // namespace framewell
