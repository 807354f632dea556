// The account hooks of the capture engine: the refresh-credential store over
// the keychain, the account endpoint, token revocation and the logout after a
// fatal session invalidation.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "app/diagnostics/DiagnosticsInstallId.h"
#include "capture/engine/KeychainAccountCredentialStore.h"
#include "capture/engine/StandInAccountSignInFlowFactory.h"
#include "platform/Keychain.h"

#include <QCoro/QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace framewell {
namespace {

using namespace std::chrono_literals;

const QString accountID = QStringLiteral("6f1c2a7e-93b4-4d51-8a0e-2f5b7c9d1e3a");
const QUrl globalURL(QStringLiteral("https://account.example.com/api"));
const QUrl cnURL(QStringLiteral("https://account.example.cn/api"));

// The account client as the engine sees it: fixed endpoints, a session
// revision, and a record of every revocation and session end.
class FakeAccountHooks final : public AccountSessionHooks {
public:
    QString home = QStringLiteral("global");
    std::map<QString, QUrl> endpoints{{QStringLiteral("global"), globalURL}, {QStringLiteral("cn"), cnURL}};
    TokenRevocationResult revocationResult = TokenRevocationResult::revoked;
    std::uint64_t currentRevision = 7;
    std::vector<std::pair<AccountOAuthClientSettings, QString>> revocations;
    int sessionEnds = 0;
    int profileClears = 0;
    FatalAuthInvalidationHandler invalidationHandler;  // what the token provider would call

    QString homeRegion() const override { return home; }
    std::optional<AccountServiceEndpoint> resolveEndpoint(const QString& region) const override {
        const auto found = endpoints.find(region);
        if (found == endpoints.end()) {
            return std::nullopt;
        }
        return AccountServiceEndpoint{region, found->second};
    }
    QCoro::Task<TokenRevocationResult> revokeToken(AccountOAuthClientSettings settings, QString token) override {
        revocations.emplace_back(settings, token);
        co_return revocationResult;
    }
    std::optional<bool> endSession(std::uint64_t revision, const std::function<bool()>& persistLogout) override {
        if (revision != currentRevision) {
            return std::nullopt;
        }
        ++sessionEnds;
        ++currentRevision;
        return persistLogout();
    }
    void clearProfile() override { ++profileClears; }
    void setFatalInvalidationHandler(FatalAuthInvalidationHandler handler) override {
        invalidationHandler = std::move(handler);
    }
};

// A credential store whose keychain steps fail on demand.
class ScriptedCredentialStore final : public AccountCredentialStore {
public:
    std::optional<AccountCredential> credential;
    bool tombstoneWrites = true;
    bool deleteWorks = true;
    bool invalidateWorks = true;
    std::optional<QString> tombstone;
    bool invalidated = false;

    std::optional<AccountCredential> loadCredential() override {
        return tombstone || invalidated ? std::nullopt : credential;
    }
    std::optional<AccountCredentialSaveError> saveCredential(const AccountCredential& c) override {
        credential = c;
        return std::nullopt;
    }
    bool writeLogoutTombstone(const QString& id) override {
        if (tombstoneWrites) {
            tombstone = id;
        }
        return tombstoneWrites;
    }
    void clearLogoutTombstone() override { tombstone.reset(); }
    bool deleteCredential() override {
        if (deleteWorks) {
            credential.reset();
        }
        return deleteWorks;
    }
    bool invalidateKeychainItem(const QString&) override {
        invalidated = invalidateWorks;
        return invalidateWorks;
    }
};

AccountCredential credentialFor(const QString& id, const QString& region = QStringLiteral("global"),
                                const QString& authority = QStringLiteral("account.example.com")) {
    return AccountCredential{QStringLiteral("refresh-secret-1"), id, region, authority};
}

class AccountHooksTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        clock.advance(10s);
        makeStore();
        store->setAccountSessionHooks(hooks, tokens);
    }

    std::shared_ptr<FakeAccountHooks> hooks = std::make_shared<FakeAccountHooks>();
    std::shared_ptr<ScriptedCredentialStore> tokens = std::make_shared<ScriptedCredentialStore>();
};

// ---- Credential store ----

TEST_F(AccountHooksTest, WithoutAKeychainTheCredentialStaysInMemoryAndNeverReachesAFile) {
    KeychainAccountCredentialStore thisRun(platform::Keychain::system(), defaults);
    const AccountCredential credential = credentialFor(accountID);
    EXPECT_EQ(thisRun.saveCredential(credential), AccountCredentialSaveError::keychainUnavailable);
    EXPECT_EQ(thisRun.loadCredential(), credential);  // this run keeps working

    defaults.flush();
    QFile file(temp.file(QStringLiteral("defaults.json")));
    const QByteArray onDisk = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    EXPECT_FALSE(onDisk.contains("refresh-secret-1"));
    // The next run starts signed out.
    KeychainAccountCredentialStore nextRun(platform::Keychain::system(), defaults);
    EXPECT_EQ(nextRun.loadCredential(), std::nullopt);
}

