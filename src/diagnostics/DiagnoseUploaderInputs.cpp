#include "diagnostics/DiagnoseUploader.h"

#include "app/BuildInfo.h"
#include "app/FileLogger.h"
#include "app/diagnostics/CaptureDiagnosticPolicy.h"
#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "app/diagnostics/DiagnosticsInstallId.h"
#include "app/diagnostics/NormalizedBuildSHA.h"
#include "app/diagnostics/PiiRedactor.h"
#include "capture/ChipManager.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace framewell {

namespace {

std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? text : std::nullopt;
}

QString base64OfUtf8(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

QString hex16(int value) { return QString::asprintf("0x%04X", static_cast<unsigned>(value)); }

// "6.1.0-18-amd64" → "6.1": the major and minor numbers of a release text,
// "0" for a missing minor, "0.0" when the text does not start with a number.
QString majorMinor(const QString& release) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = pattern.match(release);
    if (!match.hasMatch()) {
        return QStringLiteral("0.0");
    }
    const QString minor = match.captured(2);
    return QString::number(match.captured(1).toULongLong()) + QLatin1Char('.') +
           QString::number(minor.isEmpty() ? 0ULL : minor.toULongLong());
}

// Seconds that fit the monotonic clock's nanosecond count: not finite or
// negative gives 0, anything beyond a century is held there.
double boundedSeconds(double seconds) {
    constexpr double century = 100.0 * 365.25 * 24 * 3600;
    return std::isfinite(seconds) ? std::clamp(seconds, 0.0, century) : 0.0;
}

// A clock standing at the report's moment: the evidence of a report made
// without a capture engine then carries the report's own time.
class ReportMomentClock final : public platform::Clock {
public:
    ReportMomentClock(const QDateTime& now, double uptimeSeconds)
        : wall_(now.isValid() ? platform::WallTime{std::chrono::milliseconds{now.toMSecsSinceEpoch()}}
                              : platform::Clock::system().wallNow()),
          monotonic_(std::chrono::duration_cast<platform::MonotonicTime::duration>(
              std::chrono::duration<double>{boundedSeconds(uptimeSeconds)})) {}

    platform::WallTime wallNow() const override { return wall_; }
    platform::MonotonicTime monotonicNow() const override { return monotonic_; }

private:
    platform::WallTime wall_;
    platform::MonotonicTime monotonic_;
};

}  // namespace

DiagnoseEnvironment DiagnoseEnvironment::current() {
    const platform::SystemInfo& system = platform::SystemInfo::current();
    DiagnoseEnvironment environment;
    environment.appVersion = nonEmpty(QString::fromUtf8(build::appVersion)).value_or(QStringLiteral("?"));
    // The build carries no build number apart from its version and revision.
    environment.appBuild = QStringLiteral("?");
    environment.buildCommitID = QString::fromUtf8(build::buildCommitID);
    environment.locale = QLocale::system().name();
    environment.installID = diagnosticsAppInstallID();
    // The kernel's release is the one version every Linux system has in the
    // same "major.minor.patch" shape; the distribution goes into the free text.
    environment.osVersion = majorMinor(system.kernelVersion);
    environment.osBuild = nonEmpty(system.kernelVersion);
    QString systemText = system.osName.isEmpty() ? QStringLiteral("Linux") : system.osName;
    if (!system.kernelVersion.isEmpty()) {
        systemText += QStringLiteral(", kernel ") + system.kernelVersion;
    }
    environment.osVersionString = systemText;
    environment.cpuBrand = nonEmpty(system.processorName);
    environment.cpuCores = system.processorCount;
    environment.physicalMemoryBytes = system.physicalMemoryBytes;
    environment.hardwareModel = nonEmpty(system.hardwareModel);
    environment.boardVendor = nonEmpty(system.boardVendor);
    environment.uptimeSeconds = platform::SystemInfo::uptimeSeconds().value_or(
        CaptureDiagnosticRecorder::mediaSeconds(platform::Clock::system().monotonicNow()));
    environment.firmwareInfo = ChipManager::shared().firmwareInfo();
    environment.now = platform::Clock::system().currentDateTimeUtc();
    return environment;
}

DiagnoseInputs DiagnoseUploader::collectInputs(const PreviewSessionStore* store,
                                               const std::optional<CaptureDeviceInfo>& device,
                                               const std::optional<QString>& userDescription,
                                               const QString& errorCategory, const std::optional<QString>& userEmail,
                                               const std::optional<QByteArray>& screenshotPNG,
                                               const std::optional<QString>& sentryEventID,
                                               const std::optional<QString>& crashReportSession) {
    return collectInputs(DiagnoseEnvironment::current(), store, device, userDescription, errorCategory, userEmail,
                         screenshotPNG, sentryEventID, crashReportSession);
}

