#include "app/diagnostics/DisplayEdidReport.h"

#include "platform/DrmDisplays.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace framewell {

namespace {

// A short maker name per PNP id: the makers this product's users plug in
// most, not the registry's full list.
constexpr std::array<std::pair<const char*, const char*>, 64> pnpManufacturerTable{{
    {"ACI", "ASUS"},
    {"ACR", "Acer"},
    {"AOC", "AOC"},
    {"APP", "Apple"},
    {"AUO", "AU Optronics"},
    {"AUS", "ASUS"},
    {"AVM", "AVerMedia"},
    {"BMD", "Blackmagic Design"},
    {"BNQ", "BenQ"},
    {"BOE", "BOE Display"},
    {"CHA", "Changhong"},
    {"CMN", "Innolux/ChiMei"},
    {"CSO", "CSOT (TCL Panel)"},
    {"CVT", "CVTE / Seewo"},
    {"DEL", "Dell"},
    {"DON", "Denon"},
    {"ELG", "Elgato"},
    {"ENC", "EIZO"},
    {"EPS", "Epson"},
    {"GBT", "Gigabyte"},
    {"GIG", "Gigabyte"},
    {"GSM", "LG Electronics"},
    {"HAI", "Haier"},
    {"HIS", "Hisense"},
    {"HJW", "MacroSilicon/Capture"},
    {"HKC", "HKC"},
    {"HPN", "HP"},
    {"HUA", "Huawei"},
    {"HWP", "HP"},
    {"HWV", "Huawei"},
    {"INN", "Innocn"},
    {"IVM", "Iiyama"},
    {"IVO", "InfoVision"},
    {"JMG", "JMGO"},
    {"KON", "Konka"},
    {"KOO", "KOORUI"},
    {"KTC", "KTC"},
    {"LEN", "Lenovo"},
    {"LGD", "LG Display"},
    {"MEI", "Panasonic"},
    {"MSI", "MSI"},
    {"MSH", "MacroSilicon"},
    {"MTC", "Xiaomi / Redmi"},
    {"NEC", "NEC"},
    {"ONK", "Onkyo"},
    {"OPT", "Optoma"},
    {"PAN", "Panasonic"},
    {"PHL", "Philips"},
    {"PIO", "Pioneer"},
    {"RGT", "ASL/Capstone Default"},
    {"SAM", "Samsung"},
    {"SDC", "Samsung Display"},
    {"SHP", "Sharp"},
    {"SKW", "Skyworth"},
    {"SNC", "SANC"},
    {"SNY", "Sony"},
    {"TCL", "TCL"},
    {"TOS", "Toshiba"},
    {"TTN", "Titan Army"},
    {"VIZ", "Vizio"},
    {"VSC", "ViewSonic"},
    {"XGM", "XGIMI"},
    {"XMI", "Xiaomi"},
    {"YMH", "Yamaha"},
}};

constexpr int descriptorOffsets[] = {54, 72, 90, 108};
constexpr int descriptorSize = 18;

const QString roleActiveBuiltin = QStringLiteral("active_builtin");
const QString roleActiveExternal = QStringLiteral("active_external");
const QString roleCachedReference = QStringLiteral("cached_reference");

const QString riskChecksumOrHeader = QStringLiteral("edid_checksum_or_header_invalid");
const QString riskNoCea = QStringLiteral("no_cea861_extension_dvi_or_legacy_monitor");
const QString riskHdmi14Bandwidth = QStringLiteral("hdmi14_bandwidth_cap_300mhz_4k30_max");
const QString riskLegacyPrefix = QStringLiteral("legacy_display_manufactured_");
const QString riskHdrOrYcbcr420 = QStringLiteral("hdr_or_ycbcr420_negotiation_present");

constexpr quint32 ouiHdmi14 = 0x000C03;
constexpr quint32 ouiHdmiForum = 0xC45DD8;

// Byte i of the EDID as an unsigned value.
class Bytes {
public:
    explicit Bytes(const QByteArray& bytes) : bytes_(bytes) {}
    int operator[](qsizetype i) const { return static_cast<unsigned char>(bytes_[i]); }

private:
    const QByteArray& bytes_;
};

bool blockChecksumOk(const Bytes& b, qsizetype start) {
    int sum = 0;
    for (qsizetype i = start; i < start + EdidInfo::blockSize; ++i) {
        sum += b[i];
    }
    return sum % 256 == 0;
}

// A display descriptor (not a timing) with the given tag at `at`.
bool isDisplayDescriptor(const Bytes& b, qsizetype at, int tag) {
    return b[at] == 0 && b[at + 1] == 0 && b[at + 3] == tag;
}

// Descriptor text: bytes 5.. up to the first 0x00 or 0x0A (at most through
// byte 17), ASCII only, blanks and tabs trimmed. Nothing when the bytes are
// not ASCII or the text is empty.
std::optional<QString> descriptorText(const Bytes& b, qsizetype at) {
    QString text;
    for (qsizetype i = at + 5; i < at + descriptorSize; ++i) {
        const int c = b[i];
        if (c == 0x00 || c == 0x0A) {
            break;
        }
        if (c > 0x7F) {
            return std::nullopt;
        }
        text += QChar(c);
    }
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text[first])) {
        ++first;
    }
    while (last > first && isBlank(text[last - 1])) {
        --last;
    }
    text = text.mid(first, last - first);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

