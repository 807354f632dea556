// Our EDID decoding against edid-decode (the reference decoder shipped with
// the kernel's media tools) on the same bytes: identity, descriptors,
// detailed timings, checksums, the CTA-861 data blocks we read, and what
// serial redaction leaves behind.
#include "app/diagnostics/DisplayEdidReport.h"

#include "support/EdidTestBuilder.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace framewell;
using framewell::test::CtaBlockBuilder;
using framewell::test::TempDir;
using framewell::test::ToolRun;

namespace {

constexpr int kStartTimeoutMs = 10'000;
constexpr int kFinishTimeoutMs = 30'000;

// edid-decode's report in the C locale, whatever the machine's locale is.
QProcessEnvironment cLocale() {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return environment;
}

struct DecodedTiming {
    int width = 0;
    int height = 0;
    double refreshHz = 0;
    double pixelClockMHz = 0;
    int hFront = 0;
    int hSync = 0;
    int hBack = 0;
    int vFront = 0;
    int vSync = 0;
    int vBack = 0;
};

// The parts of edid-decode's report that we compare.
struct Decoded {
    QString manufacturer;
    int model = -1;
    std::optional<quint32> serialNumber;
    int week = -1;
    int year = -1;
    QString version;
    std::vector<DecodedTiming> timings;
    std::optional<QString> name;
    std::optional<QString> serialText;
    QList<int> ranges;  // min V, max V, min H, max H, max dotclock
    bool checksumComplaint = false;
    std::optional<int> ctaRevision;
    QList<int> vics;
    int hdmiMaxTmds = 0;
    int hdmiForumMaxTmds = 0;
    bool hdrStaticMetadata = false;
    bool audioBlock = false;
};

QString captured(const QString& text, const char* pattern, int group = 1) {
    const auto match = QRegularExpression(QLatin1String(pattern), QRegularExpression::MultilineOption).match(text);
    return match.hasMatch() ? match.captured(group) : QString();
}

Decoded readReport(const QByteArray& report) {
    const QString out = QString::fromUtf8(report);
    Decoded d;
    d.manufacturer = captured(out, R"(^\s*Manufacturer: (\S+)$)");
    d.model = captured(out, R"(^\s*Model: (\d+)$)").toInt();
    const QString serial = captured(out, R"(^\s*Serial Number: (\d+)$)");
    if (!serial.isEmpty()) {
        d.serialNumber = serial.toUInt();
    }
    d.week = captured(out, R"(^\s*Made in: week (\d+) of (\d+)$)", 1).toInt();
    d.year = captured(out, R"(^\s*Made in: week (\d+) of (\d+)$)", 2).toInt();
    d.version = captured(out, R"(^\s*EDID Structure Version & Revision: (\S+)$)");

    // "DTD 1:  1920x1080   60.000000 Hz  16:9   67.500 kHz   148.500000 MHz (...)" and its porch lines.
    static const QRegularExpression dtd(QStringLiteral(R"(DTD \d+:\s+(\d+)x(\d+)\s+([\d.]+) Hz.*?([\d.]+) MHz.*\n)")
                                        + QStringLiteral(R"(\s+Hfront\s+(\d+) Hsync\s+(\d+) Hback\s+(-?\d+).*\n)")
                                        + QStringLiteral(R"(\s+Vfront\s+(\d+) Vsync\s+(\d+) Vback\s+(-?\d+))"));
    for (auto it = dtd.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        d.timings.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toDouble(),
                             m.captured(4).toDouble(), m.captured(5).toInt(), m.captured(6).toInt(),
                             m.captured(7).toInt(), m.captured(8).toInt(), m.captured(9).toInt(),
                             m.captured(10).toInt()});
    }
    static const QRegularExpression name(R"(Display Product Name: '(.*)')");
    if (const auto m = name.match(out); m.hasMatch()) {
        d.name = m.captured(1);
    }
    static const QRegularExpression serialText(R"(Display Product Serial Number: '(.*)')");
    if (const auto m = serialText.match(out); m.hasMatch()) {
        d.serialText = m.captured(1);
    }
    static const QRegularExpression ranges(R"((\d+)-(\d+) Hz V, (\d+)-(\d+) kHz H, max dotclock (\d+) MHz)");
    if (const auto m = ranges.match(out); m.hasMatch()) {
        for (int i = 1; i <= 5; ++i) {
            d.ranges.append(m.captured(i).toInt());
        }
    }
    d.checksumComplaint = out.contains(QRegularExpression(R"(Checksum: 0x[0-9a-f]+ \(should be)"));

    const qsizetype cta = out.indexOf(QLatin1String("CTA-861 Extension Block"));
    if (cta >= 0) {
        const QString block = out.mid(cta);
        d.ctaRevision = captured(block, R"(^\s*Revision: (\d+)$)").toInt();
        static const QRegularExpression vic(R"(^\s*VIC\s+(\d+):)", QRegularExpression::MultilineOption);
        for (auto it = vic.globalMatch(block); it.hasNext();) {
            d.vics.append(it.next().captured(1).toInt());
        }
        d.hdmiMaxTmds = captured(block, R"(Maximum TMDS clock: (\d+) MHz)").toInt();
        d.hdmiForumMaxTmds = captured(block, R"(Maximum TMDS Character Rate: (\d+) MHz)").toInt();
        d.hdrStaticMetadata = block.contains(QLatin1String("HDR Static Metadata Data Block"));
        d.audioBlock = block.contains(QLatin1String("Audio Data Block"));
    }
    return d;
}

