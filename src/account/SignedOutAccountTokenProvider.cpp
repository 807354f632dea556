#include "account/SignedOutAccountTokenProvider.h"

namespace framewell {

QCoro::Task<AccountTokenProvider::TokenResult> SignedOutAccountTokenProvider::validAccessToken(QDateTime) {
    co_return TokenResult{std::optional<QString>{}};
}

QCoro::Task<AccountTokenProvider::RefreshResult> SignedOutAccountTokenProvider::refreshAccessToken(
    std::optional<QString>) {
    co_return std::unexpected(AccountError(AccountError::reauthRequired));
}

QCoro::Task<bool> SignedOutAccountTokenProvider::notifySessionInvalidated(QString, quint64, AccountError) {
    co_return false;
}

}  // namespace framewell
