#pragma once

// The row loop of the whole-image kernels: every pixel of the band that
// lies inside both the grid and the output texture.
#include "platform/compute/kernels/KernelDispatch.h"

#include <algorithm>

#ifndef RAVIK_KERNEL_ISA
#error "kernel sources are compiled with RAVIK_KERNEL_ISA set"
#endif

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

// Calls `pixel(x, y)` for each pixel of rows [rowBegin, rowEnd) of `out`
// within the grid and writes what it returns.
template <typename Pixel>
void forEachImagePixel(const KernelDispatch& d, KernelTexture& out, int rowBegin, int rowEnd, Pixel pixel) {
    const int width = std::min(d.gridWidth, out.width);
    const int height = std::min(d.gridHeight, out.height);
    for (int y = std::max(rowBegin, 0); y < std::min(rowEnd, height); ++y) {
        for (int x = 0; x < width; ++x) {
            out.write(x, y, pixel(x, y));
        }
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
