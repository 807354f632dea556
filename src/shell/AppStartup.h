#pragma once

#include "app/FileLogger.h"
#include "platform/CrashReporter.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace framewell {

// What the start-up record says about the build and the machine, gathered
// before anything is written.
struct StartupFacts {
    QString version;             // "?" when unknown
    QString build;               // "?" when unknown
    QString operatingSystem;     // as osVersionText formats it
    int processorCount = 0;
    quint64 physicalMemoryBytes = 0;
    QString locale;              // e.g. "en_US"
    QString processor;           // "?" when unknown
    QString hardwareModel;       // "?" when unknown
    QString bundleIdentifier;    // "?" when unknown

    // The facts of this build on the machine `systemInfo` describes.
    static StartupFacts gather(const platform::SystemInfo& systemInfo);
};

// What start-up decided. Read by the scene and the launch steps.
struct StartupResult {
    // This copy may show the main window's content.
    bool isPrimaryInstance = true;
    // The process runs under a test host: the crash-report client, the launch
    // record and the telemetry were skipped.
    bool isHostedRun = false;
    // The crash-report client, the start-up record and the telemetry ran.
    bool startedServices = false;
};

// What start-up reaches. `production` holds the process's own services.
struct StartupEnvironment {
    platform::UserDefaults* defaults = nullptr;
    FileLogger* logger = nullptr;
    platform::CrashReporter* crashReporter = nullptr;
    QProcessEnvironment processEnvironment;
    StartupFacts facts;
    std::function<void()> reportFirstOpen;
    std::function<void()> reportDailyHeartbeat;

    static StartupEnvironment production();
};

// The user-defaults keys of start-up.
inline constexpr const char* crashReportingEnabledKey = "crashReportingEnabled";
inline constexpr const char* anonymousDeviceIDKey = "ravik_anonymous_device_id";
// Present in the environment of processes run by the test host.
inline constexpr const char* hostedRunVariable = "XCTestConfigurationFilePath";

// Whether `environment` marks a run under the test host.
bool isHostedRun(const QProcessEnvironment& environment);

// The anonymous device id: the stored text, or a new random UUID in upper
// case that is stored first. Never changes once stored.
QString anonymousDeviceID(platform::UserDefaults& defaults);

// The operating-system text of the start-up record and the crash reports:
// the distribution's name and the kernel release, "?" parts when unknown.
QString osVersionText(const platform::SystemInfo& systemInfo);

// The lines of the start-up record, in order.
QStringList startupRecordLines(const StartupFacts& facts);
// Writes them with level "I" and category "App".
void logStartupRecord(FileLogger& logger, const StartupFacts& facts);

// The start-up steps after the probe switches: another live copy of the
// application (found by the single-instance rule) gets nothing; a hosted run
// is primary but starts nothing; otherwise the crash-report client starts,
// the start-up record is written and the start-up telemetry is sent.
StartupResult startApplication(const StartupEnvironment& environment, bool anotherLiveCopyRunning);

}  // namespace framewell
