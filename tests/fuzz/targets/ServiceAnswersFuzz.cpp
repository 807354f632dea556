// Answers from the network services: the version service's document and the
// diagnostics upload's receipt. The first byte picks the parser; the rest is
// the HTTP status in decimal, a NUL, then the answer's body. A bad answer is
// refused or read as a failure, never as an update offer or an accepted
// upload it does not state.

#include "FuzzInput.h"

#include "account/TelemetryReporter.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "diagnostics/DiagnoseUploader.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/QtScheduler.h"
#include "platform/UserDefaults.h"
#include "shell/VersionChecker.h"

#include <QJsonDocument>
#include <QTemporaryDir>

using namespace framewell;

namespace {

// The checker never sends anything here: only its evaluation runs.
struct NoTransport final : platform::HttpTransport {
    QCoro::Task<platform::HttpResult> send(platform::HttpRequest, platform::HttpCancelToken) override {
        co_return std::unexpected(platform::HttpError(platform::HttpError::Code::network));
    }
};

struct CountingTelemetry final : TelemetryReporter {
    void sendUpdateAvailable(const QString&, const QString&, const QString&) override { ++available; }
    void sendUpdateChecked(const QString&, const std::optional<QString>&, const QString&) override {}
    int available = 0;
};

const QString runningVersion = QStringLiteral("1.2.0");

// One checker for the whole run, on services that stay in this process.
struct Checker {
    Checker() {
        defaults.set(QString::fromLatin1(L10nManager::preferredLanguageKey), QStringLiteral("en"));
    }
    QTemporaryDir folder;
    platform::VirtualClock clock;
    platform::QtScheduler scheduler{clock};
    FileLogger logger{folder.filePath(QStringLiteral("fuzz.log")), clock};
    platform::UserDefaults defaults;
    L10nManager l10n{defaults};
    CountingTelemetry telemetry;
    platform::NotificationCenter notifications;
    NoTransport transport;
    VersionChecker checker{VersionServiceConfig::production(),
                           VersionChecker::Services{transport, defaults, scheduler, l10n, telemetry, logger,
                                                    notifications},
                           runningVersion};
};

Checker& sharedChecker() {
    static Checker* const checker = new Checker();  // lives until the process ends
    return *checker;
}

platform::HttpResponse responseFrom(const QByteArray& input) {
    const auto [status, body] = fuzz::split(input);
    platform::HttpResponse response;
    bool ok = false;
    const int code = status.left(6).toInt(&ok);
    response.statusCode = ok ? code : 0;
    response.body = body;
    return response;
}

bool isNewer(const QString& version) { return VersionChecker::compareVersions(runningVersion, version) == -1; }

void checkNotes(const QStringList& notes) {
    fuzz::require(notes.size() <= VersionChecker::maxReleaseNoteLines, "at most eight release-note lines");
    for (const QString& line : notes) {
        fuzz::require(!line.isEmpty(), "no empty release-note line");
    }
}

void checkVersionOrder(const QJsonValue& value) {
    if (!value.isString()) {
        return;
    }
    const QString version = value.toString();
    fuzz::require(VersionChecker::compareVersions(version, version) == 0, "a version equals itself");
    fuzz::require(VersionChecker::compareVersions(version, runningVersion) ==
                      -VersionChecker::compareVersions(runningVersion, version),
                  "version order is antisymmetric");
}

void versionAnswer(const QByteArray& input) {
    const platform::HttpResponse response = responseFrom(input);
    const std::optional<QJsonObject> answer = VersionChecker::parseAnswer(response);
    if (!answer) {
        return;
    }
    fuzz::require(response.statusCode == 200, "only a 200 answer is a version document");
    checkVersionOrder(answer->value(QStringLiteral("latest")));
    checkVersionOrder(answer->value(QStringLiteral("minimum")));
    for (const auto& languages : {VersionChecker::Languages{QStringLiteral("zh-Hant"), QStringLiteral("de")},
                                  VersionChecker::Languages{QStringLiteral("system"), QString()}}) {
        checkNotes(VersionChecker::releaseNotes(answer->value(QStringLiteral("release_notes")), languages));
        (void)VersionChecker::localizedMessage(answer->value(QStringLiteral("message")), languages);
    }

    Checker& checker = sharedChecker();
    checker.telemetry.available = 0;
    const VersionState state = checker.checker.evaluate(*answer);
    fuzz::require(!state.is<VersionState::CheckFailed>(), "a version document is a valid answer");
    const bool offersUpdate = state.is<VersionState::UpdateAvailable>() || state.is<VersionState::ForceUpdate>();
    fuzz::require(checker.telemetry.available == (offersUpdate ? 1 : 0), "only an offered update is reported");
    if (const auto* update = state.as<VersionState::UpdateAvailable>()) {
        fuzz::require(isNewer(update->version), "an update is newer than the running build");
        checkNotes(update->releaseNotes);
    }
    if (const auto* force = state.as<VersionState::ForceUpdate>()) {
        fuzz::require(isNewer(force->version), "a forced update is newer than the running build");
        const QJsonValue minimum = answer->value(QStringLiteral("minimum"));
        fuzz::require(minimum.isString() && isNewer(minimum.toString()), "an update is forced only below the minimum");
        checkNotes(force->releaseNotes);
    }
    if (state.is<VersionState::Deprecated>()) {
        fuzz::require(answer->value(QStringLiteral("deprecated")) == QJsonValue(true),
                      "only a build marked deprecated is withdrawn");
    }
}

void uploadAnswer(const QByteArray& input) {
    constexpr qint64 zipSize = 4096;
    const platform::HttpResponse response = responseFrom(input);
    const auto result = DiagnoseUploader::evaluateAnswer(response, zipSize);
    if (!result) {
        fuzz::require(result.error().kind == DiagnoseUploadError::Kind::service, "a bad answer is a service failure");
        fuzz::require(result.error().code == (response.statusCode < 100 ? -1 : response.statusCode),
                      "a service failure carries the answer's status");
        return;
    }
    fuzz::require(response.statusCode == 200, "only a 200 answer accepts an upload");
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    const QJsonValue ticket = answer.value(QStringLiteral("ticket_id"));
    fuzz::require(ticket.isString() && ticket.toString() == result->ticketID, "the receipt names the answer's ticket");
    const QJsonValue size = answer.value(QStringLiteral("size_bytes"));
    fuzz::require(result->sizeBytes == zipSize ||
                      (size.isDouble() && static_cast<double>(result->sizeBytes) == size.toDouble()),
                  "the receipt's size is the answer's whole number or the bundle's size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureCoreApplication();
    const auto selected = fuzz::select(data, size, 2);
    switch (selected.choice) {
    case 0:
        versionAnswer(selected.rest);
        break;
    default:
        uploadAnswer(selected.rest);
        break;
    }
    return 0;
}
