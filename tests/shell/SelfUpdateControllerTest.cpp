// The self-update controller and its firmware-write guard, against a scripted
// updater backend; the fallback check runs through a scripted transport.
#include "shell/AppUpdaterController.h"
#include "shell/HubFirmwareUpdateGuard.h"
#include "shell/VersionChecker.h"

#include "account/TelemetryReporter.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "firmware/HubFirmwareModel.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/QtScheduler.h"
#include "platform/SelfUpdater.h"
#include "platform/UserDefaults.h"
#include "support/FakeHttpTransport.h"
#include "support/ScopedMainScheduler.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace framewell {
namespace {

using Settings = AppUpdaterController::BuildSettings;

// An updater that behaves like the framework towards its delegate: every
// check asks mayCheck first and records the refusal it got.
class ScriptedSelfUpdater final : public platform::SelfUpdater {
public:
    bool isAvailable() const override { return available; }
    void setDelegate(platform::SelfUpdaterDelegate* d) override { delegate = d; }
    void start() override { started = true; }
    bool isStarted() const override { return started; }
    void checkForUpdates() override { ask(userChecks); }
    void checkInBackground() override { ask(backgroundChecks); }
    bool automaticallyChecks() const override { return autoChecks; }
    void setAutomaticallyChecks(bool on) override { autoChecks = on; }
    bool automaticallyDownloads() const override { return autoDownloads; }
    void setAutomaticallyDownloads(bool on) override { autoDownloads = on; }
    std::optional<QUrl> feedUrl() const override { return feed; }
    void setFeedUrl(std::optional<QUrl> url) override { feed = std::move(url); }
    bool isUpdateInProgress() const override { return updating; }

    bool available = true;
    bool started = false;
    bool autoChecks = false;
    bool autoDownloads = false;
    bool updating = false;
    std::optional<QUrl> feed;
    platform::SelfUpdaterDelegate* delegate = nullptr;
    int userChecks = 0;
    int backgroundChecks = 0;
    std::vector<platform::SelfUpdaterError> refusals;

private:
    void ask(int& counter) {
        ++counter;
        if (delegate) {
            if (auto allowed = delegate->mayCheck(); !allowed) {
                refusals.push_back(allowed.error());
            }
        }
    }
};

Settings productionSettings() {
    return {QStringLiteral("com.ravik.capture.macos"), std::nullopt,
            QStringLiteral("https://updates.example.com/appcast.xml"), QStringLiteral("download.example.cn")};
}

Settings withoutFeed() {
    Settings settings = productionSettings();
    settings.feed.reset();
    return settings;
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

class SelfUpdateControllerTest : public ::testing::Test {
protected:
    void TearDown() override {
        while (HubFirmwareModel::writeInProgress()) {
            HubFirmwareModel::endWrite();
        }
    }

    // The controller over a scripted updater; `updater` stays readable.
    std::unique_ptr<AppUpdaterController> makeController(Settings settings, bool updaterAvailable = true) {
        auto scripted = std::make_unique<ScriptedSelfUpdater>();
        scripted->available = updaterAvailable;
        updater = scripted.get();
        return std::make_unique<AppUpdaterController>(
            std::move(settings), std::move(scripted),
            AppUpdaterController::Services{checker, defaults, l10n, logger, scheduler, [this](const QUrl& url) {
                                               opened.push_back(url);
                                               return true;
                                           }});
    }

    // Waits for the running check, then for work it posted.
    void settle() {
        ASSERT_TRUE(test::runEventLoopUntil([this] { return !checker.isCheckRunning(); }));
        bool drained = false;
        scheduler.post([&drained] { drained = true; });
        ASSERT_TRUE(test::runEventLoopUntil([&drained] { return drained; }));
    }

    QString logText() {
        logger.flush();
        QFile file(logger.logFileURL());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    platform::VirtualClock clock;
    platform::QtScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    test::TempDir folder;
    FileLogger logger{folder.file(QStringLiteral("test.log")), clock};
    platform::UserDefaults defaults;
    L10nManager l10n{defaults};
    TelemetryReporter telemetry;
    platform::NotificationCenter notifications;
    test::FakeHttpTransport transport;
    VersionChecker checker{{QUrl(QStringLiteral("https://version.global.example")),
                            QUrl(QStringLiteral("https://version.china.example")),
                            QUrl(QStringLiteral("https://version.global.example/download"))},
                           {transport, defaults, scheduler, l10n, telemetry, logger, notifications},
                           QStringLiteral("1.0.0")};
    ScriptedSelfUpdater* updater = nullptr;
    std::vector<QUrl> opened;
};

TEST(AppUpdaterControllerRule, ProductionFeedOnlyForTheProductionBuildWithASecureFeed) {
    struct Case {
        const char* name;
        QString identifier;
        std::optional<QString> channel;
        std::optional<QString> feed;
        bool expected;
    };
    const QString production = QStringLiteral("com.ravik.capture.macos");
    const QString feed = QStringLiteral("https://updates.example.com/appcast.xml");
    const Case cases[] = {
        {"production", production, std::nullopt, feed, true},
        {"quoted and padded feed", production, std::nullopt, QStringLiteral(" \n\"'https://u.example/a.xml'\" \t"), true},
        {"other channel", production, QStringLiteral("beta"), feed, true},
        {"lab build", QStringLiteral("com.ravik.capture.macos.v21lab"), std::nullopt, feed, false},
        {"unknown identifier", QString(), std::nullopt, feed, false},
        {"staging", production, QStringLiteral("staging"), feed, false},
        {"Staging", production, QStringLiteral("Staging"), feed, false},
        {"plain http feed", production, std::nullopt, QStringLiteral("http://updates.example.com/appcast.xml"), false},
        {"feed without host", production, std::nullopt, QStringLiteral("https:///appcast.xml"), false},
        {"feed not a URL", production, std::nullopt, QStringLiteral("appcast"), false},
        {"no feed", production, std::nullopt, std::nullopt, false},
        {"HTTPS in capitals", production, std::nullopt, QStringLiteral("HTTPS://u.example/a.xml"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppUpdaterController::hasProductionFeed({c.identifier, c.channel, c.feed, {}}), c.expected) << c.name;
    }
}

TEST_F(SelfUpdateControllerTest, ProductionBuildDrivesTheUpdater) {
    defaults.set(QString::fromLatin1(VersionChecker::autoCheckKey), false);
    auto controller = makeController(productionSettings());
    EXPECT_TRUE(controller->hasProductionFeed());
    EXPECT_TRUE(updater->started);
    EXPECT_EQ(updater->delegate, &controller->firmwareGuard());
    EXPECT_FALSE(updater->autoChecks) << "the stored setting reaches the updater";

    controller->checkForUpdates();
    controller->checkInBackground();
    EXPECT_EQ(updater->userChecks, 1);
    EXPECT_EQ(updater->backgroundChecks, 1);
    EXPECT_TRUE(transport.requests().empty()) << "the version service is not asked";

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("[Updater] Initialized. Feed: <from Info.plist>")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Updater] User-initiated checkForUpdates")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Updater] Background check (silent)")));
}

