#include "app/diagnostics/DisplayEdidReport.h"

#include "support/EdidTestBuilder.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

using namespace framewell;
using framewell::test::CtaBlockBuilder;
using framewell::test::EdidBuilder;
using framewell::test::TempDir;
using framewell::test::TimingValues;

namespace {

QString json(const QJsonValue& value) {
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented));
    }
    return value.toVariant().toString();
}

QStringList strings(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        out.append(item.toString());
    }
    return out;
}

QStringList sortedKeys(const QJsonObject& object) {
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

int byteAt(const QByteArray& bytes, qsizetype i) {
    return static_cast<unsigned char>(bytes[i]);
}

int blockSum(const QByteArray& bytes, qsizetype start) {
    int sum = 0;
    for (qsizetype i = start; i < start + 128; ++i) {
        sum += byteAt(bytes, i);
    }
    return sum % 256;
}

// A 1.3 EDID as edid-decode reads it: DEL, model 4660, serial 16909060,
// week 12 of 2020, 1920x1080 at 60 Hz and 148.5 MHz, 'Test Monitor',
// serial 'SN123456', 56-76 Hz V, 30-83 kHz H, max dotclock 170 MHz.
const char* const referenceEdidHex =
    "00 ff ff ff ff ff ff 00 10 ac 34 12 04 03 02 01"
    "0c 1e 01 03 80 35 1e 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 02 3a 80 18 71 38 2d 40 58 2c"
    "45 00 11 2c 21 00 00 1e 00 00 00 fc 00 54 65 73"
    "74 20 4d 6f 6e 69 74 6f 72 0a 00 00 00 ff 00 53"
    "4e 31 32 33 34 35 36 0a 20 20 20 20 00 00 00 fd"
    "00 38 4c 1e 53 11 00 0a 20 20 20 20 20 20 00 f0";

QByteArray referenceEdid() {
    QByteArray hex(referenceEdidHex);
    return QByteArray::fromHex(hex.replace(' ', ""));
}

// A built-in laptop panel.
QByteArray panelEdid() {
    return EdidBuilder()
        .manufacturer("BOE")
        .productCode(0x0A1B)
        .serialNumber(0)
        .made(1, 32)
        .version(1, 4)
        .timing(0, TimingValues{27850, 2560, 160, 48, 32, 1600, 46, 3, 6, 344, 215, false})
        .extensionCount(0)
        .build();
}

struct Connector {
    QString name;
    QByteArray status;
    QByteArray enabled;
    QByteArray edid;
    QByteArray modes;
    QByteArray connectorId;  // empty: no such attribute
};

void writeUnder(const QString& folder, const QString& name, const QByteArray& bytes) {
    QFile file(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.fileName().toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void writeConnector(const QString& root, const Connector& c) {
    const QString folder = root + QStringLiteral("/sys/class/drm/") + c.name;
    ASSERT_TRUE(QDir().mkpath(folder));
    writeUnder(folder, QStringLiteral("status"), c.status + '\n');
    writeUnder(folder, QStringLiteral("enabled"), c.enabled + '\n');
    writeUnder(folder, QStringLiteral("edid"), c.edid);
    writeUnder(folder, QStringLiteral("modes"), c.modes);
    if (!c.connectorId.isEmpty()) {
        writeUnder(folder, QStringLiteral("connector_id"), c.connectorId + '\n');
    }
}

QJsonObject entryAt(const QJsonObject& report, const QString& location) {
    for (const QJsonValue& entry : report.value(QStringLiteral("edid_entries")).toArray()) {
        if (entry.toObject().value(QStringLiteral("location")).toString() == location) {
            return entry.toObject();
        }
    }
    return {};
}

QJsonObject withoutKeys(QJsonObject object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        object.remove(QLatin1String(key));
    }
    return object;
}

}  // namespace

// ---------------------------------------------------------------------------
// EDID decoding

TEST(EdidParse, ReadsAnEdidTheWayEdidDecodeDoes) {
    const QByteArray bytes = referenceEdid();
    ASSERT_EQ(bytes.size(), 128);

    const auto info = EdidInfo::parse(bytes);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->headerValid);
    EXPECT_EQ(info->manufacturerPnp, QStringLiteral("DEL"));
    EXPECT_EQ(info->productCode, 4660);
    EXPECT_EQ(info->serialNumber, 16909060u);
    EXPECT_EQ(info->manufactureWeek, 12);
    EXPECT_EQ(info->manufactureYear, 2020);
    EXPECT_EQ(info->version, 1);
    EXPECT_EQ(info->revision, 3);
    EXPECT_TRUE(info->block0ChecksumOk);
    ASSERT_TRUE(info->preferredTiming);
    EXPECT_EQ(info->preferredTiming->hActive, 1920);
    EXPECT_EQ(info->preferredTiming->vActive, 1080);
    EXPECT_DOUBLE_EQ(info->preferredTiming->pixelClockMHz(), 148.5);
    EXPECT_DOUBLE_EQ(info->preferredTiming->refreshHz(), 60.0);
    // Hfront 88 Hsync 44, Vfront 4 Vsync 5, 529 mm x 300 mm.
    EXPECT_EQ(info->preferredTiming->hSyncOffset, 88);
    EXPECT_EQ(info->preferredTiming->hSyncWidth, 44);
    EXPECT_EQ(info->preferredTiming->vSyncOffset, 4);
    EXPECT_EQ(info->preferredTiming->vSyncWidth, 5);
    EXPECT_EQ(info->preferredTiming->widthMm, 529);
    EXPECT_EQ(info->preferredTiming->heightMm, 300);
    EXPECT_EQ(info->monitorName, QStringLiteral("Test Monitor"));
    EXPECT_EQ(info->serialText, QStringLiteral("SN123456"));
    ASSERT_TRUE(info->rangeLimits);
    EXPECT_EQ(info->rangeLimits->minVerticalHz, 56);
    EXPECT_EQ(info->rangeLimits->maxVerticalHz, 76);
    EXPECT_EQ(info->rangeLimits->minHorizontalKHz, 30);
    EXPECT_EQ(info->rangeLimits->maxHorizontalKHz, 83);
    EXPECT_EQ(info->rangeLimits->maxPixelClockMHz, 170);
}

