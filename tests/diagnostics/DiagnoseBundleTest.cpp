#include "diagnostics/DiagnoseUploader.h"

#include "app/diagnostics/DisplayEdidReport.h"
#include "platform/Clock.h"
#include "platform/FileOps.h"
#include "support/EdidTestBuilder.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace framewell;
using framewell::test::contentOf;
using framewell::test::modeOf;
using framewell::test::TempDir;
using framewell::test::writeFile;

namespace {

constexpr qint64 kMiB = 1'048'576;

const QString kLab = QStringLiteral("HubFirmwareMappingLab-20261111");
const QString kProduction = QStringLiteral("HubFirmware");

quint32 u16At(const QByteArray& bytes, qsizetype at) {
    return quint32{static_cast<unsigned char>(bytes[at])} | quint32{static_cast<unsigned char>(bytes[at + 1])} << 8;
}

quint32 u32At(const QByteArray& bytes, qsizetype at) { return u16At(bytes, at) | u16At(bytes, at + 2) << 16; }

// The entries of a ZIP of stored (uncompressed) entries, by name, read
// through the central directory and each entry's local header.
QMap<QString, QByteArray> readStoredZip(const QByteArray& archive) {
    QMap<QString, QByteArray> entries;
    EXPECT_GE(archive.size(), 22);
    if (archive.size() < 22) {
        return entries;
    }
    const qsizetype end = archive.size() - 22;
    EXPECT_EQ(u32At(archive, end), 0x06054B50U);
    const quint32 count = u16At(archive, end + 10);
    qsizetype central = u32At(archive, end + 16);
    for (quint32 i = 0; i < count; ++i) {
        EXPECT_EQ(u32At(archive, central), 0x02014B50U);
        EXPECT_EQ(u16At(archive, central + 10), 0U) << "stored";
        const quint32 size = u32At(archive, central + 20);
        const quint32 nameLength = u16At(archive, central + 28);
        const quint32 extraLength = u16At(archive, central + 30);
        const quint32 commentLength = u16At(archive, central + 32);
        const quint32 local = u32At(archive, central + 42);
        const QString name = QString::fromUtf8(archive.mid(central + 46, nameLength));
        EXPECT_EQ(u32At(archive, local), 0x04034B50U) << name.toStdString();
        const qsizetype data = local + 30 + u16At(archive, local + 26) + u16At(archive, local + 28);
        entries.insert(name, archive.mid(data, size));
        central += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

QStringList entriesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

const QByteArray kHubLine("{\"owner\":\"bob@example.com\"}\n");
const QByteArray kRedactedHubLine("{\"owner\":\"<EMAIL_REDACTED>\"}\n");

// `size` bytes of JSON-lines text that starts with an e-mail address.
QByteArray hubFileOfSize(qint64 size) { return kHubLine + QByteArray(size - kHubLine.size(), 'a'); }

QByteArray indented(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Indented); }

DiagnoseEnvironment testEnvironment(const QDateTime& now) {
    DiagnoseEnvironment env;
    env.appVersion = QStringLiteral("2.4.1");
    env.appBuild = QStringLiteral("?");
    env.buildCommitID = QStringLiteral("abcdef12");
    env.locale = QStringLiteral("en_US");
    env.installID = QStringLiteral("ABCDEFGHJKLMNPQR");
    env.osVersion = QStringLiteral("6.1");
    env.osVersionString = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    env.cpuCores = 8;
    env.physicalMemoryBytes = 16 * kMiB * 1024;
    env.now = now;
    return env;
}

// One build's surroundings: a temporary folder, a hub worker data home and
// a display root, all empty until a test fills them, and virtual time.
class DiagnoseBundle : public ::testing::Test {
protected:
    DiagnoseBundle() {
        config.temporaryDirectory = temp.path();
        config.logMaxBytes = 64;
        services.clock = &clock;
        services.hubFirmwareDataHome = hubHome.path();
        services.displayRoot = displayRoot.path();
        report = DiagnoseUploader::collectInputs(testEnvironment(clock.currentDateTimeUtc()), nullptr, std::nullopt,
                                                 QStringLiteral("my notes"), QStringLiteral("black-screen"),
                                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }

    std::expected<QString, DiagnoseUploadError> build(const QByteArray& log = QByteArray("line\n")) {
        return DiagnoseUploader::buildBundle(config, report, log, services);
    }

    // Builds and reads the ZIP back; the test fails when the build does.
    QMap<QString, QByteArray> buildAndRead(const QByteArray& log = QByteArray("line\n")) {
        const auto zip = build(log);
        EXPECT_TRUE(zip.has_value()) << (zip ? "" : zip.error().message.toStdString());
        return zip ? readStoredZip(contentOf(*zip)) : QMap<QString, QByteArray>{};
    }

    QString hubFolder(const QString& stateFolder) const {
        return hubHome.path() + QStringLiteral("/RavikStudio/") + stateFolder;
    }

    TempDir temp;
    TempDir hubHome;
    TempDir displayRoot;
    TempDir outside;
    platform::VirtualClock clock;
    DiagnoseUploaderConfig config;
    DiagnoseUploaderServices services;
    DiagnoseInputs report;
};

// Lowers the largest file this process may write, and turns the signal that
// would end the process into a plain write error, for one scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace

// ---------------------------------------------------------------------------
// The bundle

TEST_F(DiagnoseBundle, ZipHoldsTheReportFilesAndIsAloneInTheTemporaryFolder) {
    config.temporaryDirectory = temp.path() + QStringLiteral("/private/bundles");
    const auto zip = build();
    ASSERT_TRUE(zip.has_value()) << zip.error().message.toStdString();

    // diagnose-<UUID>.zip beside where the staging folder was, which is gone.
    EXPECT_EQ(QFileInfo(*zip).path(), config.temporaryDirectory);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    "^diagnose-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.zip$"))
                    .match(QFileInfo(*zip).fileName())
                    .hasMatch())
        << zip->toStdString();
    EXPECT_EQ(entriesIn(config.temporaryDirectory), QStringList{QFileInfo(*zip).fileName()});
    EXPECT_EQ(modeOf(*zip), 0600U);
    EXPECT_EQ(modeOf(temp.path() + QStringLiteral("/private")), 0700U);
    EXPECT_EQ(modeOf(config.temporaryDirectory), 0700U);

