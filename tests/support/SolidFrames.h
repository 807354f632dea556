#pragma once

#include "platform/media/PixelBuffer.h"

#include <QRgb>

#include <cstdint>
#include <cstring>
#include <memory>

namespace framewell::test {

// A frame of one colour: NV12 from Y/Cb/Cr (with the given colorimetry),
// BGRA from an RGB value with opaque alpha.
inline std::shared_ptr<platform::PixelBuffer> nv12Frame(int width, int height, std::uint8_t y, std::uint8_t cb,
                                                        std::uint8_t cr, platform::Colorimetry colorimetry = {}) {
    auto frame = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    const platform::PixelBuffer::Plane& luma = frame->plane(0);
    std::memset(luma.data, y, luma.bytesPerRow * std::size_t(luma.height));
    const platform::PixelBuffer::Plane& chroma = frame->plane(1);
    for (int row = 0; row < chroma.height; ++row) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(chroma.data + std::size_t(row) * chroma.bytesPerRow);
        for (int pair = 0; pair < chroma.width; ++pair) {
            bytes[2 * pair] = cb;
            bytes[2 * pair + 1] = cr;
        }
    }
    frame->setColorimetry(colorimetry);
    return frame;
}

inline std::shared_ptr<platform::PixelBuffer> bgraFrame(int width, int height, QRgb colour) {
    auto frame = platform::PixelBuffer::make(platform::PixelFormat::bgra, width, height);
    const platform::PixelBuffer::Plane& plane = frame->plane(0);
    for (int row = 0; row < height; ++row) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(plane.data + std::size_t(row) * plane.bytesPerRow);
        for (int x = 0; x < width; ++x) {
            bytes[4 * x] = std::uint8_t(qBlue(colour));
            bytes[4 * x + 1] = std::uint8_t(qGreen(colour));
            bytes[4 * x + 2] = std::uint8_t(qRed(colour));
            bytes[4 * x + 3] = 255;
        }
    }
    return frame;
}

}  // namespace framewell::test
