#pragma once

#include "account/AccountTokenProvider.h"

namespace framewell {

// A token provider with no session and no way to get one: no token, no
// snapshot, revision 0; a refresh fails with reauthRequired (nothing to
// refresh with) and nobody is there to end a session. Serves as the shared
// provider until the account subsystem provides the real one.
class SignedOutAccountTokenProvider final : public AccountTokenProvider {
public:
    std::optional<QString> accessToken() const override { return std::nullopt; }
    quint64 sessionRevision() const override { return 0; }
    std::optional<AccountSessionSnapshot> currentSessionSnapshot() const override { return std::nullopt; }
    bool isCurrentToken(const QString&, const QString&, quint64) const override { return false; }
    bool isCurrentSession(const QString&, quint64) const override { return false; }

    QCoro::Task<TokenResult> validAccessToken(QDateTime now) override;
    QCoro::Task<RefreshResult> refreshAccessToken(std::optional<QString> rejectedToken) override;
    QCoro::Task<bool> notifySessionInvalidated(QString accountID, quint64 revision, AccountError reason) override;
};

}  // namespace framewell
