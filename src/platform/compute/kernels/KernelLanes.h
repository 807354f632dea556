#pragma once

// Neighbouring pixels of a row side by side, one per vector lane, for
// kernels whose per-pixel arithmetic has no branches: the arithmetic runs
// on whole registers, eight pixels in an AVX register on x86-64-v3, four
// in an SSE register on the baseline. Included only by kernel sources;
// everything lives in the namespace of the instruction-set build.
#include "platform/compute/kernels/KernelDispatch.h"
#include "platform/compute/kernels/KernelMath.h"
#include "platform/compute/kernels/KernelRows.h"
#include "platform/compute/kernels/KernelTexture.h"
#include "platform/compute/kernels/PlanarRow.h"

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
// The min and max instructions select exactly as these comparisons do
// (the second operand when they fail); spelled out so that the compiler
// emits one instruction rather than a compare and a blend.
#if defined(__AVX__)
inline Lanes lanesMin(Lanes a, Lanes b) { return __builtin_ia32_minps256(a, b); }
inline Lanes lanesMax(Lanes a, Lanes b) { return __builtin_ia32_maxps256(a, b); }
#else
inline Lanes lanesMin(Lanes a, Lanes b) { return __builtin_ia32_minps(a, b); }
inline Lanes lanesMax(Lanes a, Lanes b) { return __builtin_ia32_maxps(a, b); }
#endif
inline Lanes lanesAbs(Lanes a) { return lanesMax(a, -a); }
inline Lanes lanesClamp(Lanes x, Lanes lo, Lanes hi) { return lanesMin(lanesMax(x, lo), hi); }
inline Lanes lanesClamp01(Lanes x) { return lanesClamp(x, broadcast(0.0f), broadcast(1.0f)); }
inline Lanes lanesMix(Lanes a, Lanes b, Lanes t) { return a + (b - a) * t; }
// The edges are constants, so the division becomes a multiplication by
// their reciprocal (within a rounding step of kmath::smoothstepf).
inline Lanes lanesSmoothstep(float e0, float e1, Lanes x) {
    const Lanes t = lanesClamp01((x - e0) * (1.0f / (e1 - e0)));
    return t * t * (3.0f - 2.0f * t);
}
// std::floor (truncation corrected downwards below 2^23, where every
// float is a whole number already).
inline Lanes lanesFloor(Lanes x) {
#if defined(__AVX__)
    return rows::floor8(x);
#else
    const Lanes truncated = __builtin_convertvector(__builtin_convertvector(x, LaneBits), Lanes);
    const Lanes down = truncated > x ? truncated - 1.0f : truncated;
    return lanesAbs(x) < 8388608.0f ? down : x;
#endif
}
// The square root instruction, exact as std::sqrt.
inline Lanes lanesSqrt(Lanes x) {
#if defined(__AVX__)
    return rows::sqrt8(x);
#else
    return __builtin_ia32_sqrtps(x);
#endif
}
// Bit i set when lane i of a comparison result is true.
inline unsigned laneBits(LaneBits mask) {
#if defined(__AVX__)
    return unsigned(__builtin_ia32_movmskps256(std::bit_cast<Lanes>(mask)));
#else
    return unsigned(__builtin_ia32_movmskps(std::bit_cast<Lanes>(mask)));
#endif
}
inline bool anyLane(LaneBits mask) { return laneBits(mask) != 0; }

// table[index] for each lane, index in 0..7: a permutation of a register
// where AVX2 has one.
inline Lanes lanesFromTable8(const float* table, LaneBits index) {
#if defined(__AVX2__)
    Lanes entries;
    std::memcpy(&entries, table, sizeof entries);
    return __builtin_ia32_permvarsf256(entries, index);
#else
    Lanes out;
    for (int i = 0; i < kLanes; ++i) {
        out[i] = table[index[i] & 7];
    }
    return out;
#endif
}