EdidDetailedTiming decodeTiming(const Bytes& b, qsizetype at) {
    auto d = [&](int i) { return b[at + i]; };
    EdidDetailedTiming t;
    t.pixelClock10kHz = d(0) + 256 * d(1);
    t.hActive = d(2) + 16 * (d(4) & 0xF0);
    t.hBlank = d(3) + 256 * (d(4) & 0x0F);
    t.vActive = d(5) + 16 * (d(7) & 0xF0);
    t.vBlank = d(6) + 256 * (d(7) & 0x0F);
    t.hSyncOffset = d(8) + 4 * (d(11) & 0xC0);
    t.hSyncWidth = d(9) + 16 * (d(11) & 0x30);
    t.vSyncOffset = (d(10) >> 4) + 4 * (d(11) & 0x0C);
    t.vSyncWidth = (d(10) & 0x0F) + 16 * (d(11) & 0x03);
    t.widthMm = d(12) + 16 * (d(14) & 0xF0);
    t.heightMm = d(13) + 256 * (d(14) & 0x0F);
    t.hBorder = d(15);
    t.vBorder = d(16);
    t.interlaced = (d(17) & 0x80) != 0;
    return t;
}

EdidRangeLimits decodeRangeLimits(const Bytes& b, qsizetype at, bool hasRateOffsets) {
    EdidRangeLimits limits;
    limits.minVerticalHz = b[at + 5];
    limits.maxVerticalHz = b[at + 6];
    limits.minHorizontalKHz = b[at + 7];
    limits.maxHorizontalKHz = b[at + 8];
    limits.maxPixelClockMHz = b[at + 9] * 10;
    if (hasRateOffsets) {
        // Byte 4: bit 1 adds 255 to the maximum vertical rate, bit 0 (only
        // with bit 1) to the minimum; bits 3 and 2 likewise for horizontal.
        const int flags = b[at + 4];
        if (flags & 0x02) {
            limits.maxVerticalHz += 255;
            if (flags & 0x01) {
                limits.minVerticalHz += 255;
            }
        }
        if (flags & 0x08) {
            limits.maxHorizontalKHz += 255;
            if (flags & 0x04) {
                limits.minHorizontalKHz += 255;
            }
        }
    }
    return limits;
}

