#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace framewell::platform {

// Standard Base64 (alphabet A-Z a-z 0-9 + /, '=' padding, no line breaks).
class Base64 {
public:
    static QByteArray encode(QByteArrayView bytes);

    // The bytes of `text` only when `text` is exactly what `encode` writes for
    // them: padding present, no white space or other characters, zero
    // padding bits. So each byte sequence has one accepted text.
    static std::optional<QByteArray> decodeCanonical(QByteArrayView text);
};

}  // namespace framewell::platform