class EdidDecodePeer : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<QString> program = test::findTool(QStringLiteral("edid-decode"));
        if (!program) {
            GTEST_SKIP() << "edid-decode is not installed (Debian package edid-decode)";
        }
        program_ = *program;
    }

    // Writes the bytes to a file and decodes it.
    ToolRun decode(const QByteArray& edid, const QString& fileName) {
        const QString path = dir_.file(fileName);
        test::writeFile(path, edid);
        return test::runTool(program_, {QStringLiteral("--skip-sha"), path}, cLocale(), kStartTimeoutMs,
                             kFinishTimeoutMs);
    }

    // Decodes and compares everything both sides read.
    void expectAgreement(const QByteArray& edid, const QString& fileName) {
        SCOPED_TRACE(fileName.toStdString());
        const ToolRun run = decode(edid, fileName);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const Decoded theirs = readReport(run.out);
        const auto ours = EdidInfo::parse(edid);
        ASSERT_TRUE(ours);
        const QJsonObject dict = parseEDID(edid);

        EXPECT_EQ(theirs.manufacturer, ours->manufacturerPnp);
        EXPECT_EQ(theirs.manufacturer, dict.value(QStringLiteral("manufacturer_pnp")).toString());
        EXPECT_EQ(theirs.model, ours->productCode);
        EXPECT_EQ(theirs.model, dict.value(QStringLiteral("product_code_raw")).toInt());
        EXPECT_EQ(theirs.week, ours->manufactureWeek);
        EXPECT_EQ(theirs.year, ours->manufactureYear);
        EXPECT_EQ(theirs.version, dict.value(QStringLiteral("edid_version")).toString());
        EXPECT_EQ(theirs.name, ours->monitorName);
        EXPECT_EQ(theirs.checksumComplaint, !ours->block0ChecksumOk);

        ASSERT_EQ(theirs.timings.size(), ours->detailedTimings.size());
        for (std::size_t i = 0; i < theirs.timings.size(); ++i) {
            const DecodedTiming& t = theirs.timings[i];
            const EdidDetailedTiming& o = ours->detailedTimings[i];
            EXPECT_EQ(t.width, o.hActive) << i;
            EXPECT_EQ(t.height, o.vActive) << i;
            EXPECT_NEAR(t.pixelClockMHz, o.pixelClockMHz(), 1e-6) << i;
            EXPECT_NEAR(t.refreshHz, o.refreshHz(), 1e-5) << i;
            EXPECT_EQ(t.hFront, o.hSyncOffset) << i;
            EXPECT_EQ(t.hSync, o.hSyncWidth) << i;
            EXPECT_EQ(t.hBack, o.hBlank - o.hSyncOffset - o.hSyncWidth) << i;
            EXPECT_EQ(t.vFront, o.vSyncOffset) << i;
            EXPECT_EQ(t.vSync, o.vSyncWidth) << i;
            EXPECT_EQ(t.vBack, o.vBlank - o.vSyncOffset - o.vSyncWidth) << i;
        }
        if (!theirs.timings.empty()) {
            const QJsonObject preferred = dict.value(QStringLiteral("preferred_timing")).toObject();
            EXPECT_EQ(preferred.value(QStringLiteral("width")).toInt(), theirs.timings[0].width);
            EXPECT_EQ(preferred.value(QStringLiteral("height")).toInt(), theirs.timings[0].height);
            EXPECT_NEAR(preferred.value(QStringLiteral("pixel_clock_mhz")).toDouble(), theirs.timings[0].pixelClockMHz,
                        1e-6);
            EXPECT_NEAR(preferred.value(QStringLiteral("refresh_hz")).toDouble(), theirs.timings[0].refreshHz, 0.005);
        }

        if (ours->rangeLimits) {
            const EdidRangeLimits& r = *ours->rangeLimits;
            EXPECT_EQ(theirs.ranges, (QList<int>{r.minVerticalHz, r.maxVerticalHz, r.minHorizontalKHz,
                                                 r.maxHorizontalKHz, r.maxPixelClockMHz}));
        } else {
            EXPECT_TRUE(theirs.ranges.isEmpty());
        }

        EXPECT_EQ(theirs.ctaRevision, ours->ceaRevision);
        if (ours->cea) {
            EXPECT_EQ(theirs.vics, QList<int>(ours->cea->videoVics.begin(), ours->cea->videoVics.end()));
            EXPECT_EQ(theirs.hdmiMaxTmds, ours->cea->hdmi14MaxTmdsMHz);
            EXPECT_EQ(theirs.hdmiForumMaxTmds, ours->cea->hdmi20MaxTmdsMHz);
            EXPECT_EQ(theirs.hdrStaticMetadata, ours->cea->hasHdrStaticMetadata);
            EXPECT_EQ(theirs.audioBlock, ours->cea->hasAudioBlock);
        }
    }

    QString program_;
    TempDir dir_;
};

}  // namespace