// The data block collection of the CTA-861 extension starting at `start`.
EdidCtaCapabilities decodeCta(const Bytes& b, qsizetype start) {
    EdidCtaCapabilities caps;
    auto e = [&](int i) { return b[start + i]; };
    const int d = e(2);
    const int end = std::min(std::max(d, 4), 127);
    if (d <= 4) {
        return caps;
    }
    int o = 4;
    while (o < end) {
        const int tag = e(o) >> 5;
        const int length = e(o) & 0x1F;
        if (o + length + 1 > end) {
            break;
        }
        switch (tag) {
            case 1:
                caps.hasAudioBlock = true;
                break;
            case 2:
                for (int i = 1; i <= length; ++i) {
                    caps.videoVics.push_back(e(o + i) & 0x7F);
                }
                break;
            case 3:
                if (length >= 3) {
                    const quint32 oui = quint32(e(o + 1)) | quint32(e(o + 2)) << 8 | quint32(e(o + 3)) << 16;
                    if (oui == ouiHdmi14 && length >= 7) {
                        caps.hdmi14MaxTmdsMHz = e(o + 7) * 5;
                    } else if (oui == ouiHdmiForum) {
                        caps.hasHdmiForumVsdb = true;
                        if (length >= 5) {
                            caps.hdmi20MaxTmdsMHz = e(o + 5) * 5;
                        }
                    }
                }
                break;
            case 7:
                if (length != 0) {
                    const int extendedTag = e(o + 1);
                    if (extendedTag == 6) {
                        caps.hasHdrStaticMetadata = true;
                    } else if (extendedTag == 14 || extendedTag == 15) {
                        caps.hasYcbcr420 = true;
                    }
                }
                break;
            default:
                break;
        }
        o += length + 1;
    }
    return caps;
}

QString hex16(quint16 value) {
    return QString::asprintf("0x%04X", unsigned{value});
}

QString rawHex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

double roundedToHundredths(double value) {
    return std::round(value * 100.0) / 100.0;  // half away from zero
}

QJsonObject timingJson(const EdidDetailedTiming& timing) {
    return QJsonObject{
        {QStringLiteral("width"), timing.hActive},
        {QStringLiteral("height"), timing.vActive},
        {QStringLiteral("refresh_hz"), roundedToHundredths(timing.refreshHz())},
        {QStringLiteral("pixel_clock_mhz"), timing.pixelClockMHz()},
    };
}

QJsonObject ceaJson(const EdidCtaCapabilities& caps) {
    QJsonArray vics;
    const std::size_t shown = std::min<std::size_t>(caps.videoVics.size(), 24);
    for (std::size_t i = 0; i < shown; ++i) {
        vics.append(caps.videoVics[i]);
    }
    return QJsonObject{
        {QStringLiteral("has_hdr_static_metadata"), caps.hasHdrStaticMetadata},
        {QStringLiteral("has_hdmi_forum_vsdb"), caps.hasHdmiForumVsdb},
        {QStringLiteral("has_ycbcr420"), caps.hasYcbcr420},
        {QStringLiteral("has_audio_block"), caps.hasAudioBlock},
        {QStringLiteral("hdmi14_max_tmds_mhz"), caps.hdmi14MaxTmdsMHz},
        {QStringLiteral("hdmi20_max_tmds_mhz"), caps.hdmi20MaxTmdsMHz},
        {QStringLiteral("video_vics"), vics},
    };
}

QString edidKey(quint16 vendor, quint16 product) {
    return QString::number(vendor) + QLatin1Char(':') + QString::number(product);
}

// The role of an EDID found on a connector that is not driven. The embedded
// panel stays the built-in display while it is switched off (a closed lid);
// otherwise a display of the same make and model as an active one is taken
// for it, and anything else is a leftover of an earlier connection.
QString inactiveConnectorRole(const platform::DrmConnector& connector, const std::optional<EdidInfo>& info,
                              const QSet<QString>& builtinKeys, const QSet<QString>& externalKeys) {
    if (connector.isEmbeddedPanel()) {
        return roleActiveBuiltin;
    }
    const QString key = info ? edidKey(info->vendorIdRaw, info->productCode) : edidKey(0, 0);
    if (builtinKeys.contains(key)) {
        return roleActiveBuiltin;
    }
    if (externalKeys.contains(key)) {
        return roleActiveExternal;
    }
    if (info && info->manufacturerPnp == QLatin1String("APP")) {
        return roleActiveBuiltin;
    }
    return roleCachedReference;
}

