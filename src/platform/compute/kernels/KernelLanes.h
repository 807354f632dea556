#pragma once

// Neighbouring pixels of a row side by side, one per vector lane, for
// kernels whose per-pixel arithmetic has no branches: the arithmetic runs
// on whole registers, eight pixels in an AVX register on x86-64-v3, four
// in an SSE register on the baseline. Included only by kernel sources;
// everything lives in the namespace of the instruction-set build.
#include "platform/compute/kernels/KernelMath.h"
#include "platform/compute/kernels/KernelTexture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#ifndef RAVIK_KERNEL_ISA
#error "kernel sources are compiled with RAVIK_KERNEL_ISA set"
#endif

namespace framewell::platform::compute::RAVIK_KERNEL_ISA::lanes {

#if defined(__AVX__)
constexpr int kLanes = 8;
#else
constexpr int kLanes = 4;
#endif
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
using LaneBits = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));

// Colours are finite (clamped on read), so plain comparisons stand in for
// fmin and fmax.
inline Lanes broadcast(float v) { return Lanes{} + v; }
inline Lanes lanesMin(Lanes a, Lanes b) { return a < b ? a : b; }
inline Lanes lanesMax(Lanes a, Lanes b) { return a > b ? a : b; }
inline Lanes lanesAbs(Lanes a) { return lanesMax(a, -a); }
inline Lanes lanesClamp(Lanes x, Lanes lo, Lanes hi) { return lanesMin(lanesMax(x, lo), hi); }
inline Lanes lanesClamp01(Lanes x) { return lanesClamp(x, broadcast(0.0f), broadcast(1.0f)); }
inline Lanes lanesMix(Lanes a, Lanes b, Lanes t) { return a + (b - a) * t; }
inline Lanes lanesSmoothstep(float e0, float e1, Lanes x) {
    const Lanes t = lanesClamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}
inline Lanes lanesSqrt(Lanes x) {
    for (int i = 0; i < kLanes; ++i) {
        x[i] = std::sqrt(x[i]);
    }
    return x;
}
inline bool anyLane(LaneBits mask) {
    for (int i = 0; i < kLanes; ++i) {
        if (mask[i] != 0) {
            return true;
        }
    }
    return false;
}

// sRGB encoding of linear values in 0..1, a lane each: the shared curve with its
// power evaluated as exp2(log2(l) / 2.4) on whole vectors (log2 by the
// atanh series, exp2 by its Taylor series, both to float precision), which
// keeps within 2e-7 of kmath::linearToSrgb at a fraction of its cost.
inline Lanes lanesLinearToSrgb(Lanes l) {
    // log2: l = m × 2^e with m in [√½, √2).
    const LaneBits bits = std::bit_cast<LaneBits>(lanesMax(l, broadcast(1e-30f)));
    LaneBits exponent = ((bits >> 23) & 0xff) - 127;
    Lanes m = std::bit_cast<Lanes>((bits & 0x7fffff) | 0x3f800000);
    const LaneBits high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    exponent = high ? exponent + 1 : exponent;
    const Lanes s = (m - 1.0f) / (m + 1.0f);
    const Lanes s2 = s * s;
    constexpr float k = 2.0f / 0.693147181f;
    const Lanes log2m = s * (k + s2 * (k / 3.0f + s2 * (k / 5.0f + s2 * (k / 7.0f + s2 * (k / 9.0f)))));
    const Lanes y = (__builtin_convertvector(exponent, Lanes) + log2m) * (1.0f / 2.4f);
    // exp2: y = n + f with f in [−½, ½); y lies in −53..0 here.
    const LaneBits n = __builtin_convertvector(y + 64.5f, LaneBits) - 64;
    const Lanes z = (y - __builtin_convertvector(n, Lanes)) * 0.693147181f;
    const Lanes series =
        1.0f +
        z * (1.0f +
             z * (0.5f + z * (1.0f / 6.0f +
                              z * (1.0f / 24.0f + z * (1.0f / 120.0f + z * (1.0f / 720.0f + z * (1.0f / 5040.0f)))))));
    const Lanes power = series * std::bit_cast<Lanes>((n + 127) << 23);
    const Lanes encoded = l < 0.0031308f ? 12.92f * l : 1.055f * power - 0.055f;
    return lanesClamp01(encoded);
}

// A colour per lane, a vector per channel.
struct Rgb {
    Lanes r, g, b;

    void set(int lane, Float4 c) {
        r[lane] = c[0];
        g[lane] = c[1];
        b[lane] = c[2];
    }
    Float4 at(int lane) const { return Float4{r[lane], g[lane], b[lane], 1.0f}; }
};

// The same operation on each channel: f gets the channel's member.
template <typename F>
Rgb eachChannel(F f) {
    return Rgb{f(&Rgb::r), f(&Rgb::g), f(&Rgb::b)};
}