    const QMap<QString, QByteArray> entries = readStoredZip(contentOf(*zip));
    EXPECT_EQ(entries.keys(), (QStringList{"app_info.json", "device_info.json", "diagnose_result.json",
                                           "logs/hub_firmware/display_edid_diagnostics.json", "logs/ravik_capture.log",
                                           "manifest.json", "system_info.json"}));

    const QDateTime now = clock.currentDateTimeUtc();
    EXPECT_EQ(entries.value("manifest.json"), indented(report.manifestJSON(now)));
    EXPECT_EQ(entries.value("device_info.json"), indented(report.deviceInfoJSON()));
    EXPECT_EQ(entries.value("system_info.json"), indented(report.systemInfoJSON()));
    EXPECT_EQ(entries.value("app_info.json"), indented(report.appInfoJSON()));
    EXPECT_EQ(entries.value("diagnose_result.json"), indented(report.diagnoseResultJSON(now)));
    const QJsonObject manifest = QJsonDocument::fromJson(entries.value("manifest.json")).object();
    EXPECT_EQ(manifest.value("timestamp").toString(), QStringLiteral("2026-01-01T00:00:00.000Z"));
    EXPECT_EQ(manifest.value("user_description").toString(), QStringLiteral("my notes"));
    EXPECT_EQ(entries.value("logs/ravik_capture.log"), QByteArray("line\n"));
}

