#pragma once

#include "capture/engine/AccountCredentialStore.h"
#include "capture/engine/AccountSessionHooks.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace framewell {

// A sign-in flow as the engine hands it to the account panels. The account
// client's flow implements it; the panels drive it through that type.
class AccountSignInFlow {
public:
    virtual ~AccountSignInFlow() = default;
    // "idle" until the panels start it; the account client names the others.
    virtual QString phase() const = 0;
};

// Everything a new sign-in flow is built from.
struct AccountSignInFlowSetup {
    // Opens the browser at the authorisation address and answers the
    // callback address it was sent back to. Runs on the main thread.
    using BrowserStep = std::function<QCoro::Task<QUrl>(QUrl authorizationURL)>;

    // The OAuth client: the endpoint's settings, or a placeholder address of
    // the chosen region that every real request replaces through
    // `resolveRegion` first.
    AccountOAuthClientSettings client;
    std::shared_ptr<AccountCredentialStore> tokenStore;
    QString installID;
    std::function<QDateTime()> currentDate;
    // A region's endpoint; none when the region is not configured.
    std::function<std::optional<AccountServiceEndpoint>(const QString& region)> resolveRegion;
    // Empty: the flow's own default browser step, bound to the flow weakly.
    BrowserStep browserStep;
};

// Builds sign-in flows for the engine (the account client implements it).
class AccountSignInFlowFactory {
public:
    virtual ~AccountSignInFlowFactory() = default;
    // Creates the flow in phase "idle" and registers it with the token
    // provider as the source of access-token refreshes. The caller owns it.
    virtual std::shared_ptr<AccountSignInFlow> makeSignInFlow(AccountSignInFlowSetup setup) = 0;
};

}  // namespace framewell
