#pragma once

#include <cstddef>

namespace framewell::platform::compute {

// Storage formats of a texture. Every format is read by kernels as
// normalised floats; the unsigned-normalised ones store
// round(clamp(v, 0, 1) × max) on write.
enum class TextureFormat {
    bgra8,      // 8-bit B G R A in memory, read as (r, g, b, a)
    bgra8Srgb,  // the same bytes tagged as sRGB-encoded (what the spatial upscaler refuses)
    r8,         // one 8-bit channel (a luma plane)
    rg8,        // two 8-bit channels (an interleaved CbCr plane)
    rgba8,      // 8-bit R G B A in memory (a packed 4:2:2 pair per texel)
    rgba16f,    // half floats, values outside 0..1 kept (extended-range working pictures)
    r16,        // one 16-bit unsigned-normalised channel (10-bit luma in the high bits)
    rg16,       // two 16-bit unsigned-normalised channels (10-bit CbCr)
};

constexpr std::size_t bytesPerTexel(TextureFormat format) {
    switch (format) {
    case TextureFormat::r8: return 1;
    case TextureFormat::rg8:
    case TextureFormat::r16: return 2;
    case TextureFormat::bgra8:
    case TextureFormat::bgra8Srgb:
    case TextureFormat::rgba8:
    case TextureFormat::rg16: return 4;
    case TextureFormat::rgba16f: return 8;
    }
    return 4;
}

// Largest width or height of a texture; the smallest is 1.
inline constexpr int maximumTextureSide = 8192;

}  // namespace framewell::platform::compute
