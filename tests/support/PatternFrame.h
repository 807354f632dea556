#pragma once

#include "platform/media/PixelBuffer.h"

#include <cstddef>
#include <memory>

namespace framewell::test {

// A frame whose every plane holds a diagonal ramp of mid-range bytes
// (luma gradients, a chroma tint), so every kernel it meets changes it.
inline std::shared_ptr<platform::PixelBuffer> patternFrame(platform::PixelFormat format, int width, int height) {
    auto frame = platform::PixelBuffer::make(format, width, height);
    for (int plane = 0; plane < frame->planeCount(); ++plane) {
        const platform::PixelBuffer::Plane& p = frame->plane(plane);
        for (int y = 0; y < p.height; ++y) {
            for (std::size_t x = 0; x < p.bytesPerRow; ++x) {
                p.data[std::size_t(y) * p.bytesPerRow + x] = std::byte((x * 3 + std::size_t(y) * 5 + 40) % 220);
            }
        }
    }
    return frame;
}

}  // namespace framewell::test
