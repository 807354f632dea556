#include "diagnostics/DiagnoseUploader.h"

#include "account/AccountEndpointResolver.h"
#include "account/AccountProfileStore.h"
#include "account/AccountTokenProvider.h"
#include "platform/MainThread.h"
#include "platform/SecureRandom.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace framewell {

namespace {

using std::chrono::milliseconds;

constexpr const char* uploadPath = "/api/diagnose/upload";
constexpr const char* userAgent = "ovdk-macos/1.0";
// The request's own idle limit; the uploader's configured one can only
// shorten it.
constexpr milliseconds requestTimeout{60'000};
// Longest configured idle limit taken as it is; beyond it the value is not
// a meaningful limit (and five times it must still fit).
constexpr double longestTimeoutSeconds = 86'400.0;
// The service answers with a short JSON object; anything longer is not its
// answer, and reading stops once the limit is passed.
constexpr qint64 answerMaxBytes = 1'048'576;

DiagnoseUploadError accountFailure(AccountError error) {
    DiagnoseUploadError failure;
    failure.kind = DiagnoseUploadError::Kind::account;
    failure.accountError = std::move(error);
    return failure;
}

DiagnoseUploadError serviceFailure(int code, QString message) {
    DiagnoseUploadError failure;
    failure.kind = DiagnoseUploadError::Kind::service;
    failure.code = code;
    failure.message = std::move(message);
    return failure;
}

DiagnoseUploadError transportFailure(platform::HttpError error) {
    DiagnoseUploadError failure;
    failure.kind = DiagnoseUploadError::Kind::transport;
    failure.transportError = std::move(error);
    return failure;
}

DiagnoseUploadError cancelledFailure() {
    DiagnoseUploadError failure;
    failure.kind = DiagnoseUploadError::Kind::cancelled;
    return failure;
}

QString describeAccountError(const AccountError& error) {
    // The two cases with a text say more than their code.
    if ((error.errorCase() == AccountError::Case::serverError || error.errorCase() == AccountError::Case::unknown) &&
        !error.text().isEmpty()) {
        return error.text();
    }
    return error.code();
}

// `base` with the upload path appended to its path, as a path component.
QUrl uploadURL(const QUrl& base) {
    QUrl url = base;
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    url.setPath(path + QLatin1String(uploadPath), QUrl::TolerantMode);
    return url;
}

QByteArray newBoundary() {
    return "----OVDK" + platform::uuidStringUpper(platform::randomUuid()).remove(QLatin1Char('-')).toLatin1();
}

QByteArray multipartBody(const QByteArray& zipBytes, const DiagnoseInputs& report, const QByteArray& boundary) {
    QByteArray body;
    body.reserve(zipBytes.size() + 512);
    appendMultipartField(QStringLiteral("platform"), report.platform, body, boundary);
    appendMultipartField(QStringLiteral("client_version"), report.appVersion, body, boundary);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"diagnose.zip\"\r\n";
    body += "Content-Type: application/zip\r\n\r\n";
    body += zipBytes;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

// The configured idle limit; a value that is not a positive number keeps
// the request's own.
milliseconds configuredTimeout(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) {
        return requestTimeout;
    }
    const double bounded = std::min(seconds, longestTimeoutSeconds);
    return std::max(milliseconds{1}, milliseconds{std::llround(bounded * 1000.0)});
}

// Cases after which the session cannot go on as it is.
bool invalidatesSession(const AccountError& error) {
    switch (error.errorCase()) {
    case AccountError::Case::tokenInactive:
    case AccountError::Case::regionMismatch:
    case AccountError::Case::reauthRequired:
    case AccountError::Case::secureStorageUnavailable:
    case AccountError::Case::tokenReused:
        return true;
    default:
        return false;
    }
}

// Tells the session owner that a signed-in upload's session cannot go on;
// an inactive token is reported as needing a new sign-in.
QCoro::Task<void> reportInvalidSession(AccountTokenProvider& provider, AccountSessionSnapshot snapshot,
                                       AccountError failure) {
    const AccountError reason =
        failure == AccountError::tokenInactive ? AccountError(AccountError::reauthRequired) : failure;
    co_await provider.notifySessionInvalidated(snapshot.accountID, snapshot.revision, reason);
}

// The signed-in account's profile is this account's and lives in the global region.
bool profileMatches(const AccountProfileStore& store, const QString& accountID) {
    const std::optional<AccountProfile>& profile = store.profile();
    return profile.has_value() && profile->accountID == accountID &&
           profile->homeRegion == rawValue(AccountRegion::global);
}

std::optional<qint64> integerValue(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // toInteger answers its default for a fraction or a value out of range:
    // two different defaults tell that apart from a real integer.
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    return first == second ? std::optional<qint64>(first) : std::nullopt;
}

}  // namespace

QString DiagnoseUploadError::description() const {
    switch (kind) {
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::account:
        return accountError ? describeAccountError(*accountError) : message;
    case Kind::transport:
        return transportError ? transportError->description : message;
    case Kind::file:
    case Kind::archive:
    case Kind::service:
        return message;
    }
    return message;
}

void appendMultipartField(const QString& name, const QString& value, QByteArray& body, const QByteArray& boundary) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    body += value.toUtf8() + "\r\n";
}

