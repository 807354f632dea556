#pragma once

#include "platform/compute/TextureFormat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The kernels are compiled once per instruction set. Inline code they
// share with the rest of the program (the texture accessors below, the
// maths in KernelMath.h) gets a per-build ABI tag in kernel sources, so an
// out-of-line copy made for x86-64-v3 has its own symbol and can never be
// the one the linker keeps for the baseline or host code.
#if defined(RAVIK_KERNEL_ISA)
#define RAVIK_KERNEL_STRINGIFY_(x) #x
#define RAVIK_KERNEL_STRINGIFY(x) RAVIK_KERNEL_STRINGIFY_(x)
#define RAVIK_PER_ISA __attribute__((abi_tag(RAVIK_KERNEL_STRINGIFY(RAVIK_KERNEL_ISA))))
#else
#define RAVIK_PER_ISA
#endif

namespace framewell::platform::compute {

// Four floats with per-channel arithmetic, in (r, g, b, a) order whatever
// the storage order. GCC vector extensions: +, −, ×, ÷ act per channel and a
// scalar operand is broadcast.
using Float4 = float __attribute__((vector_size(16)));

RAVIK_PER_ISA inline Float4 float4(float r, float g, float b, float a = 1.0f) { return Float4{r, g, b, a}; }
RAVIK_PER_ISA inline Float4 splat(float v) { return Float4{v, v, v, v}; }

// A texture as a kernel sees it: plain memory, no ownership. Reads outside
// the picture repeat the edge texel (clamp-to-edge addressing).
struct KernelTexture {
    std::byte* data = nullptr;
    std::size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::bgra8;

    RAVIK_PER_ISA const std::byte* row(int y) const { return data + std::size_t(y) * bytesPerRow; }
    RAVIK_PER_ISA std::byte* row(int y) { return data + std::size_t(y) * bytesPerRow; }

    // The texel at (x, y), coordinates clamped into the picture; channels a
    // format lacks read as 0 (alpha as 1).
    RAVIK_PER_ISA Float4 read(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return readUnchecked(x, y);
    }

    RAVIK_PER_ISA Float4 readUnchecked(int x, int y) const {
        const auto* p = reinterpret_cast<const std::uint8_t*>(row(y)) + std::size_t(x) * bytesPerTexel(format);
        constexpr float k8 = 1.0f / 255.0f;
        constexpr float k16 = 1.0f / 65535.0f;
        switch (format) {
        case TextureFormat::bgra8:
        case TextureFormat::bgra8Srgb: return Float4{float(p[2]), float(p[1]), float(p[0]), float(p[3])} * k8;
        case TextureFormat::rgba8: return Float4{float(p[0]), float(p[1]), float(p[2]), float(p[3])} * k8;
        case TextureFormat::r8: return Float4{float(p[0]) * k8, 0.0f, 0.0f, 1.0f};
        case TextureFormat::rg8: return Float4{float(p[0]) * k8, float(p[1]) * k8, 0.0f, 1.0f};
        case TextureFormat::r16: return Float4{float(load16(p)) * k16, 0.0f, 0.0f, 1.0f};
        case TextureFormat::rg16: return Float4{float(load16(p)) * k16, float(load16(p + 2)) * k16, 0.0f, 1.0f};
        case TextureFormat::rgba16f: {
            _Float16 h[4];
            std::memcpy(h, p, sizeof h);
            return Float4{float(h[0]), float(h[1]), float(h[2]), float(h[3])};
        }
        }
        return splat(0.0f);
    }

    // Bilinear filtering with clamp-to-edge addressing at normalised
    // coordinates; texel centres lie at ((x + 0.5) / width, (y + 0.5) / height).
    // A coordinate within 1/512 of a texel centre reads that texel alone,
    // as filtering hardware with 8-bit sub-texel precision does.
    RAVIK_PER_ISA Float4 sample(float u, float v) const {
        return sampleTexels(u, v, [this](int x, int y) { return readUnchecked(x, y); });
    }

