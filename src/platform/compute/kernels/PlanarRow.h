#pragma once

#include "platform/compute/kernels/KernelTexture.h"

#ifndef RAVIK_KERNEL_ISA
#error "kernel sources are compiled with RAVIK_KERNEL_ISA set"
#endif

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

// A run of up to `Length` colours held as planar R, G, B arrays, the form
// rows::loadRowRgb fills and rows::storeRowRgb writes, for kernels whose
// per-pixel steps work on Float4 colours. Length is a whole number of
// vector lanes, as storeRowRgb reads whole groups.
template <int Length>
struct PlanarRow {
    static_assert(Length % 8 == 0);
    alignas(32) float r[Length];
    alignas(32) float g[Length];
    alignas(32) float b[Length];

    Float4 at(int i) const { return Float4{r[i], g[i], b[i], 1.0f}; }
    void set(int i, Float4 c) {
        r[i] = c[0];
        g[i] = c[1];
        b[i] = c[2];
    }
};

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
