#include "diagnostics/DiagnoseInputs.h"
#include "diagnostics/DiagnoseUploader.h"

#include "app/FileLogger.h"
#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "app/diagnostics/PiiRedactor.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "app/L10nManager.h"
#include "platform/ManualScheduler.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/CaptureEngineHarness.h"
#include "support/FileFixtures.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace framewell;
using framewell::test::CaptureEngineHarness;
using framewell::test::ScopedMainScheduler;
using framewell::test::TempDir;

namespace {

// 2026-03-01T12:00:00.123Z
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'772'366'400'123, Qt::UTC);

DiagnoseEnvironment environment() {
    DiagnoseEnvironment env;
    env.appVersion = QStringLiteral("2.4.1");
    env.appBuild = QStringLiteral("?");
    env.buildCommitID = QStringLiteral("ABCDEF12");
    env.locale = QStringLiteral("de_DE");
    env.installID = QStringLiteral("ABCDEFGHJKLMNPQR");
    env.osVersion = QStringLiteral("6.1");
    env.osBuild = QStringLiteral("6.1.0-18-amd64");
    env.osVersionString = QStringLiteral("Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64");
    env.cpuBrand = QStringLiteral("AMD Ryzen 7 7840U");
    env.cpuCores = 16;
    env.physicalMemoryBytes = 17'179'869'184;
    env.hardwareModel = QStringLiteral("21K9CTO1WW");
    env.boardVendor = QStringLiteral("LENOVO");
    env.uptimeSeconds = 3600.5;
    env.now = kNow;
    return env;
}

struct Request {
    const PreviewSessionStore* store = nullptr;
    std::optional<CaptureDeviceInfo> device = {};
    std::optional<QString> description = {};
    QString category = QStringLiteral("black-screen");
    std::optional<QString> email = {};
    std::optional<QByteArray> screenshot = {};
    std::optional<QString> sentryEventID = {};
    std::optional<QString> crashReportSession = {};
};

DiagnoseInputs collect(const DiagnoseEnvironment& env, const Request& r) {
    return DiagnoseUploader::collectInputs(env, r.store, r.device, r.description, r.category, r.email, r.screenshot,
                                           r.sentryEventID, r.crashReportSession);
}

CaptureDeviceInfo device(std::optional<USBDeviceInfo> usb) {
    return CaptureDeviceInfo{QStringLiteral("uvc-1"), QStringLiteral("USB3 Video"), QSize(1920, 1080), std::move(usb)};
}

USBDeviceInfo usb(int vendor, int product, const QString& vendorName, const QString& speed) {
    USBDeviceInfo info;
    info.vendorID = vendor;
    info.productID = product;
    info.vendorName = vendorName;
    info.productName = QStringLiteral("USB3 Video");
    info.usbSpeed = speed;
    return info;
}

