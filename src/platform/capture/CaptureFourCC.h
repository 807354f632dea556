#pragma once

#include <QString>

#include <cstdint>

namespace framewell::platform {

// Four-character names of pixel formats. V4L2 codes are little-endian
// ('Y','U','Y','V' = 'Y' | 'U'<<8 | ...); the rest of the system names the
// common formats by their capture-framework codes.
class CaptureFourCC {
public:
    // NV12 → "420v", YUYV → "yuvs", UYVY → "2vuy", MJPG → "dmb1"; anything
    // else as its four characters (bytes outside printable ASCII become '?',
    // trailing zero bytes end the text).
    static QString nameForV4l2(std::uint32_t pixelFormat);
    // The inverse of nameForV4l2 for the mapped names and for plain
    // four-character texts; 0 for a text that is not four characters.
    static std::uint32_t v4l2ForName(const QString& name);
    // The capture-framework code of a four-character name, most significant
    // byte first ("420v" → 0x34323076); 0 for a text that is not four
    // characters.
    static std::uint32_t mediaSubtypeCode(const QString& name);
};

}  // namespace framewell::platform
