#pragma once

#include <QString>
#include <QUrl>

namespace framewell {

// Fixed for an uploader's life.
struct DiagnoseUploaderConfig {
    QUrl baseURL;                  // https; the upload path is appended
    qint64 logMaxBytes = 5'242'880;
    qint64 zipMaxBytes = 52'428'800;
    double timeoutSeconds = 60.0;  // request timeout; the overall limit is five times this
    QString temporaryDirectory;    // receives the staging folder and the ZIP; private (0700)

    // The service's built-in base URL (a build setting) and the values the
    // get-help dialog uses, with the private temporary folder.
    static QUrl builtInBaseURL();
    static DiagnoseUploaderConfig dialogDefaults();
};

}  // namespace framewell