QStringList sortedKeys(const QJsonObject& object) {
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

QStringList sorted(QStringList keys) {
    keys.sort();
    return keys;
}

QString json(const QJsonValue& value) {
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// A record with every optional field present.
DiagnoseInputs fullRecord() {
    DiagnoseInputs record;
    record.platform = QStringLiteral("macos");
    record.appVersion = QStringLiteral("2.4.1");
    record.appBuild = QStringLiteral("311");
    record.appBuildSHA = QStringLiteral("abcdef12");
    record.appInstallSource = QStringLiteral("dmg");
    record.locale = QStringLiteral("en_US");
    record.errorCategory = QStringLiteral("no-audio");
    record.userDescription = QStringLiteral("no sound");
    record.appInstallID = QStringLiteral("ABCDEFGHJKLMNPQR");
    record.userEmail = QStringLiteral("a@b.io");
    record.vendorID = QStringLiteral("0x534D");
    record.productID = QStringLiteral("0x2130");
    record.chipFamilyB64 = QStringLiteral("TVMyMTMw");
    record.chipRevisionB64 = QStringLiteral("QTE=");
    record.modelName = QStringLiteral("USB3 Video");
    record.brandB64 = QStringLiteral("TWFjcm9TaWxpY29u");
    record.firmwareSha256 = QStringLiteral("00ff");
    record.firmwareVersion = QStringLiteral("2024-05-01");
    record.usbSpeed = QStringLiteral("USB 3.0");
    record.supportedFormats = {QStringLiteral("1920x1080")};
    record.audioChannels = 2;
    record.hdcpStatus = QStringLiteral("off");
    record.signalStatus = QStringLiteral("present");
    record.captureOpen = true;
    record.captureState = QStringLiteral("streaming");
    record.frameFresh = true;
    record.osFamily = QStringLiteral("macos");
    record.osVersion = QStringLiteral("6.1");
    record.osBuild = QStringLiteral("6.1.0");
    record.osNameDetail = QStringLiteral("macOS Debian");
    record.cpuBrand = QStringLiteral("cpu");
    record.cpuCores = 8;
    record.ramGB = 16;
    record.usbController = QStringLiteral("xhci");
    record.motherboardVendor = QStringLiteral("LENOVO");
    record.motherboardModel = QStringLiteral("21K9");
    record.batteryState = QStringLiteral("charging");
    record.diagnoseChecks = {{QStringLiteral("hid_enumerate"), true, QStringLiteral("found device: USB3 Video")},
                             {QStringLiteral("uvc_open"), false, QStringLiteral("u")}};
    record.diagnoseVerdict = QStringLiteral("issue_detected");
    record.diagnoseSuggestion = QStringLiteral("reconnect");
    record.runtimeEvidence = QJsonObject{{QStringLiteral("schema_version"), QStringLiteral("1")}};
    record.sentryEventID = QStringLiteral("evt-1");
    record.crashReportSession = QStringLiteral("sess-1");
    return record;
}

// The same with every optional field absent and every list empty.
DiagnoseInputs sparseRecord() {
    DiagnoseInputs record = fullRecord();
    record.userDescription.reset();
    record.appInstallID.reset();
    record.userEmail.reset();
    record.vendorID.reset();
    record.productID.reset();
    record.chipFamilyB64.reset();
    record.chipRevisionB64.reset();
    record.modelName.reset();
    record.brandB64.reset();
    record.firmwareSha256.reset();
    record.firmwareVersion.reset();
    record.usbSpeed.reset();
    record.supportedFormats.clear();
    record.audioChannels.reset();
    record.hdcpStatus.reset();
    record.signalStatus.reset();
    record.frameFresh.reset();
    record.osBuild.reset();
    record.usbController.reset();
    record.motherboardVendor.reset();
    record.motherboardModel.reset();
    record.batteryState.reset();
    record.diagnoseSuggestion.reset();
    record.sentryEventID.reset();
    record.crashReportSession.reset();
    return record;
}

}  // namespace

// ---------------------------------------------------------------------------
// Collecting a report

TEST(DiagnoseInputsCollect, NoCaptureEngineAndNoDevice) {
    const DiagnoseEnvironment env = environment();
    const DiagnoseInputs report = collect(env, {});

    EXPECT_FALSE(report.captureOpen);
    EXPECT_EQ(report.frameFresh, std::optional<bool>(false));
    EXPECT_EQ(report.captureState, QStringLiteral("not_detected"));
    EXPECT_EQ(report.signalStatus, std::optional<QString>(QStringLiteral("not_detected")));
    EXPECT_TRUE(report.supportedFormats.isEmpty());
    for (const auto* field : {&report.vendorID, &report.productID, &report.modelName, &report.usbSpeed,
                              &report.chipFamilyB64, &report.brandB64}) {
        EXPECT_FALSE(field->has_value());
    }
    EXPECT_EQ(sortedKeys(report.deviceInfoJSON()),
              (QStringList{"capture_open", "capture_state", "frame_fresh", "signal_status"}));

    // The evidence is an empty recorder's snapshot, taken at the report's moment.
    TempDir dir;
    FileLogger logger(dir.file(QStringLiteral("log")));
    const platform::VirtualClock clock(platform::WallTime{std::chrono::milliseconds{kNow.toMSecsSinceEpoch()}});
    const CaptureDiagnosticRecorder empty(logger, clock);
    EXPECT_EQ(json(report.runtimeEvidence),
              json(empty.snapshotJSON("macos", "unavailable", std::nullopt, "unknown", env.uptimeSeconds)));
    EXPECT_EQ(report.runtimeEvidence.value("capture_state").toString(), QStringLiteral("unavailable"));

    EXPECT_EQ(report.diagnoseChecks.size(), 3);
    for (const CaptureDiagnosticCheck& check : report.diagnoseChecks) {
        EXPECT_FALSE(check.pass) << check.name.toStdString();
    }
    EXPECT_EQ(report.diagnoseVerdict, QStringLiteral("issue_detected"));
    EXPECT_TRUE(report.diagnoseSuggestion.has_value());
}

TEST(DiagnoseInputsCollect, DeviceIdentityFields) {
    struct Case {
        const char* what;
        std::optional<USBDeviceInfo> usb;
        std::optional<QString> vendorID;
        std::optional<QString> productID;
        std::optional<QString> brandB64;
        std::optional<QString> usbSpeed;
    };
    const Case cases[] = {
        {"no USB identity", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"MacroSilicon card", usb(0x534D, 0x2130, "MacroSilicon", "USB 3.0"), "0x534D", "0x2130",
         QString::fromLatin1(QByteArray("MacroSilicon").toBase64()), "USB 3.0"},
        {"small ids are padded to four upper-case digits", usb(1165, 0x0a, "", ""), "0x048D", "0x000A", std::nullopt,
         ""},
        {"non-ASCII maker name is Base64 of its UTF-8", usb(0x1234, 0xABCD, "Bär AG", "USB 2.0"), "0x1234", "0xABCD",
         "QsOkciBBRw==", "USB 2.0"},
    };
    for (const Case& c : cases) {
        const DiagnoseInputs report = collect(environment(), {.device = device(c.usb)});
        EXPECT_EQ(report.modelName, std::optional<QString>("USB3 Video")) << c.what;
        EXPECT_EQ(report.supportedFormats, QStringList{"1920x1080"}) << c.what;
        EXPECT_EQ(report.vendorID, c.vendorID) << c.what;
        EXPECT_EQ(report.productID, c.productID) << c.what;
        EXPECT_EQ(report.brandB64, c.brandB64) << c.what;
        EXPECT_EQ(report.usbSpeed, c.usbSpeed) << c.what;
        EXPECT_FALSE(report.chipRevisionB64) << c.what;
        // Selected but not running: enumerated, not open.
        EXPECT_EQ(report.captureState, QStringLiteral("enumerated_not_open")) << c.what;
        EXPECT_EQ(report.diagnoseChecks.at(0).detail, QStringLiteral("found device: USB3 Video")) << c.what;
    }
}

TEST(DiagnoseInputsCollect, CaptureEngineStatesAndEvidence) {
    struct Case {
        const char* what;
        bool running;
        bool fresh;
        const char* category;
        const char* captureState;
        const char* verdict;
        qsizetype checks;
    };
    const Case cases[] = {
        {"stopped", false, false, "black-screen", "enumerated_not_open", "issue_detected", 3},
        {"running without frames", true, false, "black-screen", "open_no_frames", "issue_detected", 3},
        {"streaming", true, true, "black-screen", "streaming", "pass", 3},
        {"streaming, audio asked about", true, true, " No-Audio\n", "streaming", "issue_detected", 4},
    };
    for (const Case& c : cases) {
        TempDir dir;
        platform::VirtualClock clock;
        clock.advance(std::chrono::seconds(100));  // media time 0 means "no frame yet"
        platform::ManualScheduler scheduler(clock);
        ScopedMainScheduler mainScheduler(scheduler);
        FileLogger log(dir.file(QStringLiteral("log")), clock);
        platform::UserDefaults defaults(dir.file(QStringLiteral("defaults.json")));
        L10nManager l10n(defaults);
        platform::NotificationCenter notifications;
        CaptureEngineHarness engine(scheduler, clock, log, defaults, l10n, notifications, dir.path());
        const auto card = engine.addDefaultCard();
        const std::unique_ptr<PreviewSessionStore> owner = engine.makeStore();
        PreviewSessionStore& store = *owner;
        if (c.running) {
            ASSERT_TRUE(engine.startRunning(store, card)) << c.what;
        }
        if (c.fresh) {
            // Two bursts a second apart: a fresh signal needs a measured rate.
            engine.deliverFrames(store, card);
            clock.advance(std::chrono::seconds(1));
            engine.deliverFrames(store, card);
        }
        store.startAudioPassthrough();
        const DiagnoseInputs report =
            collect(environment(), {.store = &store, .device = device(std::nullopt), .category = c.category});
        EXPECT_EQ(report.captureOpen, c.running) << c.what;
        EXPECT_EQ(report.frameFresh, std::optional<bool>(c.fresh)) << c.what;
        EXPECT_EQ(report.captureState, QLatin1String(c.captureState)) << c.what;
        EXPECT_EQ(report.diagnoseVerdict, QLatin1String(c.verdict)) << c.what;
        EXPECT_EQ(report.diagnoseChecks.size(), c.checks) << c.what;
        EXPECT_EQ(report.diagnoseSuggestion.has_value(), QLatin1String(c.verdict) != u"pass") << c.what;
        // The engine's own snapshot, not an empty recorder's.
        EXPECT_EQ(report.runtimeEvidence.value("capture_state").toString(),
                  c.running ? QStringLiteral("running") : QStringLiteral("not_running"))
            << c.what;
        EXPECT_TRUE(report.runtimeEvidence.value("audio").toObject().value("passthrough_enabled").toBool()) << c.what;
    }
}

TEST(DiagnoseInputsCollect, MachineAndApplicationFacts) {
    struct Case {
        const char* what;
        quint64 memory;
        std::optional<QString> cpuBrand;
        std::optional<QString> boardVendor;
        QString commit;
        qint64 ramGB;
        QString expectedBrand;
        QString expectedSHA;
    };
    const Case cases[] = {
        {"16 GiB exactly", 17'179'869'184ULL, "AMD Ryzen 7 7840U", "LENOVO", "ABCDEF12", 16, "AMD Ryzen 7 7840U",
         "abcdef12"},
        {"one byte less", 17'179'869'183ULL, std::nullopt, std::nullopt, "abcdef1", 15, "Apple Silicon", "abcdef1"},
        {"no memory figure, odd revision", 0, "x", std::nullopt, "abc123", 0, "x", "unknown"},
    };
    for (const Case& c : cases) {
        DiagnoseEnvironment env = environment();
        env.physicalMemoryBytes = c.memory;
        env.cpuBrand = c.cpuBrand;
        env.boardVendor = c.boardVendor;
        env.buildCommitID = c.commit;
        const DiagnoseInputs report = collect(env, {});
        EXPECT_EQ(report.ramGB, c.ramGB) << c.what;
        EXPECT_EQ(report.cpuBrand, c.expectedBrand) << c.what;
        EXPECT_EQ(report.motherboardVendor, c.boardVendor) << c.what;
        EXPECT_EQ(report.appBuildSHA, c.expectedSHA) << c.what;
    }

    const DiagnoseInputs report = collect(environment(), {});
    EXPECT_EQ(report.platform, QStringLiteral("macos"));
    EXPECT_EQ(report.osFamily, QStringLiteral("macos"));
    EXPECT_EQ(report.appInstallSource, QStringLiteral("dmg"));
    EXPECT_EQ(report.osNameDetail, QStringLiteral("macOS Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"));
    EXPECT_EQ(report.osVersion, QStringLiteral("6.1"));
    EXPECT_EQ(report.osBuild, std::optional<QString>("6.1.0-18-amd64"));
    EXPECT_EQ(report.motherboardModel, std::optional<QString>("21K9CTO1WW"));
    EXPECT_EQ(report.cpuCores, 16);
    EXPECT_EQ(report.appInstallID, std::optional<QString>("ABCDEFGHJKLMNPQR"));
    EXPECT_EQ(report.locale, QStringLiteral("de_DE"));
    for (const auto* absent : {&report.usbController, &report.batteryState, &report.hdcpStatus}) {
        EXPECT_FALSE(absent->has_value());
    }
    EXPECT_FALSE(report.audioChannels.has_value());

    // No build number: "?" wherever the build number is written.
    EXPECT_EQ(report.appBuild, QStringLiteral("?"));
    EXPECT_EQ(report.manifestJSON(kNow).value("app_build_number").toString(), QStringLiteral("?"));
    EXPECT_EQ(report.appInfoJSON().value("build_number").toString(), QStringLiteral("?"));
}

TEST(DiagnoseInputsCollect, FirmwareComesFromTheChipManagersSummary) {
    DiagnoseEnvironment env = environment();
    env.firmwareInfo = FirmwareInfo{QStringLiteral("2024-05-01"), QStringLiteral("9f86d081"), QStringLiteral("/tmp/d.bin")};
    const DiagnoseInputs report = collect(env, {});
    EXPECT_EQ(report.firmwareVersion, std::optional<QString>("2024-05-01"));
    EXPECT_EQ(report.firmwareSha256, std::optional<QString>("9f86d081"));
    EXPECT_EQ(report.firmwareDumpURL, std::optional<QString>("/tmp/d.bin"));

    env.firmwareInfo = FirmwareInfo{};
    const DiagnoseInputs none = collect(env, {});
    EXPECT_FALSE(none.firmwareVersion || none.firmwareSha256 || none.firmwareDumpURL);
}

TEST(DiagnoseInputsCollect, UserTextsAndHandedInValues) {
    struct Case {
        const char* what;
        std::optional<QString> description;
        std::optional<QString> email;
        QJsonValue expectedDescription;
        QJsonValue expectedEmail;
    };
    const QJsonValue null(QJsonValue::Null);
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, null, null},
        {"empty", QString(""), QString(""), null, null},
        {"given", QString("black after replug"), QString("me@example.com"), QString("black after replug"),
         QString("me@example.com")},
        // The description is redacted; the contact address is meant to reach support.
        {"description with personal data", QString("log at /home/alice/x.log, mail me: alice@example.com"),
         QString("alice@example.com"), QString("log at /home/<REDACTED>/x.log, mail me: <EMAIL_REDACTED>"),
         QString("alice@example.com")},
    };
    for (const Case& c : cases) {
        const DiagnoseInputs report = collect(environment(), {.description = c.description, .email = c.email});
        const QJsonObject manifest = report.manifestJSON(kNow);
        EXPECT_EQ(json(manifest.value("user_description")), json(c.expectedDescription)) << c.what;
        EXPECT_EQ(json(manifest.value("user_email")), json(c.expectedEmail)) << c.what;
        EXPECT_TRUE(manifest.value("pii_redacted").toBool()) << c.what;
        if (c.description && !c.description->isEmpty()) {
            EXPECT_EQ(report.userDescription, PiiRedactor::redactText(*c.description)) << c.what;
        }
    }

    const QByteArray png("\x89PNG\r\n");
    const DiagnoseInputs report = collect(environment(), {.screenshot = png, .sentryEventID = QString("e1"),
                                                          .crashReportSession = QString("s1")});
    EXPECT_EQ(report.screenshotPNG, std::optional<QByteArray>(png));
    EXPECT_EQ(report.sentryEventID, std::optional<QString>("e1"));
    EXPECT_EQ(report.crashReportSession, std::optional<QString>("s1"));
}

