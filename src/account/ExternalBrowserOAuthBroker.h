#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace framewell {

// What a URL opened on the application says about a browser sign-in.
struct OAuthCallbackResult {
    enum class Kind { notCallback, code, callbackWithoutCode };
    Kind kind = Kind::notCallback;
    QString code;
    friend bool operator==(const OAuthCallbackResult&, const OAuthCallbackResult&) = default;
};

// The browser sign-in broker that waits for the sign-in callback URL.
// Stand-in until the sign-in flow is built: it holds the waiting state the
// URL routing reads and records each completion.
class ExternalBrowserOAuthBroker : public QObject {
    Q_OBJECT
public:
    static constexpr const char* callbackScheme = "ravikcapture";

    explicit ExternalBrowserOAuthBroker(QObject* parent = nullptr);

    static ExternalBrowserOAuthBroker& shared();

    // Waiting for the browser: awaiting, no system session of its own, a live
    // (not cancelled) request, a pending continuation and an expected state.
    bool isAwaitingCallback() const { return isAwaitingCallback_; }
    bool hasSystemSession() const { return hasSystemSession_; }
    std::optional<bool> requestCancelled() const { return requestCancelled_; }  // none: no request
    bool isContinuationPending() const { return isContinuationPending_; }
    std::optional<QString> expectedState() const { return expectedState_; }
    QUuid activeRequestID() const { return activeRequestID_; }

    // "ravikcapture://auth/callback?code=…&state=…" for `expectedState`: its code,
    // or a callback without a usable code; anything else is not the callback.
    static OAuthCallbackResult parseCallbackURL(const QUrl& url, const QString& expectedState);

    // Completes the waiting sign-in with `result` for `requestID`.
    void complete(const OAuthCallbackResult& result, const QUuid& requestID);

    struct Completion {
        OAuthCallbackResult result;
        QUuid requestID;
    };
    const std::vector<Completion>& standInCompletions() const { return completions_; }
    // Stand-in: a waiting browser sign-in for `state` (or none).
    void setStandInWaiting(std::optional<QString> expectedState, QUuid requestID = QUuid::createUuid());

private:
    bool isAwaitingCallback_ = false;
    bool hasSystemSession_ = false;
    std::optional<bool> requestCancelled_;
    bool isContinuationPending_ = false;
    std::optional<QString> expectedState_;
    QUuid activeRequestID_;
    std::vector<Completion> completions_;
};

}  // namespace framewell
