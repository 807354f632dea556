#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace framewell {

// Where the account service of one region answers.
struct AccountServiceEndpoint {
    QString region;  // "global" or "cn"
    QUrl apiBaseURL;

    friend bool operator==(const AccountServiceEndpoint&, const AccountServiceEndpoint&) = default;
};

// The settings of every OAuth client the engine has built for the account
// service.
struct AccountOAuthClientSettings {
    static constexpr const char* clientID = "jxsjlbs-aeomf-w9";
    static constexpr const char* redirectURI = "ravikcapture://auth/callback";
    static constexpr const char* platform = "macos";

    QUrl baseURL;           // empty: the account client's built-in global base URL
    QString accountRegion;  // "global" when no endpoint is known

    friend bool operator==(const AccountOAuthClientSettings&, const AccountOAuthClientSettings&) = default;
};

// How a refresh-token revocation ended.
enum class TokenRevocationResult { revoked, failed };

// The engine's reaction to the account service declaring the signed-in
// session invalid: the account id, the session revision the failure was seen
// at and the failure's code (`AccountError.code`). Called on the main thread;
// answers whether the logout was carried out.
using FatalAuthInvalidationHandler =
    std::function<bool(const QString& accountID, std::uint64_t sessionRevision, const QString& reasonCode)>;

// What the engine needs of the account client (which sits above capture and
// implements this): the region endpoints, the token revocation and the
// signed-in session of the token provider.
class AccountSessionHooks {
public:
    virtual ~AccountSessionHooks() = default;

    // Installs `handler`, under the token provider's lock, as the provider's
    // session-invalidation handler; an empty handler removes it. The engine
    // installs its own when it is given these hooks and removes it when it
    // is given others.
    virtual void setFatalInvalidationHandler(FatalAuthInvalidationHandler handler) = 0;

    // The user's home region ("global" or "cn").
    virtual QString homeRegion() const = 0;
    // The region's endpoint; none when the region is not configured or its
    // address is not valid.
    virtual std::optional<AccountServiceEndpoint> resolveEndpoint(const QString& region) const = 0;
    // Revokes `refreshToken` through a fresh OAuth client with `settings`.
    virtual QCoro::Task<TokenRevocationResult> revokeToken(AccountOAuthClientSettings settings,
                                                           QString refreshToken) = 0;
    // Ends the session of `revision` when it is still the current one and,
    // in the same critical section, runs `persistLogout`. None when refused;
    // otherwise whether the logout was persisted.
    virtual std::optional<bool> endSession(std::uint64_t revision, const std::function<bool()>& persistLogout) = 0;
    // Forgets the signed-in account's profile.
    virtual void clearProfile() = 0;
};

}  // namespace framewell