// ---------------------------------------------------------------------------
// The five documents

TEST(DiagnoseInputsDocuments, KeySetsWithEveryFieldAndWithNone) {
    struct Case {
        const char* what;
        DiagnoseInputs record;
        QStringList deviceKeys;
        QStringList systemKeys;
        QStringList resultKeys;
    };
    const QStringList systemAlways{"os_family", "os_version", "os_name_detail", "cpu_brand", "cpu_cores", "ram_gb"};
    const QStringList resultAlways{"schema_version", "executed_at",  "checks",
                                   "overall_verdict", "capture_state", "runtime_evidence"};
    const Case cases[] = {
        {"every field",
         fullRecord(),
         {"vendor_id", "product_id", "chip_family_b64", "chip_revision_b64", "model_name", "brand_b64",
          "firmware_sha256", "firmware_version", "usb_speed", "audio_channels", "hdcp_status", "signal_status",
          "frame_fresh", "supported_formats", "capture_open", "capture_state"},
         systemAlways + QStringList{"os_build", "usb_controller", "motherboard_vendor", "motherboard_model",
                                    "battery_state"},
         resultAlways + QStringList{"suggested_action"}},
        {"no optional field", sparseRecord(), {"capture_open", "capture_state"}, systemAlways, resultAlways},
    };
    const QStringList manifestKeys{"schema_version", "ticket_id",  "timestamp",         "platform",
                                   "app_version",    "app_build_sha", "app_build_number", "app_install_source",
                                   "locale",         "error_category", "user_description", "app_install_id",
                                   "user_email",     "pii_redacted",   "size_bytes_uncompressed", "crash_report_ids",
                                   "files"};
    const QStringList appKeys{"app_name", "version", "build_sha", "build_number", "install_source", "locale"};
    for (const Case& c : cases) {
        EXPECT_EQ(sortedKeys(c.record.manifestJSON(kNow)), sorted(manifestKeys)) << c.what;
        EXPECT_EQ(sortedKeys(c.record.deviceInfoJSON()), sorted(c.deviceKeys)) << c.what;
        EXPECT_EQ(sortedKeys(c.record.systemInfoJSON()), sorted(c.systemKeys)) << c.what;
        EXPECT_EQ(sortedKeys(c.record.appInfoJSON()), sorted(appKeys)) << c.what;
        EXPECT_EQ(sortedKeys(c.record.diagnoseResultJSON(kNow)), sorted(c.resultKeys)) << c.what;
    }
    EXPECT_EQ(manifestKeys.size(), 17);
}