TEST_F(SelfUpdateControllerTest, WithoutProductionFeedTheUpdaterStaysIdle) {
    struct Case {
        const char* name;
        Settings settings;
        bool updaterAvailable;
    };
    const Case cases[] = {
        {"no feed", withoutFeed(), true},
        {"updater unavailable on this platform", productionSettings(), false},
    };
    for (const Case& c : cases) {
        auto controller = makeController(c.settings, c.updaterAvailable);
        EXPECT_FALSE(controller->hasProductionFeed()) << c.name;
        EXPECT_FALSE(updater->started) << c.name;
        controller->checkInBackground();
        EXPECT_EQ(updater->backgroundChecks, 0) << c.name;
        updater->updating = true;
        EXPECT_FALSE(controller->isUpdateSessionInProgress()) << c.name;
    }
}

TEST_F(SelfUpdateControllerTest, FallbackOpensOnlySecureDownloadPages) {
    struct Case {
        const char* name;
        QJsonObject answer;
        std::optional<QUrl> opened;
    };
    const Case cases[] = {
        {"current build", {{QStringLiteral("latest"), QStringLiteral("1.0")}}, std::nullopt},
        {"newer build",
         {{QStringLiteral("latest"), QStringLiteral("1.1")}, {QStringLiteral("url"), QStringLiteral("https://get.example/new")}},
         QUrl(QStringLiteral("https://get.example/new"))},
        {"withdrawn build without page",
         {{QStringLiteral("deprecated"), true}},
         QUrl(QStringLiteral("https://version.global.example/download"))},
        {"forced update",
         {{QStringLiteral("latest"), QStringLiteral("2.0")}, {QStringLiteral("minimum"), QStringLiteral("2.0")},
          {QStringLiteral("download_page_url"), QStringLiteral("https://get.example/forced")}},
         QUrl(QStringLiteral("https://get.example/forced"))},
        {"plain http page",
         {{QStringLiteral("latest"), QStringLiteral("1.1")}, {QStringLiteral("url"), QStringLiteral("http://get.example/new")}},
         std::nullopt},
        {"local file",
         {{QStringLiteral("deprecated"), true}, {QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}},
         std::nullopt},
        {"custom scheme",
         {{QStringLiteral("latest"), QStringLiteral("1.1")}, {QStringLiteral("url"), QStringLiteral("ravik://run?x=1")}},
         std::nullopt},
        {"not a URL",
         {{QStringLiteral("latest"), QStringLiteral("1.1")}, {QStringLiteral("url"), QStringLiteral("https://exa mple/%zz")}},
         std::nullopt},
    };
    auto controller = makeController(withoutFeed());
    for (const Case& c : cases) {
        opened.clear();
        transport.enqueue(test::FakeHttpTransport::response(200, json(c.answer)));
        controller->checkForUpdates();
        settle();
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1u) << c.name;
            EXPECT_EQ(opened[0], *c.opened) << c.name;
        } else {
            EXPECT_TRUE(opened.empty()) << c.name;
        }
    }
    EXPECT_EQ(transport.requests().size(), std::size(cases));
    EXPECT_EQ(updater->userChecks, 0);
    const QString log = logText();
    EXPECT_TRUE(log.contains(
        QStringLiteral("[Updater] No production feed in this build (com.ravik.capture.macos) — opening the download page")));
    EXPECT_TRUE(log.contains(QStringLiteral("Download page ignored: not an https address (scheme=file)")));

    transport.enqueue(test::FakeHttpTransport::failure(platform::HttpError::Code::timedOut));
    transport.enqueue(test::FakeHttpTransport::failure(platform::HttpError::Code::timedOut));
    opened.clear();
    controller->checkForUpdates();
    settle();
    EXPECT_TRUE(opened.empty()) << "a failed check opens nothing";
}

