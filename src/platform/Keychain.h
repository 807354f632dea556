#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <expected>
#include <mutex>
#include <optional>
#include <utility>

namespace framewell::platform {

enum class KeychainError {
    unavailable,  // no secret store can be reached (no backend, no session bus, locked store)
    failed,       // the store answered with an error
};

// Generic-password items: a secret under a service name and an account name.
// Implementations are thread-safe.
class Keychain {
public:
    virtual ~Keychain() = default;

    // Stores `secret`, replacing an item of the same service and account.
    virtual std::expected<void, KeychainError> setSecret(const QString& service, const QString& account,
                                                          const QByteArray& secret) = 0;
    // The stored secret, or none when there is no such item.
    virtual std::expected<std::optional<QByteArray>, KeychainError> secret(const QString& service,
                                                                           const QString& account) = 0;
    // Removes the item; removing a missing item succeeds.
    virtual std::expected<void, KeychainError> removeSecret(const QString& service, const QString& account) = 0;

    // The user's secret store. This build has no secret-store backend yet, so
    // every call answers `unavailable`; there is deliberately no clear-text
    // fallback.
    static Keychain& system();
};

// A keychain held in memory only (tests, previews).
class InMemoryKeychain final : public Keychain {
public:
    std::expected<void, KeychainError> setSecret(const QString& service, const QString& account,
                                                  const QByteArray& secret) override;
    std::expected<std::optional<QByteArray>, KeychainError> secret(const QString& service,
                                                                   const QString& account) override;
    std::expected<void, KeychainError> removeSecret(const QString& service, const QString& account) override;

    qsizetype itemCount() const;

private:
    mutable std::mutex mutex_;
    QHash<std::pair<QString, QString>, QByteArray> items_;
};

}  // namespace framewell::platform
