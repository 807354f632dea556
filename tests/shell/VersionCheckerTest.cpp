// The version check against real HTTP on the loopback interface (and a
// scripted transport where distinct host names matter). Time is virtual for
// the schedule; every wait on the event loop is bounded.
#include "shell/VersionChecker.h"

#include "account/TelemetryReporter.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "app/MenuCommand.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/QtScheduler.h"
#include "platform/UserDefaults.h"
#include "support/FakeHttpTransport.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedMainScheduler.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <vector>

namespace framewell {
namespace {

using namespace std::chrono_literals;
using test::LocalHttpServer;
using test::ScriptedHttpResponse;

const QByteArray versionPath = "/api/version";

struct RecordingTelemetry final : TelemetryReporter {
    struct Checked {
        QString outcome;
        std::optional<QString> target;
        QString channel;
    };
    void sendUpdateAvailable(const QString& from, const QString& target, const QString& channel) override {
        available.push_back({from, target, channel});
    }
    void sendUpdateChecked(const QString& outcome, const std::optional<QString>& target,
                           const QString& channel) override {
        checked.push_back({outcome, target, channel});
    }
    std::vector<QStringList> available;
    std::vector<Checked> checked;
};

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

class VersionCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults.set(QStringLiteral("preferredLanguage"), QStringLiteral("en"));
        ASSERT_TRUE(global.isListening());
        ASSERT_TRUE(china.isListening());
    }

    // A checker on the two local servers.
    std::unique_ptr<VersionChecker> makeChecker(platform::HttpTransport& transport, VersionServiceConfig config,
                                                QString version = QStringLiteral("1.2.0")) {
        return std::make_unique<VersionChecker>(
            std::move(config),
            VersionChecker::Services{transport, defaults, scheduler, l10n, telemetry, logger, notifications},
            std::move(version));
    }
    VersionServiceConfig localConfig() const {
        return {global.url(QStringLiteral("/")), china.url(QStringLiteral("/")),
                QUrl(QStringLiteral("https://example.com/download"))};
    }
    std::unique_ptr<VersionChecker> makeLocalChecker(QString version = QStringLiteral("1.2.0")) {
        return makeChecker(client, localConfig(), std::move(version));
    }

    VersionState runCheck(VersionChecker& checker, bool automatic) {
        std::optional<VersionState> state = test::runTask(checker.check(automatic));
        if (!state) {
            ADD_FAILURE() << "the check did not finish";
            return VersionState::checkFailed(QStringLiteral("unfinished"));
        }
        return *state;
    }

    QString text(const char* key) const { return l10n.text(QString::fromLatin1(key)); }

    platform::VirtualClock clock;
    platform::QtScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    test::TempDir folder;
    FileLogger logger{folder.file(QStringLiteral("test.log")), clock};
    platform::UserDefaults defaults;
    L10nManager l10n{defaults};
    RecordingTelemetry telemetry;
    platform::NotificationCenter notifications;
    platform::HttpClient client{&scheduler};
    LocalHttpServer global;
    LocalHttpServer china;
};

// ---- Version order ------------------------------------------------------------

TEST(VersionCheckerOrder, ComparesNumericPieces) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.2.10", "1.2.9", 1},  {"1.2", "1.2.0", 0},     {"1.2.3-beta", "1.2", 0}, {"10.0", "9.9.9", 1},
        {"9.9.9", "10.0", -1},   {"1..2", "1.2", 0},      {"1.+2", "1.2", 0},       {"1.-2", "1.0", -1},
        {"1. 2", "1", 0},        {"", "0.0.0", 0},        {"2.0", "2.0.0.1", -1},   {"1.2a.3", "1.3", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionChecker::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;
        EXPECT_EQ(VersionChecker::compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.expected)
            << c.b << " vs " << c.a;
    }
}

// ---- Release notes and messages ---------------------------------------------------

