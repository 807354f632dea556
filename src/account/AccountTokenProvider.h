#pragma once

#include "account/AccountError.h"
#include "account/AccountSessionSnapshot.h"

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <expected>
#include <optional>

namespace framewell {

// Hands out the signed-in account's access token to signed-in requests and
// tells them whether the session they started with is still the current one.
// The session revision changes whenever the in-memory session is replaced or
// ended (never by a token refresh); a caller remembers the revision it
// started with and drops results once it moved on.
//
// The checks are callable from any thread, each one short critical section
// of the provider's lock.
class AccountTokenProvider {
public:
    using TokenResult = std::expected<std::optional<QString>, AccountError>;
    using RefreshResult = std::expected<QString, AccountError>;

    virtual ~AccountTokenProvider() = default;

    // The held access token; none when no session is held in memory.
    virtual std::optional<QString> accessToken() const = 0;
    virtual quint64 sessionRevision() const = 0;
    // Token, account id and revision together; none unless both a token and
    // an account id are held.
    virtual std::optional<AccountSessionSnapshot> currentSessionSnapshot() const = 0;
    // The provider holds exactly this token for this account at this revision.
    virtual bool isCurrentToken(const QString& accessToken, const QString& accountID, quint64 revision) const = 0;
    // The revision is current and the session's endpoint authority equals
    // `endpointAuthority` ("/" trimmed at both ends). Needs no token.
    virtual bool isCurrentSession(const QString& endpointAuthority, quint64 revision) const = 0;

    // The held token when it has no expiry or expires after `now`, otherwise
    // the result of refreshAccessToken with it. None (not an error) when
    // signed out.
    virtual QCoro::Task<TokenResult> validAccessToken(QDateTime now) = 0;
    // A new token in place of `rejectedToken`; one refresh at a time, joined
    // by every caller of the same session revision.
    virtual QCoro::Task<RefreshResult> refreshAccessToken(std::optional<QString> rejectedToken) = 0;
    // Asks the session owner, on the main thread, to end the session of
    // `accountID` at `revision` for `reason`; answers whether it did.
    virtual QCoro::Task<bool> notifySessionInvalidated(QString accountID, quint64 revision, AccountError reason) = 0;

    // The process-wide provider. Until the account subsystem installs its
    // own, a stand-in that is always signed out (SignedOutAccountTokenProvider).
    static AccountTokenProvider& shared();
    // Replaces the process-wide provider (tests, or the account subsystem at
    // start); nullptr puts the stand-in back. Answers the one it replaced
    // (nullptr for the stand-in). The provider must outlive its use.
    static AccountTokenProvider* setShared(AccountTokenProvider* provider);
};

}  // namespace framewell
