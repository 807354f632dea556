#pragma once

#include <QString>

#include <cstdint>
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

    // One "feature_action" event: a feature of the telemetry's vocabulary
    // and an action, with a duration in milliseconds when there is one.
    virtual void sendFeatureAction(const QString& featureKey, const QString& action,
                                   std::optional<std::int64_t> durationMs);

    // Start-up reports: once per installation, the first time the application
    // opens; and at most once per calendar day.
    virtual void reportFirstOpen() {}
    virtual void reportDailyHeartbeat() {}
};

}  // namespace framewell
