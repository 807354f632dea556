#include "capture/ChipFamily.h"

#include "capture/USBRegistryIdentity.h"

#include <QByteArray>
#include <QStringDecoder>

namespace framewell {

std::array<ChipFamily, 27> allChipFamilies() {
    std::array<ChipFamily, 27> result{};
    for (std::size_t i = 0; i < chipFamilyRawValues.size(); ++i) {
        result[i] = chipFamilyRawValues[i].first;
    }
    return result;
}

ChipFamily chipFamilyFromUSBIDs(int vendorID, int productID) {
    using enum ChipFamily;
    switch (vendorID) {
    case 0x534D:
        return productID == 0x2109 ? ms2109 : productID == 0x2131 ? ms2131 : ms2130;
    case 0x345F:
        switch (productID) {
        case 0x2130: return ms2130;
        case 0x2131: return ms2131;
        case 0x2132: return ms2130s;
        case 0x2133: return ms2131s;
        default: return unknown;
        }
    case 0x048D:
        return (productID == 0x9910 || productID == 0x9009) ? iteIt9910 : productID == 0x9339 ? iteUsb9339 : iteIt9320;
    case 0x1D19: return iteIt9320;
    case 0x3707: return productID == 0x5046 ? iteIt9335 : unknown;
    case 0x3188: return productID == 0x1000 ? iteUgreen25173 : unknown;
    case 0x1B3F: return etronEj511;
    case 0x0BDA: return productID == 0x2C01 ? realtekSav2503 : realtek;
    case 0x0FD9: return elgato;
    case 0x07CA: return productID == 0x1553 ? avermediaGc553Pro : avermedia;
    case 0x2935: return magewell;
    case 0x01D1: return actionsAm8352;
    case 0x04B4: return cypressFx3;
    case 0x1EDB: return blackmagic;
    case 0x1164: return productID == 0x7F08 ? yuanSc710 : productID == 0x7F09 ? yuanSc720 : unknown;
    case 0x1DE1: return vxisVx2758;
    case 0x1532: return razerRipsaw;
    case 0x1BCF: return sunplus;
    case 0x2109: return j5create;
    default: return unknown;
    }
}

std::optional<bool> supports4KCapture(ChipFamily family) {
    using enum ChipFamily;
    switch (family) {
    case ms2130s:
    case iteIt9335:
    case iteUsb9339:
    case iteUgreen25173:
    case realtekSav2503:
    case avermediaGc553Pro:
    case cypressFx3:
    case blackmagic:
    case yuanSc720:
    case razerRipsaw:
        return true;
    case ms2131s:
    case realtek:
    case elgato:
    case avermedia:
    case magewell:
    case unknown:
        return std::nullopt;
    case ms2109:
    case ms2130:
    case ms2131:
    case iteIt9320:
    case iteIt9910:
    case etronEj511:
    case actionsAm8352:
    case yuanSc710:
    case vxisVx2758:
    case sunplus:
    case j5create:
        return false;
    }
    return std::nullopt;
}

bool isMS2130OrMS2131(ChipFamily family) { return family == ChipFamily::ms2130 || family == ChipFamily::ms2131; }

ChipFamily detectCaptureChipFamily(const std::optional<USBDeviceInfo>& usbInfo, const QString& uniqueID,
                                   const std::optional<QString>& modelID) {
    if (usbInfo) {
        return chipFamilyFromUSBIDs(usbInfo->vendorID, usbInfo->productID);
    }
    // Here the "0x" prefix is required: an id without it is not taken as USB ids.
    if (const auto ids = USBRegistryIdentity::idsFromUniqueID(uniqueID, /*requirePrefix=*/true)) {
        const ChipFamily family = chipFamilyFromUSBIDs(ids->vendorID, ids->productID);
        if (family != ChipFamily::unknown) {
            return family;
        }
    }
    if (modelID) {
        if (const auto ids = USBRegistryIdentity::idsFromModelID(*modelID)) {
            return chipFamilyFromUSBIDs(ids->vendorID, ids->productID);
        }
    }
    return ChipFamily::unknown;
}

QString encodeBase64Label(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString decodeBase64Label(const char* base64) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(base64), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = toUtf16(*decoded);
    return toUtf16.hasError() ? QString() : text;
}

}  // namespace framewell