TEST_F(EdidDecodePeer, AgreesOnThe13Monitor) {
    const QByteArray edid = test::monitor13().build();
    expectAgreement(edid, QStringLiteral("monitor13.bin"));

    const Decoded theirs = readReport(decode(edid, QStringLiteral("monitor13.bin")).out);
    ASSERT_EQ(theirs.timings.size(), 1u);
    EXPECT_EQ(theirs.timings[0].width, 1920);
    EXPECT_EQ(theirs.timings[0].height, 1080);
    EXPECT_NEAR(theirs.timings[0].pixelClockMHz, 148.5, 1e-6);
    EXPECT_NEAR(theirs.timings[0].refreshHz, 60.0, 1e-6);
    // The serial fields themselves agree too before redaction.
    const auto ours = EdidInfo::parse(edid);
    EXPECT_EQ(theirs.serialNumber, std::optional<quint32>(ours->serialNumber));
    EXPECT_EQ(theirs.serialText, ours->serialText);
}

TEST_F(EdidDecodePeer, AgreesOnThe14MonitorWithItsBadChecksum) {
    const QByteArray edid = test::monitor14BadChecksum().build();
    expectAgreement(edid, QStringLiteral("monitor14.bin"));
    const ToolRun run = decode(edid, QStringLiteral("monitor14.bin"));
    EXPECT_TRUE(readReport(run.out).checksumComplaint);
    EXPECT_TRUE(run.out.contains("Extension blocks: 1"));
}