QJsonObject activeDisplayEntry(const platform::DrmConnector& connector, const std::optional<EdidInfo>& info,
                               bool redactSerialNumbers) {
    QJsonObject entry;
    if (connector.connectorId) {
        entry.insert(QStringLiteral("display_id"), qint64{*connector.connectorId});
    }
    if (info) {
        entry.insert(QStringLiteral("vendor_number"), hex16(info->vendorIdRaw));
        entry.insert(QStringLiteral("model_number"), hex16(info->productCode));
        if (!redactSerialNumbers) {
            entry.insert(QStringLiteral("serial_number"), qint64{info->serialNumber});
        }
    }
    entry.insert(QStringLiteral("is_builtin"), connector.isEmbeddedPanel());
    if (const auto size = connector.firstModeSize()) {
        entry.insert(QStringLiteral("pixels_wide"), size->width());
        entry.insert(QStringLiteral("pixels_high"), size->height());
    }
    return entry;
}

}  // namespace

double EdidDetailedTiming::pixelClockMHz() const {
    return pixelClock10kHz / 100.0;
}

double EdidDetailedTiming::refreshHz() const {
    const double total = double(hActive + hBlank) * double(vActive + vBlank);
    return total == 0.0 ? 0.0 : pixelClock10kHz * 10000.0 / total;
}

std::optional<EdidInfo> EdidInfo::parse(const QByteArray& bytes) {
    if (bytes.size() < blockSize) {
        return std::nullopt;
    }
    const Bytes b(bytes);
    EdidInfo info;

    static constexpr int header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    info.headerValid = std::equal(std::begin(header), std::end(header), bytes.cbegin(), [](int expected, char actual) {
        return expected == static_cast<unsigned char>(actual);
    });

    info.vendorIdRaw = static_cast<quint16>(b[8] << 8 | b[9]);
    for (const int shift : {10, 5, 0}) {
        info.manufacturerPnp += QChar(((info.vendorIdRaw >> shift) & 0x1F) + 64);
    }
    info.productCode = static_cast<quint16>(b[10] | b[11] << 8);
    info.serialNumber = quint32(b[12]) | quint32(b[13]) << 8 | quint32(b[14]) << 16 | quint32(b[15]) << 24;
    info.manufactureWeek = b[16];
    info.manufactureYear = b[17] + 1990;
    info.version = b[18];
    info.revision = b[19];
    info.extensionBlockCount = b[126];
    info.block0ChecksumOk = blockChecksumOk(b, 0);

    const bool hasRateOffsets = info.version > 1 || (info.version == 1 && info.revision >= 4);
    for (const int at : descriptorOffsets) {
        if (b[at] != 0 || b[at + 1] != 0) {
            const EdidDetailedTiming timing = decodeTiming(b, at);
            if (at == descriptorOffsets[0]) {
                info.preferredTiming = timing;
            }
            info.detailedTimings.push_back(timing);
        } else if (isDisplayDescriptor(b, at, 0xFC)) {
            if (auto text = descriptorText(b, at)) {
                info.monitorName = std::move(text);
            }
        } else if (isDisplayDescriptor(b, at, 0xFF)) {
            if (auto text = descriptorText(b, at)) {
                info.serialText = std::move(text);
            }
        } else if (isDisplayDescriptor(b, at, 0xFD)) {
            info.rangeLimits = decodeRangeLimits(b, at, hasRateOffsets);
        }
    }

    const bool ctaRead = bytes.size() >= 2 * blockSize && b[blockSize] == 0x02;
    if (ctaRead) {
        info.block1ChecksumOk = blockChecksumOk(b, blockSize);
        info.ceaRevision = b[blockSize + 1];
        info.cea = decodeCta(b, blockSize);
    }

    if (!info.headerValid || !info.block0ChecksumOk || (ctaRead && !*info.block1ChecksumOk)) {
        info.compatibilityRisks.append(riskChecksumOrHeader);
    }
    if (bytes.size() == blockSize || info.extensionBlockCount == 0) {
        info.compatibilityRisks.append(riskNoCea);
    }
    const int hdmi14 = info.cea ? info.cea->hdmi14MaxTmdsMHz : 0;
    const bool forum = info.cea && info.cea->hasHdmiForumVsdb;
    if (hdmi14 >= 1 && hdmi14 <= 300 && !forum) {
        info.compatibilityRisks.append(riskHdmi14Bandwidth);
    }
    if (b[17] >= 1 && b[17] <= 28) {
        info.compatibilityRisks.append(riskLegacyPrefix + QString::number(info.manufactureYear));
    }
    if (info.cea && (info.cea->hasHdrStaticMetadata || info.cea->hasYcbcr420)) {
        info.compatibilityRisks.append(riskHdrOrYcbcr420);
    }

    info.isChipDefault = info.manufacturerPnp == QLatin1String("RGT") && info.productCode == 0x5211;
    if (info.isChipDefault) {
        info.recommendedPreset = QStringLiteral("chip_default_fallback");
    } else if (info.compatibilityRisks.contains(riskHdmi14Bandwidth) || info.compatibilityRisks.contains(riskNoCea) ||
               info.compatibilityRisks.contains(riskChecksumOrHeader)) {
        info.recommendedPreset = QStringLiteral("safe_sdr8");
    } else {
        info.recommendedPreset = QStringLiteral("standard");
    }
    return info;
}