TEST(EdidParse, DictionaryOfTheBase13Monitor) {
    const QByteArray bytes = test::monitor13().build();
    const QJsonObject expected{
        {"raw_len", 128},
        {"raw_hex", QString::fromLatin1(bytes.toHex())},
        {"header_valid", true},
        {"manufacturer_pnp", "DEL"},
        {"manufacturer_name", "Dell"},
        {"pnp_db_matched", true},
        {"pnp_db_source", "hwdata/pnp.ids (offline)"},
        {"vendor_id_raw", 0x10AC},
        {"product_code", "0xA0B1"},
        {"product_code_raw", 0xA0B1},
        {"manufacture_week", 12},
        {"manufacture_year", 2020},
        {"edid_version", "1.3"},
        {"extension_block_count", 0},
        {"block0_checksum_ok", true},
        {"preferred_timing",
         QJsonObject{{"width", 1920}, {"height", 1080}, {"refresh_hz", 60.0}, {"pixel_clock_mhz", 148.5}}},
        {"monitor_name", "DELL U2720Q"},
        {"compatibility_risks", QJsonArray{"no_cea861_extension_dvi_or_legacy_monitor"}},
        {"is_chip_default_edid", false},
        {"recommended_preset", "safe_sdr8"},
    };
    EXPECT_EQ(json(parseEDID(bytes)), json(expected));

    const auto info = EdidInfo::parse(bytes);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->serialNumber, 0x31323334u);
    EXPECT_EQ(info->serialText, QStringLiteral("CN0ABC123XYZ"));
    ASSERT_EQ(info->detailedTimings.size(), 1u);
}

TEST(EdidParse, The14MonitorWithBadChecksumStillDecodes) {
    const QByteArray bytes = test::monitor14BadChecksum().build();
    const QJsonObject dict = parseEDID(bytes);
    EXPECT_EQ(dict.value("edid_version").toString(), QStringLiteral("1.4"));
    EXPECT_EQ(dict.value("extension_block_count").toInt(), 1);
    EXPECT_FALSE(dict.value("block0_checksum_ok").toBool());
    EXPECT_TRUE(dict.value("header_valid").toBool());
    EXPECT_EQ(dict.value("manufacturer_name").toString(), QStringLiteral("LG Electronics"));
    EXPECT_EQ(dict.value("monitor_name").toString(), QStringLiteral("LG HDR 4K"));
    EXPECT_FALSE(dict.contains("cea_capabilities"));
    // Exactly 128 bytes: no extension was read, whatever byte 126 says.
    EXPECT_EQ(strings(dict.value("compatibility_risks")),
              (QStringList{"edid_checksum_or_header_invalid", "no_cea861_extension_dvi_or_legacy_monitor"}));
    EXPECT_EQ(dict.value("recommended_preset").toString(), QStringLiteral("safe_sdr8"));

    const auto info = EdidInfo::parse(bytes);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->detailedTimings.size(), 2u);
    const TimingValues want = test::timingWithUpperBits();
    const EdidDetailedTiming& t = info->detailedTimings[0];
    EXPECT_EQ(t.pixelClock10kHz, want.pixelClock10kHz);
    EXPECT_EQ(t.hActive, want.hActive);
    EXPECT_EQ(t.hBlank, want.hBlank);
    EXPECT_EQ(t.hSyncOffset, want.hFront);
    EXPECT_EQ(t.hSyncWidth, want.hSync);
    EXPECT_EQ(t.vActive, want.vActive);
    EXPECT_EQ(t.vBlank, want.vBlank);
    EXPECT_EQ(t.vSyncOffset, want.vFront);
    EXPECT_EQ(t.vSyncWidth, want.vSync);
    EXPECT_EQ(t.widthMm, want.widthMm);
    EXPECT_EQ(t.heightMm, want.heightMm);
    EXPECT_EQ(info->detailedTimings[1].hActive, 1920);
    ASSERT_TRUE(info->rangeLimits);
    EXPECT_EQ(info->rangeLimits->minVerticalHz, 40);
    EXPECT_EQ(info->rangeLimits->maxVerticalHz, 265);
    EXPECT_EQ(info->rangeLimits->minHorizontalKHz, 265);
    EXPECT_EQ(info->rangeLimits->maxHorizontalKHz, 295);
    EXPECT_EQ(info->rangeLimits->maxPixelClockMHz, 600);
}