    // The texel at or left of a normalised coordinate (in `base`, not yet
    // clamped) and the weight of the next one; within 1/512 of a texel
    // centre that texel alone (weight 0).
    RAVIK_PER_ISA static float texelPosition(float coord, int size, float& base) {
        const float t = coord * float(size) - 0.5f;
        base = std::floor(t);
        const float fraction = t - base;
        constexpr float snap = 1.0f / 512.0f;
        if (fraction < snap) {
            return 0.0f;
        }
        if (fraction > 1.0f - snap) {
            base += 1.0f;
            return 0.0f;
        }
        return fraction;
    }

    // The same filtering over the texels `texel(x, y)` returns (coordinates
    // inside the picture), for kernels that read their format faster.
    template <typename TexelReader>
    RAVIK_PER_ISA Float4 sampleTexels(float u, float v, TexelReader texel) const {
        float fx0 = 0.0f;
        float fy0 = 0.0f;
        const float fx = texelPosition(u, width, fx0);
        const float fy = texelPosition(v, height, fy0);
        const int x0 = clampIndex(fx0, width);
        const int y0 = clampIndex(fy0, height);
        if (fx == 0.0f && fy == 0.0f) {
            return texel(x0, y0);
        }
        const int x1 = clampIndex(fx0 + 1.0f, width);
        const int y1 = clampIndex(fy0 + 1.0f, height);
        const Float4 top = texel(x0, y0) * (1.0f - fx) + texel(x1, y0) * fx;
        if (fy == 0.0f) {
            return top;
        }
        const Float4 bottom = texel(x0, y1) * (1.0f - fx) + texel(x1, y1) * fx;
        return top * (1.0f - fy) + bottom * fy;
    }

    // Stores a colour at (x, y), which must lie inside the picture.
    RAVIK_PER_ISA void write(int x, int y, Float4 c) {
        auto* p = reinterpret_cast<std::uint8_t*>(row(y)) + std::size_t(x) * bytesPerTexel(format);
        switch (format) {
        case TextureFormat::bgra8:
        case TextureFormat::bgra8Srgb:
            p[0] = unorm8(c[2]);
            p[1] = unorm8(c[1]);
            p[2] = unorm8(c[0]);
            p[3] = unorm8(c[3]);
            return;
        case TextureFormat::rgba8:
            p[0] = unorm8(c[0]);
            p[1] = unorm8(c[1]);
            p[2] = unorm8(c[2]);
            p[3] = unorm8(c[3]);
            return;
        case TextureFormat::r8: p[0] = unorm8(c[0]); return;
        case TextureFormat::rg8:
            p[0] = unorm8(c[0]);
            p[1] = unorm8(c[1]);
            return;
        case TextureFormat::r16: store16(p, unorm16(c[0])); return;
        case TextureFormat::rg16:
            store16(p, unorm16(c[0]));
            store16(p + 2, unorm16(c[1]));
            return;
        case TextureFormat::rgba16f: {
            const _Float16 h[4] = {_Float16(c[0]), _Float16(c[1]), _Float16(c[2]), _Float16(c[3])};
            std::memcpy(p, h, sizeof h);
            return;
        }
        }
    }

    RAVIK_PER_ISA static std::uint8_t unorm8(float v) {
        // NaN fails both comparisons and stores 0.
        const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        return std::uint8_t(c * 255.0f + 0.5f);
    }

private:
    RAVIK_PER_ISA static int clampIndex(float i, int size) {
        return i <= 0.0f ? 0 : (i >= float(size - 1) ? size - 1 : int(i));
    }
    RAVIK_PER_ISA static std::uint16_t load16(const std::uint8_t* p) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    RAVIK_PER_ISA static void store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
    RAVIK_PER_ISA static std::uint16_t unorm16(float v) {
        const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        return std::uint16_t(c * 65535.0f + 0.5f);
    }
};

}  // namespace framewell::platform::compute
