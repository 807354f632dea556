#include "platform/Ed25519PublicKey.h"

#include <openssl/evp.h>

namespace framewell::platform {

struct Ed25519PublicKey::Key {
    explicit Key(EVP_PKEY* key) : pkey(key) {}
    ~Key() { EVP_PKEY_free(pkey); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    EVP_PKEY* pkey;
};

std::expected<Ed25519PublicKey, Ed25519PublicKey::Error> Ed25519PublicKey::fromRaw(QByteArrayView raw) {
    if (raw.size() != keyLength) {
        return std::unexpected(Error::invalidKey);
    }
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(raw.data()),
                                                 static_cast<std::size_t>(raw.size()));
    if (pkey == nullptr) {
        return std::unexpected(Error::invalidKey);
    }
    return Ed25519PublicKey(std::make_shared<const Key>(pkey));
}

bool Ed25519PublicKey::verify(QByteArrayView message, QByteArrayView signature) const {
    if (signature.size() != signatureLength) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 signs the message itself (no pre-hash), so there is no digest.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_->pkey) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            static_cast<std::size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            static_cast<std::size_t>(message.size())) == 1;
}

}  // namespace framewell::platform