TEST(EdidParse, RateOffsetsOnlyApplyFromVersion14) {
    const QByteArray bytes = test::monitor14BadChecksum().version(1, 3).build();
    const auto info = EdidInfo::parse(bytes);
    ASSERT_TRUE(info && info->rangeLimits);
    EXPECT_EQ(info->rangeLimits->maxVerticalHz, 10);
    EXPECT_EQ(info->rangeLimits->minHorizontalKHz, 10);
}

TEST(EdidParse, ShorterThanOneBlockGivesOnlyTheRawBytesAndAnError) {
    for (const QByteArray& bytes : {test::monitor13().build().left(127), test::truncatedEdid(), QByteArray()}) {
        const QJsonObject dict = parseEDID(bytes);
        EXPECT_EQ(sortedKeys(dict), (QStringList{"parse_error", "raw_hex", "raw_len"}));
        EXPECT_EQ(dict.value("raw_len").toInt(), bytes.size());
        EXPECT_EQ(dict.value("raw_hex").toString(), QString::fromLatin1(bytes.toHex()));
        EXPECT_EQ(dict.value("parse_error").toString(), QStringLiteral("edid_shorter_than_128_bytes"));
        EXPECT_FALSE(EdidInfo::parse(bytes));
    }
    EXPECT_EQ(parseEDID(test::monitor13().build().left(127)).value("raw_hex").toString().size(), 254);
}

TEST(EdidParse, BadHeaderIsReportedButDoesNotStopTheParse) {
    const QJsonObject dict = parseEDID(test::monitor13().set(1, 0xFE).build());
    EXPECT_FALSE(dict.value("header_valid").toBool());
    EXPECT_TRUE(dict.value("block0_checksum_ok").toBool());
    EXPECT_EQ(dict.value("manufacturer_pnp").toString(), QStringLiteral("DEL"));
    EXPECT_TRUE(dict.contains("preferred_timing"));
    EXPECT_EQ(strings(dict.value("compatibility_risks")).first(), QStringLiteral("edid_checksum_or_header_invalid"));
}

TEST(EdidParse, ManufactureYearAndLegacyRisk) {
    struct Case {
        int yearByte;
        int year;
        bool legacy;
    };
    for (const Case& c : {Case{0, 1990, false}, Case{1, 1991, true}, Case{28, 2018, true}, Case{29, 2019, false}}) {
        const QJsonObject dict = parseEDID(test::monitor13().made(5, c.yearByte).build());
        EXPECT_EQ(dict.value("manufacture_year").toInt(), c.year) << c.yearByte;
        const QString risk = QStringLiteral("legacy_display_manufactured_") + QString::number(c.year);
        EXPECT_EQ(strings(dict.value("compatibility_risks")).contains(risk), c.legacy) << c.yearByte;
        EXPECT_EQ(strings(dict.value("compatibility_risks")).filter("legacy_display").size(), c.legacy ? 1 : 0);
    }
}

TEST(EdidParse, ManufacturerLettersAndNames) {
    struct Case {
        int byte8;
        int byte9;
        const char* pnp;
        const char* name;
        bool matched;
    };
    for (const Case& c :
         {Case{0x10, 0xAC, "DEL", "Dell", true}, Case{0x06, 0x10, "APP", "Apple", true},
          Case{0x48, 0xF4, "RGT", "ASL/Capstone Default", true}, Case{0x64, 0x68, "YCH", "Unknown (YCH)", false},
          Case{0x00, 0x00, "@@@", "Unknown (@@@)", false}}) {
        const QJsonObject dict = parseEDID(test::monitor13().set(8, c.byte8).set(9, c.byte9).build());
        EXPECT_EQ(dict.value("manufacturer_pnp").toString(), QLatin1String(c.pnp));
        EXPECT_EQ(dict.value("manufacturer_name").toString(), QLatin1String(c.name));
        EXPECT_EQ(dict.value("pnp_db_matched").toBool(), c.matched) << c.pnp;
        EXPECT_EQ(dict.value("vendor_id_raw").toInt(), c.byte8 << 8 | c.byte9);
    }
    // Lower-case codes are looked up upper-cased; unknown ones are echoed as given.
    EXPECT_EQ(pnpManufacturerName("gsm").name, QStringLiteral("LG Electronics"));
    EXPECT_TRUE(pnpManufacturerName("aci").matched);
    EXPECT_EQ(pnpManufacturerName("YMH").name, QStringLiteral("Yamaha"));
    EXPECT_EQ(pnpManufacturerName("abc").name, QStringLiteral("Unknown (abc)"));
}

