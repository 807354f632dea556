#pragma once

#include "shell/VersionState.h"

#include "platform/HttpClient.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell {

class FileLogger;
class L10nManager;
class TelemetryReporter;

namespace platform {
class NotificationCenter;
class Scheduler;
class UserDefaults;
}  // namespace platform

// Where the maker's version service lives: a global and a China-region
// service answering the same path, and the download page offered when an
// answer names none.
struct VersionServiceConfig {
    static constexpr const char* versionPathAndQuery = "/api/version?platform=macos";

    QUrl globalBaseUrl;
    QUrl chinaBaseUrl;
    QUrl downloadPageUrl;

    // The built-in services (https).
    static VersionServiceConfig production();

    // The version endpoints in the order they are tried: global, then China
    // region. A base that is not a URL with a host is left out.
    std::vector<QUrl> endpoints() const;
    // The China-region service's host, lower-case; empty when none is set.
    QString chinaHost() const;
};

// Asks the version service whether this build is current, outdated, below the
// required minimum or withdrawn, and publishes the answer as a VersionState.
// One check runs at a time: a check asked for while one runs joins it and
// receives the same state. Main thread only.
class VersionChecker final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* autoCheckKey = "update.autoCheck";
    static constexpr const char* lastAutomaticCheckDateKey = "update.lastAutomaticCheckDate";
    static constexpr std::chrono::seconds automaticCheckInterval{21'600};
    static constexpr std::chrono::seconds requestTimeout{8};
    // Larger answers are not version documents.
    static constexpr qint64 maxAnswerBytes = 1'048'576;
    static constexpr int maxReleaseNoteLines = 8;
    // The update mechanism named in telemetry.
    static constexpr const char* telemetryChannel = "appcast";
    static constexpr const char* logCategory = "VersionChecker";

    using Completion = std::function<void(const VersionState&)>;

    struct Services {
        platform::HttpTransport& transport;
        platform::UserDefaults& defaults;
        platform::Scheduler& scheduler;  // posts the first request; its clock dates automatic checks
        L10nManager& l10n;
        TelemetryReporter& telemetry;
        FileLogger& logger;
        platform::NotificationCenter& notifications;
    };

    // The languages that pick a message and release notes.
    struct Languages {
        QString application;  // the account override, else the preferred language; may be empty or "system"
        QString system;       // the system's language code, "en" when it has none
    };

    // `currentVersion` is the running build's version; empty counts as "0.0.0".
    VersionChecker(VersionServiceConfig config, Services services, QString currentVersion,
                   QObject* parent = nullptr);
    ~VersionChecker() override;

    // The process's checker on the built-in services, created on first use.
    static VersionChecker& shared();

    const VersionServiceConfig& config() const { return config_; }
    const QString& currentVersion() const { return currentVersion_; }

    // Starts a check, or joins the running one. `completion` runs exactly
    // once, on the main thread and never inside this call, with the state;
    // joined callers are answered in the order they asked. A valid answer to
    // a check that any caller asked for automatically moves the automatic
    // schedule and posts AppNotifications::versionCheckCompleted.
    void check(bool automatic, Completion completion);
    // The same, awaited.
    QCoro::Task<VersionState> check(bool automatic);

    // The automatic schedule: starts (or joins) an automatic check and
    // answers true when automatic checks are wanted and one is due (none
    // stored, six hours passed since the last valid automatic answer, or a
    // stored date in the future); false otherwise.
    bool checkIfDue(Completion completion = {});

    bool isCheckRunning() const;
    // Host of the endpoint that last answered validly; kept for the process's life.
    std::optional<QString> lastAnsweringHost() const;
    // The state of the last finished check.
    const std::optional<VersionState>& state() const { return state_; }

    // -1, 0 or 1: numeric pieces separated by "."; a piece that is not a
    // signed base-10 integer is dropped; missing pieces count as 0.
    static int compareVersions(const QString& a, const QString& b);
    // Strips the remains of JSON that sometimes arrive inside note lines.
    static QStringList cleanNoteLines(const QStringList& lines);
    // The notes for the best matching language, at most eight lines.
    static QStringList releaseNotes(const QJsonValue& value, const Languages& languages);
    // A message given as text, or as an object of texts by language code.
    static std::optional<QString> localizedMessage(const QJsonValue& value, const Languages& languages);

    // The version document in a service's answer: a JSON object sent with
    // status 200; none for any other answer (the next service is asked).
    static std::optional<QJsonObject> parseAnswer(const platform::HttpResponse& response);
    // The state an answer gives for the running build; reports an available
    // update to telemetry.
    VersionState evaluate(const QJsonObject& answer);
    Languages currentLanguages() const;

signals:
    void changed();

private:
    QCoro::Task<> run();
    void finish(VersionState state, bool validAnswer);
    QString transportErrorText(const platform::HttpError& error) const;

    VersionServiceConfig config_;
    Services services_;
    QString currentVersion_;
    std::shared_ptr<bool> alive_;
    platform::HttpCancelToken cancel_;

    mutable std::mutex lock_;  // guards the four fields below
    bool inFlight_ = false;
    std::vector<Completion> pendingCompletions_;
    bool automatic_ = false;
    std::optional<QString> lastAnsweringHost_;

    std::optional<VersionState> state_;
};

}  // namespace framewell
