#include "platform/Base64.h"

namespace framewell::platform {

QByteArray Base64::encode(QByteArrayView bytes) { return bytes.toByteArray().toBase64(); }

std::optional<QByteArray> Base64::decodeCanonical(QByteArrayView text) {
    auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    // Decoding alone lets unpadded text and non-zero padding bits through;
    // writing the bytes again refuses every text but the one form.
    if (decoded.decoded.toBase64() != text) {
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

}  // namespace framewell::platform