TEST(EdidParse, PreferredTimingRefreshIsRoundedToHundredths) {
    struct Case {
        TimingValues timing;
        double refresh;
        double clock;
    };
    for (const Case& c : {Case{test::timing1080p60(), 60.0, 148.5},
                          Case{{14835, 1920, 280, 88, 44, 1080, 45, 4, 5, 0, 0, false}, 59.94, 148.35},
                          Case{{2517, 640, 160, 16, 96, 480, 45, 10, 2, 0, 0, false}, 59.93, 25.17},
                          Case{{100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false}, 0.0, 1.0}}) {
        const QJsonObject timing =
            parseEDID(test::monitor13().timing(0, c.timing).build()).value("preferred_timing").toObject();
        EXPECT_DOUBLE_EQ(timing.value("refresh_hz").toDouble(), c.refresh) << c.timing.pixelClock10kHz;
        EXPECT_DOUBLE_EQ(timing.value("pixel_clock_mhz").toDouble(), c.clock);
    }
    // A first descriptor that is not a timing gives no preferred timing.
    EXPECT_FALSE(parseEDID(test::monitor13().text(0, 0xFC, "First").build()).contains("preferred_timing"));
}

TEST(EdidParse, MonitorNameRules) {
    struct Case {
        const char* what;
        EdidBuilder edid;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {"blanks and tabs trimmed", EdidBuilder().text(1, 0xFC, " \tStudio\t "), QStringLiteral("Studio")},
        {"thirteen characters, no terminator", EdidBuilder().text(1, 0xFC, "ABCDEFGHIJKLM"),
         QStringLiteral("ABCDEFGHIJKLM")},
        {"ends at a zero byte", EdidBuilder().text(1, 0xFC, QByteArray("Cap\0ture", 8)), QStringLiteral("Cap")},
        {"a later name replaces an earlier", EdidBuilder().text(1, 0xFC, "First").text(3, 0xFC, "Second"),
         QStringLiteral("Second")},
        {"an empty later name does not", EdidBuilder().text(1, 0xFC, "First").text(3, 0xFC, "   "),
         QStringLiteral("First")},
        {"a non-ASCII name is skipped", EdidBuilder().text(1, 0xFC, "First").text(3, 0xFC, "Caf\xc3\xa9"),
         QStringLiteral("First")},
        {"only blanks", EdidBuilder().text(1, 0xFC, "  \t"), std::nullopt},
        {"not a display descriptor", EdidBuilder().text(1, 0xFC, "Name").set(54 + 18, 1), std::nullopt},
    };
    for (const Case& c : cases) {
        const QJsonObject dict = parseEDID(c.edid.build());
        EXPECT_EQ(dict.contains("monitor_name"), c.name.has_value()) << c.what;
        if (c.name) {
            EXPECT_EQ(dict.value("monitor_name").toString(), *c.name) << c.what;
        }
    }
}

TEST(EdidParse, ChipDefaultEdidAlwaysGetsTheFallbackPreset) {
    const QJsonObject dict = parseEDID(test::monitor13().manufacturer("RGT").productCode(0x5211).made(1, 1).build());
    EXPECT_TRUE(dict.value("is_chip_default_edid").toBool());
    EXPECT_EQ(dict.value("recommended_preset").toString(), QStringLiteral("chip_default_fallback"));
    EXPECT_EQ(strings(dict.value("compatibility_risks")),
              (QStringList{"no_cea861_extension_dvi_or_legacy_monitor", "legacy_display_manufactured_1991"}));

    const QJsonObject otherProduct = parseEDID(test::monitor13().manufacturer("RGT").productCode(0x5212).build());
    EXPECT_FALSE(otherProduct.value("is_chip_default_edid").toBool());
    EXPECT_EQ(otherProduct.value("recommended_preset").toString(), QStringLiteral("safe_sdr8"));
}

// ---------------------------------------------------------------------------
// CTA-861 extension

