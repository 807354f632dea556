#pragma once

#include "app/diagnostics/CaptureDiagnosticCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace framewell {

// One diagnostic report as sent to support. Built once by
// DiagnoseUploader::collectInputs and never changed afterwards; the five
// dictionary builders give the JSON files of the bundle.
struct DiagnoseInputs {
    QString platform;
    QString appVersion;
    QString appBuild;
    QString appBuildSHA;
    QString appInstallSource;
    QString locale;
    QString errorCategory;
    std::optional<QString> userDescription;  // already redacted
    std::optional<QString> appInstallID;
    std::optional<QString> userEmail;
    std::optional<QString> vendorID;
    std::optional<QString> productID;
    std::optional<QString> chipFamilyB64;
    std::optional<QString> chipRevisionB64;
    std::optional<QString> modelName;
    std::optional<QString> brandB64;
    std::optional<QString> firmwareSha256;
    std::optional<QString> firmwareVersion;
    std::optional<QString> usbSpeed;
    QStringList supportedFormats;
    std::optional<int> audioChannels;
    std::optional<QString> hdcpStatus;
    std::optional<QString> signalStatus;
    bool captureOpen = false;
    QString captureState;
    std::optional<bool> frameFresh;
    QString osFamily;
    QString osVersion;
    std::optional<QString> osBuild;
    QString osNameDetail;
    QString cpuBrand;
    int cpuCores = 0;
    qint64 ramGB = 0;
    std::optional<QString> usbController;
    std::optional<QString> motherboardVendor;
    std::optional<QString> motherboardModel;
    std::optional<QString> batteryState;
    QList<CaptureDiagnosticCheck> diagnoseChecks;
    QString diagnoseVerdict;
    std::optional<QString> diagnoseSuggestion;
    QJsonObject runtimeEvidence;
    std::optional<QString> sentryEventID;
    std::optional<QString> crashReportSession;
    std::optional<QByteArray> screenshotPNG;
    std::optional<QString> firmwareDumpURL;  // local file path

    // The five files of a bundle. `now` stamps "timestamp" / "executed_at"
    // (ISO 8601, UTC, milliseconds). Pure; callable on any thread.
    QJsonObject manifestJSON(const QDateTime& now) const;
    QJsonObject deviceInfoJSON() const;
    QJsonObject systemInfoJSON() const;
    QJsonObject appInfoJSON() const;
    QJsonObject diagnoseResultJSON(const QDateTime& now) const;
};

}  // namespace framewell
