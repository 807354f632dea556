#pragma once

#include "capture/USBDeviceInfo.h"
#include "platform/RawValue.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace framewell {

// The capture-chip families the application adapts to. The raw value (the
// case name) is what log lines print after "chip=".
enum class ChipFamily {
    ms2109,
    ms2130,
    ms2130s,
    ms2131,
    ms2131s,
    iteIt9320,
    iteIt9335,
    iteIt9910,
    iteUsb9339,
    iteUgreen25173,
    etronEj511,
    realtekSav2503,
    realtek,
    elgato,
    avermediaGc553Pro,
    avermedia,
    magewell,
    actionsAm8352,
    cypressFx3,
    blackmagic,
    yuanSc710,
    yuanSc720,
    vxisVx2758,
    razerRipsaw,
    sunplus,
    j5create,
    unknown,
};

inline constexpr RawValueTable<ChipFamily, 27> chipFamilyRawValues{{
    {ChipFamily::ms2109, "ms2109"},
    {ChipFamily::ms2130, "ms2130"},
    {ChipFamily::ms2130s, "ms2130s"},
    {ChipFamily::ms2131, "ms2131"},
    {ChipFamily::ms2131s, "ms2131s"},
    {ChipFamily::iteIt9320, "iteIt9320"},
    {ChipFamily::iteIt9335, "iteIt9335"},
    {ChipFamily::iteIt9910, "iteIt9910"},
    {ChipFamily::iteUsb9339, "iteUsb9339"},
    {ChipFamily::iteUgreen25173, "iteUgreen25173"},
    {ChipFamily::etronEj511, "etronEj511"},
    {ChipFamily::realtekSav2503, "realtekSav2503"},
    {ChipFamily::realtek, "realtek"},
    {ChipFamily::elgato, "elgato"},
    {ChipFamily::avermediaGc553Pro, "avermediaGc553Pro"},
    {ChipFamily::avermedia, "avermedia"},
    {ChipFamily::magewell, "magewell"},
    {ChipFamily::actionsAm8352, "actionsAm8352"},
    {ChipFamily::cypressFx3, "cypressFx3"},
    {ChipFamily::blackmagic, "blackmagic"},
    {ChipFamily::yuanSc710, "yuanSc710"},
    {ChipFamily::yuanSc720, "yuanSc720"},
    {ChipFamily::vxisVx2758, "vxisVx2758"},
    {ChipFamily::razerRipsaw, "razerRipsaw"},
    {ChipFamily::sunplus, "sunplus"},
    {ChipFamily::j5create, "j5create"},
    {ChipFamily::unknown, "unknown"},
}};

inline QString rawValue(ChipFamily family) { return rawValueIn(chipFamilyRawValues, family); }

template <>
inline std::optional<ChipFamily> fromRawValue<ChipFamily>(QStringView text) {
    return fromRawValueIn(chipFamilyRawValues, text);
}

// Every family in declared order.
std::array<ChipFamily, 27> allChipFamilies();

// The family of a USB vendor and product id; unknown for an unlisted pair.
ChipFamily chipFamilyFromUSBIDs(int vendorID, int productID);

// Whether the family can capture 4K: true, false, or absent when undetermined.
std::optional<bool> supports4KCapture(ChipFamily family);

// True for ms2130 and ms2131 only (not their "s" variants).
bool isMS2130OrMS2131(ChipFamily family);

// The family of a video device: from its USB identity when there is one
// (whatever it gives), else from ids encoded in its unique id, else from its
// model id, else unknown.
ChipFamily detectCaptureChipFamily(const std::optional<USBDeviceInfo>& usbInfo, const QString& uniqueID,
                                   const std::optional<QString>& modelID);

// Standard Base64 of the text's UTF-8 bytes; empty for empty text. Chip
// labels and vendor names are printed in this form.
QString encodeBase64Label(const QString& text);

// The text of a stored standard-Base64 label; empty text when it is not valid
// Base64 or does not decode to valid UTF-8.
QString decodeBase64Label(const char* base64);

}  // namespace framewell
