#include "shell/AppUpdaterController.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "firmware/HubFirmwareModel.h"
#include "platform/AppFolders.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "shell/VersionChecker.h"

#include <QDesktopServices>

#include <utility>

namespace framewell {

namespace {

constexpr auto productionChinaDownloadHost = "download.ravik.cn";

QString trimmedFeedText(const QString& text) {
    static const QString trimmed = QStringLiteral(" \t\n\r\v\f\"'");
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (trimmed.contains(text.at(start)) || text.at(start).isSpace())) {
        ++start;
    }
    while (end > start && (trimmed.contains(text.at(end - 1)) || text.at(end - 1).isSpace())) {
        --end;
    }
    return text.mid(start, end - start);
}

QString onOff(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

AppUpdaterController::BuildSettings AppUpdaterController::BuildSettings::production() {
    return {platform::bundleIdentifier(), std::nullopt, std::nullopt, QString::fromLatin1(productionChinaDownloadHost)};
}

AppUpdaterController::AppUpdaterController(BuildSettings settings, std::unique_ptr<platform::SelfUpdater> updater,
                                           Services services)
    : settings_(std::move(settings)),
      services_(std::move(services)),
      firmwareGuard_(services_.versionChecker, services_.l10n, settings_.chinaDownloadHost),
      updater_(updater ? std::move(updater) : platform::SelfUpdater::createUnavailable()),
      alive_(std::make_shared<bool>(true)) {
    updater_->setDelegate(&firmwareGuard_);
    const bool production = hasProductionFeed();
    if (production) {
        updater_->start();
        updater_->setAutomaticallyChecks(automaticallyChecks());
    }
    const std::optional<QUrl> feed = updater_->feedUrl();
    info(QStringLiteral("Initialized. Feed: %1")
             .arg(feed && feed->isValid() ? feed->toString() : QStringLiteral("<from Info.plist>")));
    HubFirmwareModel::setUpdateInProgressProbe([this] { return isUpdateSessionInProgress(); });
}

AppUpdaterController::~AppUpdaterController() {
    HubFirmwareModel::setUpdateInProgressProbe({});
    *alive_ = false;
    updater_->setDelegate(nullptr);
}

AppUpdaterController& AppUpdaterController::shared() {
    static AppUpdaterController* const instance = new AppUpdaterController(  // lives until the process ends
        BuildSettings::production(), platform::SelfUpdater::createUnavailable(),
        Services{VersionChecker::shared(), platform::UserDefaults::standard(), L10nManager::shared(),
                 FileLogger::shared(), platform::Scheduler::main(),
                 [](const QUrl& url) { return QDesktopServices::openUrl(url); }});
    return *instance;
}

bool AppUpdaterController::hasProductionFeed(const BuildSettings& settings) {
    if (settings.bundleIdentifier != QString::fromLatin1(productionBundleIdentifier)) {
        return false;
    }
    if (settings.releaseChannel && settings.releaseChannel->toLower() == QString::fromLatin1(stagingChannel)) {
        return false;
    }
    if (!settings.feed) {
        return false;
    }
    const QUrl feed(trimmedFeedText(*settings.feed), QUrl::StrictMode);
    return feed.isValid() && feed.scheme() == QStringLiteral("https") && !feed.host().isEmpty();
}

bool AppUpdaterController::hasProductionFeed() const {
    return updater_->isAvailable() && hasProductionFeed(settings_);
}

void AppUpdaterController::checkForUpdates() {
    platform::assertMainThread();
    if (hasProductionFeed()) {
        info(QStringLiteral("User-initiated checkForUpdates"));
        updater_->checkForUpdates();
        return;
    }
    info(QStringLiteral("No production feed in this build (%1) — opening the download page")
             .arg(settings_.bundleIdentifier.isEmpty() ? QStringLiteral("unknown") : settings_.bundleIdentifier));
    services_.versionChecker.check(false, [this, alive = alive_](const VersionState& state) {
        if (!*alive) {
            return;
        }
        if (const std::optional<QString> url = state.url()) {
            openDownloadPage(*url);
        }
    });
}

void AppUpdaterController::openDownloadPage(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) {
        return;
    }
    // The address comes from the network: only a secure web page is handed
    // to the browser, never a file, a custom scheme or plain http.
    if (url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
        info(QStringLiteral("Download page ignored: not an https address (scheme=%1)").arg(url.scheme()));
        return;
    }
    services_.scheduler.post([this, alive = alive_, url] {
        if (*alive && services_.openUrl) {
            services_.openUrl(url);
        }
    });
}

void AppUpdaterController::checkInBackground() {
    if (!hasProductionFeed()) {
        return;
    }
    info(QStringLiteral("Background check (silent)"));
    updater_->checkInBackground();
}

bool AppUpdaterController::automaticallyChecks() const {
    return services_.defaults.boolValue(QString::fromLatin1(VersionChecker::autoCheckKey)).value_or(true);
}

void AppUpdaterController::setAutomaticallyChecks(bool on) {
    services_.defaults.set(QString::fromLatin1(VersionChecker::autoCheckKey), on);
    updater_->setAutomaticallyChecks(on);
    info(QStringLiteral("automaticallyChecksForUpdates=%1").arg(onOff(on)));
}

bool AppUpdaterController::automaticallyDownloads() const { return updater_->automaticallyDownloads(); }

void AppUpdaterController::setAutomaticallyDownloads(bool on) {
    updater_->setAutomaticallyDownloads(on);
    info(QStringLiteral("automaticallyDownloadsUpdates=%1").arg(onOff(on)));
}

bool AppUpdaterController::isUpdateSessionInProgress() const {
    return hasProductionFeed() && updater_->isUpdateInProgress();
}

void AppUpdaterController::info(const QString& message) const {
    services_.logger.log(QStringLiteral("I"), QString::fromLatin1(logCategory), message);
}

}  // namespace framewell
