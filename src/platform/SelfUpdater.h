#pragma once

#include <QString>
#include <QUrl>

#include <expected>
#include <memory>
#include <optional>

namespace framewell::platform {

// Why the delegate refused an update check: an error domain, a code and the
// text shown to the user.
struct SelfUpdaterError {
    QString domain;
    int code = 0;
    QString localizedDescription;

    friend bool operator==(const SelfUpdaterError&, const SelfUpdaterError&) = default;
};

// Questions an application self-updater asks the application.
class SelfUpdaterDelegate {
public:
    virtual ~SelfUpdaterDelegate() = default;

    // The feed to check instead of the built-in one; none keeps the built-in feed.
    virtual std::optional<QUrl> feedAddress() = 0;
    // Asked before every check, user-initiated or not; an error stops the
    // check and is shown with its description.
    virtual std::expected<void, SelfUpdaterError> mayCheck() = 0;
    // Asked after an update was installed.
    virtual bool shouldRelaunch() = 0;
};

// An application self-update framework: checks a feed for new builds,
// downloads and installs them and relaunches the application, with its own
// user interface. Linux has no such framework for this application, so the
// only backend is createUnavailable(): it never checks, is never updating
// and keeps its settings only in memory. Callers still go through this
// interface so the policy around it is built and tested (with a scripted
// backend in tests).
class SelfUpdater {
public:
    virtual ~SelfUpdater() = default;

    // False for a backend that cannot update this application.
    virtual bool isAvailable() const = 0;

    // The delegate is asked its questions from the updater's own calls; not owned.
    virtual void setDelegate(SelfUpdaterDelegate* delegate) = 0;
    // Starts the updater (its scheduled checks begin). Idempotent.
    virtual void start() = 0;
    virtual bool isStarted() const = 0;

    // A check the user asked for, with the updater's own progress and outcome UI.
    virtual void checkForUpdates() = 0;
    // A check without UI unless an update is found.
    virtual void checkInBackground() = 0;

    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    virtual bool automaticallyDownloads() const = 0;
    virtual void setAutomaticallyDownloads(bool on) = 0;

    // The feed in use, when the updater knows one.
    virtual std::optional<QUrl> feedUrl() const = 0;
    virtual void setFeedUrl(std::optional<QUrl> url) = 0;

    // Downloading, installing or waiting to relaunch.
    virtual bool isUpdateInProgress() const = 0;

    // The backend of this platform: reports itself unavailable.
    static std::unique_ptr<SelfUpdater> createUnavailable();
};

}  // namespace framewell::platform
