#pragma once

// The row loop of the whole-image kernels: every pixel of the band that
// lies inside both the grid and the output texture.
#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/KernelDispatch.h"

#include <algorithm>
#include <cmath>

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

// The rows of a bounds kernel (ImageBoundsParams, input texture 0, output
// texture 1): outside the bounds transparent black, inside `inside(c)` of
// the input pixel under the output pixel, transparent black where the
// input has none.
template <typename Inside>
void forEachBoundedPixel(const KernelDispatch& d, int rowBegin, int rowEnd, Inside inside) {
    const auto p = d.params<ImageBoundsParams>();
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const float px = p.outOriginX + float(x) + 0.5f;
        const float py = p.outOriginY + float(y) + 0.5f;
        if (px < p.x0 || py < p.y0 || px >= p.x1 || py >= p.y1) {
            return splat(0.0f);
        }
        const float sx = std::floor(px - p.srcOriginX);
        const float sy = std::floor(py - p.srcOriginY);
        const bool covered = sx >= 0.0f && sy >= 0.0f && sx < float(in.width) && sy < float(in.height);
        return inside(covered ? in.readUnchecked(int(sx), int(sy)) : splat(0.0f));
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