TEST(VersionCheckerNotes, PicksTheBestLanguageAndKeepsEightLines) {
    const QJsonObject notes{
        {QStringLiteral("zh-Hant"), QJsonArray{QStringLiteral("hant")}},
        {QStringLiteral("zh"), QJsonArray{QStringLiteral("zh")}},
        {QStringLiteral("en"), QJsonArray{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                          QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                          QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}},
        {QStringLiteral("fr"), QJsonArray{QStringLiteral("  "), QStringLiteral("}")}},  // cleans to nothing
    };
    struct Case {
        QString application;
        QString system;
        QStringList expected;
    };
    const QStringList firstEight = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                    QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")};
    const Case cases[] = {
        {QStringLiteral("zh-Hant"), QStringLiteral("en"), {QStringLiteral("hant")}},
        {QStringLiteral("zh-Hans"), QStringLiteral("en"), {QStringLiteral("zh")}},
        {QStringLiteral("system"), QStringLiteral("zh"), {QStringLiteral("zh")}},
        {QString(), QStringLiteral("zh"), {QStringLiteral("zh")}},
        {QStringLiteral("de"), QStringLiteral("zh"), firstEight},
        {QStringLiteral("fr"), QStringLiteral("zh"), firstEight},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionChecker::releaseNotes(notes, {c.application, c.system}), c.expected)
            << c.application.toStdString() << "/" << c.system.toStdString();
    }
    EXPECT_TRUE(VersionChecker::releaseNotes(QJsonArray{QStringLiteral("x")}, {QStringLiteral("en"), {}}).isEmpty());
}

TEST(VersionCheckerNotes, StripsJsonLeftOversFromLines) {
    const QStringList raw = {
        QStringLiteral("  \"Faster \\\"Studio\\\" start\",  "),
        QStringLiteral("],"),
        QStringLiteral("\"en\": ["),
        QStringLiteral("notes : {"),
        QStringLiteral("{"),
        QStringLiteral("Plain line,"),
        QStringLiteral("\""),
        QStringLiteral("\"\""),
        QStringLiteral("\n"),
        QStringLiteral("Ratio: 16:9"),
    };
    EXPECT_EQ(VersionChecker::cleanNoteLines(raw),
              (QStringList{QStringLiteral("Faster \"Studio\" start"), QStringLiteral("Plain line"),
                           QStringLiteral("\""), QStringLiteral("Ratio: 16:9")}));
}