PnpManufacturer pnpManufacturerName(const QString& code) {
    const QString upper = code.toUpper();
    for (const auto& [id, name] : pnpManufacturerTable) {
        if (upper == QLatin1String(id)) {
            return {QString::fromUtf8(name), true};
        }
    }
    return {QStringLiteral("Unknown (") + code + QLatin1Char(')'), false};
}

QJsonObject parseEDID(const QByteArray& bytes) {
    QJsonObject result{
        {QStringLiteral("raw_len"), bytes.size()},
        {QStringLiteral("raw_hex"), rawHex(bytes)},
    };
    const std::optional<EdidInfo> parsed = EdidInfo::parse(bytes);
    if (!parsed) {
        result.insert(QStringLiteral("parse_error"), QStringLiteral("edid_shorter_than_128_bytes"));
        return result;
    }
    const EdidInfo& info = *parsed;
    const PnpManufacturer maker = pnpManufacturerName(info.manufacturerPnp);
    result.insert(QStringLiteral("header_valid"), info.headerValid);
    result.insert(QStringLiteral("manufacturer_pnp"), info.manufacturerPnp);
    result.insert(QStringLiteral("manufacturer_name"), maker.name);
    result.insert(QStringLiteral("pnp_db_matched"), maker.matched);
    result.insert(QStringLiteral("pnp_db_source"), QStringLiteral("hwdata/pnp.ids (offline)"));
    result.insert(QStringLiteral("vendor_id_raw"), info.vendorIdRaw);
    result.insert(QStringLiteral("product_code"), hex16(info.productCode));
    result.insert(QStringLiteral("product_code_raw"), info.productCode);
    result.insert(QStringLiteral("manufacture_week"), info.manufactureWeek);
    result.insert(QStringLiteral("manufacture_year"), info.manufactureYear);
    result.insert(QStringLiteral("edid_version"),
                  QString::number(info.version) + QLatin1Char('.') + QString::number(info.revision));
    result.insert(QStringLiteral("extension_block_count"), info.extensionBlockCount);
    result.insert(QStringLiteral("block0_checksum_ok"), info.block0ChecksumOk);
    if (info.preferredTiming) {
        result.insert(QStringLiteral("preferred_timing"), timingJson(*info.preferredTiming));
    }
    if (info.monitorName) {
        result.insert(QStringLiteral("monitor_name"), *info.monitorName);
    }
    if (info.cea) {
        result.insert(QStringLiteral("block1_checksum_ok"), *info.block1ChecksumOk);
        result.insert(QStringLiteral("cea_revision"), *info.ceaRevision);
        result.insert(QStringLiteral("cea_capabilities"), ceaJson(*info.cea));
    }
    result.insert(QStringLiteral("compatibility_risks"), QJsonArray::fromStringList(info.compatibilityRisks));
    result.insert(QStringLiteral("is_chip_default_edid"), info.isChipDefault);
    result.insert(QStringLiteral("recommended_preset"), info.recommendedPreset);
    return result;
}

