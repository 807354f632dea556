#include "imaging/enhancement/SpatialLumaSampling.h"

#include "platform/media/PixelBuffer.h"

#include <cstdint>

namespace framewell {

using platform::PixelFormat;

namespace {

std::uint8_t byteAt(const platform::PixelBuffer::Plane& plane, int row, int offset) {
    return std::to_integer<std::uint8_t>(plane.data[std::size_t(row) * plane.bytesPerRow + std::size_t(offset)]);
}

}  // namespace

std::optional<SpatialLumaSignature> lumaSignature(const platform::PixelBuffer& buffer) {
    const PixelFormat format = buffer.format();
    if (format == PixelFormat::p010 || buffer.width() < 8 || buffer.height() < 8) {
        return std::nullopt;
    }
    const platform::PixelBuffer::Plane& plane = buffer.plane(0);
    if (plane.data == nullptr) {
        return std::nullopt;
    }
    // The luma plane of NV12 has the buffer's size, like the single plane
    // of the packed formats.
    const int width = buffer.width();
    const int height = buffer.height();
    constexpr int side = int(SpatialLumaSignature::gridSide);
    std::array<std::uint8_t, SpatialLumaSignature::sampleCount> grid{};
    for (int i = 0; i < side; ++i) {
        const int row = (height * i + height / 2) / side;
        for (int j = 0; j < side; ++j) {
            const int column = (width * j + width / 2) / side;
            std::uint8_t luma = 0;
            switch (format) {
            case PixelFormat::nv12: luma = byteAt(plane, row, column); break;
            case PixelFormat::yuy2: luma = byteAt(plane, row, 2 * column); break;
            case PixelFormat::uyvy: luma = byteAt(plane, row, 2 * column + 1); break;
            case PixelFormat::bgra: {
                const int b = byteAt(plane, row, 4 * column);
                const int g = byteAt(plane, row, 4 * column + 1);
                const int r = byteAt(plane, row, 4 * column + 2);
                // The histogram bin of the weighted sum is sum / 4096, which
                // is the 8-bit value / 16 that fromGrid takes: whole-number
                // division by 256 and then by 16 is division by 4096.
                luma = std::uint8_t((19 * b + 183 * g + 54 * r) / 256);
                break;
            }
            case PixelFormat::p010: return std::nullopt;
            }
            grid[std::size_t(i * side + j)] = luma;
        }
    }
    return SpatialLumaSignature::fromGrid(grid);
}

}  // namespace framewell
