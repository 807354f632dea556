#include "platform/Keychain.h"

namespace framewell::platform {

namespace {

// Stands in until a Secret Service backend exists: nothing is stored anywhere.
class UnavailableKeychain final : public Keychain {
public:
    std::expected<void, KeychainError> setSecret(const QString&, const QString&, const QByteArray&) override {
        return std::unexpected(KeychainError::unavailable);
    }
    std::expected<std::optional<QByteArray>, KeychainError> secret(const QString&, const QString&) override {
        return std::unexpected(KeychainError::unavailable);
    }
    std::expected<void, KeychainError> removeSecret(const QString&, const QString&) override {
        return std::unexpected(KeychainError::unavailable);
    }
};

}  // namespace

Keychain& Keychain::system() {
    static UnavailableKeychain keychain;
    return keychain;
}

std::expected<void, KeychainError> InMemoryKeychain::setSecret(const QString& service, const QString& account,
                                                                const QByteArray& secret) {
    const std::lock_guard lock(mutex_);
    items_.insert({service, account}, secret);
    return {};
}

std::expected<std::optional<QByteArray>, KeychainError> InMemoryKeychain::secret(const QString& service,
                                                                                 const QString& account) {
    const std::lock_guard lock(mutex_);
    const auto found = items_.constFind({service, account});
    if (found == items_.cend()) {
        return std::optional<QByteArray>{};
    }
    return std::optional<QByteArray>{*found};
}

std::expected<void, KeychainError> InMemoryKeychain::removeSecret(const QString& service, const QString& account) {
    const std::lock_guard lock(mutex_);
    items_.remove({service, account});
    return {};
}

qsizetype InMemoryKeychain::itemCount() const {
    const std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace framewell::platform
