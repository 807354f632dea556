#include "platform/capture/CaptureFourCC.h"

#include <array>

namespace framewell::platform {
namespace {

constexpr std::uint32_t code(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
           (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}

struct Mapping {
    std::uint32_t v4l2;
    const char* name;
};

constexpr std::array<Mapping, 4> mappings{{
    {code('N', 'V', '1', '2'), "420v"},
    {code('Y', 'U', 'Y', 'V'), "yuvs"},
    {code('U', 'Y', 'V', 'Y'), "2vuy"},
    {code('M', 'J', 'P', 'G'), "dmb1"},
}};

}  // namespace

QString CaptureFourCC::nameForV4l2(std::uint32_t pixelFormat) {
    for (const auto& m : mappings)
        if (m.v4l2 == pixelFormat) return QString::fromLatin1(m.name);
    QString text;
    for (int i = 0; i < 4; ++i) {
        const auto byte = std::uint8_t((pixelFormat >> (8 * i)) & 0xFF);
        if (byte == 0) break;
        text += (byte >= 0x20 && byte < 0x7F) ? QChar(char16_t(byte)) : QLatin1Char('?');
    }
    return text;
}

std::uint32_t CaptureFourCC::v4l2ForName(const QString& name) {
    for (const auto& m : mappings)
        if (name == QLatin1String(m.name)) return m.v4l2;
    if (name == QLatin1String("MJPG")) return code('M', 'J', 'P', 'G');
    if (name.size() != 4) return 0;
    const QByteArray bytes = name.toLatin1();
    return code(bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::uint32_t CaptureFourCC::mediaSubtypeCode(const QString& name) {
    const QByteArray bytes = name.toLatin1();
    if (bytes.size() != 4) {
        return 0;
    }
    std::uint32_t code = 0;
    for (const char byte : bytes) {
        code = (code << 8) | static_cast<std::uint8_t>(byte);
    }
    return code;
}

}  // namespace framewell::platform
