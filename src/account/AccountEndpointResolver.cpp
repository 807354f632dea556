#include "account/AccountEndpointResolver.h"

namespace framewell {

AccountEndpointResolver::AccountEndpointResolver(QUrl globalAPIBaseURL, QUrl cnAPIBaseURL)
    : globalAPIBaseURL_(std::move(globalAPIBaseURL)), cnAPIBaseURL_(std::move(cnAPIBaseURL)) {}

AccountEndpointResolver AccountEndpointResolver::fromBundle() {
    const auto parse = [](const char* text) {
        const QString trimmed = QString::fromUtf8(text).trimmed();
        return trimmed.isEmpty() ? QUrl() : QUrl(trimmed, QUrl::StrictMode);
    };
    return AccountEndpointResolver(parse(RAVIK_ACCOUNT_GLOBAL_API_BASE_URL), parse(RAVIK_ACCOUNT_CN_API_BASE_URL));
}

std::expected<AccountEndpoint, AccountError> AccountEndpointResolver::resolveEndpoint(AccountRegion region) const {
    const QUrl& url = region == AccountRegion::cn ? cnAPIBaseURL_ : globalAPIBaseURL_;
    const QString name = rawValue(region);
    if (url.isEmpty()) {
        return std::unexpected(AccountError::unknown(QStringLiteral("no account service address for region ") + name));
    }
    // Tokens travel to this address: only a well-formed https URL naming a
    // host, never one that carries credentials of its own.
    if (!url.isValid() || url.isRelative() || url.scheme().toLower() != QLatin1String("https") ||
        url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return std::unexpected(AccountError::unknown(QStringLiteral("account service address for region ") + name +
                                                     QStringLiteral(" is not a secure URL")));
    }
    return AccountEndpoint{region, url};
}

}  // namespace framewell
