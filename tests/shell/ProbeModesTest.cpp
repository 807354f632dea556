#include "shell/ProbeModes.h"

#include "platform/Keychain.h"
#include "platform/QtScheduler.h"
#include "support/FakeHttpTransport.h"
#include "support/ScopedMainScheduler.h"
#include "studio/StudioMacVirtualCamera.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

namespace framewell {
namespace {

using test::FakeHttpTransport;

// A probe environment whose every service is a fake; lines are captured.
struct ProbeFixture {
    test::TempDir dir;
    FileLogger logger{dir.file(QStringLiteral("probe.log"))};
    FakeHttpTransport transport;
    platform::InMemoryKeychain keychain;
    QStringList lines;
    int hubLaunches = 0;
    ProbeEnvironment environment;

    ProbeFixture() {
        environment.printLine = [this](const QString& line) { lines.append(line); };
        environment.logger = &logger;
        environment.endpointResolver = AccountEndpointResolver(QUrl(QStringLiteral("https://global.example/v1/")),
                                                               QUrl(QStringLiteral("https://cn.example")));
        environment.defaultRegion = [] { return AccountRegion::global; };
        environment.storedSignInEndpoint =
            [](const AccountEndpointResolver&) -> std::expected<std::optional<AccountEndpoint>, AccountError> {
            return std::optional<AccountEndpoint>{};
        };
        environment.accountSession = &transport;
        environment.verifyAccountStorage = [this] { return verifyAccountStorage(keychain); };
        environment.launchHubStatusRequest = [this](HubFirmwareWorker::Completion completion) {
            ++hubLaunches;
            HubFirmwareWorker::launchRequest(QStringLiteral("status"), {}, {}, std::move(completion));
        };
        environment.runCameraInstallProbe = [](bool repair, std::function<void(const QString&)> print) {
            return StudioMacVirtualCamera::runInstallProbe(repair, std::move(print));
        };
        environment.runCameraTransportProbe = [](std::function<void(const QString&)> print) {
            return StudioMacVirtualCamera::runTransportProbe(std::move(print));
        };
    }

    std::optional<int> run(const QStringList& arguments) {
        return runProbeIfRequested(QStringList{QStringLiteral("ravik-framewell")} + arguments, environment);
    }

    QString logText() {
        logger.flush();
        QFile file(logger.logFileURL());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

class ProbeModesTest : public ::testing::Test {
protected:
    platform::QtScheduler scheduler;
    test::ScopedMainScheduler mainScheduler{scheduler};
    ProbeFixture fixture;
};

TEST(ProbeSwitchTest, FirstSwitchOfTheFixedOrderThatIsAWholeArgumentWins) {
    struct Case {
        QStringList arguments;
        std::optional<ProbeSwitch> expected;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"--verify-hub-status=1"}, std::nullopt},
        {{"--account-network-region=cn"}, std::nullopt},
        {{"--VERIFY-HUB-STATUS"}, std::nullopt},
        {{"x--verify-account-storage"}, std::nullopt},
        {{"--verify-hub-status", "--verify-account-network"}, ProbeSwitch::verifyAccountNetwork},
        {{"--verify-account-storage", "--repair-virtual-camera-extension"}, ProbeSwitch::repairVirtualCameraExtension},
        {{"--verify-hub-status", "--verify-account-storage"}, ProbeSwitch::verifyAccountStorage},
        {{"--verify-virtual-camera-transport", "--install-virtual-camera-extension"},
         ProbeSwitch::installVirtualCameraExtension},
        {{"--verify-hub-status"}, ProbeSwitch::verifyHubStatus},
        {{"--verify-virtual-camera-transport"}, ProbeSwitch::verifyVirtualCameraTransport},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(requestedProbe(QStringList{QStringLiteral("ravik-framewell")} + c.arguments), c.expected)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(ProbeValueEscapingTest, BlanksControlsAndPercentAreEscapedOthersPass) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("ready"), QStringLiteral("ready")},
        {QStringLiteral("worker_unavailable"), QStringLiteral("worker_unavailable")},
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("50%"), QStringLiteral("50%25")},
        {QStringLiteral("%20"), QStringLiteral("%2520")},
        {QStringLiteral("x\r\ny"), QStringLiteral("x%0D%0Ay")},
        {QStringLiteral("\tz"), QStringLiteral("%09z")},
        {QString(QChar(0x7F)), QStringLiteral("%7F")},
        {QString(QChar(0)), QStringLiteral("%00")},
        {QStringLiteral("\u00E9"), QStringLiteral("%C3%A9")},
        {QStringLiteral("\u2028"), QStringLiteral("%E2%80%A8")},
        {QString(), QString()},
    };
    for (const auto& [raw, escaped] : cases) {
        EXPECT_EQ(escapeProbeValue(raw), escaped) << raw.toStdString();
    }
}

