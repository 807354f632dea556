// A ".cube" file the user picks as a look: a refused file is an error with a
// reason; an accepted one has a size within the limits, exactly size^3
// finite entries and a real domain, and its look applies to a frame.

#include "FuzzInput.h"

#include "capture/recording/CubeLookRenderer.h"
#include "platform/media/PixelBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using framewell::CubeLookRenderer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto lut = CubeLookRenderer::parse(fuzz::bytes(data, size));
    if (!lut) {
        fuzz::require(!lut.error().isEmpty(), "a refused .cube file says why");
        return 0;
    }
    fuzz::require(lut->size >= 2 && lut->size <= CubeLookRenderer::maximumSize, "an accepted size is within limits");
    const auto points = static_cast<std::size_t>(lut->size);
    fuzz::require(lut->table.size() == 3 * points * points * points, "an accepted table has size^3 entries");
    fuzz::require(std::all_of(lut->table.begin(), lut->table.end(), [](float v) { return std::isfinite(v); }),
                  "an accepted table holds finite numbers");
    for (std::size_t c = 0; c < 3; ++c)
        fuzz::require(lut->domainMin[c] < lut->domainMax[c], "an accepted domain is not empty");

    // A small frame of every code: the look reaches the table's corners and
    // the points between them.
    const auto frame = framewell::platform::PixelBuffer::make(framewell::platform::PixelFormat::nv12, 16, 16);
    fuzz::require(frame != nullptr, "a small frame can be made");
    for (int p = 0; p < frame->planeCount(); ++p) {
        auto& plane = frame->plane(p);
        auto* bytes = reinterpret_cast<std::uint8_t*>(plane.data);
        for (std::size_t i = 0; i < plane.bytesPerRow * static_cast<std::size_t>(plane.height); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(p) * 13);
    }
    fuzz::require(CubeLookRenderer::effectFor(*lut)->apply(*frame, 1.0F), "an accepted look applies to a frame");
    return 0;
}