DiagnoseInputs DiagnoseUploader::collectInputs(const DiagnoseEnvironment& environment, const PreviewSessionStore* store,
                                               const std::optional<CaptureDeviceInfo>& device,
                                               const std::optional<QString>& userDescription,
                                               const QString& errorCategory, const std::optional<QString>& userEmail,
                                               const std::optional<QByteArray>& screenshotPNG,
                                               const std::optional<QString>& sentryEventID,
                                               const std::optional<QString>& crashReportSession) {
    DiagnoseInputs report;

    report.platform = QStringLiteral("macos");
    report.appVersion = environment.appVersion;
    report.appBuild = environment.appBuild;
    report.appBuildSHA = normalizedBuildSHA(environment.buildCommitID);
    report.appInstallSource = QStringLiteral("dmg");
    report.locale = environment.locale;
    report.errorCategory = errorCategory;
    // The description is free text and often pasted from a terminal: it goes
    // through the same redaction as the log, so the manifest's
    // "pii_redacted" holds for it too.
    if (const auto description = nonEmpty(userDescription)) {
        report.userDescription = PiiRedactor::redactText(*description);
    }
    report.appInstallID = environment.installID;
    report.userEmail = nonEmpty(userEmail);

    if (device) {
        if (const auto& usb = device->usbInfo) {
            report.vendorID = hex16(usb->vendorID);
            report.productID = hex16(usb->productID);
            if (const auto chip = nonEmpty(usb->captureChipDescription())) {
                report.chipFamilyB64 = base64OfUtf8(*chip);
            }
            if (!usb->vendorName.isEmpty()) {
                report.brandB64 = base64OfUtf8(usb->vendorName);
            }
            report.usbSpeed = usb->usbSpeed;
        }
        report.modelName = device->name;
        report.supportedFormats = QStringList{device->resolutionText()};
    }

    if (const auto& firmware = environment.firmwareInfo) {
        report.firmwareSha256 = firmware->sha256;
        report.firmwareVersion = firmware->buildDate;
        report.firmwareDumpURL = firmware->rawDumpURL;
    }

    const bool deviceEnumerated = device.has_value();
    const bool captureOpen = store != nullptr && store->isRunning();
    const bool frameFresh = store != nullptr && store->hasFreshVideoSignal();

    if (store != nullptr) {
        report.runtimeEvidence = store->makeCaptureDiagnosticSnapshot();
    } else {
        const ReportMomentClock clock(environment.now, environment.uptimeSeconds);
        const CaptureDiagnosticRecorder emptyRecorder(FileLogger::shared(), clock);
        report.runtimeEvidence = emptyRecorder.snapshotJSON(QStringLiteral("macos"), QStringLiteral("unavailable"),
                                                            std::nullopt, QStringLiteral("unknown"),
                                                            environment.uptimeSeconds);
    }

    const CaptureDiagnosticPolicy::Result health =
        CaptureDiagnosticPolicy::evaluate(deviceEnumerated, captureOpen, frameFresh);
    const CaptureDiagnosticPolicy::CheckReport checks =
        CaptureDiagnosticPolicy::runChecks(deviceEnumerated, device ? device->name : QString(), captureOpen,
                                           frameFresh, health, errorCategory, report.runtimeEvidence);
    report.signalStatus = health.signalStatus;
    report.captureOpen = captureOpen;
    report.captureState = health.captureState;
    report.frameFresh = frameFresh;

    report.osFamily = QStringLiteral("macos");
    report.osVersion = environment.osVersion;
    report.osBuild = environment.osBuild;
    report.osNameDetail = QStringLiteral("macOS ") + environment.osVersionString;
    report.cpuBrand = environment.cpuBrand.value_or(QStringLiteral("Apple Silicon"));
    report.cpuCores = environment.cpuCores;
    report.ramGB = static_cast<qint64>(environment.physicalMemoryBytes >> 30);
    report.motherboardVendor = environment.boardVendor;
    report.motherboardModel = environment.hardwareModel;

    report.diagnoseChecks = checks.diagnoseChecks;
    report.diagnoseVerdict = checks.diagnoseVerdict;
    report.diagnoseSuggestion = checks.diagnoseSuggestion;

    report.sentryEventID = sentryEventID;
    report.crashReportSession = crashReportSession;
    report.screenshotPNG = screenshotPNG;
    return report;
}

}  // namespace framewell
