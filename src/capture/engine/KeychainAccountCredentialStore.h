#pragma once

#include "capture/engine/AccountCredentialStore.h"

#include <mutex>

namespace framewell {

namespace platform {
class Keychain;
class UserDefaults;
}  // namespace platform

// The account credential in the user's keychain. The pending-logout mark is
// not a secret and sits in the user defaults. When the keychain cannot be
// reached the credential is held in memory for this run only; it is never
// written anywhere in clear text.
class KeychainAccountCredentialStore final : public AccountCredentialStore {
public:
    static constexpr const char* defaultService = "com.ravik.capture.account";
    static constexpr const char* credentialAccount = "refresh-credential";
    static constexpr const char* logoutTombstoneKey = "account.logout_tombstone.v1";

    KeychainAccountCredentialStore(platform::Keychain& keychain, platform::UserDefaults& defaults,
                                   QString service = QString::fromLatin1(defaultService));

    std::optional<AccountCredential> loadCredential() override;
    std::optional<AccountCredentialSaveError> saveCredential(const AccountCredential& credential) override;
    bool writeLogoutTombstone(const QString& tombstoneID) override;
    void clearLogoutTombstone() override;
    bool deleteCredential() override;
    bool invalidateKeychainItem(const QString& tombstoneID) override;

private:
    platform::Keychain& keychain_;
    platform::UserDefaults& defaults_;
    const QString service_;
    std::mutex mutex_;
    std::optional<AccountCredential> memoryCredential_;  // only while the keychain refused it
};

}  // namespace framewell
