#include "shell/AppStartup.h"

#include "support/TempDir.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace framewell {
namespace {

// Records every call, in order.
class RecordingCrashReporter final : public platform::CrashReporter {
public:
    void start() override { calls.append(QStringLiteral("start")); }
    void setCollectionEnabled(bool enabled) override {
        calls.append(QStringLiteral("collect=") + (enabled ? QStringLiteral("on") : QStringLiteral("off")));
    }
    void setUserID(const QString& userID) override { calls.append(QStringLiteral("user=") + userID); }
    void setCustomValue(const QString& key, const QString& value) override {
        calls.append(QStringLiteral("key ") + key + QLatin1Char('=') + value);
    }
    void log(const QString& line) override { calls.append(QStringLiteral("log ") + line); }
    QStringList calls;
};

StartupFacts fixtureFacts() {
    StartupFacts facts;
    facts.version = QStringLiteral("2.4.0");
    facts.build = QStringLiteral("a1b2c3");
    facts.operatingSystem = QStringLiteral("Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)");
    facts.processorCount = 8;
    facts.physicalMemoryBytes = 17'179'869'184ULL;
    facts.locale = QStringLiteral("de_DE");
    facts.processor = QStringLiteral("AMD Ryzen 7 5800U with Radeon Graphics");
    facts.hardwareModel = QStringLiteral("ThinkPad T14 Gen 2a");
    facts.bundleIdentifier = QStringLiteral("com.ravik.capture.macos");
    return facts;
}

struct StartupFixture {
    test::TempDir dir;
    platform::UserDefaults defaults;
    FileLogger logger{dir.file(QStringLiteral("startup.log"))};
    RecordingCrashReporter crashReporter;
    QStringList telemetry;
    StartupEnvironment environment;

    StartupFixture() {
        environment.defaults = &defaults;
        environment.logger = &logger;
        environment.crashReporter = &crashReporter;
        environment.facts = fixtureFacts();
        environment.reportFirstOpen = [this] { telemetry.append(QStringLiteral("first_open")); };
        environment.reportDailyHeartbeat = [this] { telemetry.append(QStringLiteral("heartbeat")); };
    }