inline Lanes lumaOf(const Rgb& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
inline Lanes largestOf(const Rgb& c) { return lanesMax(c.r, lanesMax(c.g, c.b)); }
inline Lanes smallestOf(const Rgb& c) { return lanesMin(c.r, lanesMin(c.g, c.b)); }

// Columns a row band is processed in, so that a few decoded rows of a
// chunk stay on the stack and in the first-level cache.
constexpr int kChunk = 256;
static_assert(kChunk % kLanes == 0);
// A texel each side of the chunk, and whole blocks past its end.
constexpr int kRowFloats = kChunk + 2 + kLanes;

// Where R, G, B and A sit in a texel of the 8-bit four-channel formats,
// which rows read and write directly instead of texel by texel.
struct ByteOrder {
    int r, g, b, a;
};
inline bool byteOrderOf(TextureFormat format, ByteOrder& order) {
    switch (format) {
    case TextureFormat::bgra8:
    case TextureFormat::bgra8Srgb: order = {2, 1, 0, 3}; return true;
    case TextureFormat::rgba8: order = {0, 1, 2, 3}; return true;
    default: return false;
    }
}

// round(clamp(v, 0, 1) × 255) per lane, NaN giving 0, as KernelTexture
// stores 8-bit channels.
inline LaneBits unorm8(Lanes v) {
    return __builtin_convertvector(lanesMin(lanesMax(v, broadcast(0.0f)), broadcast(1.0f)) * 255.0f + 0.5f, LaneBits);
}

// Writes lanes 0..count − 1 of c, opaque, at (x0 + lane, y).
inline void storeLanes(KernelTexture& t, int x0, int y, const Rgb& c, int count) {
    ByteOrder o;
    if (!byteOrderOf(t.format, o)) {
        for (int lane = 0; lane < count; ++lane) {
            t.write(x0 + lane, y, c.at(lane));
        }
        return;
    }
    const LaneBits r = unorm8(c.r);
    const LaneBits g = unorm8(c.g);
    const LaneBits b = unorm8(c.b);
    auto* p = reinterpret_cast<std::uint8_t*>(t.row(y)) + std::size_t(x0) * 4;
    for (int lane = 0; lane < count; ++lane, p += 4) {
        p[o.r] = std::uint8_t(r[lane]);
        p[o.g] = std::uint8_t(g[lane]);
        p[o.b] = std::uint8_t(b[lane]);
        p[o.a] = 255;
    }
}

// One decoded row of a column chunk, a plane per channel; entry i holds
// column x0 − 1 + i.
struct RowPlanes {
    float r[kRowFloats];
    float g[kRowFloats];
    float b[kRowFloats];

    void set(int i, Float4 c) {
        r[i] = c[0];
        g[i] = c[1];
        b[i] = c[2];
    }
    Float4 at(int i) const { return Float4{r[i], g[i], b[i], 1.0f}; }
    // 8-bit texels with R, G, B at the given byte offsets: the same values
    // KernelTexture::read gives, already within 0..1. The columns inside
    // the picture run without clamping.
    template <int R, int G, int B>
    void decodeBytes(const KernelTexture& t, int yy, int x0, int count) {
        constexpr float k8 = 1.0f / 255.0f;
        const auto* row = reinterpret_cast<const std::uint8_t*>(t.row(yy));
        const auto texel = [&](int i, const std::uint8_t* p) {
            r[i] = float(p[R]) * k8;
            g[i] = float(p[G]) * k8;
            b[i] = float(p[B]) * k8;
        };
        const int first = std::clamp(1 - x0, 0, count);             // first i with x0 − 1 + i ≥ 0
        const int last = std::clamp(t.width + 1 - x0, first, count);  // first i with x0 − 1 + i ≥ width
        for (int i = 0; i < first; ++i) {
            texel(i, row);
        }
        const std::uint8_t* p = row + std::size_t(x0 - 1 + first) * 4;
        for (int i = first; i < last; ++i, p += 4) {
            texel(i, p);
        }
        for (int i = last; i < count; ++i) {
            texel(i, row + std::size_t(t.width - 1) * 4);
        }
    }

    Rgb load(int i) const {
        Rgb out;
        std::memcpy(&out.r, r + i, sizeof(Lanes));
        std::memcpy(&out.g, g + i, sizeof(Lanes));
        std::memcpy(&out.b, b + i, sizeof(Lanes));
        return out;
    }

    // The texels (x0 − 1 + i, y) for i = 0..count − 1, coordinates clamped
    // into the picture, each clamped to 0..1.
    void decode(const KernelTexture& t, int y, int x0, int count) {
        const int yy = std::clamp(y, 0, t.height - 1);
        if (t.format == TextureFormat::bgra8 || t.format == TextureFormat::bgra8Srgb) {
            decodeBytes<2, 1, 0>(t, yy, x0, count);
            return;
        }
        if (t.format == TextureFormat::rgba8) {
            decodeBytes<0, 1, 2>(t, yy, x0, count);
            return;
        }
        for (int i = 0; i < count; ++i) {
            set(i, kmath::clamp01(t.readUnchecked(std::clamp(x0 - 1 + i, 0, t.width - 1), yy)));
        }
    }
};

inline Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA::lanes
