#include "shell/VersionChecker.h"

#include "account/TelemetryReporter.h"
#include "app/BuildInfo.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "app/MenuCommand.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>

#include <any>
#include <coroutine>
#include <utility>

namespace framewell {

namespace {

constexpr auto checkFailedKey = "update.check_failed";
constexpr auto deprecatedMessageKey = "update.deprecated_message";
constexpr auto forceMessageKey = "update.force_message";

// The built-in services.
constexpr auto productionGlobalBaseUrl = "https://version.ravik.com";
constexpr auto productionChinaBaseUrl = "https://version.ravik.cn";
constexpr auto productionDownloadPageUrl = "https://version.ravik.com/download";

QUrl endpointFor(const QUrl& base) {
    if (!base.isValid() || base.host().isEmpty()) {
        return {};
    }
    QString text = base.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return QUrl(text + QString::fromLatin1(VersionServiceConfig::versionPathAndQuery));
}

// A piece of a version: an optional sign, then decimal digits only.
std::optional<qint64> versionPiece(const QString& piece) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(piece).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::vector<qint64> versionPieces(const QString& version) {
    std::vector<qint64> pieces;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        if (const auto value = versionPiece(piece)) {
            pieces.push_back(*value);
        }
    }
    return pieces;
}

std::optional<QString> textOf(const QJsonValue& value) {
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString systemLanguageCode() {
    const QLocale::Language language = QLocale::system().language();
    if (language == QLocale::C || language == QLocale::AnyLanguage) {
        return QStringLiteral("en");
    }
    const QString code = QLocale::languageToCode(language);
    return code.isEmpty() ? QStringLiteral("en") : code;
}

// Resumes one awaiting coroutine with the state of the check it joined.
struct CheckSlot {
    std::optional<VersionState> state;
    std::coroutine_handle<> waiter;
};

// Only trivially destructible members: g++ 12 may destroy an awaiter
// temporary twice.
struct CheckAwaiter {
    CheckSlot* slot;
    bool await_ready() const noexcept { return slot->state.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { slot->waiter = handle; }
    void await_resume() const noexcept {}
};

}  // namespace

// ---- Configuration ----------------------------------------------------------

VersionServiceConfig VersionServiceConfig::production() {
    return {QUrl(QString::fromLatin1(productionGlobalBaseUrl)), QUrl(QString::fromLatin1(productionChinaBaseUrl)),
            QUrl(QString::fromLatin1(productionDownloadPageUrl))};
}

std::vector<QUrl> VersionServiceConfig::endpoints() const {
    std::vector<QUrl> list;
    for (const QUrl& base : {globalBaseUrl, chinaBaseUrl}) {
        if (QUrl endpoint = endpointFor(base); endpoint.isValid()) {
            list.push_back(std::move(endpoint));
        }
    }
    return list;
}

QString VersionServiceConfig::chinaHost() const { return endpointFor(chinaBaseUrl).host(); }

// ---- Life -------------------------------------------------------------------

VersionChecker::VersionChecker(VersionServiceConfig config, Services services, QString currentVersion,
                               QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      services_(services),
      currentVersion_(currentVersion.isEmpty() ? QStringLiteral("0.0.0") : std::move(currentVersion)),
      alive_(std::make_shared<bool>(true)) {}

VersionChecker::~VersionChecker() {
    *alive_ = false;
    cancel_.cancel();
}

VersionChecker& VersionChecker::shared() {
    // Both live until the process ends.
    static platform::HttpClient* const client = new platform::HttpClient();
    static VersionChecker* const instance = new VersionChecker(
        VersionServiceConfig::production(),
        Services{*client, platform::UserDefaults::standard(), platform::Scheduler::main(), L10nManager::shared(),
                 TelemetryReporter::shared(), FileLogger::shared(), platform::NotificationCenter::defaultCenter()},
        QString::fromUtf8(build::appVersion));
    return *instance;
}

// ---- Starting and joining ---------------------------------------------------

void VersionChecker::check(bool automatic, Completion completion) {
    platform::assertMainThread();
    {
        std::lock_guard lock(lock_);
        if (inFlight_) {
            pendingCompletions_.push_back(std::move(completion));
            automatic_ = automatic_ || automatic;
            return;
        }
        inFlight_ = true;
        pendingCompletions_.clear();
        pendingCompletions_.push_back(std::move(completion));
        automatic_ = automatic;
    }
    // Started from the event loop so no caller is ever answered inside its own call.
    services_.scheduler.post([this, alive = alive_] {
        if (*alive) {
            [[maybe_unused]] QCoro::Task<> detached = run();  // finishes by itself
        }
    });
}

QCoro::Task<VersionState> VersionChecker::check(bool automatic) {
    auto slot = std::make_shared<CheckSlot>();
    check(automatic, [slot](const VersionState& state) {
        slot->state = state;
        if (const auto waiter = std::exchange(slot->waiter, {})) {
            waiter.resume();
        }
    });
    co_await CheckAwaiter{slot.get()};
    co_return *slot->state;
}

bool VersionChecker::checkIfDue(Completion completion) {
    const QString autoKey = QString::fromLatin1(autoCheckKey);
    if (const std::optional<bool> wanted = services_.defaults.boolValue(autoKey); wanted.has_value() && !*wanted) {
        return false;
    }
    const std::optional<QDateTime> last =
        services_.defaults.dateValue(QString::fromLatin1(lastAutomaticCheckDateKey));
    if (last && last->isValid()) {
        const qint64 elapsedMs = last->msecsTo(services_.scheduler.clock().currentDateTimeUtc());
        const qint64 intervalMs = std::chrono::milliseconds(automaticCheckInterval).count();
        // A date in the future (a clock set back, a stored value from
        // elsewhere) must not silence checks until that date comes round.
        if (elapsedMs >= 0 && elapsedMs < intervalMs) {
            return false;
        }
    }
    check(true, std::move(completion));
    return true;
}

bool VersionChecker::isCheckRunning() const {
    std::lock_guard lock(lock_);
    return inFlight_;
}

std::optional<QString> VersionChecker::lastAnsweringHost() const {
    std::lock_guard lock(lock_);
    return lastAnsweringHost_;
}

// ---- Requests ---------------------------------------------------------------

QCoro::Task<> VersionChecker::run() {
    const std::shared_ptr<bool> alive = alive_;
    const std::vector<QUrl> endpoints = config_.endpoints();
    std::optional<QString> lastTransportError;
    for (const QUrl& endpoint : endpoints) {
        platform::HttpRequest request;
        request.method = "GET";
        request.url = endpoint;
        request.timeout = requestTimeout;
        request.maxResponseBytes = maxAnswerBytes;
        const platform::HttpResult result = co_await services_.transport.send(request, cancel_);
        if (!*alive) {
            co_return;
        }
        lastTransportError.reset();
        if (!result) {
            const QString description = transportErrorText(result.error());
            lastTransportError = description;
            services_.logger.log(QStringLiteral("D"), QString::fromLatin1(logCategory),
                                 QStringLiteral("[VersionCheck] request failed for %1 (silent): %2")
                                     .arg(endpoint.toString(QUrl::FullyEncoded), description));
            continue;
        }
        const std::optional<QJsonObject> answer = parseAnswer(*result);
        if (!answer) {
            continue;
        }
        if (const QString host = endpoint.host(); !host.isEmpty()) {
            std::lock_guard lock(lock_);
            lastAnsweringHost_ = host;
        }
        finish(evaluate(*answer), true);
        co_return;
    }
    finish(VersionState::checkFailed(
               lastTransportError.value_or(services_.l10n.text(QString::fromLatin1(checkFailedKey)))),
           false);
}

QString VersionChecker::transportErrorText(const platform::HttpError& error) const {
    using Code = platform::HttpError::Code;
    const char* key = "update.error.network";
    switch (error.code) {
        case Code::timedOut:
            key = "update.error.timed_out";
            break;
        case Code::connectionFailed:
            key = "update.error.connection_failed";
            break;
        case Code::tlsFailed:
            key = "update.error.tls_failed";
            break;
        default:
            break;
    }
    return services_.l10n.text(QString::fromLatin1(key));
}

void VersionChecker::finish(VersionState state, bool validAnswer) {
    std::vector<Completion> completions;
    bool wasAutomatic = false;
    {
        std::lock_guard lock(lock_);
        completions = std::exchange(pendingCompletions_, {});
        wasAutomatic = automatic_;
        inFlight_ = false;
        automatic_ = false;
    }
    if (validAnswer && wasAutomatic) {
        services_.defaults.set(QString::fromLatin1(lastAutomaticCheckDateKey),
                               services_.scheduler.clock().currentDateTimeUtc());
    }

    const QString channel = QString::fromLatin1(telemetryChannel);
    if (const auto* s = state.as<VersionState::UpdateAvailable>()) {
        services_.telemetry.sendUpdateChecked(QStringLiteral("available"), s->version, channel);
    } else if (const auto* f = state.as<VersionState::ForceUpdate>()) {
        services_.telemetry.sendUpdateChecked(QStringLiteral("available"), f->version, channel);
    } else if (state.is<VersionState::Deprecated>()) {
        services_.telemetry.sendUpdateChecked(QStringLiteral("available"), std::nullopt, channel);
    } else if (state.is<VersionState::CheckFailed>()) {
        services_.telemetry.sendUpdateChecked(QStringLiteral("check_failed"), std::nullopt, channel);
    } else {
        services_.telemetry.sendUpdateChecked(QStringLiteral("up_to_date"), std::nullopt, channel);
    }

    state_ = state;
    emit changed();
    if (wasAutomatic) {
        services_.notifications.post(AppNotifications::versionCheckCompleted, std::any(state));
    }
    for (const Completion& completion : completions) {
        if (completion) {
            completion(state);
        }
    }
}

// ---- Evaluation -------------------------------------------------------------

std::optional<QJsonObject> VersionChecker::parseAnswer(const platform::HttpResponse& response) {
    if (response.statusCode != 200 || response.body.isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

VersionState VersionChecker::evaluate(const QJsonObject& answer) {
    const QString latest = textOf(answer.value(QStringLiteral("latest"))).value_or(currentVersion_);
    const std::optional<QString> minimum = textOf(answer.value(QStringLiteral("minimum")));
    QString url = config_.downloadPageUrl.toString();
    if (const auto page = textOf(answer.value(QStringLiteral("download_page_url")))) {
        url = *page;
    } else if (const auto fallback = textOf(answer.value(QStringLiteral("url")))) {
        url = *fallback;
    }
    const Languages languages = currentLanguages();
    const QStringList notes = releaseNotes(answer.value(QStringLiteral("release_notes")), languages);
    const QJsonValue message = answer.value(QStringLiteral("message"));

    if (answer.value(QStringLiteral("deprecated")).toBool(false)) {
        return VersionState::deprecated(
            localizedMessage(message, languages).value_or(services_.l10n.text(QString::fromLatin1(deprecatedMessageKey))),
            url);
    }
    // Only a build that is really newer is offered, even when the service
    // names a minimum above the running version: forcing an "update" to the
    // same or an older build would lock the user in a loop.
    const bool newerExists = compareVersions(currentVersion_, latest) == -1;
    const QString channel = QString::fromLatin1(telemetryChannel);
    if (newerExists && minimum && compareVersions(currentVersion_, *minimum) == -1) {
        services_.telemetry.sendUpdateAvailable(currentVersion_, latest, channel);
        return VersionState::forceUpdate(
            latest, url,
            localizedMessage(message, languages).value_or(services_.l10n.text(QString::fromLatin1(forceMessageKey))),
            notes);
    }
    if (newerExists) {
        services_.telemetry.sendUpdateAvailable(currentVersion_, latest, channel);
        return VersionState::updateAvailable(latest, url, notes);
    }
    return VersionState::upToDate();
}

VersionChecker::Languages VersionChecker::currentLanguages() const {
    Languages languages;
    languages.application = services_.l10n.accountLanguageOverride().value_or(services_.l10n.preferredLanguage());
    languages.system = systemLanguageCode();
    return languages;
}

int VersionChecker::compareVersions(const QString& a, const QString& b) {
    const std::vector<qint64> left = versionPieces(a);
    const std::vector<qint64> right = versionPieces(b);
    const std::size_t length = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < length; ++i) {
        const qint64 l = i < left.size() ? left[i] : 0;
        const qint64 r = i < right.size() ? right[i] : 0;
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    return 0;
}

QStringList VersionChecker::cleanNoteLines(const QStringList& lines) {
    static const QRegularExpression nestedKey(QStringLiteral(R"(^"?[a-zA-Z0-9_-]+"?\s*:\s*[\{\[])"));
    static const QStringList structural = {QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("["),
                                           QStringLiteral("]"), QStringLiteral("},"), QStringLiteral("],")};
    QStringList cleaned;
    for (const QString& raw : lines) {
        QString line = raw.trimmed();
        if (line.isEmpty() || structural.contains(line) || nestedKey.match(line).hasMatch()) {
            continue;
        }
        if (line.endsWith(QLatin1Char(','))) {
            line.chop(1);
            line = line.trimmed();
        }
        if (line.size() > 1 && line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"'))) {
            line = line.mid(1, line.size() - 2);
            line.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            line = line.trimmed();
        }
        if (!line.isEmpty()) {
            cleaned.push_back(line);
        }
    }
    return cleaned;
}

QStringList VersionChecker::releaseNotes(const QJsonValue& value, const Languages& languages) {
    if (!value.isObject()) {
        return {};
    }
    const QJsonObject notes = value.toObject();
    const QString noteLanguage = !languages.application.isEmpty() && languages.application != QStringLiteral("system")
                                     ? languages.application
                                     : (languages.system.isEmpty() ? QStringLiteral("en") : languages.system);
    const QStringList candidates = {noteLanguage, noteLanguage.section(QLatin1Char('-'), 0, 0), QStringLiteral("en")};
    for (const QString& key : candidates) {
        const QJsonValue entry = notes.value(key);
        if (!entry.isArray()) {
            continue;
        }
        QStringList lines;
        for (const QJsonValue& line : entry.toArray()) {
            if (line.isString()) {
                lines.push_back(line.toString());
            }
        }
        QStringList cleaned = cleanNoteLines(lines);
        if (!cleaned.isEmpty()) {
            return cleaned.mid(0, maxReleaseNoteLines);
        }
    }
    return {};
}

std::optional<QString> VersionChecker::localizedMessage(const QJsonValue& value, const Languages& languages) {
    if (value.isString()) {
        const QString text = value.toString();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject messages = value.toObject();
    const QString system = languages.system.isEmpty() ? QStringLiteral("en") : languages.system;
    QStringList candidates;
    if (!languages.application.isEmpty()) {
        candidates.push_back(languages.application);
    }
    candidates.push_back(system);
    if (system.startsWith(QStringLiteral("zh"))) {
        candidates.push_back(QStringLiteral("zh"));
    }
    candidates.push_back(QStringLiteral("en"));
    for (const QString& key : candidates) {
        if (const QJsonValue entry = messages.value(key); entry.isString()) {
            return entry.toString();
        }
    }
    return std::nullopt;
}

}  // namespace framewell