TEST(VersionCheckerNotes, MessageFromTextOrLanguageTable) {
    const QJsonObject table{{QStringLiteral("zh"), QStringLiteral("zh text")},
                            {QStringLiteral("en"), QStringLiteral("en text")},
                            {QStringLiteral("de"), QStringLiteral("de text")}};
    struct Case {
        QJsonValue value;
        QString application;
        QString system;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {QStringLiteral("plain"), QStringLiteral("de"), QStringLiteral("de"), QStringLiteral("plain")},
        {QStringLiteral(""), QStringLiteral("de"), QStringLiteral("de"), std::nullopt},
        {table, QStringLiteral("de"), QStringLiteral("zh"), QStringLiteral("de text")},
        {table, QStringLiteral("ja"), QStringLiteral("zh-Hans"), QStringLiteral("zh text")},
        {table, QString(), QStringLiteral("fr"), QStringLiteral("en text")},
        {QJsonObject{{QStringLiteral("fr"), QStringLiteral("x")}}, QString(), QStringLiteral("ja"), std::nullopt},
        {QJsonValue(42), QStringLiteral("en"), QStringLiteral("en"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionChecker::localizedMessage(c.value, {c.application, c.system}), c.expected)
            << c.application.toStdString() << "/" << c.system.toStdString();
    }
}

// ---- Evaluation ---------------------------------------------------------------

TEST_F(VersionCheckerTest, EvaluatesAnswersAgainstTheRunningVersion) {
    test::FakeHttpTransport transport;
    auto checker = makeChecker(transport, localConfig(), QStringLiteral("1.2.0"));
    const QJsonObject notes{{QStringLiteral("en"), QJsonArray{QStringLiteral("Fixes")}}};
    const QString page = QStringLiteral("https://example.com/download");
    struct Case {
        const char* name;
        QJsonObject answer;
        VersionState expected;
        bool reportsAvailable;
    };
    const Case cases[] = {
        {"newer", {{QStringLiteral("latest"), QStringLiteral("1.3")}, {QStringLiteral("release_notes"), notes}},
         VersionState::updateAvailable(QStringLiteral("1.3"), page, {QStringLiteral("Fixes")}), true},
        {"same", {{QStringLiteral("latest"), QStringLiteral("1.2")}}, VersionState::upToDate(), false},
        {"older", {{QStringLiteral("latest"), QStringLiteral("1.1.9")}}, VersionState::upToDate(), false},
        {"no latest", {{QStringLiteral("url"), QStringLiteral("https://a.example/")}}, VersionState::upToDate(), false},
        {"below minimum",
         {{QStringLiteral("latest"), QStringLiteral("2.0")},
          {QStringLiteral("minimum"), QStringLiteral("1.5")},
          {QStringLiteral("message"), QStringLiteral("Please update")},
          {QStringLiteral("download_page_url"), QStringLiteral("https://d.example/p")},
          {QStringLiteral("url"), QStringLiteral("https://ignored.example/")}},
         VersionState::forceUpdate(QStringLiteral("2.0"), QStringLiteral("https://d.example/p"),
                                   QStringLiteral("Please update"), {}),
         true},
        // A minimum above the running build is never "forced" onto a latest
        // that is not newer: that would loop the user.
        {"minimum without newer latest",
         {{QStringLiteral("minimum"), QStringLiteral("1.5")}, {QStringLiteral("latest"), QStringLiteral("1.2.0")}},
         VersionState::upToDate(), false},
        {"minimum without latest", {{QStringLiteral("minimum"), QStringLiteral("1.5")}}, VersionState::upToDate(), false},
        {"minimum met",
         {{QStringLiteral("minimum"), QStringLiteral("1.2")}, {QStringLiteral("latest"), QStringLiteral("1.4")},
          {QStringLiteral("url"), QStringLiteral("https://u.example/")}},
         VersionState::updateAvailable(QStringLiteral("1.4"), QStringLiteral("https://u.example/"), {}), true},
        {"force without message",
         {{QStringLiteral("minimum"), QStringLiteral("1.5")}, {QStringLiteral("latest"), QStringLiteral("1.5")},
          {QStringLiteral("message"), 7}},
         VersionState::forceUpdate(QStringLiteral("1.5"), page, text("update.force_message"), {}), true},
        {"deprecated wins",
         {{QStringLiteral("deprecated"), true}, {QStringLiteral("minimum"), QStringLiteral("9")},
          {QStringLiteral("latest"), QStringLiteral("9")},
          {QStringLiteral("message"), QJsonObject{{QStringLiteral("en"), QStringLiteral("Withdrawn")}}}},
         VersionState::deprecated(QStringLiteral("Withdrawn"), page), false},
        {"deprecated default text", {{QStringLiteral("deprecated"), true}, {QStringLiteral("url"), 5}},
         VersionState::deprecated(text("update.deprecated_message"), page), false},
        {"deprecated not a boolean", {{QStringLiteral("deprecated"), QStringLiteral("true")}}, VersionState::upToDate(),
         false},
    };
    for (const Case& c : cases) {
        telemetry.available.clear();
        EXPECT_EQ(checker->evaluate(c.answer), c.expected) << c.name;
        if (c.reportsAvailable) {
            ASSERT_EQ(telemetry.available.size(), 1u) << c.name;
            EXPECT_EQ(telemetry.available[0][0], QStringLiteral("1.2.0")) << c.name;
            EXPECT_EQ(telemetry.available[0][2], QString::fromLatin1(VersionChecker::telemetryChannel)) << c.name;
        } else {
            EXPECT_TRUE(telemetry.available.empty()) << c.name;
        }
    }
}

// ---- Checks over HTTP -----------------------------------------------------------

TEST_F(VersionCheckerTest, AsksTheGlobalServiceFirstWithTheVersionPath) {
    global.on(versionPath, ScriptedHttpResponse::ok(json({{QStringLiteral("latest"), QStringLiteral("1.3.0")},
                                                          {QStringLiteral("url"), QStringLiteral("https://g.example/")}})));
    auto checker = makeLocalChecker();

    const VersionState state = runCheck(*checker, false);

    EXPECT_EQ(state, VersionState::updateAvailable(QStringLiteral("1.3.0"), QStringLiteral("https://g.example/"), {}));
    ASSERT_EQ(global.requests().size(), 1u);
    EXPECT_EQ(global.requests()[0].method, QByteArray("GET"));
    EXPECT_EQ(global.requests()[0].target, QByteArray("/api/version?platform=macos"));
    EXPECT_TRUE(china.requests().empty());
    EXPECT_EQ(checker->state(), state);
    ASSERT_EQ(telemetry.checked.size(), 1u);
    EXPECT_EQ(telemetry.checked[0].outcome, QStringLiteral("available"));
    EXPECT_EQ(telemetry.checked[0].target, QStringLiteral("1.3.0"));
}

TEST_F(VersionCheckerTest, FallsBackToTheChinaServiceOnAnUnusableAnswer) {
    const ScriptedHttpResponse unusable[] = {
        ScriptedHttpResponse::withStatus(500, json({{QStringLiteral("latest"), QStringLiteral("9.0")}})),
        ScriptedHttpResponse::ok("not json"),
        ScriptedHttpResponse::ok("[1, 2]"),
        ScriptedHttpResponse::withStatus(204),
        ScriptedHttpResponse::redirect(302, "https://elsewhere.example/api/version"),
    };
    for (const ScriptedHttpResponse& answer : unusable) {
        LocalHttpServer first;
        LocalHttpServer second;
        first.on(versionPath, answer);
        second.on(versionPath, ScriptedHttpResponse::ok(json({{QStringLiteral("latest"), QStringLiteral("1.2")}})));
        auto checker = makeChecker(client, {first.url(QStringLiteral("/")), second.url(QStringLiteral("/")), {}});

        EXPECT_EQ(runCheck(*checker, false), VersionState::upToDate()) << answer.status;
        EXPECT_EQ(first.requests().size(), 1u);
        EXPECT_EQ(second.requests().size(), 1u);
        EXPECT_EQ(checker->lastAnsweringHost(), QStringLiteral("127.0.0.1"));
    }
}

TEST_F(VersionCheckerTest, FailsWithTheLastTransportErrorOrTheGenericText) {
    quint16 closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    china.on(versionPath, ScriptedHttpResponse::withStatus(503));
    struct Case {
        const char* name;
        QUrl first;
        QUrl second;
        QString expected;
    };
    const Case cases[] = {
        {"both refused", refused, refused, text("update.error.connection_failed")},
        {"refused then 503", refused, china.url(QStringLiteral("/")), text("update.check_failed")},
        {"no services", QUrl(), QUrl(), text("update.check_failed")},
    };
    const QDateTime stored = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (const Case& c : cases) {
        defaults.set(QString::fromLatin1(VersionChecker::lastAutomaticCheckDateKey), stored);
        auto checker = makeChecker(client, {c.first, c.second, {}});
        EXPECT_EQ(runCheck(*checker, true), VersionState::checkFailed(c.expected)) << c.name;
        EXPECT_EQ(defaults.dateValue(QString::fromLatin1(VersionChecker::lastAutomaticCheckDateKey)), stored)
            << c.name << ": a failed check must not move the schedule";
        EXPECT_EQ(telemetry.checked.back().outcome, QStringLiteral("check_failed")) << c.name;
        EXPECT_FALSE(checker->lastAnsweringHost().has_value()) << c.name;
    }
    EXPECT_NE(text("update.error.connection_failed"), QStringLiteral("update.error.connection_failed"));

    logger.flush();
    QFile log(logger.logFileURL());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(log.readAll());
    const QString expectedLine = QStringLiteral("[VersionCheck] request failed for http://127.0.0.1:%1/api/version?platform=macos (silent): %2")
                                     .arg(closedPort)
                                     .arg(text("update.error.connection_failed"));
    EXPECT_TRUE(written.contains(expectedLine)) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("[VersionChecker]")));
    // Two refused requests in the first case, one in the second; the 503 answer writes nothing.
    EXPECT_EQ(written.count(QStringLiteral("[VersionCheck] request failed for ")), 3);
}

