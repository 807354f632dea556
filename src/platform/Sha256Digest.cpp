#include "platform/Sha256Digest.h"

#include <QtGlobal>

#include <openssl/evp.h>

namespace framewell::platform {

Sha256Digest Sha256Digest::of(QByteArrayView bytes) {
    Sha256Digest digest;
    unsigned int length = 0;
    // EVP_Digest only fails when OpenSSL cannot allocate its context; a
    // digest that silently stayed zero would compare equal to another one.
    if (EVP_Digest(bytes.data(), static_cast<std::size_t>(bytes.size()), digest.bytes_.data(), &length,
                   EVP_sha256(), nullptr) != 1 ||
        length != byteCount) {
        qFatal("SHA-256 digest failed");
    }
    return digest;
}

QByteArray Sha256Digest::toByteArray() const {
    return {reinterpret_cast<const char*>(bytes_.data()), static_cast<qsizetype>(bytes_.size())};
}

QString Sha256Digest::hexString() const {
    // QByteArray::toHex writes lower-case digits.
    return QString::fromLatin1(toByteArray().toHex());
}

}  // namespace framewell::platform
