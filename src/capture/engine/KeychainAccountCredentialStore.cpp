#include "capture/engine/KeychainAccountCredentialStore.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace framewell {

namespace {

// A keychain item overwritten at logout starts with this marker instead of
// holding a credential.
constexpr QLatin1String tombstoneMarker("logout-tombstone:");

QByteArray encode(const AccountCredential& credential) {
    return QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), credential.refreshToken},
                                     {QStringLiteral("account_id"), credential.accountID},
                                     {QStringLiteral("region"), credential.region},
                                     {QStringLiteral("endpoint_authority"), credential.endpointAuthority}})
        .toJson(QJsonDocument::Compact);
}

std::optional<AccountCredential> decode(const QByteArray& secret) {
    if (secret.startsWith(QByteArray(tombstoneMarker.data(), tombstoneMarker.size()))) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(secret);
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    AccountCredential credential{object.value(QStringLiteral("refresh_token")).toString(),
                                 object.value(QStringLiteral("account_id")).toString(),
                                 object.value(QStringLiteral("region")).toString(),
                                 object.value(QStringLiteral("endpoint_authority")).toString()};
    if (credential.refreshToken.isEmpty()) {
        return std::nullopt;
    }
    return credential;
}

}  // namespace

KeychainAccountCredentialStore::KeychainAccountCredentialStore(platform::Keychain& keychain,
                                                               platform::UserDefaults& defaults, QString service)
    : keychain_(keychain), defaults_(defaults), service_(std::move(service)) {}

std::optional<AccountCredential> KeychainAccountCredentialStore::loadCredential() {
    std::lock_guard lock(mutex_);
    if (defaults_.stringValue(QString::fromLatin1(logoutTombstoneKey))) {
        return std::nullopt;
    }
    if (memoryCredential_) {
        return memoryCredential_;
    }
    const auto stored = keychain_.secret(service_, QString::fromLatin1(credentialAccount));
    if (!stored || !stored->has_value()) {
        return std::nullopt;
    }
    return decode(**stored);
}

std::optional<AccountCredentialSaveError> KeychainAccountCredentialStore::saveCredential(
    const AccountCredential& credential) {
    std::lock_guard lock(mutex_);
    const auto written = keychain_.setSecret(service_, QString::fromLatin1(credentialAccount), encode(credential));
    if (written) {
        memoryCredential_.reset();
        return std::nullopt;
    }
    memoryCredential_ = credential;
    return written.error() == platform::KeychainError::unavailable ? AccountCredentialSaveError::keychainUnavailable
                                                                   : AccountCredentialSaveError::keychainFailed;
}

bool KeychainAccountCredentialStore::writeLogoutTombstone(const QString& tombstoneID) {
    std::lock_guard lock(mutex_);
    memoryCredential_.reset();
    defaults_.set(QString::fromLatin1(logoutTombstoneKey), tombstoneID);
    return defaults_.stringValue(QString::fromLatin1(logoutTombstoneKey)) == tombstoneID;
}

void KeychainAccountCredentialStore::clearLogoutTombstone() {
    std::lock_guard lock(mutex_);
    defaults_.remove(QString::fromLatin1(logoutTombstoneKey));
}

bool KeychainAccountCredentialStore::deleteCredential() {
    std::lock_guard lock(mutex_);
    memoryCredential_.reset();
    return keychain_.removeSecret(service_, QString::fromLatin1(credentialAccount)).has_value();
}

bool KeychainAccountCredentialStore::invalidateKeychainItem(const QString& tombstoneID) {
    std::lock_guard lock(mutex_);
    memoryCredential_.reset();
    const QByteArray marker = QByteArray(tombstoneMarker.data(), tombstoneMarker.size()) + tombstoneID.toUtf8();
    return keychain_.setSecret(service_, QString::fromLatin1(credentialAccount), marker).has_value();
}

}  // namespace framewell
