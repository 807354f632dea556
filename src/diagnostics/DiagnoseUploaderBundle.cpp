#include "diagnostics/DiagnoseUploader.h"

#include "app/diagnostics/DisplayEdidReport.h"
#include "app/diagnostics/MinimalZipArchiver.h"
#include "app/diagnostics/PiiRedactor.h"
#include "firmware/HubFirmwareStateFolders.h"
#include "platform/AppFolders.h"
#include "platform/FileOps.h"
#include "platform/SecureRandom.h"

#include <QDir>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace framewell {

namespace {

namespace files = platform::files;

// Each hub file, the firmware dump and the screenshot are bounded so the
// bundle stays small enough to build in memory and to upload.
constexpr qint64 hubFileMaxBytes = 1'048'576;
constexpr qint64 screenshotMaxBytes = 2'097'152;
constexpr qint64 firmwareDumpMaxBytes = 1'048'576;
// Files inside the staging folder: readable by the user alone.
constexpr unsigned stagedFileMode = 0600;

struct HubFile {
    const char* source;
    const char* target;
};
constexpr HubFile hubFiles[] = {
    {"audit-events.jsonl", "audit-events.log"},
    {"state.json", "state.json"},
    {"last-probe-snapshot.json", "last-probe-snapshot.json"},
};

DiagnoseUploadError bundleError(DiagnoseUploadError::Kind kind, const QString& message) {
    DiagnoseUploadError error;
    error.kind = kind;
    error.message = message;
    return error;
}

QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The user sees these texts: they name the file alone, as the folders above
// it carry the user's name.
DiagnoseUploadError fileError(const QString& action, const platform::FileError& error) {
    platform::FileError shown = error;
    shown.path = fileNameOf(error.path);
    return bundleError(DiagnoseUploadError::Kind::file, action + QStringLiteral(": ") + shown.describe());
}

DiagnoseUploadError archiveError(const MinimalZipArchiver::ArchiveError& error) {
    MinimalZipArchiver::ArchiveError shown = error;
    shown.path = fileNameOf(error.path);
    return bundleError(DiagnoseUploadError::Kind::archive,
                       QStringLiteral("Could not pack the diagnostic bundle: ") + shown.description());
}

// Removes the staging folder on every way out of a build, successful or not.
// Symlinks inside are removed, never followed.
class StagingFolder {
public:
    explicit StagingFolder(QString path) : path_(std::move(path)) {}
    ~StagingFolder() { (void)QDir(path_).removeRecursively(); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const QString& path() const { return path_; }

private:
    QString path_;
};

// A whole regular file of 1 to `maxBytes` bytes, or nothing: missing,
// unreadable, empty, too large, or not a regular file (a symlink is not
// followed, a FIFO not waited on). The size is checked before reading, so an
// oversized file is never loaded, and again after, as the file may grow.
std::optional<QByteArray> readSmallRegularFile(const QString& path, qint64 maxBytes) {
    const auto size = files::fileSize(path);
    if (!size || *size <= 0 || *size > maxBytes) {
        return std::nullopt;
    }
    auto bytes = files::readRegularFile(path);
    if (!bytes || bytes->isEmpty() || bytes->size() > maxBytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

// The log as it may leave the machine: redacted (a rotation cut inside a
// character leaves a U+FFFD there and the rest is redacted all the same),
// then cut to its last `maxBytes` bytes.
QByteArray redactedLog(const QByteArray& logBytes, qint64 maxBytes) {
    QByteArray redacted = PiiRedactor::redact(logBytes);
    const qint64 keep = std::max<qint64>(maxBytes, 0);
    if (redacted.size() > keep) {
        redacted = redacted.right(static_cast<qsizetype>(keep));
    }
    return redacted;
}

// The firmware dump's local path: a plain absolute path or a "file:" URL.
QString localPathOf(const QString& location) {
    const QString path = location.startsWith(QLatin1String("file:")) ? QUrl(location).toLocalFile() : location;
    return QDir::isAbsolutePath(path) ? path : QString();
}

QByteArray jsonBytes(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Indented); }

}  // namespace

std::expected<QString, DiagnoseUploadError> DiagnoseUploader::buildBundle(const DiagnoseUploaderConfig& config,
                                                                          const DiagnoseInputs& report,
                                                                          const QByteArray& logBytes,
                                                                          const DiagnoseUploaderServices& services) {
    // The bundle holds the user's log and machine details: it is only ever
    // staged in the private temporary folder, never in a shared one.
    if (config.temporaryDirectory.isEmpty() || !QDir::isAbsolutePath(config.temporaryDirectory)) {
        return std::unexpected(
            bundleError(DiagnoseUploadError::Kind::file,
                        QStringLiteral("No private temporary folder is available for the diagnostic bundle")));
    }
    const platform::Clock& clock = services.clock != nullptr ? *services.clock : platform::Clock::system();
    const QString temporaryDirectory = QDir::cleanPath(config.temporaryDirectory);
    const QString id = platform::uuidStringUpper(platform::randomUuid());
    const QString zipPath = temporaryDirectory + QStringLiteral("/diagnose-") + id + QStringLiteral(".zip");

    // 1. The staging folder, 0700, with any missing parents; a fresh UUID
    // names it, so no other build shares it.
    const QString stagingPath = temporaryDirectory + QStringLiteral("/ovdk-stage-") + id;
    if (auto made = files::ensurePrivateFolder(stagingPath); !made) {
        return std::unexpected(fileError(QStringLiteral("Could not create the diagnostic folder"), made.error()));
    }
    const StagingFolder staging(stagingPath);

    auto writeStaged = [&](const QString& path, const QByteArray& bytes) -> std::expected<void, DiagnoseUploadError> {
        if (auto written = files::createExclusive(path, bytes, stagedFileMode); !written) {
            return std::unexpected(
                fileError(QStringLiteral("Could not write ") + fileNameOf(path), written.error()));
        }
        return {};
    };

    // 2. "logs".
    const QString logsPath = staging.path() + QStringLiteral("/logs");
    if (auto made = files::makePath(logsPath, 0700); !made) {
        return std::unexpected(fileError(QStringLiteral("Could not create the diagnostic folder"), made.error()));
    }

    // 3. The log, redacted, then cut to its last logMaxBytes bytes.
    if (auto written = writeStaged(logsPath + QStringLiteral("/ravik_capture.log"),
                                   redactedLog(logBytes, config.logMaxBytes));
        !written) {
        return std::unexpected(written.error());
    }

    // 4. The hub firmware worker's files, redacted like the log (the worker
    // may be writing one right now, so it may end in a cut character); any
    // that cannot be read, is empty or is too large is left out.
    const QString hubPath = logsPath + QStringLiteral("/hub_firmware");
    const QString dataHome =
        services.hubFirmwareDataHome.isEmpty() ? platform::AppFolders::current().dataHome() : services.hubFirmwareDataHome;
    if (!dataHome.isEmpty()) {
        const QString parent = HubFirmwareStateFolders::parentFolder(dataHome);
        for (const QString& folder :
             {HubFirmwareStateFolders::mappingLabFolderName, HubFirmwareStateFolders::productionFolderName}) {
            for (const HubFile& file : hubFiles) {
                const auto bytes =
                    readSmallRegularFile(parent + QLatin1Char('/') + folder + QLatin1Char('/') + QLatin1String(file.source),
                                         hubFileMaxBytes);
                if (!bytes || !files::makePath(hubPath, 0700)) {
                    continue;
                }
                (void)files::createExclusive(hubPath + QLatin1Char('/') + folder + QLatin1Char('_') +
                                                 QLatin1String(file.target),
                                             PiiRedactor::redact(*bytes), stagedFileMode);
            }
        }
    }

    // 5. The displays, without their serial numbers; never fails the build.
    {
        DisplayEdidReportOptions options;
        options.root = services.displayRoot.isEmpty() ? QStringLiteral("/") : services.displayRoot;
        options.clock = &clock;
        options.redactSerialNumbers = true;
        const QJsonObject displays = collectDisplayEDIDReport(options);
        if (files::makePath(hubPath, 0700)) {
            (void)files::createExclusive(hubPath + QStringLiteral("/display_edid_diagnostics.json"), jsonBytes(displays),
                                         stagedFileMode);
        }
    }

    // 6. The report's five files.
    const QDateTime now = clock.currentDateTimeUtc();
    const std::pair<const char*, QJsonObject> documents[] = {
        {"manifest.json", report.manifestJSON(now)},
        {"device_info.json", report.deviceInfoJSON()},
        {"system_info.json", report.systemInfoJSON()},
        {"app_info.json", report.appInfoJSON()},
        {"diagnose_result.json", report.diagnoseResultJSON(now)},
    };
    for (const auto& [name, document] : documents) {
        if (auto written = writeStaged(staging.path() + QLatin1Char('/') + QLatin1String(name), jsonBytes(document));
            !written) {
            return std::unexpected(written.error());
        }
    }

    // 7. The screenshot, when small enough.
    if (report.screenshotPNG && report.screenshotPNG->size() <= screenshotMaxBytes) {
        if (auto written = writeStaged(staging.path() + QStringLiteral("/screenshot.png"), *report.screenshotPNG);
            !written) {
            return std::unexpected(written.error());
        }
    }

    // 8. The firmware dump, when there is a readable one of a sensible size.
    if (report.firmwareDumpURL) {
        const QString dumpPath = localPathOf(*report.firmwareDumpURL);
        if (const auto dump = dumpPath.isEmpty() ? std::nullopt : readSmallRegularFile(dumpPath, firmwareDumpMaxBytes)) {
            if (auto written = writeStaged(staging.path() + QStringLiteral("/firmware.bin"), *dump); !written) {
                return std::unexpected(written.error());
            }
        }
    }

    // 9-11. The ZIP, beside the staging folder: created new with 0600 from the
    // start, never through a symlink; a failed write leaves no partial file.
    auto archive = MinimalZipArchiver::zipDirectory(staging.path(), clock);
    if (!archive) {
        return std::unexpected(archiveError(archive.error()));
    }
    if (auto written = files::createExclusive(zipPath, *archive, 0600); !written) {
        return std::unexpected(fileError(QStringLiteral("Could not write ") + fileNameOf(zipPath), written.error()));
    }

    // 12. The staging folder goes with `staging`.
    return zipPath;
}

}  // namespace framewell