TEST_F(VersionCheckerTest, ConcurrentChecksShareOneRequestAndAnswerInOrder) {
    global.on(versionPath, ScriptedHttpResponse::ok(json({{QStringLiteral("latest"), QStringLiteral("1.2.0")}})));
    auto checker = makeLocalChecker();
    std::vector<std::any> posted;
    auto observation = notifications.addObserver(AppNotifications::versionCheckCompleted,
                                                 [&posted](const platform::Notification& n) { posted.push_back(n.object); });
    std::vector<std::pair<int, VersionState>> answers;
    checker->check(false, [&answers](const VersionState& s) { answers.emplace_back(1, s); });
    EXPECT_TRUE(checker->isCheckRunning());
    checker->check(true, [&answers](const VersionState& s) { answers.emplace_back(2, s); });
    checker->check(false, [&answers](const VersionState& s) { answers.emplace_back(3, s); });
    EXPECT_TRUE(answers.empty()) << "no caller is answered inside its own call";

    ASSERT_TRUE(test::runEventLoopUntil([&answers] { return answers.size() == 3; }));
    EXPECT_EQ(global.requests().size(), 1u);
    EXPECT_EQ(answers[0].first, 1);
    EXPECT_EQ(answers[1].first, 2);
    EXPECT_EQ(answers[2].first, 3);
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.second, VersionState::upToDate());
    }
    EXPECT_EQ(telemetry.checked.size(), 1u);
    EXPECT_EQ(defaults.dateValue(QString::fromLatin1(VersionChecker::lastAutomaticCheckDateKey)),
              clock.currentDateTimeUtc())
        << "a joined automatic caller makes the check automatic";
    ASSERT_EQ(posted.size(), 1u);
    const auto* object = std::any_cast<VersionState>(&posted[0]);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(*object, VersionState::upToDate());

    // The next check after the shared one is a new request; a manual valid
    // check neither moves the schedule nor announces itself.
    clock.advance(1h);
    EXPECT_EQ(runCheck(*checker, false), VersionState::upToDate());
    EXPECT_EQ(global.requests().size(), 2u);
    EXPECT_EQ(defaults.dateValue(QString::fromLatin1(VersionChecker::lastAutomaticCheckDateKey)),
              clock.currentDateTimeUtc().addSecs(-3600));
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(VersionCheckerTest, AutomaticScheduleRunsWhenDue) {
    global.on(versionPath, ScriptedHttpResponse::ok(json({{QStringLiteral("latest"), QStringLiteral("1.2.0")}})));
    const QString autoKey = QString::fromLatin1(VersionChecker::autoCheckKey);
    const QString dateKey = QString::fromLatin1(VersionChecker::lastAutomaticCheckDateKey);
    const QDateTime now = clock.currentDateTimeUtc();
    struct Case {
        const char* name;
        std::optional<platform::DefaultsValue> autoCheck;
        std::optional<platform::DefaultsValue> lastCheck;
        bool due;
    };
    const Case cases[] = {
        {"off", platform::DefaultsValue(false), std::nullopt, false},
        {"never checked", std::nullopt, std::nullopt, true},
        {"on, never checked", platform::DefaultsValue(true), std::nullopt, true},
        {"setting not a boolean", platform::DefaultsValue(QStringLiteral("no")), std::nullopt, true},
        {"5h59m ago", std::nullopt, platform::DefaultsValue(now.addSecs(-(5 * 3600 + 59 * 60))), false},
        {"6h ago", std::nullopt, platform::DefaultsValue(now.addSecs(-6 * 3600)), true},
        {"date not a date", std::nullopt, platform::DefaultsValue(QStringLiteral("yesterday")), true},
        {"date in the future", std::nullopt, platform::DefaultsValue(now.addSecs(3600)), true},
        {"off with a due date", platform::DefaultsValue(false), platform::DefaultsValue(now.addSecs(-86400)), false},
    };
    for (const Case& c : cases) {
        defaults.remove(autoKey);
        defaults.remove(dateKey);
        if (c.autoCheck) {
            defaults.set(autoKey, *c.autoCheck);
        }
        if (c.lastCheck) {
            defaults.set(dateKey, *c.lastCheck);
        }
        const std::size_t requestsBefore = global.requests().size();
        auto checker = makeLocalChecker();
        std::optional<VersionState> answer;
        EXPECT_EQ(checker->checkIfDue([&answer](const VersionState& s) { answer = s; }), c.due) << c.name;
        if (c.due) {
            ASSERT_TRUE(test::runEventLoopUntil([&answer] { return answer.has_value(); })) << c.name;
            EXPECT_EQ(global.requests().size(), requestsBefore + 1) << c.name;
            EXPECT_EQ(defaults.dateValue(dateKey), now) << c.name;
        } else {
            EXPECT_FALSE(checker->isCheckRunning()) << c.name;
            EXPECT_EQ(defaults.value(dateKey), c.lastCheck) << c.name;
        }
    }
    EXPECT_EQ(telemetry.checked.size(), 6u) << "a check that is not due sends nothing";
}

