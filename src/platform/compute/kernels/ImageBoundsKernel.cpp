#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

#include <cmath>

// Crops an image to a rectangle: outside it transparent black, inside the
// clamped colour, opaque. Pixels of the rectangle the input does not cover
// read as transparent and so come out opaque black.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

void imageBounds(const KernelDispatch& d, int rowBegin, int rowEnd) {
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
        const Float4 c = covered ? in.readUnchecked(int(sx), int(sy)) : splat(0.0f);
        return kmath::opaque(kmath::clamp01(c));
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