TEST_F(AccountHooksTest, KeychainCredentialSurvivesARestartUntilLoggedOut) {
    platform::InMemoryKeychain keychain;
    const AccountCredential credential = credentialFor(accountID);
    {
        KeychainAccountCredentialStore firstRun(keychain, defaults);
        EXPECT_EQ(firstRun.saveCredential(credential), std::nullopt);
    }
    KeychainAccountCredentialStore credentials(keychain, defaults);
    EXPECT_EQ(credentials.loadCredential(), credential);

    // A pending logout hides the credential; overwriting the item keeps it
    // hidden after the mark is cleared.
    ASSERT_TRUE(credentials.writeLogoutTombstone(QStringLiteral("fatal-auth-X")));
    EXPECT_EQ(credentials.loadCredential(), std::nullopt);
    ASSERT_TRUE(credentials.invalidateKeychainItem(QStringLiteral("fatal-auth-X")));
    credentials.clearLogoutTombstone();
    EXPECT_EQ(credentials.loadCredential(), std::nullopt);

    EXPECT_EQ(credentials.saveCredential(credential), std::nullopt);
    EXPECT_TRUE(credentials.deleteCredential());
    EXPECT_EQ(keychain.itemCount(), 0);
    EXPECT_TRUE(credentials.deleteCredential());  // a missing item counts as removed
}

// ---- Endpoint and revocation ----

