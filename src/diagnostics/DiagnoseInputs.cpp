#include "diagnostics/DiagnoseInputs.h"

#include <QJsonArray>
#include <QJsonValue>

namespace framewell {

namespace {

const QString schemaVersion = QStringLiteral("1.1.0");

// "2026-03-01T12:00:00.123Z": UTC with milliseconds.
QString isoMilliseconds(const QDateTime& moment) {
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue stringOrNull(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<QString>& value) {
    if (value) {
        object.insert(key, *value);
    }
}

}  // namespace

QJsonObject DiagnoseInputs::manifestJSON(const QDateTime& now) const {
    // The crash-report ids are keyed by the client that made them. The Linux
    // build has no crash-report client, so the session id sits under the
    // neutral "crash_reporter"; it is null unless one was handed in.
    const QJsonObject crashReportIDs{
        {QStringLiteral("sentry"), stringOrNull(sentryEventID)},
        {QStringLiteral("crash_reporter"), stringOrNull(crashReportSession)},
    };
    const QJsonArray files{
        QStringLiteral("manifest.json"),  QStringLiteral("device_info.json"),       QStringLiteral("system_info.json"),
        QStringLiteral("app_info.json"),  QStringLiteral("logs/ravik_capture.log"), QStringLiteral("diagnose_result.json"),
    };
    return QJsonObject{
        {QStringLiteral("schema_version"), schemaVersion},
        {QStringLiteral("ticket_id"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("timestamp"), isoMilliseconds(now)},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("app_version"), appVersion},
        {QStringLiteral("app_build_sha"), appBuildSHA},
        {QStringLiteral("app_build_number"), appBuild},
        {QStringLiteral("app_install_source"), appInstallSource},
        {QStringLiteral("locale"), locale},
        {QStringLiteral("error_category"), errorCategory},
        {QStringLiteral("user_description"), stringOrNull(userDescription)},
        {QStringLiteral("app_install_id"), stringOrNull(appInstallID)},
        {QStringLiteral("user_email"), stringOrNull(userEmail)},
        {QStringLiteral("pii_redacted"), true},
        {QStringLiteral("size_bytes_uncompressed"), -1},
        {QStringLiteral("crash_report_ids"), crashReportIDs},
        {QStringLiteral("files"), files},
    };
}

QJsonObject DiagnoseInputs::deviceInfoJSON() const {
    QJsonObject object;
    insertIfPresent(object, QStringLiteral("vendor_id"), vendorID);
    insertIfPresent(object, QStringLiteral("product_id"), productID);
    insertIfPresent(object, QStringLiteral("chip_family_b64"), chipFamilyB64);
    insertIfPresent(object, QStringLiteral("chip_revision_b64"), chipRevisionB64);
    insertIfPresent(object, QStringLiteral("model_name"), modelName);
    insertIfPresent(object, QStringLiteral("brand_b64"), brandB64);
    insertIfPresent(object, QStringLiteral("firmware_sha256"), firmwareSha256);
    insertIfPresent(object, QStringLiteral("firmware_version"), firmwareVersion);
    insertIfPresent(object, QStringLiteral("usb_speed"), usbSpeed);
    if (audioChannels) {
        object.insert(QStringLiteral("audio_channels"), *audioChannels);
    }
    insertIfPresent(object, QStringLiteral("hdcp_status"), hdcpStatus);
    insertIfPresent(object, QStringLiteral("signal_status"), signalStatus);
    if (frameFresh) {
        object.insert(QStringLiteral("frame_fresh"), *frameFresh);
    }
    if (!supportedFormats.isEmpty()) {
        object.insert(QStringLiteral("supported_formats"), QJsonArray::fromStringList(supportedFormats));
    }
    object.insert(QStringLiteral("capture_open"), captureOpen);
    object.insert(QStringLiteral("capture_state"), captureState);
    return object;
}

QJsonObject DiagnoseInputs::systemInfoJSON() const {
    QJsonObject object{
        {QStringLiteral("os_family"), osFamily},
        {QStringLiteral("os_version"), osVersion},
        {QStringLiteral("os_name_detail"), osNameDetail},
        {QStringLiteral("cpu_brand"), cpuBrand},
        {QStringLiteral("cpu_cores"), cpuCores},
        {QStringLiteral("ram_gb"), ramGB},
    };
    insertIfPresent(object, QStringLiteral("os_build"), osBuild);
    insertIfPresent(object, QStringLiteral("usb_controller"), usbController);
    insertIfPresent(object, QStringLiteral("motherboard_vendor"), motherboardVendor);
    insertIfPresent(object, QStringLiteral("motherboard_model"), motherboardModel);
    insertIfPresent(object, QStringLiteral("battery_state"), batteryState);
    return object;
}

QJsonObject DiagnoseInputs::appInfoJSON() const {
    return QJsonObject{
        {QStringLiteral("app_name"), QStringLiteral("Ravik Studio")},
        {QStringLiteral("version"), appVersion},
        {QStringLiteral("build_sha"), appBuildSHA},
        {QStringLiteral("build_number"), appBuild},
        {QStringLiteral("install_source"), appInstallSource},
        {QStringLiteral("locale"), locale},
    };
}

QJsonObject DiagnoseInputs::diagnoseResultJSON(const QDateTime& now) const {
    QJsonArray checks;
    for (const CaptureDiagnosticCheck& check : diagnoseChecks) {
        checks.append(check.toJson());
    }
    QJsonObject object{
        {QStringLiteral("schema_version"), schemaVersion},
        {QStringLiteral("executed_at"), isoMilliseconds(now)},
        {QStringLiteral("checks"), checks},
        {QStringLiteral("overall_verdict"), diagnoseVerdict},
        {QStringLiteral("capture_state"), captureState},
        {QStringLiteral("runtime_evidence"), runtimeEvidence},
    };
    insertIfPresent(object, QStringLiteral("suggested_action"), diagnoseSuggestion);
    return object;
}

}  // namespace framewell