std::expected<DiagnoseUploadReceipt, DiagnoseUploadError> DiagnoseUploader::evaluateAnswer(
    const platform::HttpResponse& response, qint64 zipSize) {
    if (response.statusCode < 100) {
        return std::unexpected(serviceFailure(-1, QStringLiteral("no http response")));
    }
    const int status = response.statusCode;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::unexpected(serviceFailure(
            status, QStringLiteral("non-JSON response (HTTP ") + QString::number(status) + QLatin1Char(')')));
    }
    const QJsonObject answer = document.object();
    const QJsonValue ticketID = answer.value(QLatin1String("ticket_id"));
    if (status == 200 && ticketID.isString()) {
        const std::optional<qint64> size = integerValue(answer.value(QLatin1String("size_bytes")));
        return DiagnoseUploadReceipt{ticketID.toString(), size.value_or(zipSize)};
    }
    const QJsonValue detail = answer.value(QLatin1String("detail"));
    if (detail.isString()) {
        return std::unexpected(serviceFailure(status, detail.toString()));
    }
    const QJsonValue error = answer.value(QLatin1String("error"));
    if (error.isString()) {
        return std::unexpected(serviceFailure(status, error.toString()));
    }
    return std::unexpected(serviceFailure(status, QStringLiteral("HTTP ") + QString::number(status)));
}

platform::HttpRequest DiagnoseUploader::makeUploadRequest(const QUrl& uploadURL, const std::optional<QString>& token,
                                                          const QByteArray& boundary, const QByteArray& body) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = uploadURL;
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.headers.emplace_back("User-Agent", userAgent);
    if (token && !token->isEmpty()) {
        request.headers.emplace_back("Authorization", "Bearer " + token->toUtf8());
    }
    request.body = body;
    request.timeout = requestTimeout;
    request.maxResponseBytes = answerMaxBytes;
    return request;
}

std::expected<void, DiagnoseUploadError> DiagnoseUploader::validateTokenDestination(quint64 sessionRevision) const {
    const auto mismatch = [] { return std::unexpected(accountFailure(AccountError::regionMismatch)); };
    const QUrl& base = config_.baseURL;
    if (base.scheme().toLower() != QLatin1String("https")) {
        return mismatch();
    }
    const QString builtInHost = DiagnoseUploaderConfig::builtInBaseURL().host().toLower();
    if (builtInHost.isEmpty() || base.host().toLower() != builtInHost) {
        return mismatch();
    }
    const auto endpoint = endpointResolver().resolveEndpoint(AccountRegion::global);
    if (!endpoint ||
        !tokenProvider().isCurrentSession(endpoint->apiBaseURL.toString(QUrl::FullyEncoded), sessionRevision)) {
        return mismatch();
    }
    return {};
}