TEST(EdidParse, CtaExtensionCapabilitiesRisksAndPreset) {
    QList<int> thirtyVics;
    for (int i = 1; i <= 30; ++i) {
        thirtyVics.append(i);
    }
    CtaBlockBuilder thirty;
    {
        QByteArray payload;
        for (int vic : thirtyVics) {
            payload.append(static_cast<char>(vic));
        }
        thirty.audio().dataBlock(2, payload);
    }

    struct Case {
        const char* what;
        CtaBlockBuilder cta;
        QJsonObject caps;  // the keys that differ from "nothing declared"
        QStringList risks;
        const char* preset;
        bool block1Ok = true;
    };
    const Case cases[] = {
        {"HDMI 1.4 at 300 MHz",
         CtaBlockBuilder().hdmi14(60),
         {{"hdmi14_max_tmds_mhz", 300}},
         {"hdmi14_bandwidth_cap_300mhz_4k30_max"},
         "safe_sdr8"},
        {"HDMI 1.4 at 300 MHz with an HDMI Forum block",
         CtaBlockBuilder().hdmi14(60).hdmiForum(120),
         {{"hdmi14_max_tmds_mhz", 300}, {"hdmi20_max_tmds_mhz", 600}, {"has_hdmi_forum_vsdb", true}},
         {},
         "standard"},
        {"HDMI 1.4 at 340 MHz", CtaBlockBuilder().hdmi14(68), {{"hdmi14_max_tmds_mhz", 340}}, {}, "standard"},
        {"HDR static metadata",
         CtaBlockBuilder().extended(6),
         {{"has_hdr_static_metadata", true}},
         {"hdr_or_ycbcr420_negotiation_present"},
         "standard"},
        {"YCbCr 4:2:0 video block",
         CtaBlockBuilder().extended(14, QByteArray::fromHex("61")),
         {{"has_ycbcr420", true}},
         {"hdr_or_ycbcr420_negotiation_present"},
         "standard"},
        {"YCbCr 4:2:0 capability map",
         CtaBlockBuilder().extended(15, QByteArray::fromHex("01")),
         {{"has_ycbcr420", true}},
         {"hdr_or_ycbcr420_negotiation_present"},
         "standard"},
        {"other extended tag", CtaBlockBuilder().extended(5), {}, {}, "standard"},
        {"native flag is masked off",
         CtaBlockBuilder().video({0x90, 4, 0x83}),
         {{"video_vics", QJsonArray{16, 4, 3}}},
         {},
         "standard"},
        {"only the first 24 codes",
         thirty,
         {{"has_audio_block", true}, {"video_vics", QJsonArray{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                               13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}}},
         {},
         "standard"},
        {"no data blocks read when byte 2 is 4", CtaBlockBuilder().audio().hdmi14(60).dtdOffset(4), {}, {}, "standard"},
        {"a block ending at the collection's end is read",
         CtaBlockBuilder().audio().video({1, 2, 3}),
         {{"has_audio_block", true}, {"video_vics", QJsonArray{1, 2, 3}}},
         {},
         "standard"},
        {"a block overrunning the collection by one byte stops the walk",
         CtaBlockBuilder().audio().video({1, 2, 3}).dtdOffset(4 + 4 + 3),
         {{"has_audio_block", true}},
         {},
         "standard"},
        {"bad extension checksum",
         CtaBlockBuilder().audio().checksumValid(false),
         {{"has_audio_block", true}},
         {"edid_checksum_or_header_invalid"},
         "safe_sdr8",
         false},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = test::monitor13().extensionCount(1).append(c.cta.build()).build();
        ASSERT_EQ(bytes.size(), 256);
        const QJsonObject dict = parseEDID(bytes);

        QJsonObject caps{
            {"has_hdr_static_metadata", false}, {"has_hdmi_forum_vsdb", false}, {"has_ycbcr420", false},
            {"has_audio_block", false},         {"hdmi14_max_tmds_mhz", 0},     {"hdmi20_max_tmds_mhz", 0},
            {"video_vics", QJsonArray{}},
        };
        for (auto it = c.caps.begin(); it != c.caps.end(); ++it) {
            caps.insert(it.key(), it.value());
        }
        EXPECT_EQ(json(dict.value("cea_capabilities")), json(caps)) << c.what;
        EXPECT_EQ(dict.value("cea_revision").toInt(), 3) << c.what;
        EXPECT_EQ(dict.value("block1_checksum_ok").toBool(), c.block1Ok) << c.what;
        EXPECT_EQ(strings(dict.value("compatibility_risks")), c.risks) << c.what;
        EXPECT_EQ(dict.value("recommended_preset").toString(), QLatin1String(c.preset)) << c.what;
    }
}

TEST(EdidParse, SecondBlockThatIsNotCtaIsIgnored) {
    QByteArray displayId(128, '\0');
    displayId[0] = 0x70;
    displayId[127] = 0x55;  // a checksum that would fail if it were read
    const QJsonObject dict = parseEDID(test::monitor13().extensionCount(1).append(displayId).build());
    EXPECT_FALSE(dict.contains("cea_capabilities"));
    EXPECT_FALSE(dict.contains("block1_checksum_ok"));
    EXPECT_FALSE(dict.contains("cea_revision"));
    EXPECT_EQ(strings(dict.value("compatibility_risks")), QStringList());
    EXPECT_EQ(dict.value("recommended_preset").toString(), QStringLiteral("standard"));
}

// ---------------------------------------------------------------------------
// Serial redaction