// sRGB encoding of linear values in 0..1, a lane each: the shared curve
// with its power split along the float's exponent, l = m × 2^e with m in
// [1, 2), as l^(1/2.4) = m^(5/12) × 2^(5e/12): a degree-7 polynomial for
// the first factor (Chebyshev fit, relative error 3e-8) and a table of the
// second (e from −15 to 0; below 2^−9 the curve is linear anyway). Short
// dependency chains and no division keep it a fraction of the cost of the
// power function, within 4e-7 of kmath::linearToSrgb.
inline Lanes lanesLinearToSrgb(Lanes l) {
    const LaneBits bits = std::bit_cast<LaneBits>(l);
    const Lanes m = std::bit_cast<Lanes>((bits & 0x7fffff) | 0x3f800000);
    LaneBits down = 127 - ((bits >> 23) & 0xff);  // −e
    down = down < 0 ? LaneBits{} : (down > 15 ? LaneBits{} + 15 : down);
    // m^(5/12) in t = 2m − 3, by Estrin's scheme.
    const Lanes t = 2.0f * m - 3.0f;
    const Lanes t2 = t * t;
    const Lanes t4 = t2 * t2;
    const Lanes low = (1.184053659439087f + 0.16445185244083405f * t) +
                      (-0.01598917879164219f + 0.002813201630488038f * t) * t2;
    const Lanes high = (-0.0006015966064296663f + 0.00014313391875475645f * t) +
                       (-4.28832063334994e-05f + 1.1733390238077845e-05f * t) * t2;
    const Lanes mantissaPower = low + high * t4;
    // 2^(−5k/12) for k = 0..15.
    constexpr float scales[16] = {1.0f,
                                  0.7491535544395447f,
                                  0.5612310171127319f,
                                  0.4204482138156891f,
                                  0.31498026847839355f,
                                  0.23596857488155365f,
                                  0.1767766922712326f,
                                  0.13243289291858673f,
                                  0.09921256452798843f,
                                  0.07432544231414795f,
                                  0.05568116903305054f,
                                  0.04171374440193176f,
                                  0.03125f,
                                  0.02341104857623577f,
                                  0.017538469284772873f,
                                  0.013139006681740284f};
    const Lanes scale = down < 8 ? lanesFromTable8(scales, down) : lanesFromTable8(scales + 8, down - 8);
    const Lanes encoded = l < 0.0031308f ? 12.92f * l : 1.055f * (mantissaPower * scale) - 0.055f;
    return lanesClamp01(encoded);
}

