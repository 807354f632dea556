#pragma once

#include "account/AccountTokenProvider.h"

#include <QDateTime>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace framewell::test {

// A token provider whose session the test sets by hand and whose refreshes
// and invalidations are scripted and counted. The asynchronous operations
// answer without suspending. Main thread only.
class FakeAccountTokenProvider final : public AccountTokenProvider {
public:
    // The held session, as a real provider keeps it under its lock.
    std::optional<QString> token;
    std::optional<QString> accountID;
    std::optional<QString> endpointAuthority;
    std::optional<QDateTime> expiresAt;  // none: never expires
    quint64 revision = 0;

    // Successive answers of sessionRevision() before it answers `revision`
    // again: a session change that happens between two reads.
    mutable std::deque<quint64> revisionReads;

    // Outcomes of refreshAccessToken, in order; with none left a refresh fails
    // with reauthRequired. A successful one becomes the held token unless
    // installRefreshedTokens is false.
    std::deque<RefreshResult> refreshResults;
    bool installRefreshedTokens = true;
    // When set, validAccessToken fails with it without looking at the token.
    std::optional<AccountError> validAccessTokenFailure;
    // What notifySessionInvalidated answers.
    bool invalidationAnswer = true;
    // Run inside the call, before it answers: to change the session while a
    // caller waits on the provider.
    std::function<void()> onValidAccessToken;
    std::function<void()> onRefresh;

    // Calls seen.
    struct Invalidation {
        QString accountID;
        quint64 revision;
        AccountError reason;
    };
    int validAccessTokenCalls = 0;
    std::vector<QDateTime> validAccessTokenTimes;
    std::vector<std::optional<QString>> refreshRequests;  // the rejected token of each refresh
    std::vector<Invalidation> invalidations;

    // A new session: the revision moves on, as with a real sign-in.
    void signIn(QString newToken, QString newAccountID, QString authority = {}) {
        ++revision;
        token = std::move(newToken);
        accountID = std::move(newAccountID);
        endpointAuthority = authority.isEmpty() ? std::nullopt : std::optional<QString>(std::move(authority));
        expiresAt.reset();
    }
    // The session ends: the revision moves on and nothing is held.
    void signOut() {
        ++revision;
        token.reset();
        accountID.reset();
        endpointAuthority.reset();
        expiresAt.reset();
    }

    std::optional<QString> accessToken() const override { return token; }

    quint64 sessionRevision() const override {
        if (!revisionReads.empty()) {
            const quint64 next = revisionReads.front();
            revisionReads.pop_front();
            return next;
        }
        return revision;
    }

    std::optional<AccountSessionSnapshot> currentSessionSnapshot() const override {
        if (!token || !accountID) {
            return std::nullopt;
        }
        return AccountSessionSnapshot{*token, *accountID, revision};
    }

    bool isCurrentToken(const QString& accessToken, const QString& account, quint64 atRevision) const override {
        return token == accessToken && accountID == account && revision == atRevision;
    }

    bool isCurrentSession(const QString& authority, quint64 atRevision) const override {
        return atRevision == revision && endpointAuthority.has_value() &&
               trimSlashes(*endpointAuthority) == trimSlashes(authority);
    }

    QCoro::Task<TokenResult> validAccessToken(QDateTime now) override {
        ++validAccessTokenCalls;
        validAccessTokenTimes.push_back(now);
        if (onValidAccessToken) {
            onValidAccessToken();
        }
        if (validAccessTokenFailure) {
            co_return std::unexpected(*validAccessTokenFailure);
        }
        if (!token) {
            co_return TokenResult{std::optional<QString>{}};
        }
        if (!expiresAt || *expiresAt > now) {
            co_return TokenResult{token};
        }
        RefreshResult refreshed = co_await refreshAccessToken(token);
        if (!refreshed) {
            co_return std::unexpected(refreshed.error());
        }
        co_return TokenResult{std::optional<QString>(*refreshed)};
    }

    QCoro::Task<RefreshResult> refreshAccessToken(std::optional<QString> rejectedToken) override {
        refreshRequests.push_back(rejectedToken);
        if (onRefresh) {
            onRefresh();
        }
        if (refreshResults.empty()) {
            co_return std::unexpected(AccountError(AccountError::reauthRequired));
        }
        RefreshResult next = std::move(refreshResults.front());
        refreshResults.pop_front();
        if (next && installRefreshedTokens) {
            token = *next;
            expiresAt.reset();
        }
        co_return next;
    }

    QCoro::Task<bool> notifySessionInvalidated(QString account, quint64 atRevision, AccountError reason) override {
        invalidations.push_back({std::move(account), atRevision, std::move(reason)});
        co_return invalidationAnswer;
    }

private:
    static QString trimSlashes(QString text) {
        while (text.startsWith(QLatin1Char('/'))) {
            text.remove(0, 1);
        }
        while (text.endsWith(QLatin1Char('/'))) {
            text.chop(1);
        }
        return text;
    }
};

// Installs `provider` as AccountTokenProvider::shared() for one scope.
class ScopedSharedAccountTokenProvider {
public:
    explicit ScopedSharedAccountTokenProvider(AccountTokenProvider& provider)
        : previous_(AccountTokenProvider::setShared(&provider)) {}
    ~ScopedSharedAccountTokenProvider() { AccountTokenProvider::setShared(previous_); }

    ScopedSharedAccountTokenProvider(const ScopedSharedAccountTokenProvider&) = delete;
    ScopedSharedAccountTokenProvider& operator=(const ScopedSharedAccountTokenProvider&) = delete;

private:
    AccountTokenProvider* previous_;
};

}  // namespace framewell::test