namespace {

int byteSum(const QByteArray& bytes, qsizetype from, qsizetype to) {
    int sum = 0;
    for (qsizetype i = from; i < to; ++i) {
        sum += static_cast<unsigned char>(bytes[i]);
    }
    return sum;
}

// Adds to the byte at `at` what the bytes it balances lost, so their sum
// modulo 256 (checksum byte included) is what it was before `sumBefore`
// turned into the present sum of [from, to).
void rebalance(QByteArray& bytes, qsizetype at, int sumBefore, qsizetype from, qsizetype to) {
    const int lost = sumBefore - byteSum(bytes, from, to);
    const int value = static_cast<unsigned char>(bytes[at]);
    bytes[at] = static_cast<char>(((value + lost) % 256 + 256) % 256);
}

void zeroBytes(QByteArray& bytes, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < std::min(to, bytes.size()); ++i) {
        bytes[i] = 0;
    }
}

// The text of every serial-number display descriptor (tag 0xFF) among the
// 18-byte descriptors at `offsets`, as far as the bytes reach.
void zeroSerialDescriptors(QByteArray& bytes, std::span<const int> offsets) {
    for (const int at : offsets) {
        if (at + 3 >= bytes.size()) {
            break;
        }
        if (isDisplayDescriptor(Bytes(bytes), at, 0xFF)) {
            zeroBytes(bytes, at + 5, at + descriptorSize);
        }
    }
}

// A CTA-861 block keeps its detailed timing descriptors from the offset in
// byte 2 up to the checksum; display descriptors may sit among them.
void redactCtaBlock(QByteArray& bytes, qsizetype start) {
    const int dtdOffset = static_cast<unsigned char>(bytes[start + 2]);
    if (dtdOffset < 4) {
        return;
    }
    std::vector<int> offsets;
    for (qsizetype at = start + dtdOffset; at + descriptorSize <= start + EdidInfo::blockSize - 1;
         at += descriptorSize) {
        offsets.push_back(static_cast<int>(at));
    }
    zeroSerialDescriptors(bytes, offsets);
}

// A DisplayID section inside an EDID extension block: byte 1 version, byte 2
// the data blocks' length, bytes 3-4 product type and extension count, the
// data blocks from byte 5 (tag, revision, payload length, payload), then the
// section's own checksum. A Product Identification block (tag 0x00 in
// version 1, 0x20 in version 2) carries a 4-byte serial number at payload
// bytes 5-8; it is zeroed and the section checksum balanced again.
void redactDisplayIdBlock(QByteArray& bytes, qsizetype start) {
    const qsizetype dataStart = start + 5;
    const qsizetype sectionChecksum = dataStart + static_cast<unsigned char>(bytes[start + 2]);
    if (sectionChecksum >= start + EdidInfo::blockSize - 1) {
        return;
    }
    const int sectionSum = byteSum(bytes, start + 1, sectionChecksum);
    for (qsizetype at = dataStart; at + 3 <= sectionChecksum;) {
        const int tag = static_cast<unsigned char>(bytes[at]);
        const qsizetype payload = at + 3;
        const qsizetype payloadEnd = payload + static_cast<unsigned char>(bytes[at + 2]);
        if (payloadEnd > sectionChecksum) {
            break;
        }
        if ((tag == 0x00 || tag == 0x20) && payloadEnd - payload >= 9) {
            zeroBytes(bytes, payload + 5, payload + 9);
        }
        at = payloadEnd;
    }
    rebalance(bytes, sectionChecksum, sectionSum, start + 1, sectionChecksum);
}

}  // namespace

