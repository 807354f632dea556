#pragma once

#include <QString>

#include <optional>

namespace framewell {

// The refresh credential of the signed-in account as it is kept between
// runs. The refresh token is a secret: it lives in the keychain or in memory,
// never in a file in clear text.
struct AccountCredential {
    QString refreshToken;
    QString accountID;
    QString region;             // "global" or "cn"
    QString endpointAuthority;  // host[:port] of the account service it was issued by

    friend bool operator==(const AccountCredential&, const AccountCredential&) = default;
};

// Why storing the credential failed.
enum class AccountCredentialSaveError {
    keychainUnavailable,  // no secret store on this machine: the credential is kept for this run only
    keychainFailed,       // the secret store refused the write: kept for this run only
};

// Where the engine keeps the account's refresh credential and the pending
// logout mark. Implementations are thread-safe.
class AccountCredentialStore {
public:
    virtual ~AccountCredentialStore() = default;

    // The stored credential; none while a logout is pending.
    virtual std::optional<AccountCredential> loadCredential() = 0;
    // Persists the credential. Without a working keychain it fails (the
    // caller tells the user that sign-in will not be remembered) and the
    // credential stays in memory for this run.
    virtual std::optional<AccountCredentialSaveError> saveCredential(const AccountCredential& credential) = 0;

    // The pending-logout mark: while written, no credential is handed out.
    virtual bool writeLogoutTombstone(const QString& tombstoneID) = 0;
    virtual void clearLogoutTombstone() = 0;
    // Removes the stored credential; a missing item counts as removed.
    virtual bool deleteCredential() = 0;
    // Overwrites the stored item with the tombstone so that a later read
    // finds no credential even though the item could not be deleted.
    virtual bool invalidateKeychainItem(const QString& tombstoneID) = 0;
};

}  // namespace framewell
