#pragma once

#include "shell/HubFirmwareUpdateGuard.h"

#include "platform/SelfUpdater.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace framewell {

class FileLogger;
class L10nManager;
class VersionChecker;

namespace platform {
class Scheduler;
class UserDefaults;
}  // namespace platform

// The application's one handle on the self-updater. Only a production build
// with a valid secure feed (and an updater that works on this platform) uses
// it; every other build checks through the version checker and at most opens
// the download page. Keeps the automatic-check and automatic-download
// settings. Registers itself with the hub firmware engine so a firmware
// write does not start while an application update is in progress.
// Main thread only.
class AppUpdaterController final {
public:
    static constexpr const char* logCategory = "Updater";
    static constexpr const char* productionBundleIdentifier = "com.ravik.capture.macos";
    static constexpr const char* stagingChannel = "staging";

    // What the build says about updating.
    struct BuildSettings {
        QString bundleIdentifier;               // empty: unknown
        std::optional<QString> releaseChannel;  // "RavikReleaseChannel"
        std::optional<QString> feed;            // the production feed address as written
        QString chinaDownloadHost;              // serves the China-region feed over https

        // This build: its identifier, no release channel and no feed (there
        // is no self-updater on this platform).
        static BuildSettings production();
    };

    // Opens a web page in the user's browser; answers whether it was handed over.
    using UrlOpener = std::function<bool(const QUrl&)>;

    struct Services {
        VersionChecker& versionChecker;
        platform::UserDefaults& defaults;
        L10nManager& l10n;
        FileLogger& logger;
        platform::Scheduler& scheduler;
        UrlOpener openUrl;
    };

    AppUpdaterController(BuildSettings settings, std::unique_ptr<platform::SelfUpdater> updater, Services services);
    ~AppUpdaterController();

    AppUpdaterController(const AppUpdaterController&) = delete;
    AppUpdaterController& operator=(const AppUpdaterController&) = delete;

    // The process's controller, created on first use (opens pages with QDesktopServices).
    static AppUpdaterController& shared();

    // The build rule alone: the production identifier, a release channel
    // other than "staging" (any case), and a feed that, trimmed of blanks and
    // quotes, is an https URL with a host.
    static bool hasProductionFeed(const BuildSettings& settings);
    // The build rule, and an updater that can update on this platform.
    bool hasProductionFeed() const;

    // The user asked for a check.
    void checkForUpdates();
    // A silent check; nothing without a production feed.
    void checkInBackground();

    // "update.autoCheck"; true when absent or not a boolean.
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);
    bool automaticallyDownloads() const;
    void setAutomaticallyDownloads(bool on);

    // A production build whose updater is downloading, installing or waiting to relaunch.
    bool isUpdateSessionInProgress() const;

    HubFirmwareUpdateGuard& firmwareGuard() { return firmwareGuard_; }
    platform::SelfUpdater& updater() { return *updater_; }

private:
    void info(const QString& message) const;
    void openDownloadPage(const QString& text);

    BuildSettings settings_;
    Services services_;
    HubFirmwareUpdateGuard firmwareGuard_;
    std::unique_ptr<platform::SelfUpdater> updater_;
    std::shared_ptr<bool> alive_;
};

}  // namespace framewell