TEST_F(DiagnoseBundle, TwoBuildsUseTwoIdentifiers) {
    const auto first = build();
    const auto second = build();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(entriesIn(temp.path()).size(), 2);
    EXPECT_EQ(readStoredZip(contentOf(*first)).keys(), readStoredZip(contentOf(*second)).keys());
}

TEST_F(DiagnoseBundle, LogIsRedactedThenCutToItsLastBytes) {
    struct Case {
        const char* what;
        QByteArray log;
        qint64 maxBytes;
        QByteArray expected;
    };
    const QByteArray longLog = QByteArray("user /home/alice/notes ") + QByteArray(100, 'x') + "end";
    const QByteArray longRedacted = QByteArray("user /home/<REDACTED>/notes ") + QByteArray(100, 'x') + "end";
    const Case cases[] = {
        {"short, whole", "mail a@b.io\n", 64, "mail <EMAIL_REDACTED>\n"},
        {"exactly the limit after redaction", "x /home/alice/y", 20, "x /home/<REDACTED>/y"},
        {"longer: the last bytes after redaction", longLog, 40, longRedacted.right(40)},
        // The invalid byte is replaced, and the rest is still redacted.
        {"not valid UTF-8", "a\xff" "b /home/alice/x c@d.io\n", 64,
         "a\xef\xbf\xbd" "b /home/<REDACTED>/x <EMAIL_REDACTED>\n"},
        {"not valid UTF-8 and long", "\xc3 log " + QByteArray(40, 'y') + " mail q@r.io", 24,
         "yy mail <EMAIL_REDACTED>"},
        {"the cut is at a byte, not a character", "h\xc3\xa9llo", 4, "\xa9llo"},
        {"no log", "", 64, ""},
    };
    for (const Case& c : cases) {
        config.logMaxBytes = c.maxBytes;
        const QMap<QString, QByteArray> entries = buildAndRead(c.log);
        EXPECT_EQ(entries.value("logs/ravik_capture.log"), c.expected) << c.what;
        EXPECT_TRUE(entries.contains("logs/ravik_capture.log")) << c.what;
    }
}

TEST_F(DiagnoseBundle, HubWorkerFilesWithinTheirBoundsAreRedactedIntoTheBundle) {
    test::writeFileUnder(hubFolder(kLab), "audit-events.jsonl", hubFileOfSize(kMiB));         // exactly the bound: in
    test::writeFileUnder(hubFolder(kLab), "state.json", hubFileOfSize(kMiB + 1));             // one byte more: out
    test::writeFileUnder(hubFolder(kLab), "last-probe-snapshot.json", "");                     // empty: out
    test::writeFileUnder(hubFolder(kProduction), "audit-events.jsonl", "{\"e\":\"x@y.io\"}\n");
    test::writeFileUnder(hubFolder(kProduction), "last-probe-snapshot.json", "{}");
    test::writeFileUnder(hubFolder(kProduction), "notes.txt", "not one of the worker's files");
    // A symlink in place of a worker file is not followed out of the folder.
    test::writeFileUnder(outside.path(), "secret.json", "{\"k\":1}");
    ASSERT_TRUE(QFile::link(outside.path() + "/secret.json", hubFolder(kProduction) + "/state.json"));

    const QMap<QString, QByteArray> entries = buildAndRead();

    QStringList hubEntries;
    for (const QString& name : entries.keys()) {
        if (name.startsWith("logs/hub_firmware/")) {
            hubEntries.append(name.mid(18));
        }
    }
    EXPECT_EQ(hubEntries, (QStringList{"HubFirmwareMappingLab-20261111_audit-events.log", "HubFirmware_audit-events.log",
                                       "HubFirmware_last-probe-snapshot.json", "display_edid_diagnostics.json"}));
    EXPECT_EQ(entries.value("logs/hub_firmware/HubFirmwareMappingLab-20261111_audit-events.log"),
              kRedactedHubLine + QByteArray(kMiB - kHubLine.size(), 'a'));
    EXPECT_EQ(entries.value("logs/hub_firmware/HubFirmware_audit-events.log"), QByteArray("{\"e\":\"<EMAIL_REDACTED>\"}\n"));
    EXPECT_EQ(entries.value("logs/hub_firmware/HubFirmware_last-probe-snapshot.json"), QByteArray("{}"));
}

