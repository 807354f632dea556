#include "account/ExternalBrowserOAuthBroker.h"

#include <QUrlQuery>

namespace framewell {

namespace {
// Compares without an early exit, so the time taken says nothing about how
// much of a guessed state matched.
bool equalSecrets(const QString& left, const QString& right) {
    const QByteArray a = left.toUtf8();
    const QByteArray b = right.toUtf8();
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}
}  // namespace

ExternalBrowserOAuthBroker::ExternalBrowserOAuthBroker(QObject* parent) : QObject(parent) {}

ExternalBrowserOAuthBroker& ExternalBrowserOAuthBroker::shared() {
    static ExternalBrowserOAuthBroker* const instance = new ExternalBrowserOAuthBroker;  // lives until the process ends
    return *instance;
}

OAuthCallbackResult ExternalBrowserOAuthBroker::parseCallbackURL(const QUrl& url, const QString& expectedState) {
    OAuthCallbackResult result;
    // QUrl lower-cases the scheme and host; the path stays as written.
    if (!url.isValid() || url.scheme() != QLatin1String(callbackScheme) || url.host() != QLatin1String("auth") ||
        url.path() != QLatin1String("/callback") || expectedState.isEmpty()) {
        return result;
    }
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("state")) ||
        !equalSecrets(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), expectedState)) {
        return result;
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        result.kind = OAuthCallbackResult::Kind::callbackWithoutCode;
        return result;
    }
    result.kind = OAuthCallbackResult::Kind::code;
    result.code = code;
    return result;
}

void ExternalBrowserOAuthBroker::complete(const OAuthCallbackResult& result, const QUuid& requestID) {
    completions_.push_back({result, requestID});
    if (requestID == activeRequestID_) {
        isAwaitingCallback_ = false;
        isContinuationPending_ = false;
    }
}

void ExternalBrowserOAuthBroker::setStandInWaiting(std::optional<QString> expectedState, QUuid requestID) {
    const bool waiting = expectedState.has_value();
    isAwaitingCallback_ = waiting;
    hasSystemSession_ = false;
    requestCancelled_ = waiting ? std::optional<bool>(false) : std::nullopt;
    isContinuationPending_ = waiting;
    expectedState_ = std::move(expectedState);
    activeRequestID_ = requestID;
}

}  // namespace framewell
