#pragma once

#include <QByteArrayView>

#include <expected>
#include <memory>

namespace framewell::platform {

// An Ed25519 public key (RFC 8032) that checks signatures.
class Ed25519PublicKey {
public:
    static constexpr qsizetype keyLength = 32;
    static constexpr qsizetype signatureLength = 64;

    // Why a key could not be made.
    enum class Error { invalidKey };

    // The key from its 32-byte raw form.
    static std::expected<Ed25519PublicKey, Error> fromRaw(QByteArrayView raw);

    // Whether `signature` (64 bytes) is this key's signature of `message`.
    // Any other length, or a signature that does not verify, is false.
    bool verify(QByteArrayView message, QByteArrayView signature) const;

private:
    struct Key;
    explicit Ed25519PublicKey(std::shared_ptr<const Key> key) : key_(std::move(key)) {}

    std::shared_ptr<const Key> key_;
};

}  // namespace framewell::platform