TEST_F(DiagnoseBundle, HubWorkerFileCutMidCharacterIsStillRedacted) {
    // The worker was writing when the file was read: its last character is
    // cut, so the bytes are not valid UTF-8 as a whole.
    test::writeFileUnder(hubFolder(kProduction), "audit-events.jsonl",
                         "{\"owner\":\"bob@example.com\",\"dir\":\"/home/bob/fw\",\"ip\":\"192.168.4.7\",\"n\":\"Z\xc3");
    const QMap<QString, QByteArray> entries = buildAndRead();
    EXPECT_EQ(entries.value("logs/hub_firmware/HubFirmware_audit-events.log"),
              QByteArray("{\"owner\":\"<EMAIL_REDACTED>\",\"dir\":\"/home/<REDACTED>/fw\",\"ip\":\"192.168.X.X\",\"n\":\"Z\xef\xbf\xbd"));
    const QJsonObject manifest = QJsonDocument::fromJson(entries.value("manifest.json")).object();
    EXPECT_TRUE(manifest.value("pii_redacted").toBool());
}

TEST_F(DiagnoseBundle, ScreenshotAndFirmwareDumpWithinTheirBounds) {
    const QString dump = outside.file("dump.bin");
    struct Case {
        const char* what;
        std::optional<qint64> screenshotSize;
        std::optional<QString> dumpLocation;
        std::optional<qint64> dumpSize;  // none: no file there
        bool screenshotIncluded;
        bool dumpIncluded;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"screenshot at the bound", 2 * kMiB, std::nullopt, std::nullopt, true, false},
        {"screenshot one byte over", 2 * kMiB + 1, std::nullopt, std::nullopt, false, false},
        {"empty screenshot is written empty", 0, std::nullopt, std::nullopt, true, false},
        {"dump pointing nowhere", std::nullopt, outside.file("missing.bin"), std::nullopt, false, false},
        {"dump at the bound", std::nullopt, dump, kMiB, false, true},
        {"dump as a file URL", std::nullopt, QStringLiteral("file://") + dump, 1000, false, true},
        {"dump one byte over", std::nullopt, dump, kMiB + 1, false, false},
        {"empty dump", std::nullopt, dump, 0, false, false},
        {"relative dump path", std::nullopt, QStringLiteral("dump.bin"), 10, false, false},
    };
    for (const Case& c : cases) {
        QFile::remove(dump);
        QByteArray dumpBytes;
        if (c.dumpSize) {
            dumpBytes = QByteArray(*c.dumpSize, '\x5a');
            writeFile(dump, dumpBytes);
        }
        QByteArray screenshot;
        report.screenshotPNG.reset();
        if (c.screenshotSize) {
            screenshot = QByteArray(*c.screenshotSize, '\x89');
            report.screenshotPNG = screenshot;
        }
        report.firmwareDumpURL = c.dumpLocation;

        const QMap<QString, QByteArray> entries = buildAndRead();
        EXPECT_EQ(entries.contains("screenshot.png"), c.screenshotIncluded) << c.what;
        EXPECT_EQ(entries.contains("firmware.bin"), c.dumpIncluded) << c.what;
        if (c.screenshotIncluded) {
            EXPECT_EQ(entries.value("screenshot.png"), screenshot) << c.what;
        }
        if (c.dumpIncluded) {
            EXPECT_EQ(entries.value("firmware.bin"), dumpBytes) << c.what;
        }
        // The manifest lists the log and the report files only.
        const QJsonObject manifest = QJsonDocument::fromJson(entries.value("manifest.json")).object();
        EXPECT_EQ(manifest.value("files").toArray().size(), 6) << c.what;
    }
}