TEST(EdidRedaction, ZeroesSerialFieldsAndKeepsTheChecksumVerdict) {
    struct Case {
        const char* what;
        QByteArray edid;
    };
    const Case cases[] = {
        {"valid 1.3 with serial text", test::monitor13().build()},
        {"invalid checksum", test::monitor13().checksumValid(false).build()},
        {"with a CTA extension", test::monitor13().extensionCount(1).append(CtaBlockBuilder().audio().build()).build()},
        {"bad checksum 1.4", test::monitor14BadChecksum().build()},
    };
    for (const Case& c : cases) {
        const QByteArray redacted = redactEdidSerialNumbers(c.edid);
        ASSERT_EQ(redacted.size(), c.edid.size()) << c.what;
        EXPECT_EQ(redacted.mid(12, 4), QByteArray(4, '\0')) << c.what;
        EXPECT_EQ(blockSum(redacted, 0), blockSum(c.edid, 0)) << c.what;
        // Only the serial bytes, the serial descriptor's text and the checksum byte change.
        for (qsizetype i = 0; i < c.edid.size(); ++i) {
            const bool serialText = i >= 90 + 5 && i < 108 && byteAt(c.edid, 93) == 0xFF;
            const bool allowed = (i >= 12 && i < 16) || serialText || i == 127;
            if (!allowed) {
                EXPECT_EQ(byteAt(redacted, i), byteAt(c.edid, i)) << c.what << " byte " << i;
            } else if (i != 127) {
                EXPECT_EQ(byteAt(redacted, i), 0) << c.what << " byte " << i;
            }
        }

        const auto before = EdidInfo::parse(c.edid);
        const auto after = EdidInfo::parse(redacted);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->serialNumber, 0u);
        EXPECT_FALSE(after->serialText) << c.what;
        EXPECT_EQ(after->monitorName, before->monitorName);
        EXPECT_EQ(after->block0ChecksumOk, before->block0ChecksumOk) << c.what;
        // Everything but the raw bytes reads as before.
        EXPECT_EQ(json(withoutKeys(parseEDID(redacted), {"raw_hex"})),
                  json(withoutKeys(parseEDID(c.edid), {"raw_hex"})))
            << c.what;
    }
}