TEST(DiagnoseInputsDocuments, ManifestValues) {
    const QJsonObject full = fullRecord().manifestJSON(kNow);
    const QJsonObject expected{
        {"schema_version", "1.1.0"},
        {"ticket_id", QJsonValue::Null},
        {"timestamp", "2026-03-01T12:00:00.123Z"},
        {"platform", "macos"},
        {"app_version", "2.4.1"},
        {"app_build_sha", "abcdef12"},
        {"app_build_number", "311"},
        {"app_install_source", "dmg"},
        {"locale", "en_US"},
        {"error_category", "no-audio"},
        {"user_description", "no sound"},
        {"app_install_id", "ABCDEFGHJKLMNPQR"},
        {"user_email", "a@b.io"},
        {"pii_redacted", true},
        {"size_bytes_uncompressed", -1},
        {"crash_report_ids", QJsonObject{{"sentry", "evt-1"}, {"crash_reporter", "sess-1"}}},
        {"files", QJsonArray{"manifest.json", "device_info.json", "system_info.json", "app_info.json",
                             "logs/ravik_capture.log", "diagnose_result.json"}},
    };
    EXPECT_EQ(json(full), json(expected));

    const QJsonObject sparse = sparseRecord().manifestJSON(kNow);
    EXPECT_EQ(json(sparse.value("crash_report_ids")),
              json(QJsonObject{{"sentry", QJsonValue::Null}, {"crash_reporter", QJsonValue::Null}}));
    for (const char* key : {"user_description", "app_install_id", "user_email", "ticket_id"}) {
        EXPECT_TRUE(sparse.value(QLatin1String(key)).isNull()) << key;
    }

    // A moment given in another zone is written in UTC.
    const QDateTime berlin = kNow.toOffsetFromUtc(3600);
    EXPECT_EQ(fullRecord().manifestJSON(berlin).value("timestamp").toString(), QStringLiteral("2026-03-01T12:00:00.123Z"));
}

