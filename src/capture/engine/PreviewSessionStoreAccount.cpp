// Account plumbing the engine keeps together: the refresh-credential store,
// the endpoint of the user's region, token revocation and the logout after
// the account service declared the signed-in session invalid.

#include "capture/engine/PreviewSessionStore.h"

#include "app/diagnostics/DiagnosticsInstallId.h"
#include "capture/engine/KeychainAccountCredentialStore.h"
#include "capture/engine/StandInAccountSignInFlowFactory.h"
#include "platform/Keychain.h"
#include "platform/MainThread.h"

#include <QPointer>

namespace framewell {

namespace {

const QString accountCategory = QStringLiteral("Account");

// Until the account client installs its hooks: no region is configured,
// nothing can be revoked and there is no signed-in session to end.
class UnconfiguredAccountSessionHooks final : public AccountSessionHooks {
public:
    QString homeRegion() const override { return QStringLiteral("global"); }
    std::optional<AccountServiceEndpoint> resolveEndpoint(const QString&) const override { return std::nullopt; }
    QCoro::Task<TokenRevocationResult> revokeToken(AccountOAuthClientSettings, QString) override {
        co_return TokenRevocationResult::failed;
    }
    std::optional<bool> endSession(std::uint64_t, const std::function<bool()>&) override { return std::nullopt; }
    void setFatalInvalidationHandler(FatalAuthInvalidationHandler) override {}
    void clearProfile() override {}
};

std::shared_ptr<AccountSessionHooks> ensured(std::shared_ptr<AccountSessionHooks>& hooks) {
    if (!hooks) {
        hooks = std::make_shared<UnconfiguredAccountSessionHooks>();
    }
    return hooks;
}

AccountOAuthClientSettings clientSettings(const std::optional<AccountServiceEndpoint>& endpoint) {
    AccountOAuthClientSettings settings;
    if (endpoint) {
        settings.baseURL = endpoint->apiBaseURL;
        settings.accountRegion = endpoint->region;
    } else {
        settings.accountRegion = QStringLiteral("global");
    }
    return settings;
}

}  // namespace

void PreviewSessionStore::setAccountSessionHooks(std::shared_ptr<AccountSessionHooks> hooks,
                                                 std::shared_ptr<AccountCredentialStore> tokenStore,
                                                 std::shared_ptr<AccountSignInFlowFactory> signInFlows) {
    platform::assertMainThread();
    if (accountHooks_ && accountHooks_ != hooks) {
        accountHooks_->setFatalInvalidationHandler({});
    }
    accountHooks_ = std::move(hooks);
    accountTokenStore_ = std::move(tokenStore);
    signInFlowFactory_ = std::move(signInFlows);
    if (accountHooks_) {
        accountHooks_->setFatalInvalidationHandler(fatalInvalidationHandler());
    }
}

FatalAuthInvalidationHandler PreviewSessionStore::fatalInvalidationHandler() {
    return [self = QPointer<PreviewSessionStore>(this)](const QString& accountID, std::uint64_t sessionRevision,
                                                         const QString& reasonCode) {
        if (PreviewSessionStore* store = self.data()) {
            return store->handleFatalAuthInvalidation(accountID, sessionRevision, reasonCode);
        }
        return false;
    };
}

std::shared_ptr<AccountSignInFlow> PreviewSessionStore::makeSignInFlow(
    std::optional<AccountServiceEndpoint> endpoint, AccountSignInFlowSetup::BrowserStep browserStep,
    std::shared_ptr<AccountCredentialStore> tokenStore, std::optional<QString> region) {
    platform::assertMainThread();
    const std::shared_ptr<AccountSessionHooks> hooks = ensured(accountHooks_);
    AccountSignInFlowSetup setup;
    if (endpoint) {
        setup.client = clientSettings(endpoint);
    } else {
        QString chosen;
        if (region) {
            chosen = *region;
        } else if (tokenStore) {
            const std::optional<AccountCredential> credential = tokenStore->loadCredential();
            chosen = credential ? credential->region : hooks->homeRegion();
        } else if (const std::optional<AccountServiceEndpoint> signedIn = accountEndpoint()) {
            chosen = signedIn->region;
        } else if (const std::optional<AccountCredential> credential = accountTokenStore().loadCredential()) {
            chosen = credential->region;
        } else {
            chosen = hooks->homeRegion();
        }
        // Every real request resolves the region first; the placeholder only
        // names which region the client belongs to.
        setup.client.baseURL = QUrl(QString::fromLatin1(placeholderAccountBaseURL));
        setup.client.accountRegion = chosen;
    }
    if (!tokenStore) {
        accountTokenStore();
        tokenStore = accountTokenStore_;
    }
    setup.tokenStore = std::move(tokenStore);
    setup.installID = diagnosticsAppInstallID(defaults_);
    setup.currentDate = [&clock = mainScheduler_.clock()] { return clock.currentDateTimeUtc(); };
    setup.resolveRegion = [hooks](const QString& chosenRegion) { return hooks->resolveEndpoint(chosenRegion); };
    setup.browserStep = std::move(browserStep);
    if (!signInFlowFactory_) {
        signInFlowFactory_ = std::make_shared<StandInAccountSignInFlowFactory>();
    }
    return signInFlowFactory_->makeSignInFlow(std::move(setup));
}

AccountCredentialStore& PreviewSessionStore::accountTokenStore() {
    if (!accountTokenStore_) {
        accountTokenStore_ = std::make_shared<KeychainAccountCredentialStore>(platform::Keychain::system(), defaults_);
    }
    return *accountTokenStore_;
}

std::optional<AccountServiceEndpoint> PreviewSessionStore::boundEndpoint(const AccountCredential& credential) const {
    if (!accountHooks_) {
        return std::nullopt;
    }
    const auto endpoint = accountHooks_->resolveEndpoint(credential.region);
    // A credential only ever goes back to the service that issued it.
    if (!endpoint || endpoint->region != credential.region ||
        endpoint->apiBaseURL.authority() != credential.endpointAuthority) {
        return std::nullopt;
    }
    return endpoint;
}

std::optional<AccountServiceEndpoint> PreviewSessionStore::accountEndpoint() {
    const std::shared_ptr<AccountSessionHooks> hooks = ensured(accountHooks_);
    const QString home = hooks->homeRegion();
    if (const auto credential = accountTokenStore().loadCredential()) {
        return boundEndpoint(*credential);
    }
    return hooks->resolveEndpoint(home);
}

QCoro::Task<TokenRevocationResult> PreviewSessionStore::revokeRefreshToken(
    std::optional<AccountServiceEndpoint> endpoint, QString refreshToken) {
    // The hooks are held by the task, not reached through the engine, once
    // the request is under way.
    const std::shared_ptr<AccountSessionHooks> hooks = ensured(accountHooks_);
    co_return co_await hooks->revokeToken(clientSettings(endpoint), std::move(refreshToken));
}

bool PreviewSessionStore::isCurrentFatalInvalidationCredential(const AccountCredential& credential,
                                                               const QString& accountID) const {
    const QUuid stored = QUuid::fromString(credential.accountID.trimmed());
    return !stored.isNull() && stored.toString(QUuid::WithoutBraces) == accountID;
}

bool PreviewSessionStore::persistLogout(const QString& tombstoneID) {
    AccountCredentialStore& store = accountTokenStore();
    const bool tombstoneWritten = store.writeLogoutTombstone(tombstoneID);
    if (store.deleteCredential()) {
        store.clearLogoutTombstone();
        return true;
    }
    return tombstoneWritten || store.invalidateKeychainItem(tombstoneID);
}

bool PreviewSessionStore::handleFatalAuthInvalidation(const QString& accountID, std::uint64_t sessionRevision,
                                                      const QString& reasonCode) {
    platform::assertMainThread();
    const std::shared_ptr<AccountSessionHooks> hooks = ensured(accountHooks_);
    std::optional<AccountCredential> credential = accountTokenStore().loadCredential();
    if (credential && !isCurrentFatalInvalidationCredential(*credential, accountID)) {
        credential.reset();
    }
    const std::optional<AccountServiceEndpoint> revocationEndpoint =
        credential ? boundEndpoint(*credential) : std::nullopt;
    const QString tombstoneID =
        QStringLiteral("fatal-auth-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    const std::optional<bool> persisted =
        hooks->endSession(sessionRevision, [this, &tombstoneID] { return persistLogout(tombstoneID); });
    if (!persisted) {
        return false;
    }
    hooks->clearProfile();
    if (credential && !credential->refreshToken.isEmpty() && revocationEndpoint) {
        post([hooks, settings = clientSettings(revocationEndpoint), token = credential->refreshToken] {
            // The result is not needed: the session has ended either way.
            [[maybe_unused]] auto revocation = hooks->revokeToken(settings, token);
        });
    }
    if (!*persisted) {
        logError(accountCategory,
                 QStringLiteral("fatal auth invalidation could not persist logout tombstone: ") + reasonCode);
    }
    return true;
}

}  // namespace framewell