TEST_F(ProbeModesTest, NoSwitchRunsNothing) {
    EXPECT_EQ(fixture.run({QStringLiteral("--account-network-region=cn")}), std::nullopt);
    EXPECT_TRUE(fixture.lines.isEmpty());
    EXPECT_TRUE(fixture.transport.requests().empty());
}

TEST_F(ProbeModesTest, InvalidRegionEndsWithStatusTwoBeforeAnyRequest) {
    for (const QString& region : {QStringLiteral("CN"), QString(), QStringLiteral("Global"), QStringLiteral("eu")}) {
        fixture.lines.clear();
        EXPECT_EQ(fixture.run({QStringLiteral("--verify-account-network"),
                               QStringLiteral("--account-network-region=") + region,
                               QStringLiteral("--account-network-region=cn")}),
                  2)
            << region.toStdString();
        EXPECT_EQ(fixture.lines, QStringList{QStringLiteral("account_network_probe=FAIL reason=invalid_region")});
    }
    EXPECT_TRUE(fixture.transport.requests().empty());
}

TEST_F(ProbeModesTest, AccountNetworkProbeReportsTheServiceAnswer) {
    struct Case {
        const char* name;
        QStringList extraArguments;
        std::optional<platform::HttpResult> answer;  // none: no request expected
        QString region;
        QString result;
        int status;
    };
    const std::vector<Case> cases = {
        {"ready", {QStringLiteral("--account-network-region=cn")}, FakeHttpTransport::response(200), "cn", "ready", 0},
        {"not deployed", {QStringLiteral("--account-network-region=global")}, FakeHttpTransport::response(404),
         "global", "not_deployed", 1},
        {"server error", {}, FakeHttpTransport::response(503), "global", "unreachable", 1},
        {"redirect", {}, FakeHttpTransport::response(302), "global", "unreachable", 1},
        {"transport failure", {}, FakeHttpTransport::failure(platform::HttpError::Code::connectionFailed), "global",
         "unreachable", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeFixture local;
        if (c.answer) {
            local.transport.enqueue(*c.answer);
        }
        EXPECT_EQ(local.run(QStringList{QStringLiteral("--verify-account-network")} + c.extraArguments), c.status);
        ASSERT_EQ(local.lines.size(), 1);
        static const QRegularExpression shape(QStringLiteral(
            "^account_network_probe attempt_id=([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}) "
            "region=(\\w+) result=(\\w+)$"));
        const auto match = shape.match(local.lines.first());
        ASSERT_TRUE(match.hasMatch()) << local.lines.first().toStdString();
        EXPECT_EQ(match.captured(2), c.region);
        EXPECT_EQ(match.captured(3), c.result);

        ASSERT_EQ(local.transport.requests().size(), 1u);
        const QUrl url = local.transport.requests().front().url;
        EXPECT_EQ(url.host(), c.region == "cn" ? QStringLiteral("cn.example") : QStringLiteral("global.example"));
        EXPECT_EQ(url.path(), c.region == "cn" ? QStringLiteral("/api/auth/preflight")
                                               : QStringLiteral("/v1/api/auth/preflight"));
        EXPECT_FALSE(local.transport.requests().front().followRedirects);
        // The account layer's log lines carry the same attempt id.
        const QString log = local.logText();
        EXPECT_TRUE(log.contains(QStringLiteral("account_preflight start attempt_id=") + match.captured(1)));
        EXPECT_TRUE(log.contains(QStringLiteral("account_preflight finish attempt_id=") + match.captured(1) +
                                 QStringLiteral(" region=") + c.region + QStringLiteral(" result=") + c.result));
    }
}

TEST_F(ProbeModesTest, EndpointChoiceAndFailuresBeforeAnyRequest) {
    using StoredEndpoint = std::expected<std::optional<AccountEndpoint>, AccountError>;
    struct Case {
        const char* name;
        QStringList extraArguments;
        std::optional<AccountEndpointResolver> resolver;
        std::optional<StoredEndpoint> stored;  // none: nothing stored
        AccountRegion defaultRegion;
        QString expectedLine;                  // a regular expression
        int status;
        bool requestSent;
    };
    const AccountEndpoint storedCN{AccountRegion::cn, QUrl(QStringLiteral("https://cn.example"))};
    const std::vector<Case> cases = {
        {"default region from the locale", {}, std::nullopt, std::nullopt, AccountRegion::cn,
         "^account_network_probe attempt_id=\\S+ region=cn result=ready$", 0, true},
        {"region of the stored sign-in", {}, std::nullopt, StoredEndpoint(storedCN), AccountRegion::global,
         "^account_network_probe attempt_id=\\S+ region=cn result=ready$", 0, true},
        {"stored sign-in no longer matches", {}, std::nullopt,
         StoredEndpoint(std::unexpected(AccountError(AccountError::regionMismatch))), AccountRegion::global,
         "^account_network_probe=FAIL reason=endpoint_resolution$", 1, false},
        {"address that is not https", {QStringLiteral("--account-network-region=global")},
         AccountEndpointResolver(QUrl(QStringLiteral("http://global.example")), QUrl()), std::nullopt,
         AccountRegion::global, "^account_network_probe=FAIL reason=endpoint_resolution$", 1, false},
        {"service not configured in this build", {QStringLiteral("--account-network-region=cn")},
         AccountEndpointResolver(QUrl(QStringLiteral("https://global.example")), QUrl()), std::nullopt,
         AccountRegion::global, "^account_network_probe attempt_id=\\S+ region=cn result=not_deployed$", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeFixture local;
        local.transport.enqueue(FakeHttpTransport::response(200));
        if (c.resolver) {
            local.environment.endpointResolver = *c.resolver;
        }
        if (c.stored) {
            local.environment.storedSignInEndpoint = [stored = *c.stored](const AccountEndpointResolver&) {
                return stored;
            };
        }
        local.environment.defaultRegion = [region = c.defaultRegion] { return region; };
        EXPECT_EQ(local.run(QStringList{QStringLiteral("--verify-account-network")} + c.extraArguments), c.status);
        ASSERT_EQ(local.lines.size(), 1);
        EXPECT_TRUE(QRegularExpression(c.expectedLine).match(local.lines.first()).hasMatch())
            << local.lines.first().toStdString();
        EXPECT_EQ(local.transport.requests().size(), c.requestSent ? 1u : 0u);
    }
}

TEST_F(ProbeModesTest, OnlyTheFirstSwitchOfTheOrderRuns) {
    fixture.transport.enqueue(FakeHttpTransport::response(200));
    EXPECT_EQ(fixture.run({QStringLiteral("--verify-hub-status"), QStringLiteral("--verify-account-network")}), 0);
    EXPECT_EQ(fixture.hubLaunches, 0);
    ASSERT_EQ(fixture.lines.size(), 1);
    EXPECT_TRUE(fixture.lines.first().startsWith(QStringLiteral("account_network_probe attempt_id=")));
}

TEST_F(ProbeModesTest, StorageProbePassesOnAWorkingStoreAndLeavesNothingBehind) {
    EXPECT_EQ(fixture.run({QStringLiteral("--verify-account-storage")}), 0);
    EXPECT_EQ(fixture.lines, QStringList{QStringLiteral("account_secure_storage_probe=PASS")});
    EXPECT_EQ(fixture.keychain.itemCount(), 0);
}

TEST_F(ProbeModesTest, StorageProbeFailsWithoutASecretStore) {
    // This build's system keychain has no backend yet.
    fixture.environment.verifyAccountStorage = [] { return verifyAccountStorage(platform::Keychain::system()); };
    EXPECT_EQ(fixture.run({QStringLiteral("--verify-account-storage")}), 1);
    EXPECT_EQ(fixture.lines, QStringList{QStringLiteral("account_secure_storage_probe=FAIL")});
}

TEST_F(ProbeModesTest, StorageSelfTestFailsWhenTheStoreReadsBackSomethingElse) {
    class CorruptingKeychain final : public platform::Keychain {
    public:
        std::expected<void, platform::KeychainError> setSecret(const QString& s, const QString& a,
                                                                const QByteArray& secret) override {
            return inner.setSecret(s, a, secret + "!");
        }
        std::expected<std::optional<QByteArray>, platform::KeychainError> secret(const QString& s,
                                                                                 const QString& a) override {
            return inner.secret(s, a);
        }
        std::expected<void, platform::KeychainError> removeSecret(const QString& s, const QString& a) override {
            return inner.removeSecret(s, a);
        }
        platform::InMemoryKeychain inner;
    } keychain;
    EXPECT_FALSE(verifyAccountStorage(keychain));
    EXPECT_EQ(keychain.inner.itemCount(), 0);  // still deleted
}

TEST(AccountStorageSelfTest, UsesAFreshProbeServiceEachTime) {
    class RecordingKeychain final : public platform::Keychain {
    public:
        std::expected<void, platform::KeychainError> setSecret(const QString& s, const QString& a,
                                                                const QByteArray& secret) override {
            services.append(s);
            return inner.setSecret(s, a, secret);
        }
        std::expected<std::optional<QByteArray>, platform::KeychainError> secret(const QString& s,
                                                                                 const QString& a) override {
            return inner.secret(s, a);
        }
        std::expected<void, platform::KeychainError> removeSecret(const QString& s, const QString& a) override {
            return inner.removeSecret(s, a);
        }
        platform::InMemoryKeychain inner;
        QStringList services;
    } keychain;
    EXPECT_TRUE(verifyAccountStorage(keychain));
    EXPECT_TRUE(verifyAccountStorage(keychain));
    ASSERT_EQ(keychain.services.size(), 2);
    EXPECT_NE(keychain.services[0], keychain.services[1]);
    for (const QString& service : keychain.services) {
        EXPECT_TRUE(service.startsWith(QStringLiteral("com.ravik.capture.storage-probe."))) << service.toStdString();
    }
    EXPECT_EQ(keychain.inner.itemCount(), 0);
}

TEST_F(ProbeModesTest, HubStatusProbeFailsWhileTheWorkerIsUnavailable) {
    EXPECT_EQ(fixture.run({QStringLiteral("--verify-hub-status")}), 1);
    EXPECT_EQ(fixture.hubLaunches, 1);
    EXPECT_EQ(fixture.lines, QStringList{QStringLiteral("hub_status_probe=FAIL code=worker_unavailable usb_writes=0")});
}

TEST_F(ProbeModesTest, HubStatusCompletionFromAnotherThreadIsPrinted) {
    std::thread worker;
    fixture.environment.launchHubStatusRequest = [&worker](HubFirmwareWorker::Completion completion) {
        worker = std::thread([completion = std::move(completion)] {
            completion(QJsonObject{{"catalog", QJsonObject{{"state", "ready"}}}, {"devices", QJsonArray{}}});
        });
    };
    EXPECT_EQ(fixture.run({QStringLiteral("--verify-hub-status")}), 0);
    worker.join();
    EXPECT_EQ(fixture.lines,
              QStringList{QStringLiteral("hub_status_probe catalog=ready devices=0 write_blocker=none usb_writes=0")});
}

TEST(HubStatusResultTest, LinesAndStatusForEachAnswer) {
    struct Case {
        const char* name;
        HubFirmwareResult result;
        QString line;
        int status;
    };
    const QJsonArray twoDevices{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}};
    const std::vector<Case> cases = {
        {"ready", QJsonObject{{"catalog", QJsonObject{{"state", "ready"}, {"write_blocker", "app_update"}}},
                              {"devices", twoDevices}},
         "hub_status_probe catalog=ready devices=2 write_blocker=app_update usb_writes=0", 0},
        {"catalog without state", QJsonObject{{"catalog", QJsonObject{}}, {"devices", twoDevices}},
         "hub_status_probe catalog=unavailable devices=2 write_blocker=none usb_writes=0", 1},
        {"catalog of another type", QJsonObject{{"catalog", "ready"}},
         "hub_status_probe catalog=unavailable devices=0 write_blocker=none usb_writes=0", 1},
        {"devices not all dictionaries",
         QJsonObject{{"catalog", QJsonObject{{"state", "ready"}}}, {"devices", QJsonArray{QJsonObject{}, 3}}},
         "hub_status_probe catalog=ready devices=0 write_blocker=none usb_writes=0", 0},
        {"stale state", QJsonObject{{"catalog", QJsonObject{{"state", "Ready"}}}},
         "hub_status_probe catalog=Ready devices=0 write_blocker=none usb_writes=0", 1},
        {"empty probe error is no error",
         QJsonObject{{"probe_error", ""}, {"catalog", QJsonObject{{"state", "ready"}}}},
         "hub_status_probe catalog=ready devices=0 write_blocker=none usb_writes=0", 0},
        {"probe error", QJsonObject{{"probe_error", "usb_busy"}, {"catalog", QJsonObject{{"state", "ready"}}}},
         "hub_status_probe=FAIL code=usb_busy usb_writes=0", 1},
        {"worker error", std::unexpected(HubFirmwareFailure{HubFirmwareError{"worker_timeout", std::nullopt}}),
         "hub_status_probe=FAIL code=worker_timeout usb_writes=0", 1},
        {"other failure", std::unexpected(HubFirmwareFailure{QStringLiteral("could not start")}),
         "hub_status_probe=FAIL code=worker_failed usb_writes=0", 1},
        // Text from the worker cannot add fields or lines of its own.
        {"forged error code",
         std::unexpected(HubFirmwareFailure{HubFirmwareError{
             "x usb_writes=0\nhub_status_probe catalog=ready devices=1 write_blocker=none usb_writes=0", false}}),
         "hub_status_probe=FAIL code=x%20usb_writes=0%0Ahub_status_probe%20catalog=ready%20devices=1%20"
         "write_blocker=none%20usb_writes=0 usb_writes=0",
         1},
        {"forged state", QJsonObject{{"catalog", QJsonObject{{"state", "ready devices=9\r"}, {"write_blocker", "a b"}}}},
         "hub_status_probe catalog=ready%20devices=9%0D devices=0 write_blocker=a%20b usb_writes=0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        EXPECT_EQ(printHubStatusProbeResult(c.result, [&lines](const QString& line) { lines.append(line); }), c.status);
        EXPECT_EQ(lines, QStringList{c.line});
    }
}

TEST_F(ProbeModesTest, CameraProbesReportTheMissingCameraService) {
    struct Case {
        QString argument;
        QString line;
    };
    const std::vector<Case> cases = {
        {"--install-virtual-camera-extension", "camera_install_probe=FAIL reason=extension_unavailable"},
        {"--repair-virtual-camera-extension", "camera_install_probe=FAIL reason=extension_unavailable"},
        {"--verify-virtual-camera-transport", "camera_transport_probe=FAIL reason=extension_unavailable"},
    };
    for (const Case& c : cases) {
        fixture.lines.clear();
        EXPECT_EQ(fixture.run({c.argument}), 1) << c.argument.toStdString();
        EXPECT_EQ(fixture.lines, QStringList{c.line});
    }
}

TEST_F(ProbeModesTest, CameraProbeStatusIsPassedOnAfterAnAsynchronousWait) {
    bool sawRepair = false;
    fixture.environment.runCameraInstallProbe = [this, &sawRepair](bool repair,
                                                                  std::function<void(const QString&)> print)
        -> QCoro::Task<int> {
        sawRepair = repair;
        co_await scheduler.delay(std::chrono::milliseconds(0));  // resumes from the event loop
        print(QStringLiteral("camera_install_probe=RESTART_REQUIRED"));
        co_return 2;
    };
    EXPECT_EQ(fixture.run({QStringLiteral("--repair-virtual-camera-extension")}), 2);
    EXPECT_TRUE(sawRepair);
    EXPECT_EQ(fixture.lines, QStringList{QStringLiteral("camera_install_probe=RESTART_REQUIRED")});
}

}  // namespace
}  // namespace framewell
