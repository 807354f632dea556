#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

namespace framewell::platform {

// The SHA-256 digest of a byte sequence. Digests are written and compared as
// their 64 lower-case hexadecimal digits.
class Sha256Digest {
public:
    static constexpr std::size_t byteCount = 32;

    // The digest of `bytes` (any length, also empty).
    static Sha256Digest of(QByteArrayView bytes);

    const std::array<std::uint8_t, byteCount>& bytes() const { return bytes_; }
    QByteArray toByteArray() const;

    // Each byte as two lower-case hexadecimal digits, in order: 64 digits.
    QString hexString() const;

    bool operator==(const Sha256Digest&) const = default;

private:
    std::array<std::uint8_t, byteCount> bytes_{};
};

}  // namespace framewell::platform
