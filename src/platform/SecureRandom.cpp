#include "platform/SecureRandom.h"

#include <QtGlobal>

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace framewell::platform {

QByteArray secureRandomBytes(qsizetype n) {
    if (n <= 0) {
        return {};
    }
    QByteArray bytes(n, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    qsizetype filled = 0;
    while (filled < n) {
        // RAND_bytes takes an int count.
        const int chunk = static_cast<int>(std::min<qsizetype>(n - filled, INT_MAX));
        if (RAND_bytes(out + filled, chunk) != 1) {
            // Carrying on with predictable bytes would be worse than stopping.
            qFatal("secure random source failed");
        }
        filled += chunk;
    }
    return bytes;
}

QUuid randomUuid() {
    QByteArray bytes = secureRandomBytes(16);
    // RFC 4122: version 4 in the high nibble of byte 6, variant 10xx in byte 8.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes);
}

QString uuidStringUpper(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace framewell::platform