QByteArray redactEdidSerialNumbers(const QByteArray& edid) {
    constexpr qsizetype blockSize = EdidInfo::blockSize;
    QByteArray out = edid;

    // Base block, as far as it reaches.
    const int baseSum = byteSum(out, 0, std::min(out.size(), blockSize - 1));
    zeroBytes(out, 12, 16);
    zeroSerialDescriptors(out, descriptorOffsets);
    if (out.size() >= blockSize) {
        rebalance(out, blockSize - 1, baseSum, 0, blockSize - 1);
    }

    // Every whole extension block of a kind that can carry a serial.
    for (qsizetype start = blockSize; start + blockSize <= out.size(); start += blockSize) {
        const int blockSum = byteSum(out, start, start + blockSize - 1);
        switch (static_cast<unsigned char>(out[start])) {
        case 0x02: redactCtaBlock(out, start); break;
        case 0x70: redactDisplayIdBlock(out, start); break;
        default: continue;
        }
        rebalance(out, start + blockSize - 1, blockSum, start, start + blockSize - 1);
    }
    return out;
}

int edidRoleRank(const QString& role) {
    if (role == roleActiveExternal) {
        return 0;
    }
    if (role == roleActiveBuiltin) {
        return 1;
    }
    return 2;
}

QJsonObject collectDisplayEDIDReport() {
    return collectDisplayEDIDReport(DisplayEdidReportOptions{});
}

QJsonObject collectDisplayEDIDReport(const DisplayEdidReportOptions& options) {
    const std::vector<platform::DrmConnector> connectors = platform::DrmDisplays::connectors(options.root);

    QJsonArray activeDisplays;
    QSet<QString> builtinKeys;
    QSet<QString> externalKeys;
    std::vector<QJsonObject> entries;
    QSet<QString> recordedHex;

    // The first finding of an EDID wins: active displays come first.
    auto record = [&](const platform::DrmConnector& connector, const QString& role) {
        const QString hex = rawHex(connector.edid);
        if (recordedHex.contains(hex)) {
            return;
        }
        recordedHex.insert(hex);
        QJsonObject entry = parseEDID(connector.edid);
        if (options.redactSerialNumbers) {
            entry.insert(QStringLiteral("raw_hex"), rawHex(redactEdidSerialNumbers(connector.edid)));
        }
        entry.insert(QStringLiteral("source_class"), QStringLiteral("drm"));
        entry.insert(QStringLiteral("source_property"), QStringLiteral("edid"));
        entry.insert(QStringLiteral("location"), connector.name);
        entry.insert(QStringLiteral("connection_role"), role);
        entries.push_back(std::move(entry));
    };

    for (const platform::DrmConnector& connector : connectors) {
        if (!connector.isActive()) {
            continue;
        }
        const std::optional<EdidInfo> info = EdidInfo::parse(connector.edid);
        activeDisplays.append(activeDisplayEntry(connector, info, options.redactSerialNumbers));
        const bool builtin = connector.isEmbeddedPanel();
        if (info) {
            (builtin ? builtinKeys : externalKeys).insert(edidKey(info->vendorIdRaw, info->productCode));
        }
        if (!connector.edid.isEmpty()) {
            record(connector, builtin ? roleActiveBuiltin : roleActiveExternal);
        }
    }
    for (const platform::DrmConnector& connector : connectors) {
        if (connector.isActive() || connector.edid.isEmpty()) {
            continue;
        }
        record(connector, inactiveConnectorRole(connector, EdidInfo::parse(connector.edid), builtinKeys, externalKeys));
    }

    std::stable_sort(entries.begin(), entries.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return edidRoleRank(a.value(QStringLiteral("connection_role")).toString()) <
               edidRoleRank(b.value(QStringLiteral("connection_role")).toString());
    });
    QJsonArray edidEntries;
    for (QJsonObject& entry : entries) {
        edidEntries.append(std::move(entry));
    }

    return QJsonObject{
        {QStringLiteral("schema_version"), QStringLiteral("1.1.0")},
        {QStringLiteral("platform"), QStringLiteral("macos")},
        {QStringLiteral("collected_at"), options.clock->currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("active_displays"), activeDisplays},
        {QStringLiteral("edid_entries"), edidEntries},
    };
}

}  // namespace framewell