TEST(EdidRedaction, RemovesSerialsFromEveryExtensionBlock) {
    // Base block, a CTA-861 block with a serial descriptor (and a name
    // descriptor that stays) in its timing area, and a DisplayID block whose
    // product identification carries a serial number.
    const QByteArray cta = CtaBlockBuilder()
                               .audio()
                               .video({16})
                               .textDescriptor(0xFF, "CTA0SERIAL9")
                               .textDescriptor(0xFC, "SECOND NAME")
                               .build();
    const QByteArray displayId = test::displayIdBlock(0xA1B2C3D4, "Panel");
    struct Case {
        const char* what;
        QByteArray edid;
    };
    const Case cases[] = {
        {"valid blocks", test::monitor13().extensionCount(2).append(cta).append(displayId).build()},
        {"invalid CTA checksum",
         test::monitor13()
             .extensionCount(2)
             .append(CtaBlockBuilder().textDescriptor(0xFF, "CTA0SERIAL9").checksumValid(false).build())
             .append(displayId)
             .build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray redacted = redactEdidSerialNumbers(c.edid);
        ASSERT_EQ(redacted.size(), c.edid.size());
        EXPECT_FALSE(redacted.contains("CTA0SERIAL9"));
        EXPECT_FALSE(redacted.contains(QByteArray::fromHex("d4c3b2a1")));
        for (const qsizetype block : {0, 128, 256}) {
            // Each block keeps its checksum verdict: valid stays valid.
            EXPECT_EQ(blockSum(redacted, block), blockSum(c.edid, block)) << "block at " << block;
        }

        // CTA block: only the serial descriptor's text and the checksum change.
        const qsizetype ctaStart = 128;
        const qsizetype serialAt = ctaStart + byteAt(c.edid, ctaStart + 2);
        ASSERT_EQ(byteAt(c.edid, serialAt + 3), 0xFF);
        for (qsizetype i = ctaStart; i < ctaStart + 127; ++i) {
            const bool serialText = i >= serialAt + 5 && i < serialAt + 18;
            EXPECT_EQ(byteAt(redacted, i), serialText ? 0 : byteAt(c.edid, i)) << "byte " << i;
        }

        // DisplayID block: the four serial bytes of the product
        // identification (payload bytes 5-8, after the block's 5-byte section
        // header and 3-byte data block header) become zero; the section
        // checksum still balances the section; the name stays.
        const qsizetype idStart = 256;
        const qsizetype serialBytes = idStart + 5 + 3 + 5;
        EXPECT_EQ(redacted.mid(serialBytes, 4), QByteArray(4, '\0'));
        EXPECT_TRUE(redacted.mid(idStart, 128).contains("Panel"));
        const qsizetype sectionEnd = idStart + 5 + byteAt(redacted, idStart + 2);
        int sectionSum = 0;
        for (qsizetype i = idStart + 1; i <= sectionEnd; ++i) {
            sectionSum += byteAt(redacted, i);
        }
        EXPECT_EQ(sectionSum % 256, 0);
        for (qsizetype i = idStart; i < idStart + 127; ++i) {
            if ((i < serialBytes || i >= serialBytes + 4) && i != sectionEnd) {
                EXPECT_EQ(byteAt(redacted, i), byteAt(c.edid, i)) << "byte " << i;
            }
        }

        // What the report reads from the EDID is unchanged.
        EXPECT_EQ(json(withoutKeys(parseEDID(redacted), {"raw_hex"})), json(withoutKeys(parseEDID(c.edid), {"raw_hex"})));
    }
}

TEST(EdidRedaction, RedactsATruncatedEdidAsFarAsItReaches) {
    const QByteArray truncated = test::truncatedEdid();  // ends inside the serial descriptor's text
    const QByteArray redacted = redactEdidSerialNumbers(truncated);
    ASSERT_EQ(redacted.size(), 100);
    EXPECT_EQ(redacted.mid(12, 4), QByteArray(4, '\0'));
    EXPECT_EQ(redacted.mid(95), QByteArray(5, '\0'));
    EXPECT_EQ(redacted.left(12), truncated.left(12));
    EXPECT_EQ(redacted.mid(16, 79), truncated.mid(16, 79));
    EXPECT_EQ(redactEdidSerialNumbers(truncated.left(10)), truncated.left(10));
}

// ---------------------------------------------------------------------------
// The report

TEST(DisplayEdidReport, ReportsActiveDisplaysAndEveryEdidOnce) {
    TempDir root;
    const QByteArray external = test::monitor13().build();
    const QByteArray stale = test::monitor14BadChecksum().build();
    const QByteArray panel = panelEdid();
    writeConnector(root.path(), {"card0-eDP-1", "connected", "enabled", panel, "2560x1600\n1920x1200\n", "95"});
    writeConnector(root.path(), {"card0-HDMI-A-1", "connected", "enabled", external, "1920x1080\n1280x720\n", "77"});
    writeConnector(root.path(), {"card0-HDMI-A-2", "connected", "enabled", "", "", "78"});
    writeConnector(root.path(), {"card0-DP-1", "disconnected", "disabled", stale, "", "80"});
    // Same monitor seen again on a connector that is not driven: recorded once.
    writeConnector(root.path(), {"card0-DP-2", "connected", "disabled", external, "1920x1080\n", "81"});
    writeConnector(root.path(), {"card1-DP-3", "disconnected", "disabled", "", "", ""});

    platform::VirtualClock clock;
    clock.advance(std::chrono::milliseconds(123));
    const QJsonObject report = collectDisplayEDIDReport({.root = root.path(), .clock = &clock});

    EXPECT_EQ(sortedKeys(report),
              (QStringList{"active_displays", "collected_at", "edid_entries", "platform", "schema_version"}));
    EXPECT_EQ(report.value("schema_version").toString(), QStringLiteral("1.1.0"));
    EXPECT_EQ(report.value("platform").toString(), QStringLiteral("macos"));
    EXPECT_EQ(report.value("collected_at").toString(), QStringLiteral("2026-01-01T00:00:00.123Z"));

    const QJsonArray expectedActive{
        QJsonObject{{"display_id", 77},
                    {"vendor_number", "0x10AC"},
                    {"model_number", "0xA0B1"},
                    {"serial_number", 0x31323334},
                    {"is_builtin", false},
                    {"pixels_wide", 1920},
                    {"pixels_high", 1080}},
        QJsonObject{{"display_id", 78}, {"is_builtin", false}},
        QJsonObject{{"display_id", 95},
                    {"vendor_number", "0x09E5"},
                    {"model_number", "0x0A1B"},
                    {"serial_number", 0},
                    {"is_builtin", true},
                    {"pixels_wide", 2560},
                    {"pixels_high", 1600}},
    };
    EXPECT_EQ(json(report.value("active_displays")), json(expectedActive));

    const QJsonArray entries = report.value("edid_entries").toArray();
    ASSERT_EQ(entries.size(), 3);
    struct Expected {
        const char* location;
        const char* role;
        QByteArray bytes;
    };
    const Expected expected[] = {
        {"card0-HDMI-A-1", "active_external", external},
        {"card0-eDP-1", "active_builtin", panel},
        {"card0-DP-1", "cached_reference", stale},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject entry = entries[i].toObject();
        EXPECT_EQ(entry.value("location").toString(), QLatin1String(expected[i].location)) << i;
        EXPECT_EQ(entry.value("connection_role").toString(), QLatin1String(expected[i].role)) << i;
        EXPECT_EQ(entry.value("source_class").toString(), QStringLiteral("drm"));
        EXPECT_EQ(entry.value("source_property").toString(), QStringLiteral("edid"));
        EXPECT_EQ(json(withoutKeys(entry, {"location", "connection_role", "source_class", "source_property"})),
                  json(parseEDID(expected[i].bytes)))
            << i;
    }
}

TEST(DisplayEdidReport, RoleOfAnEdidOnAConnectorThatIsNotDriven) {
    const QByteArray sameModelAsExternal = test::monitor13().serialNumber(7).text(2, 0xFF, "OTHER").build();
    const QByteArray sameModelAsPanel = EdidBuilder().manufacturer("BOE").productCode(0x0A1B).serialNumber(9).build();
    struct Case {
        const char* what;
        Connector connector;
        const char* role;
    };
    const Case cases[] = {
        {"the panel with the lid closed",
         {"card0-eDP-2", "connected", "disabled", test::monitor14BadChecksum().build(), "", ""},
         "active_builtin"},
        {"same make and model as the active external display",
         {"card0-DP-1", "connected", "disabled", sameModelAsExternal, "", ""},
         "active_external"},
        {"same make and model as the panel",
         {"card0-DP-1", "disconnected", "disabled", sameModelAsPanel, "", ""},
         "active_builtin"},
        {"an Apple display",
         {"card0-DP-1", "disconnected", "disabled", EdidBuilder().manufacturer("APP").build(), "", ""},
         "active_builtin"},
        {"anything else",
         {"card0-DP-1", "disconnected", "disabled", EdidBuilder().manufacturer("SAM").build(), "", ""},
         "cached_reference"},
        {"a short EDID", {"card0-DP-1", "disconnected", "disabled", test::truncatedEdid(), "", ""}, "cached_reference"},
    };
    for (const Case& c : cases) {
        TempDir root;
        writeConnector(root.path(), {"card0-HDMI-A-1", "connected", "enabled", test::monitor13().build(), "", ""});
        writeConnector(root.path(), {"card0-eDP-1", "connected", "enabled", panelEdid(), "", ""});
        writeConnector(root.path(), c.connector);
        const QJsonObject report = collectDisplayEDIDReport({.root = root.path()});
        EXPECT_EQ(entryAt(report, c.connector.name).value("connection_role").toString(), QLatin1String(c.role))
            << c.what;

        QList<int> ranks;
        for (const QJsonValue& entry : report.value("edid_entries").toArray()) {
            ranks.append(edidRoleRank(entry.toObject().value("connection_role").toString()));
        }
        EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end())) << c.what;
    }
}

