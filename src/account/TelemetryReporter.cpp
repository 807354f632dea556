#include "account/TelemetryReporter.h"

namespace framewell {

TelemetryReporter::~TelemetryReporter() = default;

TelemetryReporter& TelemetryReporter::shared() {
    static TelemetryReporter* const instance = new TelemetryReporter();  // lives until the process ends
    return *instance;
}

void TelemetryReporter::sendUpdateAvailable(const QString&, const QString&, const QString&) {}

void TelemetryReporter::sendUpdateChecked(const QString&, const std::optional<QString>&, const QString&) {}

void TelemetryReporter::sendFeatureAction(const QString&, const QString&, std::optional<std::int64_t>) {}

}  // namespace framewell