QCoro::Task<std::expected<DiagnoseUploadReceipt, DiagnoseUploadError>> DiagnoseUploader::sendBundle(
    QByteArray zipBytes, DiagnoseInputs report, MyTicketsClient::SessionContext context, quint64 generation) {
    platform::assertMainThread();
    // Checked after every suspension: the uploader may be gone by then.
    const QPointer<DiagnoseUploader> self(this);

    if (auto current = ensureCurrent(context, generation); !current) {
        co_return std::unexpected(current.error());
    }
    // Diagnostics carry the user's log and system details: they travel only
    // over https, signed in or not.
    if (config_.baseURL.scheme().toLower() != QLatin1String("https")) {
        co_return std::unexpected(serviceFailure(0, QStringLiteral("diagnostics upload needs an https address")));
    }
    // The request of this operation ends when the operation is cancelled.
    // (Arguments of the awaited calls below are named locals: g++ 12
    // mishandles temporaries with non-trivial destructors inside a co_await
    // expression.)
    const platform::HttpCancelToken cancelToken = currentRequestCancel_;

    const QUrl url = uploadURL(config_.baseURL);
    const QByteArray boundary = newBoundary();
    const QByteArray body = multipartBody(zipBytes, report, boundary);
    const auto limits = [timeout = configuredTimeout(config_.timeoutSeconds)](platform::HttpRequest request) {
        request.timeout = std::min(request.timeout, timeout);
        request.totalTimeout = timeout * 5;
        return request;
    };

    AccountTokenProvider& provider = tokenProvider();
    const std::optional<AccountSessionSnapshot> snapshot = provider.currentSessionSnapshot();
    const bool signedIn = snapshot.has_value();

    std::optional<QString> keptToken;
    if (signedIn) {
        if (auto destination = validateTokenDestination(snapshot->revision); !destination) {
            co_return std::unexpected(destination.error());
        }
        // A guest upload never carries a token, so only a signed-in one asks.
        const platform::Clock& clock = services_.clock != nullptr ? *services_.clock : platform::Clock::system();
        const QDateTime now = clock.currentDateTimeUtc();
        const AccountTokenProvider::TokenResult token = co_await provider.validAccessToken(now);
        if (!self) {
            co_return std::unexpected(cancelledFailure());
        }
        if (!token) {
            if (invalidatesSession(token.error())) {
                co_await reportInvalidSession(provider, *snapshot, token.error());
                if (!self) {
                    co_return std::unexpected(cancelledFailure());
                }
            }
            co_return std::unexpected(accountFailure(token.error()));
        }
        if (token->has_value() && provider.isCurrentToken(**token, snapshot->accountID, snapshot->revision)) {
            keptToken = **token;
        }
    }

    if (auto current = ensureCurrent(context, generation); !current) {
        co_return std::unexpected(current.error());
    }
    if (signedIn) {
        if (!keptToken) {
            co_return std::unexpected(accountFailure(AccountError::cancelled));
        }
        if (!profileMatches(profileStore(), snapshot->accountID)) {
            co_return std::unexpected(accountFailure(AccountError::regionMismatch));
        }
    }

    const platform::HttpRequest firstRequest = limits(makeUploadRequest(url, keptToken, boundary, body));
    const platform::HttpResult first = co_await transport().send(firstRequest, cancelToken);
    if (!self) {
        co_return std::unexpected(cancelledFailure());
    }
    if (!first) {
        co_return std::unexpected(transportFailure(first.error()));
    }
    if (auto current = ensureCurrent(context, generation); !current) {
        co_return std::unexpected(current.error());
    }
    if (!keptToken || first->statusCode != 401) {
        co_return evaluateAnswer(*first, zipBytes.size());
    }

    // The service rejected the token: one refresh and one more attempt.
    const AccountTokenProvider::RefreshResult refreshed = co_await provider.refreshAccessToken(keptToken);
    if (!self) {
        co_return std::unexpected(cancelledFailure());
    }
    if (!refreshed) {
        if (invalidatesSession(refreshed.error())) {
            co_await reportInvalidSession(provider, *snapshot, refreshed.error());
            if (!self) {
                co_return std::unexpected(cancelledFailure());
            }
        }
        co_return std::unexpected(accountFailure(refreshed.error()));
    }
    if (auto current = ensureCurrent(context, generation); !current) {
        co_return std::unexpected(current.error());
    }
    if (!provider.isCurrentToken(*refreshed, snapshot->accountID, snapshot->revision)) {
        co_return std::unexpected(accountFailure(AccountError::cancelled));
    }
    if (auto destination = validateTokenDestination(snapshot->revision); !destination) {
        co_return std::unexpected(destination.error());
    }
    if (!profileMatches(profileStore(), snapshot->accountID)) {
        co_return std::unexpected(accountFailure(AccountError::regionMismatch));
    }

    const platform::HttpRequest secondRequest = limits(makeUploadRequest(url, *refreshed, boundary, body));
    const platform::HttpResult second = co_await transport().send(secondRequest, cancelToken);
    if (!self) {
        co_return std::unexpected(cancelledFailure());
    }
    if (!second) {
        co_return std::unexpected(transportFailure(second.error()));
    }
    if (auto current = ensureCurrent(context, generation); !current) {
        co_return std::unexpected(current.error());
    }
    if (second->statusCode == 401) {
        const AccountError reason = AccountError::reauthRequired;
        co_await provider.notifySessionInvalidated(snapshot->accountID, snapshot->revision, reason);
        if (!self) {
            co_return std::unexpected(cancelledFailure());
        }
    }
    co_return evaluateAnswer(*second, zipBytes.size());
}

}  // namespace framewell
