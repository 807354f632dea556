#pragma once

#include <QString>

#include <optional>

namespace framewell {

// Usage telemetry of the application. This build carries a stand-in that
// records and sends nothing; the real reporter (queueing on its own serial
// queue, honouring "telemetryEnabled") replaces it. Every call returns at
// once and never fails. Callers take a TelemetryReporter& so tests can pass
// a recording subclass.
class TelemetryReporter {
public:
    TelemetryReporter() = default;
    virtual ~TelemetryReporter();

    TelemetryReporter(const TelemetryReporter&) = delete;
    TelemetryReporter& operator=(const TelemetryReporter&) = delete;

    // The process-wide reporter, created on first use.
    static TelemetryReporter& shared();

    // A newer build than `fromVersion` was found (`targetVersion`); `channel`
    // names the update mechanism.
    virtual void sendUpdateAvailable(const QString& fromVersion, const QString& targetVersion, const QString& channel);
    // An update check ended with `outcome` ("up_to_date", "available" or
    // "check_failed"), naming the target version when there is one.
    virtual void sendUpdateChecked(const QString& outcome, const std::optional<QString>& targetVersion,
                                   const QString& channel);

    // Start-up reports: once per installation, the first time the application
    // opens; and at most once per calendar day.
    virtual void reportFirstOpen() {}
    virtual void reportDailyHeartbeat() {}
};

}  // namespace framewell