TEST_F(SelfUpdateControllerTest, SettingsReachTheStoreAndTheUpdater) {
    auto controller = makeController(withoutFeed());
    const QString key = QString::fromLatin1(VersionChecker::autoCheckKey);
    EXPECT_TRUE(controller->automaticallyChecks());
    defaults.set(key, QStringLiteral("off"));
    EXPECT_TRUE(controller->automaticallyChecks()) << "a value that is not a boolean counts as on";

    controller->setAutomaticallyChecks(false);
    EXPECT_EQ(defaults.boolValue(key), false);
    EXPECT_FALSE(controller->automaticallyChecks());
    EXPECT_FALSE(updater->autoChecks);
    controller->setAutomaticallyChecks(true);
    EXPECT_TRUE(updater->autoChecks);

    controller->setAutomaticallyDownloads(true);
    EXPECT_TRUE(updater->autoDownloads);
    EXPECT_TRUE(controller->automaticallyDownloads());
    EXPECT_EQ(defaults.boolValue(key), true) << "downloads are not stored by the application";

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("automaticallyChecksForUpdates=false")));
    EXPECT_TRUE(log.contains(QStringLiteral("automaticallyChecksForUpdates=true")));
    EXPECT_TRUE(log.contains(QStringLiteral("automaticallyDownloadsUpdates=true")));
}

TEST_F(SelfUpdateControllerTest, FirmwareWriteBlocksChecksAndRelaunch) {
    auto controller = makeController(productionSettings());
    HubFirmwareUpdateGuard& guard = controller->firmwareGuard();
    EXPECT_TRUE(guard.mayCheck().has_value());
    EXPECT_TRUE(guard.shouldRelaunch());

    ASSERT_TRUE(HubFirmwareModel::beginWrite());
    controller->checkForUpdates();
    controller->checkInBackground();
    ASSERT_EQ(updater->refusals.size(), 2u) << "user-initiated and silent checks are both refused";
    const platform::SelfUpdaterError expected{QStringLiteral("com.ravik.hub-firmware"), 1,
                                              l10n.text(QStringLiteral("hub_firmware.close_blocked"))};
    EXPECT_EQ(updater->refusals[0], expected);
    EXPECT_NE(expected.localizedDescription, QStringLiteral("hub_firmware.close_blocked"));
    EXPECT_FALSE(guard.shouldRelaunch());

    HubFirmwareModel::endWrite();
    EXPECT_TRUE(guard.mayCheck().has_value());
    EXPECT_TRUE(guard.shouldRelaunch());
}

TEST_F(SelfUpdateControllerTest, FirmwareWriteWaitsForAnApplicationUpdate) {
    {
        auto controller = makeController(productionSettings());
        updater->updating = true;
        EXPECT_TRUE(controller->isUpdateSessionInProgress());
        EXPECT_FALSE(HubFirmwareModel::beginWrite());
        EXPECT_FALSE(HubFirmwareModel::writeInProgress());
        updater->updating = false;
        EXPECT_TRUE(HubFirmwareModel::beginWrite());
        HubFirmwareModel::endWrite();
    }
    // Once the controller is gone nothing holds writes back.
    EXPECT_TRUE(HubFirmwareModel::beginWrite());
}

TEST_F(SelfUpdateControllerTest, FeedFollowsTheServiceThatAnsweredLast) {
    auto controller = makeController(productionSettings());
    HubFirmwareUpdateGuard& guard = controller->firmwareGuard();
    const QByteArray current = json({{QStringLiteral("latest"), QStringLiteral("1.0")}});
    EXPECT_EQ(guard.feedAddress(), std::nullopt);

    transport.enqueue(test::FakeHttpTransport::response(500));
    transport.enqueue(test::FakeHttpTransport::response(200, current));
    ASSERT_TRUE(test::runTask(checker.check(false)).has_value());
    EXPECT_EQ(guard.feedAddress(), QUrl(QStringLiteral("https://download.example.cn/releases/appcast.xml")));

    transport.enqueue(test::FakeHttpTransport::response(200, current));
    ASSERT_TRUE(test::runTask(checker.check(false)).has_value());
    EXPECT_EQ(guard.feedAddress(), std::nullopt);
}

}  // namespace
}  // namespace framewell
