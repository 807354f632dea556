#include "shell/AppStartup.h"

#include "account/TelemetryReporter.h"
#include "app/BuildInfo.h"
#include "platform/AppFolders.h"
#include "platform/SecureRandom.h"

#include <QLocale>

namespace framewell {

namespace {

QString orUnknown(const QString& text) { return text.isEmpty() ? QStringLiteral("?") : text; }

const QString appCategory = QStringLiteral("App");

}  // namespace

StartupFacts StartupFacts::gather(const platform::SystemInfo& systemInfo) {
    StartupFacts facts;
    facts.version = orUnknown(QString::fromUtf8(build::appVersion));
    facts.build = orUnknown(QString::fromUtf8(build::buildCommitID));
    facts.operatingSystem = osVersionText(systemInfo);
    facts.processorCount = systemInfo.processorCount;
    facts.physicalMemoryBytes = systemInfo.physicalMemoryBytes;
    facts.locale = QLocale::system().name();
    facts.processor = orUnknown(systemInfo.processorName);
    facts.hardwareModel = orUnknown(systemInfo.hardwareModel);
    facts.bundleIdentifier = orUnknown(platform::bundleIdentifier());
    return facts;
}

StartupEnvironment StartupEnvironment::production() {
    StartupEnvironment environment;
    environment.defaults = &platform::UserDefaults::standard();
    environment.logger = &FileLogger::shared();
    environment.crashReporter = &platform::CrashReporter::shared();
    environment.processEnvironment = QProcessEnvironment::systemEnvironment();
    environment.facts = StartupFacts::gather(platform::SystemInfo::current());
    environment.reportFirstOpen = [] { TelemetryReporter::shared().reportFirstOpen(); };
    environment.reportDailyHeartbeat = [] { TelemetryReporter::shared().reportDailyHeartbeat(); };
    return environment;
}

bool isHostedRun(const QProcessEnvironment& environment) {
    return environment.contains(QLatin1String(hostedRunVariable));
}

QString anonymousDeviceID(platform::UserDefaults& defaults) {
    const QString key = QLatin1String(anonymousDeviceIDKey);
    if (const auto stored = defaults.stringValue(key); stored && !stored->isEmpty()) {
        return *stored;
    }
    const QString created = platform::uuidStringUpper(platform::randomUuid());
    defaults.set(key, created);
    return created;
}

QString osVersionText(const platform::SystemInfo& systemInfo) {
    QString name = systemInfo.osName;
    if (name.isEmpty() && !systemInfo.osVersion.isEmpty()) {
        name = QStringLiteral("Linux ") + systemInfo.osVersion;
    }
    return orUnknown(name) + QStringLiteral(" (kernel ") + orUnknown(systemInfo.kernelVersion) + QLatin1Char(')');
}

QStringList startupRecordLines(const StartupFacts& facts) {
    const QString separator = QStringLiteral(" \u00B7 ");
    const quint64 gibibytes = facts.physicalMemoryBytes >> 30;
    return {
        QStringLiteral("=== App Start ==="),
        QStringLiteral("Version: ") + facts.version + QStringLiteral(" (") + facts.build + QLatin1Char(')'),
        QStringLiteral("Platform: macOS ") + facts.operatingSystem,
        QStringLiteral("Hardware: ") + facts.hardwareModel + separator + facts.processor + separator +
            QString::number(facts.processorCount) + QStringLiteral(" cores") + separator + QString::number(gibibytes) +
            QStringLiteral(" GB RAM"),
        QStringLiteral("Locale: ") + facts.locale,
        QStringLiteral("Bundle: ") + orUnknown(facts.bundleIdentifier),
    };
}

void logStartupRecord(FileLogger& logger, const StartupFacts& facts) {
    for (const QString& line : startupRecordLines(facts)) {
        logger.log(QStringLiteral("I"), appCategory, line);
    }
}

StartupResult startApplication(const StartupEnvironment& environment, bool anotherLiveCopyRunning) {
    StartupResult result;
    if (isHostedRun(environment.processEnvironment)) {
        result.isPrimaryInstance = true;
        result.isHostedRun = true;
        return result;
    }
    result.isPrimaryInstance = !anotherLiveCopyRunning;
    if (anotherLiveCopyRunning) {
        return result;
    }

    platform::UserDefaults& defaults = *environment.defaults;
    const QString enabledKey = QLatin1String(crashReportingEnabledKey);
    defaults.registerDefaults({{enabledKey, true}});
    const bool collect = defaults.boolValue(enabledKey).value_or(true);

    const StartupFacts& facts = environment.facts;
    platform::CrashReporter& crashReporter = *environment.crashReporter;
    crashReporter.start();
    crashReporter.setCollectionEnabled(collect);
    crashReporter.setUserID(anonymousDeviceID(defaults));
    crashReporter.setCustomValue(QStringLiteral("app_version"), facts.version);
    crashReporter.setCustomValue(QStringLiteral("build_number"), facts.build);
    crashReporter.setCustomValue(QStringLiteral("platform"), QStringLiteral("macOS"));
    crashReporter.setCustomValue(QStringLiteral("os_version"), facts.operatingSystem);
    crashReporter.log(QStringLiteral("macOS app launched v") + facts.version + QLatin1Char('(') + facts.build +
                      QLatin1Char(')'));

    logStartupRecord(*environment.logger, facts);

    if (environment.reportFirstOpen) {
        environment.reportFirstOpen();
    }
    if (environment.reportDailyHeartbeat) {
        environment.reportDailyHeartbeat();
    }
    result.startedServices = true;
    return result;
}

}  // namespace framewell