TEST(DiagnoseInputsDocuments, DeviceSystemAppAndResultValues) {
    const DiagnoseInputs record = fullRecord();

    const QJsonObject device = record.deviceInfoJSON();
    EXPECT_EQ(device.value("audio_channels").toInteger(-1), 2);
    EXPECT_TRUE(device.value("frame_fresh").isBool());
    EXPECT_TRUE(device.value("capture_open").toBool());
    EXPECT_EQ(json(device.value("supported_formats")), json(QJsonArray{"1920x1080"}));

    const QJsonObject system = record.systemInfoJSON();
    EXPECT_EQ(system.value("cpu_cores").toInteger(-1), 8);
    EXPECT_EQ(system.value("ram_gb").toInteger(-1), 16);
    EXPECT_EQ(system.value("motherboard_vendor").toString(), QStringLiteral("LENOVO"));

    EXPECT_EQ(json(record.appInfoJSON()), json(QJsonObject{{"app_name", "Ravik Studio"},
                                                           {"version", "2.4.1"},
                                                           {"build_sha", "abcdef12"},
                                                           {"build_number", "311"},
                                                           {"install_source", "dmg"},
                                                           {"locale", "en_US"}}));

    const QJsonObject result = record.diagnoseResultJSON(kNow);
    EXPECT_EQ(json(result), json(QJsonObject{
                                {"schema_version", "1.1.0"},
                                {"executed_at", "2026-03-01T12:00:00.123Z"},
                                {"checks", QJsonArray{QJsonObject{{"name", "hid_enumerate"},
                                                                  {"pass", true},
                                                                  {"detail", "found device: USB3 Video"}},
                                                      QJsonObject{{"name", "uvc_open"}, {"pass", false}, {"detail", "u"}}}},
                                {"overall_verdict", "issue_detected"},
                                {"capture_state", "streaming"},
                                {"runtime_evidence", QJsonObject{{"schema_version", "1"}}},
                                {"suggested_action", "reconnect"},
                            }));
}

// ---------------------------------------------------------------------------
// Machine facts read for the report
