#pragma once

// Whole-row texel access for kernels that work a row at a time: decode a
// run of texels into planar float R, G, B arrays (or Float4 texels) and
// store planar rows back (or eight texels at a time from vectors), with
// 8-bit formats handled by vector loops instead of a format switch per
// texel. Other formats go through KernelTexture's per-texel read and
// write, so results are the same either way.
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

namespace framewell::platform::compute::RAVIK_KERNEL_ISA::rows {

inline constexpr float unorm8Scale = 1.0f / 255.0f;

// Byte positions of R, G and B inside a 32-bit little-endian texel word of
// an 8-bit four-channel format; `packed` false for any other format.
struct Layout8 {
    bool packed = false;
    int rShift = 0;
    int gShift = 0;
    int bShift = 0;
};

inline Layout8 layout8(TextureFormat format) {
    switch (format) {
    case TextureFormat::bgra8:
    case TextureFormat::bgra8Srgb: return {true, 16, 8, 0};
    case TextureFormat::rgba8: return {true, 0, 8, 16};
    default: return {};
    }
}

inline std::uint32_t loadWord(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The texel at p of a packed format, as KernelTexture::readUnchecked reads it.
inline Float4 texel8(const std::uint8_t* p, Layout8 l) {
    const std::uint32_t v = loadWord(p);
    return Float4{float(std::int32_t((v >> l.rShift) & 0xffu)), float(std::int32_t((v >> l.gShift) & 0xffu)),
                  float(std::int32_t((v >> l.bShift) & 0xffu)), float(std::int32_t(v >> 24))} *
           unorm8Scale;
}

// Eight floats at a time for the row loops, written with GCC vector
// extensions so that selects and conversions vectorise whatever the
// floating-point trapping rules (the baseline build runs them as two
// four-wide halves). The helpers keep kmath's NaN behaviour.
using Vec8 = float __attribute__((vector_size(32)));
using Int8 = std::int32_t __attribute__((vector_size(32)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
inline constexpr int lanes = 8;

// `n` rounded up to whole groups of lanes.
constexpr int roundUpToLanes(int n) { return (n + lanes - 1) / lanes * lanes; }

inline Vec8 load8(const float* p) {
    Vec8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store8(float* p, Vec8 v) { std::memcpy(p, &v, sizeof v); }
inline Vec8 splat8(float v) { return Vec8{v, v, v, v, v, v, v, v}; }
// kmath::vmin / vmax: the second operand where the comparison fails (NaN),
// which is what the x86 min and max instructions do.
inline Vec8 min8(Vec8 a, Vec8 b) {
#if defined(__AVX__)
    return __builtin_ia32_minps256(a, b);
#else
    return a < b ? a : b;
#endif
}
inline Vec8 max8(Vec8 a, Vec8 b) {
#if defined(__AVX__)
    return __builtin_ia32_maxps256(a, b);
#else
    return a > b ? a : b;
#endif
}
// kmath::clamp01 (NaN gives 0).
inline Vec8 clamp01(Vec8 v) { return min8(max8(v, splat8(0.0f)), splat8(1.0f)); }
// kmath::clampf (NaN passes through): x above hi gives hi, then x below lo gives lo.
inline Vec8 clampf(Vec8 x, float lo, float hi) { return max8(splat8(lo), min8(splat8(hi), x)); }
inline Vec8 abs8(Vec8 v) { return Vec8(Int8(v) & 0x7fffffff); }
// std::floor: truncation corrected downwards below 2^23, where every float
// is a whole number already (infinities and NaN included).
inline Vec8 floor8(Vec8 x) {
#if defined(__AVX__)
    return __builtin_ia32_roundps256(x, 0x09);  // towards −∞, no precision exception
#else
    const Vec8 truncated = __builtin_convertvector(__builtin_convertvector(x, Int8), Vec8);
    const Vec8 down = truncated > x ? truncated - 1.0f : truncated;
    return abs8(x) < splat8(8388608.0f) ? down : x;
#endif
}
inline Vec8 sqrt8(Vec8 v) {
#if defined(__AVX__)
    return __builtin_ia32_sqrtps256(v);
#else
    Vec8 out;
    for (int i = 0; i < lanes; ++i) {
        out[i] = std::sqrt(v[i]);
    }
    return out;
#endif
}
// table[index[i]] for each lane, a load each (the gather instruction is
// slower than that on some x86-64-v3 processors).
inline Vec8 lookup8(const float* table, Int8 index) {
    Vec8 out;
    for (int i = 0; i < lanes; ++i) {
        out[i] = table[index[i]];
    }
    return out;
}
// True when no lane of a comparison result is set.
inline bool noLane(Int8 mask) {
#if defined(__AVX__)
    return __builtin_ia32_movmskps256(std::bit_cast<Vec8>(mask)) == 0;
#else
    for (int i = 0; i < lanes; ++i) {
        if (mask[i] != 0) {
            return false;
        }
    }
    return true;
#endif
}
// round(clamp(v, 0, 1) × 255) as KernelTexture::write stores it.
inline Int8 unorm8(Vec8 v) { return __builtin_convertvector(clamp01(v) * 255.0f + 0.5f, Int8); }

// The two texels a bilinear sample at normalised coordinate `coord` blends
// along an axis of `size` texels, clamped into the picture, and the second
// one's weight, as KernelTexture::sample finds them: within 1/512 of a
// texel centre, that texel alone (weight 0).
struct BilinearTap {
    int first;
    int second;
    float fraction;
};

inline BilinearTap bilinearTap(float coord, int size) {
    float base = 0.0f;
    const float fraction = KernelTexture::texelPosition(coord, size, base);
    const auto clampIndex = [size](float i) { return i <= 0.0f ? 0 : (i >= float(size - 1) ? size - 1 : int(i)); };
    return BilinearTap{clampIndex(base), clampIndex(base + 1.0f), fraction};
}

// Splits texels [x0, x0 + count) of a row `width` texels wide into the
// part inside the picture, which `decode(first, n, at)` turns into outputs
// [at, at + n) from texel `first` on, and the clamped edges, which
// `copy(to, from)` fills from the nearest decoded output.
template <typename Decode, typename Copy>
void clampedRun(int width, int x0, int count, Decode decode, Copy copy) {
    if (count <= 0) {
        return;
    }
    const int iBegin = std::clamp(-x0, 0, count);
    const int iEnd = std::clamp(width - x0, iBegin, count);
    int first = iBegin;
    int last = iEnd - 1;
    if (iBegin == iEnd) {
        // Wholly outside: every output repeats one edge texel.
        decode(x0 < 0 ? 0 : width - 1, 1, 0);
        first = 0;
        last = 0;
    } else {
        decode(x0 + iBegin, iEnd - iBegin, iBegin);
    }
    for (int i = 0; i < first; ++i) {
        copy(i, first);
    }
    for (int i = last + 1; i < count; ++i) {
        copy(i, last);
    }
}

// Asks the processor to start loading texels [x0, x0 + count) of row y
// (both clamped into the picture) into the cache ahead of their use: rows
// worked through a column chunk at a time jump a whole row's pitch between
// short runs, which the hardware prefetchers follow late or not at all.
// `forWrite` readies the lines for storing. Kept out of line: a prefetch
// changes nothing the compiler can see, so once inlined (or analysed) the
// call would be dropped as having no effect.
[[gnu::noipa]] inline void prefetchTexels(const KernelTexture& t, int y, int x0, int count, bool forWrite = false) {
    if (t.width <= 0 || t.height <= 0 || y < 0 || y >= t.height) {
        return;
    }
    const int first = std::clamp(x0, 0, t.width - 1);
    const int last = std::clamp(x0 + count - 1, 0, t.width - 1);
    const std::size_t texel = bytesPerTexel(t.format);
    const auto* from = reinterpret_cast<const std::uint8_t*>(t.row(y)) + std::size_t(first) * texel;
    const std::size_t bytes = std::size_t(last - first + 1) * texel;
    for (std::size_t offset = 0; offset < bytes; offset += 64) {
        if (forWrite) {
            __builtin_prefetch(from + offset, 1);
        } else {
            __builtin_prefetch(from + offset);
        }
    }
}

// Texels [x0, x0 + count) of row y as planar floats clamped to 0..1, both
// coordinates clamped into the picture (clamp-to-edge addressing).
inline void loadRowRgb(const KernelTexture& t, int y, int x0, int count, float* __restrict r, float* __restrict g,
                       float* __restrict b) {
    const int row = std::clamp(y, 0, t.height - 1);
    const Layout8 l = layout8(t.format);
    const auto decode = [&](int first, int n, int at) {
        float* __restrict ri = r + at;
        float* __restrict gi = g + at;
        float* __restrict bi = b + at;
        if (l.packed) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(t.row(row)) + std::size_t(first) * 4;
            const int rs = l.rShift;
            const int gs = l.gShift;
            const int bs = l.bShift;
            int i = 0;
            // Eight texels at a time (a variable shift keeps the scalar
            // loop below from vectorising).
            for (; i + lanes <= n; i += lanes) {
                Int8 v;
                std::memcpy(&v, p + 4 * i, sizeof v);
                store8(ri + i, __builtin_convertvector((v >> rs) & 0xff, Vec8) * unorm8Scale);
                store8(gi + i, __builtin_convertvector((v >> gs) & 0xff, Vec8) * unorm8Scale);
                store8(bi + i, __builtin_convertvector((v >> bs) & 0xff, Vec8) * unorm8Scale);
            }
            for (; i < n; ++i) {
                const std::uint32_t v = loadWord(p + 4 * i);
                ri[i] = float(std::int32_t((v >> rs) & 0xffu)) * unorm8Scale;
                gi[i] = float(std::int32_t((v >> gs) & 0xffu)) * unorm8Scale;
                bi[i] = float(std::int32_t((v >> bs) & 0xffu)) * unorm8Scale;
            }
            return;
        }
        for (int i = 0; i < n; ++i) {
            const Float4 c = kmath::clamp01(t.readUnchecked(first + i, row));
            ri[i] = c[0];
            gi[i] = c[1];
            bi[i] = c[2];
        }
    };
    clampedRun(t.width, x0, count, decode, [&](int to, int from) {
        r[to] = r[from];
        g[to] = g[from];
        b[to] = b[from];
    });
}

// The same run of texels as Float4 (r, g, b, a), each clamped to 0..1.
inline void loadRowTexels(const KernelTexture& t, int y, int x0, int count, Float4* __restrict out) {
    const int row = std::clamp(y, 0, t.height - 1);
    const Layout8 l = layout8(t.format);
    const auto decode = [&](int first, int n, int at) {
        Float4* __restrict o = out + at;
        if (l.packed) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(t.row(row)) + std::size_t(first) * 4;
            const Int8 shifts{l.rShift, l.gShift, l.bShift, 24, l.rShift, l.gShift, l.bShift, 24};
            int i = 0;
            // Four texels at a time, each word spread over a Float4's lanes.
            for (; i + 4 <= n; i += 4) {
                Int4 words;
                std::memcpy(&words, p + 4 * i, sizeof words);
                const Int8 low = __builtin_shufflevector(words, words, 0, 0, 0, 0, 1, 1, 1, 1);
                const Int8 high = __builtin_shufflevector(words, words, 2, 2, 2, 2, 3, 3, 3, 3);
                const Vec8 fl = __builtin_convertvector((low >> shifts) & 0xff, Vec8) * unorm8Scale;
                const Vec8 fh = __builtin_convertvector((high >> shifts) & 0xff, Vec8) * unorm8Scale;
                std::memcpy(o + i, &fl, sizeof fl);
                std::memcpy(o + i + 2, &fh, sizeof fh);
            }
            for (; i < n; ++i) {
                o[i] = texel8(p + 4 * i, l);
            }
            return;
        }
        for (int i = 0; i < n; ++i) {
            o[i] = kmath::clamp01(t.readUnchecked(first + i, row));
        }
    };
    clampedRun(t.width, x0, count, decode, [&](int to, int from) { out[to] = out[from]; });
}

// Writes texels of one row with alpha 1, eight at a time, exactly as
// KernelTexture::write: packed 8-bit formats straight from the vectors,
// other formats texel by texel.
class RowWriter {
public:
    RowWriter(KernelTexture& t, int y) : texture_(t), y_(y), layout_(layout8(t.format)) {
        bytes_ = reinterpret_cast<std::uint8_t*>(t.row(y));
    }

    // Texels x .. x + lanes − 1.
    void put8(int x, Vec8 r, Vec8 g, Vec8 b) { store<false>(x, lanes, r, g, b); }

    // Texels x .. x + min(count, lanes) − 1 from the leading lanes.
    void put(int x, int count, Vec8 r, Vec8 g, Vec8 b) { store<false>(x, count, r, g, b); }

    // The same with every value clamped to 0..1 first (kmath::clamp01), for
    // results that are clamped anyway: 8-bit formats get the clamp from
    // their conversion.
    void put8Clamped(int x, Vec8 r, Vec8 g, Vec8 b) { store<true>(x, lanes, r, g, b); }
    void putClamped(int x, int count, Vec8 r, Vec8 g, Vec8 b) { store<true>(x, count, r, g, b); }

private:
    template <bool Clamp>
    void store(int x, int count, Vec8 r, Vec8 g, Vec8 b) {
        if (layout_.packed) {
            const Int8 v = packed(r, g, b);
            std::uint8_t* p = bytes_ + std::size_t(x) * 4;
            if (count >= lanes) {
                std::memcpy(p, &v, sizeof v);
                return;
            }
            for (int i = 0; i < count; ++i) {
                const std::int32_t texel = v[i];
                std::memcpy(p + 4 * i, &texel, sizeof texel);
            }
            return;
        }
        if constexpr (Clamp) {
            writeTexels(x, std::min(count, lanes), clamp01(r), clamp01(g), clamp01(b));
        } else {
            writeTexels(x, std::min(count, lanes), r, g, b);
        }
    }

    Int8 packed(Vec8 r, Vec8 g, Vec8 b) const {
        return unorm8(r) << layout_.rShift | unorm8(g) << layout_.gShift | unorm8(b) << layout_.bShift |
               std::int32_t(0xff000000u);
    }

    void writeTexels(int x, int count, Vec8 r, Vec8 g, Vec8 b) {
        for (int i = 0; i < count; ++i) {
            texture_.write(x + i, y_, Float4{r[i], g[i], b[i], 1.0f});
        }
    }

    KernelTexture& texture_;
    int y_;
    Layout8 layout_;
    std::uint8_t* bytes_;
};

// Stores planar R, G, B with alpha 1 into texels [x0, x0 + count) of row
// y, which must lie inside the picture, exactly as KernelTexture::write.
inline void storeRowRgb(KernelTexture& t, int y, int x0, int count, const float* __restrict r,
                        const float* __restrict g, const float* __restrict b) {
    RowWriter writer(t, y);
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        writer.put8(x0 + i, load8(r + i), load8(g + i), load8(b + i));
    }
    if (i < count) {
        Vec8 tailR = splat8(0.0f);
        Vec8 tailG = tailR;
        Vec8 tailB = tailR;
        for (int k = 0; k < count - i; ++k) {
            tailR[k] = r[i + k];
            tailG[k] = g[i + k];
            tailB[k] = b[i + k];
        }
        writer.put(x0 + i, count - i, tailR, tailG, tailB);
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA::rows
