#include "diagnostics/DiagnoseUploaderConfig.h"

#include "platform/AppFolders.h"

namespace framewell {

QUrl DiagnoseUploaderConfig::builtInBaseURL() { return QUrl(QStringLiteral(RAVIK_DIAGNOSTICS_BASE_URL)); }

DiagnoseUploaderConfig DiagnoseUploaderConfig::dialogDefaults() {
    DiagnoseUploaderConfig config;
    config.baseURL = builtInBaseURL();
    config.logMaxBytes = 5'242'880;
    config.zipMaxBytes = 52'428'800;
    config.timeoutSeconds = 60.0;
    // Bundles hold the user's log and system details: never the shared /tmp.
    if (auto temp = platform::AppFolders::current().privateTemp()) {
        config.temporaryDirectory = *temp;
    }
    return config;
}

}  // namespace framewell
