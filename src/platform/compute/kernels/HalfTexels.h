#pragma once

// Half-float RGBA texels (TextureFormat::rgba16f) read and written with the
// processor's conversion instructions, where the instruction set has them
// (F16C, part of x86-64-v3): one instruction turns a texel, or two
// neighbouring texels, into floats, where KernelTexture's per-texel access
// converts channel by channel. Results are the same: conversions to half
// round to nearest even, as the C++ conversion does. Included only by
// kernel sources; callers test `kHalfConversion` and keep the per-texel
// access for builds without it.
#include "platform/compute/kernels/KernelTexture.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifndef RAVIK_KERNEL_ISA
#error "kernel sources are compiled with RAVIK_KERNEL_ISA set"
#endif

namespace framewell::platform::compute::RAVIK_KERNEL_ISA::halves {

#if defined(__F16C__)
inline constexpr bool kHalfConversion = true;
#else
inline constexpr bool kHalfConversion = false;
#endif

using Halves8 = short __attribute__((vector_size(16)));
using Floats8 = float __attribute__((vector_size(32)));
using Words2 = long long __attribute__((vector_size(16)));

// The texel at `p` (four halves: r, g, b, a).
inline Float4 load(const std::byte* p) {
#if defined(__F16C__)
    std::int64_t bits;
    std::memcpy(&bits, p, sizeof bits);
    const Halves8 h = std::bit_cast<Halves8>(Words2{bits, 0});
    return __builtin_ia32_vcvtph2ps(h);
#else
    _Float16 h[4];
    std::memcpy(h, p, sizeof h);
    return Float4{float(h[0]), float(h[1]), float(h[2]), float(h[3])};
#endif
}

// The texel at `p` and the one after it: lanes 0-3 the first, 4-7 the
// second.
inline Floats8 loadPair(const std::byte* p) {
#if defined(__F16C__)
    Halves8 h;
    std::memcpy(&h, p, sizeof h);
    return __builtin_ia32_vcvtph2ps256(h);
#else
    const Float4 a = load(p);
    const Float4 b = load(p + 8);
    return Floats8{a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]};
#endif
}

// Stores `c` as the texel at `p`.
inline void store(std::byte* p, Float4 c) {
#if defined(__F16C__)
    const Halves8 h = __builtin_ia32_vcvtps2ph(c, 0);  // round to nearest even
    std::memcpy(p, &h, 8);
#else
    const _Float16 h[4] = {_Float16(c[0]), _Float16(c[1]), _Float16(c[2]), _Float16(c[3])};
    std::memcpy(p, h, sizeof h);
#endif
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA::halves