    QStringList logLines() {
        logger.flush();
        QFile file(logger.logFileURL());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST(StartupRecordTest, LinesForAFixtureMachine) {
    platform::SystemInfo machine;
    machine.processorName = QStringLiteral("AMD Ryzen 7 5800U with Radeon Graphics");
    machine.processorCount = 16;
    machine.physicalMemoryBytes = 17'179'869'184ULL;
    machine.osName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    machine.osVersion = QStringLiteral("12");
    machine.kernelVersion = QStringLiteral("6.1.0-18-amd64");
    machine.hardwareModel = QStringLiteral("ThinkPad T14 Gen 2a");

    StartupFacts facts = StartupFacts::gather(machine);
    EXPECT_EQ(facts.operatingSystem, QStringLiteral("Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)"));
    facts.version = QStringLiteral("2.4.0");
    facts.build = QStringLiteral("a1b2c3");
    facts.locale = QStringLiteral("en_US");
    facts.bundleIdentifier = QStringLiteral("com.ravik.capture.macos");

    EXPECT_EQ(startupRecordLines(facts),
              (QStringList{
                  QStringLiteral("=== App Start ==="),
                  QStringLiteral("Version: 2.4.0 (a1b2c3)"),
                  QStringLiteral("Platform: macOS Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)"),
                  QStringLiteral("Hardware: ThinkPad T14 Gen 2a \u00B7 AMD Ryzen 7 5800U with Radeon Graphics \u00B7 16 "
                                 "cores \u00B7 16 GB RAM"),
                  QStringLiteral("Locale: en_US"),
                  QStringLiteral("Bundle: com.ravik.capture.macos"),
              }));
}

TEST(StartupRecordTest, UnreadableValuesBecomeQuestionMarksAndMemoryRoundsDown) {
    struct Case {
        quint64 memory;
        const char* expectedGB;
    };
    for (const Case& c : {Case{17'179'869'184ULL, "16"}, Case{17'179'869'183ULL, "15"}, Case{0, "0"},
                          Case{1'073'741'824ULL, "1"}}) {
        const StartupFacts facts = [&] {
            platform::SystemInfo unreadable;  // nothing could be read
            unreadable.physicalMemoryBytes = c.memory;
            return StartupFacts::gather(unreadable);
        }();
        EXPECT_EQ(startupRecordLines(facts).at(3),
                  QStringLiteral("Hardware: ? \u00B7 ? \u00B7 0 cores \u00B7 ") + QLatin1String(c.expectedGB) +
                      QStringLiteral(" GB RAM"));
        EXPECT_EQ(startupRecordLines(facts).at(2), QStringLiteral("Platform: macOS ? (kernel ?)"));
    }
    StartupFacts missing = fixtureFacts();
    missing.version = QStringLiteral("?");
    missing.build = QStringLiteral("?");
    missing.bundleIdentifier.clear();
    EXPECT_EQ(startupRecordLines(missing).at(1), QStringLiteral("Version: ? (?)"));
    EXPECT_EQ(startupRecordLines(missing).at(5), QStringLiteral("Bundle: ?"));
}

TEST(StartupRecordTest, WrittenAsInfoLinesOfTheAppCategory) {
    StartupFixture fixture;
    logStartupRecord(fixture.logger, fixtureFacts());
    const QStringList lines = fixture.logLines();
    const QStringList expected = startupRecordLines(fixtureFacts());
    ASSERT_EQ(lines.size(), expected.size());
    static const QRegularExpression shape(QStringLiteral("^\\[[^\\]]+\\] \\[I\\] \\[[^\\]]+\\] \\[App\\] (.*)$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto match = shape.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(1), expected[i]);
    }
}

TEST(StartupTest, HostedRunAndOtherCopiesDecideWhatStarts) {
    struct Case {
        const char* name;
        bool hosted;
        bool anotherCopy;
        bool primary;
        bool started;
    };
    const std::vector<Case> cases = {
        {"first copy", false, false, true, true},
        {"second copy", false, true, false, false},
        {"hosted run", true, false, true, false},
        {"hosted run with another copy alive", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupFixture fixture;
        if (c.hosted) {
            fixture.environment.processEnvironment.insert(QStringLiteral("XCTestConfigurationFilePath"),
                                                          QStringLiteral("/tmp/x.xctestconfiguration"));
        }
        const StartupResult result = startApplication(fixture.environment, c.anotherCopy);
        EXPECT_EQ(result.isPrimaryInstance, c.primary);
        EXPECT_EQ(result.isHostedRun, c.hosted);
        EXPECT_EQ(result.startedServices, c.started);
        EXPECT_EQ(fixture.crashReporter.calls.contains(QStringLiteral("start")), c.started);
        EXPECT_EQ(fixture.logLines().size(), c.started ? 6 : 0);
        const QStringList expectedTelemetry =
            c.started ? QStringList{QStringLiteral("first_open"), QStringLiteral("heartbeat")} : QStringList{};
        EXPECT_EQ(fixture.telemetry, expectedTelemetry);
        EXPECT_EQ(fixture.defaults.contains(QLatin1String(anonymousDeviceIDKey)), c.started);
    }
}

TEST(StartupTest, OnlyThePresenceOfTheHostVariableMarksAHostedRun) {
    QProcessEnvironment environment;
    EXPECT_FALSE(isHostedRun(environment));
    environment.insert(QStringLiteral("XCTestConfigurationFilePathX"), QStringLiteral("1"));
    EXPECT_FALSE(isHostedRun(environment));
    environment.insert(QStringLiteral("XCTestConfigurationFilePath"), QString());
    EXPECT_TRUE(isHostedRun(environment));
}

TEST(StartupTest, CrashReporterIsConfiguredInOrderAndFollowsTheSetting) {
    for (const std::optional<bool> stored : {std::optional<bool>{}, std::optional<bool>{true}, std::optional<bool>{false}}) {
        StartupFixture fixture;
        if (stored) {
            fixture.defaults.set(QLatin1String(crashReportingEnabledKey), *stored);
        }
        startApplication(fixture.environment, false);
        const QString deviceID = *fixture.defaults.stringValue(QLatin1String(anonymousDeviceIDKey));
        EXPECT_EQ(fixture.crashReporter.calls,
                  (QStringList{
                      QStringLiteral("start"),
                      stored.value_or(true) ? QStringLiteral("collect=on") : QStringLiteral("collect=off"),
                      QStringLiteral("user=") + deviceID,
                      QStringLiteral("key app_version=2.4.0"),
                      QStringLiteral("key build_number=a1b2c3"),
                      QStringLiteral("key platform=macOS"),
                      QStringLiteral("key os_version=Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)"),
                      QStringLiteral("log macOS app launched v2.4.0(a1b2c3)"),
                  }));
        // The default is registered, not stored.
        EXPECT_EQ(fixture.defaults.contains(QLatin1String(crashReportingEnabledKey)), stored.has_value());
        EXPECT_EQ(fixture.defaults.boolValue(QLatin1String(crashReportingEnabledKey)), stored.value_or(true));
    }
}

TEST(StartupTest, AnonymousDeviceIDIsCreatedOnceAndThenReused) {
    platform::UserDefaults defaults;
    const QString first = anonymousDeviceID(defaults);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                    .match(first)
                    .hasMatch())
        << first.toStdString();
    EXPECT_EQ(defaults.stringValue(QLatin1String(anonymousDeviceIDKey)), first);
    EXPECT_EQ(anonymousDeviceID(defaults), first);

    platform::UserDefaults other;
    EXPECT_NE(anonymousDeviceID(other), first);

    platform::UserDefaults existing;
    existing.set(QLatin1String(anonymousDeviceIDKey), QStringLiteral("kept-as-stored"));
    EXPECT_EQ(anonymousDeviceID(existing), QStringLiteral("kept-as-stored"));
}

TEST(StartupTest, LaterLaunchesReuseTheStoredDeviceID) {
    StartupFixture fixture;
    startApplication(fixture.environment, false);
    const QStringList firstCalls = fixture.crashReporter.calls;
    fixture.crashReporter.calls.clear();
    startApplication(fixture.environment, false);
    EXPECT_EQ(fixture.crashReporter.calls.at(2), firstCalls.at(2));
}

}  // namespace
}  // namespace framewell