TEST_F(DiagnoseBundle, DisplayReportLeavesOutSerialNumbers) {
    const QString connector = displayRoot.path() + QStringLiteral("/sys/class/drm/card0-HDMI-A-1");
    test::writeFileUnder(connector, "status", "connected\n");
    test::writeFileUnder(connector, "enabled", "enabled\n");
    test::writeFileUnder(connector, "edid", test::monitor13().build());  // serial 0x31323334, serial text CN0ABC123XYZ
    test::writeFileUnder(connector, "modes", "1920x1080\n");
    test::writeFileUnder(connector, "connector_id", "77\n");

    const QMap<QString, QByteArray> entries = buildAndRead();
    const QByteArray document = entries.value("logs/hub_firmware/display_edid_diagnostics.json");
    const QJsonObject displays = QJsonDocument::fromJson(document).object();

    EXPECT_EQ(displays.value("active_displays").toArray().size(), 1);
    EXPECT_FALSE(displays.value("active_displays").toArray().at(0).toObject().contains("serial_number"));
    EXPECT_FALSE(document.contains(QByteArray::number(0x31323334)));
    EXPECT_FALSE(document.contains(QByteArray("CN0ABC123XYZ").toHex()));
    EXPECT_EQ(document, indented(collectDisplayEDIDReport(
                            {.root = displayRoot.path(), .clock = &clock, .redactSerialNumbers = true})));
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(DiagnoseBundle, WithoutAUsableTemporaryFolderNothingIsWritten) {
    writeFile(temp.file("plain-file"), "x");
    struct Case {
        const char* what;
        QString temporaryDirectory;
    };
    const Case cases[] = {
        {"none given (never the shared /tmp)", QString()},
        {"relative", QStringLiteral("bundles")},
        {"below a file, so the staging folder cannot be made", temp.file("plain-file") + QStringLiteral("/bundles")},
    };
    for (const Case& c : cases) {
        config.temporaryDirectory = c.temporaryDirectory;
        const auto zip = build();
        ASSERT_FALSE(zip.has_value()) << c.what;
        EXPECT_EQ(zip.error().kind, DiagnoseUploadError::Kind::file) << c.what;
        EXPECT_FALSE(zip.error().message.isEmpty()) << c.what;
        EXPECT_FALSE(zip.error().message.contains(temp.path())) << c.what;
        EXPECT_EQ(entriesIn(temp.path()), QStringList{"plain-file"}) << c.what;
        EXPECT_EQ(contentOf(temp.file("plain-file")), QByteArray("x")) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("bundles")));
}

TEST_F(DiagnoseBundle, AFailedZipWriteLeavesNeitherStagingFolderNorPartialZip) {
    // Each staged file fits under the limit, the ZIP holding them does not.
    config.logMaxBytes = 2 * kMiB;
    report.screenshotPNG = QByteArray(2 * kMiB, '\x89');
    const QByteArray log(kMiB + kMiB / 2, 'l');

    std::expected<QString, DiagnoseUploadError> zip;
    {
        const FileSizeLimit limit(3 * kMiB);
        zip = build(log);
    }
    ASSERT_FALSE(zip.has_value());
    EXPECT_EQ(zip.error().kind, DiagnoseUploadError::Kind::file);
    EXPECT_TRUE(zip.error().message.contains(QStringLiteral("diagnose-"))) << zip.error().message.toStdString();
    EXPECT_FALSE(zip.error().message.contains(temp.path())) << zip.error().message.toStdString();
    EXPECT_EQ(entriesIn(temp.path()), QStringList{});

    // With the limit gone the same build succeeds.
    EXPECT_TRUE(build(log).has_value());
}

// ---------------------------------------------------------------------------
// The exclusive create the ZIP is written with