TEST_F(VersionCheckerTest, RemembersWhichServiceAnsweredLast) {
    // Distinct host names need a scripted transport: both local servers are 127.0.0.1.
    test::FakeHttpTransport transport;
    auto checker = makeChecker(transport, {QUrl(QStringLiteral("https://version.global.example")),
                                           QUrl(QStringLiteral("https://version.china.example/")), {}});
    const QByteArray upToDate = json({{QStringLiteral("latest"), QStringLiteral("1.0")}});
    EXPECT_FALSE(checker->lastAnsweringHost().has_value());

    transport.enqueue(test::FakeHttpTransport::response(500));
    transport.enqueue(test::FakeHttpTransport::response(200, upToDate));
    EXPECT_EQ(runCheck(*checker, false), VersionState::upToDate());
    ASSERT_EQ(transport.requests().size(), 2u);
    EXPECT_EQ(transport.requests()[0].url.toString(),
              QStringLiteral("https://version.global.example/api/version?platform=macos"));
    EXPECT_EQ(transport.requests()[1].url.toString(),
              QStringLiteral("https://version.china.example/api/version?platform=macos"));
    EXPECT_EQ(transport.requests()[1].timeout, std::chrono::milliseconds(8000));
    EXPECT_EQ(checker->lastAnsweringHost(), QStringLiteral("version.china.example"));

    // A failed check keeps the last host; a global answer replaces it.
    transport.enqueue(test::FakeHttpTransport::failure(platform::HttpError::Code::timedOut));
    transport.enqueue(test::FakeHttpTransport::failure(platform::HttpError::Code::timedOut));
    EXPECT_EQ(runCheck(*checker, false), VersionState::checkFailed(text("update.error.timed_out")));
    EXPECT_EQ(checker->lastAnsweringHost(), QStringLiteral("version.china.example"));
    transport.enqueue(test::FakeHttpTransport::response(200, upToDate));
    EXPECT_EQ(runCheck(*checker, false), VersionState::upToDate());
    EXPECT_EQ(checker->lastAnsweringHost(), QStringLiteral("version.global.example"));
}

}  // namespace
}  // namespace framewell
