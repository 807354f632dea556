#include "capture/USBDeviceInfo.h"

#include "capture/ChipFamily.h"

#include <array>

namespace framewell {

namespace {

// Labels are kept as standard Base64 of their UTF-8 text and decoded at each
// lookup, like every chip text of the capture layer.
struct VendorLabel {
    int vendorID;
    const char* base64;
};

constexpr std::array<VendorLabel, 20> vendorLabels{{
    {0x01D1, "4pqg77iPIEFjdGlvbnMgQU04MzUy"},      // "⚠️ Actions AM8352"
    {0x048D, "SVRFIFRlY2g="},                      // "ITE Tech"
    {0x04B4, "Q3lwcmVzcyBGWDM="},                  // "Cypress FX3"
    {0x07CA, "QVZlck1lZGlh"},                      // "AVerMedia"
    {0x0FD9, "RWxnYXRv"},                          // "Elgato"
    {0x1164, "WVVBTiAo6auY5Ym1KQ=="},              // "YUAN (高創)"
    {0x1532, "UmF6ZXI="},                          // "Razer"
    {0x1B3F, "R2VuZXJhbHBsdXM="},                  // "Generalplus"
    {0x1B80, "U3RhclRlY2ggLyBBZmF0ZWNo"},          // "StarTech / Afatech"
    {0x1BCF, "U3VucGx1cw=="},                      // "Sunplus"
    {0x1D19, "SVRFIFRlY2ggKEFmYVRlY2gp"},          // "ITE Tech (AfaTech)"
    {0x1DE1, "VHJlYXNMaW4="},                      // "TreasLin"
    {0x1EDB, "QmxhY2ttYWdpYyBEZXNpZ24="},          // "Blackmagic Design"
    {0x2109, "ajVjcmVhdGU="},                      // "j5create"
    {0x2935, "TWFnZXdlbGw="},                      // "Magewell"
    {0x2B77, "RXBpcGhhbg=="},                      // "Epiphan"
    {0x2B95, "UGVuZ28="},                          // "Pengo"
    {0x32E4, "SGFnaWJpcw=="},                      // "Hagibis"
    {0x345F, "TWFjcm9TaWxpY29uIChhbHQgVklEKQ=="},  // "MacroSilicon (alt VID)"
    {0x3842, "RVZHQQ=="},                          // "EVGA"
}};

constexpr int macroSiliconVendor = 0x534D;
constexpr const char* ms2131Label = "TVMyMTMxIChNYWNyb1NpbGljb24p";        // "MS2131 (MacroSilicon)"
constexpr const char* ms2109Label = "TVMyMTA5IChNYWNyb1NpbGljb24p";        // "MS2109 (MacroSilicon)"
constexpr const char* ms2130Label = "TVMyMTMwL1MgKE1hY3JvU2lsaWNvbik=";    // "MS2130/S (MacroSilicon)"

}  // namespace

std::optional<QString> USBDeviceInfo::captureChipDescription() const {
    const char* stored = nullptr;
    if (vendorID == macroSiliconVendor) {
        stored = productID == 0x2131 ? ms2131Label : productID == 0x2109 ? ms2109Label : ms2130Label;
    } else {
        for (const auto& entry : vendorLabels) {
            if (entry.vendorID == vendorID) {
                stored = entry.base64;
                break;
            }
        }
    }
    if (stored == nullptr) {
        return std::nullopt;
    }
    QString label = decodeBase64Label(stored);
    if (label.isEmpty()) {
        return std::nullopt;
    }
    return label;
}

QString usbIdPairText(int vendorID, int productID) {
    return QString::asprintf("0x%04X:0x%04X", static_cast<unsigned>(vendorID), static_cast<unsigned>(productID));
}

QString USBDeviceInfo::idPairText() const { return usbIdPairText(vendorID, productID); }

QString redactedSerialNumber(const QString& serialNumber) {
    return serialNumber.isEmpty() ? QString() : QString::fromLatin1(serialRedactedMarker);
}

}  // namespace framewell