// sRGB decoding of gamma values in 0..1 into 0..1, a lane each, split the
// same way: past the linear segment x = (s + 0.055) / 1.055 = m × 2^e lies
// in [0.053, 1], and x^2.4 = m^2.4 × 2^(2.4e), a degree-5 polynomial for the
// first factor (Chebyshev fit, relative error 7e-7) and a table of the
// second (e from −5 to 0). Within 1e-6 of kmath::srgbToLinear, without the
// power function's cost: a resampled picture decodes every sample.
inline Lanes lanesSrgbToLinear(Lanes s) {
    const Lanes x = (s + 0.055f) * (1.0f / 1.055f);
    const LaneBits bits = std::bit_cast<LaneBits>(x);
    const Lanes m = std::bit_cast<Lanes>((bits & 0x7fffff) | 0x3f800000);
    // −e, within 0..5 for s in 0..1 (the table lookup keeps any index
    // inside the table).
    const LaneBits down = 127 - ((bits >> 23) & 0xff);
    // m^2.4 in t = 2m − 3, by Estrin's scheme.
    const Lanes t = 2.0f * m - 3.0f;
    const Lanes t2 = t * t;
    const Lanes low = (2.646177291870117f + 2.1169424057006836f * t) +
                      (0.49396318197250366f + 0.021951744332909584f * t) * t2;
    const Lanes high = -0.001124026020988822f + 0.00012163921928731725f * t;
    const Lanes mantissaPower = low + high * (t2 * t2);
    // 2^(−2.4k) for k = 0..7.
    constexpr float scales[8] = {1.0f,
                                 0.18946456909179688f,
                                 0.035896822810173035f,
                                 0.006801176350563765f,
                                 0.00128858198877424f,
                                 0.000244140625f,
                                 4.625599831342697e-05f,
                                 8.763872756389901e-06f};
    // Clamped: rounding takes the polynomial a little past 1 at s = 1, and
    // the sharpening's amplitude relies on linear values within 0..1.
    return lanesClamp01(s < 0.04045f ? s * (1.0f / 12.92f) : mantissaPower * lanesFromTable8(scales, down));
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

// One row of a column chunk starting at x0: decoded input rows hold
// column x0 − 1 + i at entry i (a texel each side, and whole blocks past
// the chunk's end), output rows column x0 + i.
constexpr int kRowFloats = kChunk + 16;
using RowPlanes = PlanarRow<kRowFloats>;

inline Rgb loadRgb(const RowPlanes& row, int i) {
    Rgb out;
    std::memcpy(&out.r, row.r + i, sizeof(Lanes));
    std::memcpy(&out.g, row.g + i, sizeof(Lanes));
    std::memcpy(&out.b, row.b + i, sizeof(Lanes));
    return out;
}

inline void storeRgb(RowPlanes& row, int i, const Rgb& c) {
    std::memcpy(row.r + i, &c.r, sizeof(Lanes));
    std::memcpy(row.g + i, &c.g, sizeof(Lanes));
    std::memcpy(row.b + i, &c.b, sizeof(Lanes));
}

// The texels (x0 − 1 + i, y) for i = 0..count − 1, clamp-to-edge, each
// clamped to 0..1.
inline void decodeRow(const KernelTexture& t, int y, int x0, int count, RowPlanes& row) {
    rows::loadRowRgb(t, y, x0 - 1, count, row.r, row.g, row.b);
}

// Entries 0..count − 1, opaque, to the texels (x0 .. x0 + count − 1, y).
inline void storeRow(KernelTexture& t, int y, int x0, int count, const RowPlanes& row) {
    rows::storeRowRgb(t, y, x0, count, row.r, row.g, row.b);
}

// The part of the output one call computes: the grid's columns that lie
// inside the output, and the band's rows that do.
struct OutputRows {
    int width;
    int rowBegin;
    int rowEnd;
    float invW;  // one output pixel in normalised coordinates
    float invH;

    bool empty() const { return width <= 0 || rowBegin >= rowEnd; }
    float v(int y) const { return (float(y) + 0.5f) * invH; }
    float u(int x) const { return (float(x) + 0.5f) * invW; }
    // The column of a block's lane; lanes past the row's end repeat its
    // last pixel and are not written.
    int column(int x, int lane) const { return std::min(x + lane, width - 1); }
};

// Same-size pictures put every read at an output pixel's centre on a
// texel centre, where a direct read equals the sampler's.
inline bool sameSize(const KernelTexture& a, const KernelTexture& b) {
    return a.width == b.width && a.height == b.height;
}

inline OutputRows outputRows(const KernelDispatch& d, const KernelTexture& output, int rowBegin, int rowEnd) {
    return OutputRows{std::min(d.gridWidth, output.width), std::max(rowBegin, 0), std::min(rowEnd, output.height),
                      1.0f / float(output.width), 1.0f / float(output.height)};
}

// Every block of the rows, a column chunk at a time: block(y, x, out, at)
// computes the pixels from column x on into `out` from entry `at` on, and
// each chunk's row is then stored to the output.
template <typename BlockFunction>
void forEachBlock(const OutputRows& rows, KernelTexture& output, BlockFunction block) {
    RowPlanes out;
    for (int y = rows.rowBegin; y < rows.rowEnd; ++y) {
        for (int x0 = 0; x0 < rows.width; x0 += kChunk) {
            const int chunk = std::min(kChunk, rows.width - x0);
            for (int i = 0; i < chunk; i += kLanes) {
                block(y, x0 + i, out, i);
            }
            storeRow(output, y, x0, chunk, out);
        }
    }
}

inline Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA::lanes