TEST_F(EdidDecodePeer, AgreesOnTheCtaDataBlocks) {
    const QByteArray edid = test::monitor13()
                                .extensionCount(1)
                                .append(CtaBlockBuilder()
                                            .audio()
                                            .video({0x90, 4, 3, 95})
                                            .hdmi14(60)
                                            .hdmiForum(120)
                                            .extended(6, QByteArray::fromHex("0501"))
                                            .build())
                                .build();
    expectAgreement(edid, QStringLiteral("cta.bin"));
    const Decoded theirs = readReport(decode(edid, QStringLiteral("cta.bin")).out);
    EXPECT_EQ(theirs.vics, (QList<int>{16, 4, 3, 95}));
    EXPECT_EQ(theirs.hdmiMaxTmds, 300);
    EXPECT_EQ(theirs.hdmiForumMaxTmds, 600);
}

TEST_F(EdidDecodePeer, RedactedEdidHasNoSerialAndAValidChecksum) {
    const QByteArray original = test::monitor13().build();
    const QByteArray redacted = redactEdidSerialNumbers(original);
    expectAgreement(redacted, QStringLiteral("redacted.bin"));

    const ToolRun run = decode(redacted, QStringLiteral("redacted.bin"));
    const Decoded theirs = readReport(run.out);
    EXPECT_FALSE(theirs.serialNumber);  // edid-decode leaves out a zero serial number
    EXPECT_EQ(theirs.serialText, std::optional<QString>(QString()));
    EXPECT_FALSE(theirs.checksumComplaint);
    EXPECT_FALSE(run.out.contains("CN0ABC123XYZ"));
    EXPECT_FALSE(run.out.contains(QByteArray::number(EdidInfo::parse(original)->serialNumber)));
    // What is left matches the original's decode.
    const Decoded before = readReport(decode(original, QStringLiteral("original.bin")).out);
    EXPECT_EQ(theirs.manufacturer, before.manufacturer);
    EXPECT_EQ(theirs.model, before.model);
    EXPECT_EQ(theirs.name, before.name);
    EXPECT_EQ(theirs.ranges, before.ranges);
}

TEST_F(EdidDecodePeer, SerialsLeaveEveryBlockAndEachChecksumStaysValid) {
    // A CTA-861 block with a serial descriptor and a DisplayID block whose
    // product identification carries a serial number, after the base block.
    const QByteArray original = test::monitor13()
                                    .extensionCount(2)
                                    .append(CtaBlockBuilder()
                                                .audio()
                                                .video({16})
                                                .textDescriptor(0xFF, "CTA0SERIAL9")
                                                .build())
                                    .append(test::displayIdBlock(0xA1B2C3D4, "Panel"))
                                    .build();
    const ToolRun before = decode(original, QStringLiteral("extended.bin"));
    ASSERT_TRUE(before.finished) << before.err.toStdString();
    ASSERT_FALSE(readReport(before.out).checksumComplaint) << before.out.toStdString();
    // The fixture carries both serials where edid-decode reads them.
    ASSERT_TRUE(before.out.contains("CTA0SERIAL9")) << before.out.toStdString();
    ASSERT_TRUE(before.out.contains(QByteArray::number(0xA1B2C3D4u))) << before.out.toStdString();

    const ToolRun after = decode(redactEdidSerialNumbers(original), QStringLiteral("extended-redacted.bin"));
    ASSERT_TRUE(after.finished) << after.err.toStdString();
    EXPECT_EQ(after.exitCode, before.exitCode) << after.out.toStdString();
    EXPECT_FALSE(readReport(after.out).checksumComplaint) << after.out.toStdString();
    EXPECT_FALSE(after.out.contains("CTA0SERIAL9"));
    EXPECT_FALSE(after.out.contains(QByteArray::number(0xA1B2C3D4u)));
    EXPECT_TRUE(after.out.contains("CTA-861 Extension Block"));
}

TEST_F(EdidDecodePeer, BothRejectATruncatedEdid) {
    const QByteArray edid = test::truncatedEdid();
    const ToolRun run = decode(edid, QStringLiteral("truncated.bin"));
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(parseEDID(edid).value(QStringLiteral("parse_error")).toString(),
              QStringLiteral("edid_shorter_than_128_bytes"));
}