TEST_F(AccountHooksTest, EndpointComesFromTheStoredCredentialOrTheHomeRegion) {
    struct Case {
        const char* name;
        std::optional<AccountCredential> credential;
        QString home;
        std::optional<AccountServiceEndpoint> expected;
    };
    const Case cases[] = {
        {"no credential, home global", std::nullopt, QStringLiteral("global"),
         AccountServiceEndpoint{QStringLiteral("global"), globalURL}},
        {"no credential, home unconfigured", std::nullopt, QStringLiteral("eu"), std::nullopt},
        {"credential of cn", credentialFor(accountID, QStringLiteral("cn"), QStringLiteral("account.example.cn")),
         QStringLiteral("global"), AccountServiceEndpoint{QStringLiteral("cn"), cnURL}},
        {"credential bound elsewhere",
         credentialFor(accountID, QStringLiteral("global"), QStringLiteral("evil.example")), QStringLiteral("global"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tokens->credential = c.credential;
        hooks->home = c.home;
        EXPECT_EQ(store->accountEndpoint(), c.expected);
    }
}

TEST_F(AccountHooksTest, RevocationAnswersWhatHappenedWithTheEndpointsSettings) {
    for (const TokenRevocationResult result : {TokenRevocationResult::revoked, TokenRevocationResult::failed}) {
        hooks->revocationResult = result;
        EXPECT_EQ(QCoro::waitFor(store->revokeRefreshToken(AccountServiceEndpoint{QStringLiteral("cn"), cnURL},
                                                           QStringLiteral("tok"))),
                  result);
    }
    EXPECT_EQ(QCoro::waitFor(store->revokeRefreshToken(std::nullopt, QStringLiteral("tok2"))),
              TokenRevocationResult::failed);
    ASSERT_EQ(hooks->revocations.size(), 3u);
    EXPECT_EQ(hooks->revocations[0].first, (AccountOAuthClientSettings{cnURL, QStringLiteral("cn")}));
    EXPECT_EQ(hooks->revocations[2].first, (AccountOAuthClientSettings{QUrl(), QStringLiteral("global")}));
    EXPECT_EQ(hooks->revocations[2].second, QStringLiteral("tok2"));
}

TEST_F(AccountHooksTest, WithoutAnAccountClientRevocationFails) {
    makeStore();  // no hooks installed
    store->setAccountSessionHooks(nullptr, tokens);
    EXPECT_EQ(QCoro::waitFor(store->revokeRefreshToken(std::nullopt, QStringLiteral("tok"))),
              TokenRevocationResult::failed);
    EXPECT_FALSE(store->handleFatalAuthInvalidation(accountID, 7, QStringLiteral("invalid_grant")));
}

// ---- Sign-in flow ----

TEST_F(AccountHooksTest, SignInFlowGetsTheEndpointOrAPlaceholderOfTheChosenRegion) {
    const QUrl placeholder(QString::fromLatin1(PreviewSessionStore::placeholderAccountBaseURL));
    struct Case {
        const char* name;
        std::optional<AccountServiceEndpoint> endpoint;
        std::optional<QString> region;
        std::optional<std::optional<AccountCredential>> givenStore;  // a store given, holding this
        std::optional<AccountCredential> engineCredential;
        QString home;
        AccountOAuthClientSettings expected;
    };
    const AccountCredential cnCredential =
        credentialFor(accountID, QStringLiteral("cn"), QStringLiteral("account.example.cn"));
    const AccountCredential strayCnCredential =
        credentialFor(accountID, QStringLiteral("cn"), QStringLiteral("evil.example"));
    const Case cases[] = {
        {"endpoint given", AccountServiceEndpoint{QStringLiteral("cn"), cnURL}, QStringLiteral("global"), std::nullopt,
         std::nullopt, QStringLiteral("global"), {cnURL, QStringLiteral("cn")}},
        {"region given", std::nullopt, QStringLiteral("cn"), std::optional(std::optional(credentialFor(accountID))),
         std::nullopt, QStringLiteral("global"), {placeholder, QStringLiteral("cn")}},
        {"given store's credential", std::nullopt, std::nullopt, std::optional(std::optional(cnCredential)),
         credentialFor(accountID), QStringLiteral("global"), {placeholder, QStringLiteral("cn")}},
        {"given store empty: home", std::nullopt, std::nullopt,
         std::optional(std::optional<AccountCredential>()), cnCredential, QStringLiteral("global"),
         {placeholder, QStringLiteral("global")}},
        {"signed-in endpoint", std::nullopt, std::nullopt, std::nullopt, cnCredential, QStringLiteral("global"),
         {placeholder, QStringLiteral("cn")}},
        {"credential bound elsewhere: its region", std::nullopt, std::nullopt, std::nullopt, strayCnCredential,
         QStringLiteral("global"), {placeholder, QStringLiteral("cn")}},
        {"nothing stored: home", std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("global"),
         {placeholder, QStringLiteral("global")}},
        {"nothing stored, home unconfigured", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("eu"), {placeholder, QStringLiteral("eu")}},
    };
    auto flows = std::make_shared<StandInAccountSignInFlowFactory>();
    store->setAccountSessionHooks(hooks, tokens, flows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hooks->home = c.home;
        tokens->credential = c.engineCredential;
        std::shared_ptr<ScriptedCredentialStore> given;
        if (c.givenStore) {
            given = std::make_shared<ScriptedCredentialStore>();
            given->credential = *c.givenStore;
        }
        const auto flow = store->makeSignInFlow(c.endpoint, {}, given, c.region);
        ASSERT_TRUE(flow);
        EXPECT_EQ(flow->phase(), QStringLiteral("idle"));
        ASSERT_FALSE(flows->setups.empty());
        const AccountSignInFlowSetup& setup = flows->setups.back();
        EXPECT_EQ(setup.client, c.expected);
        EXPECT_EQ(setup.tokenStore, given ? std::shared_ptr<AccountCredentialStore>(given)
                                          : std::shared_ptr<AccountCredentialStore>(tokens));
        EXPECT_FALSE(setup.browserStep);  // the flow's own browser step
    }
    EXPECT_FALSE(placeholder.host().isEmpty());
    EXPECT_TRUE(placeholder.host().endsWith(QStringLiteral(".invalid")));  // a host that never resolves
}

TEST_F(AccountHooksTest, SignInFlowCarriesInstallIdClockRegionResolverAndBrowserStep) {
    auto flows = std::make_shared<StandInAccountSignInFlowFactory>();
    store->setAccountSessionHooks(hooks, tokens, flows);
    int browserCalls = 0;
    AccountSignInFlowSetup::BrowserStep browser = [&browserCalls](QUrl) -> QCoro::Task<QUrl> {
        ++browserCalls;
        co_return QUrl(QStringLiteral("ravikcapture://auth/callback?code=1"));
    };
    store->makeSignInFlow(std::nullopt, browser, nullptr, std::nullopt);
    ASSERT_EQ(flows->setups.size(), 1u);
    const AccountSignInFlowSetup& setup = flows->setups.front();
    EXPECT_EQ(setup.installID, diagnosticsAppInstallID(defaults));
    EXPECT_EQ(setup.installID.size(), installIDLength);
    EXPECT_EQ(setup.currentDate(), clock.currentDateTimeUtc());
    EXPECT_EQ(setup.resolveRegion(QStringLiteral("cn")), (AccountServiceEndpoint{QStringLiteral("cn"), cnURL}));
    EXPECT_EQ(setup.resolveRegion(QStringLiteral("eu")), std::nullopt);
    ASSERT_TRUE(setup.browserStep);
    EXPECT_EQ(QCoro::waitFor(setup.browserStep(QUrl())).scheme(), QStringLiteral("ravikcapture"));
    EXPECT_EQ(browserCalls, 1);
}

// ---- Fatal invalidation ----

TEST_F(AccountHooksTest, InstalledHandlerLogsOutWhileTheEngineLivesAndAnswersFalseAfterwards) {
    ASSERT_TRUE(hooks->invalidationHandler);
    tokens->credential = credentialFor(accountID);
    EXPECT_TRUE(hooks->invalidationHandler(accountID, hooks->currentRevision, QStringLiteral("invalid_grant")));
    drain();
    EXPECT_EQ(tokens->credential, std::nullopt);
    EXPECT_EQ(hooks->sessionEnds, 1);

    // Hooks handed over later get the handler; the earlier ones lose it.
    auto later = std::make_shared<FakeAccountHooks>();
    store->setAccountSessionHooks(later, tokens);
    EXPECT_FALSE(hooks->invalidationHandler);
    ASSERT_TRUE(later->invalidationHandler);

    // The provider may hold the handler longer than the engine lives.
    const FatalAuthInvalidationHandler kept = later->invalidationHandler;
    tokens->credential = credentialFor(accountID);
    store.reset();
    EXPECT_FALSE(kept(accountID, later->currentRevision, QStringLiteral("invalid_grant")));
    EXPECT_EQ(later->sessionEnds, 0);
    EXPECT_EQ(tokens->credential, credentialFor(accountID));
}

TEST_F(AccountHooksTest, InvalidationEndsTheSessionAndRevokesOnlyTheMatchingCredential) {
    struct Case {
        const char* name;
        QString storedID;
        bool revoked;
    };
    const Case cases[] = {
        {"same id", accountID, true},
        {"spaces and upper case", QStringLiteral("  ") + accountID.toUpper() + QStringLiteral("\n"), true},
        {"other account", QStringLiteral("0b7e4f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b"), false},
        {"not a uuid", QStringLiteral("user-42"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hooks->revocations.clear();
        tokens->credential = credentialFor(c.storedID);
        tokens->tombstone.reset();
        const int ends = hooks->sessionEnds;
        EXPECT_TRUE(
            store->handleFatalAuthInvalidation(accountID, hooks->currentRevision, QStringLiteral("invalid_grant")));
        drain();
        EXPECT_EQ(hooks->sessionEnds, ends + 1);
        EXPECT_EQ(tokens->credential, std::nullopt);  // the keychain item is gone either way
        EXPECT_EQ(tokens->tombstone, std::nullopt);   // deleted, so no mark is left pending
        ASSERT_EQ(hooks->revocations.size(), c.revoked ? 1u : 0u);
        if (c.revoked) {
            EXPECT_EQ(hooks->revocations.front().second, QStringLiteral("refresh-secret-1"));
        }
    }
    EXPECT_EQ(hooks->profileClears, 4);
}

TEST_F(AccountHooksTest, OutdatedRevisionIsRefusedAndKeepsTheCredential) {
    tokens->credential = credentialFor(accountID);
    EXPECT_FALSE(store->handleFatalAuthInvalidation(accountID, hooks->currentRevision - 1, QStringLiteral("x")));
    drain();
    EXPECT_EQ(tokens->credential, credentialFor(accountID));
    EXPECT_EQ(tokens->tombstone, std::nullopt);
    EXPECT_TRUE(hooks->revocations.empty());
    EXPECT_EQ(hooks->profileClears, 0);
}

TEST_F(AccountHooksTest, LogoutPersistenceFallsBackAndLogsOnlyWhenEverythingFailed) {
    struct Case {
        const char* name;
        bool tombstoneWrites;
        bool deleteWorks;
        bool invalidateWorks;
        bool logged;
    };
    const Case cases[] = {
        {"delete works", true, true, true, false},
        {"delete fails, tombstone written", true, false, false, false},
        {"only the overwrite works", false, false, true, false},
        {"nothing works", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *tokens = ScriptedCredentialStore{};
        tokens->credential = credentialFor(accountID);
        tokens->tombstoneWrites = c.tombstoneWrites;
        tokens->deleteWorks = c.deleteWorks;
        tokens->invalidateWorks = c.invalidateWorks;
        const QString line =
            QStringLiteral("[Account] fatal auth invalidation could not persist logout tombstone: invalid_grant");
        const int before = countLines(line);
        EXPECT_TRUE(
            store->handleFatalAuthInvalidation(accountID, hooks->currentRevision, QStringLiteral("invalid_grant")));
        drain();
        const int after = countLines(line);
        EXPECT_EQ(after - before, c.logged ? 1 : 0);
        if (c.logged) {
            EXPECT_TRUE(logLines().last().contains(QStringLiteral("] [E] [")));
        }
        if (!c.logged) {
            EXPECT_EQ(tokens->loadCredential(), std::nullopt);
        }
    }
}

}  // namespace
}  // namespace framewell