TEST(DisplayEdidReport, RoleRanks) {
    EXPECT_EQ(edidRoleRank("active_external"), 0);
    EXPECT_EQ(edidRoleRank("active_builtin"), 1);
    EXPECT_EQ(edidRoleRank("cached_reference"), 2);
    EXPECT_EQ(edidRoleRank("something_else"), 2);
    EXPECT_EQ(edidRoleRank(""), 2);
}

TEST(DisplayEdidReport, RedactedReportCarriesNoSerialNumbers) {
    TempDir root;
    const QByteArray external = test::monitor13().build();
    writeConnector(root.path(), {"card0-HDMI-A-1", "connected", "enabled", external, "1920x1080\n", "77"});
    writeConnector(root.path(), {"card0-DP-1", "disconnected", "disabled", test::truncatedEdid(), "", ""});
    platform::VirtualClock clock;

    const QJsonObject plain = collectDisplayEDIDReport({.root = root.path(), .clock = &clock});
    const QJsonObject redacted =
        collectDisplayEDIDReport({.root = root.path(), .clock = &clock, .redactSerialNumbers = true});

    const QJsonObject display = redacted.value("active_displays").toArray().at(0).toObject();
    EXPECT_FALSE(display.contains("serial_number"));
    EXPECT_EQ(json(display),
              json(withoutKeys(plain.value("active_displays").toArray().at(0).toObject(), {"serial_number"})));

    const QJsonArray plainEntries = plain.value("edid_entries").toArray();
    const QJsonArray redactedEntries = redacted.value("edid_entries").toArray();
    ASSERT_EQ(redactedEntries.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject before = plainEntries[i].toObject();
        const QJsonObject after = redactedEntries[i].toObject();
        const QByteArray original = QByteArray::fromHex(before.value("raw_hex").toString().toLatin1());
        EXPECT_EQ(after.value("raw_hex").toString(), QString::fromLatin1(redactEdidSerialNumbers(original).toHex()));
        EXPECT_EQ(json(withoutKeys(after, {"raw_hex"})), json(withoutKeys(before, {"raw_hex"})));
    }

    // Neither the serial number nor the serial text survives anywhere in the document.
    const QByteArray document = QJsonDocument(redacted).toJson(QJsonDocument::Compact);
    EXPECT_FALSE(document.contains(QByteArray::number(0x31323334)));
    EXPECT_FALSE(document.contains(QByteArray("CN0ABC123XYZ").toHex()));
    EXPECT_FALSE(document.contains("34333231"));  // the serial's bytes as they sit in the EDID
    EXPECT_TRUE(QJsonDocument(plain).toJson(QJsonDocument::Compact).contains(QByteArray("CN0ABC123XYZ").toHex()));
}

TEST(DisplayEdidReport, NothingReadableGivesAnEmptyReport) {
    TempDir root;
    const QJsonObject report = collectDisplayEDIDReport({.root = root.path()});
    EXPECT_EQ(report.value("active_displays").toArray().size(), 0);
    EXPECT_EQ(report.value("edid_entries").toArray().size(), 0);
    EXPECT_EQ(report.value("schema_version").toString(), QStringLiteral("1.1.0"));
    EXPECT_TRUE(QDateTime::fromString(report.value("collected_at").toString(), Qt::ISODateWithMs).isValid());
    EXPECT_TRUE(report.value("collected_at").toString().endsWith(QLatin1Char('Z')));
}
