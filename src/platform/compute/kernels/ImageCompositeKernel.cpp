#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

// An image over opaque black, placed by whole pixels; colours weighted by
// their alpha.
void imageComposite(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<ImageCompositeParams>();
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const int offsetX = int(std::floor(p.srcOriginX));
    const int offsetY = int(std::floor(p.srcOriginY));
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const int sx = x - offsetX;
        const int sy = y - offsetY;
        if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height) {
            return Float4{0.0f, 0.0f, 0.0f, 1.0f};
        }
        const Float4 c = in.readUnchecked(sx, sy);
        return kmath::opaque(c * kmath::clampf(c[3], 0.0f, 1.0f));
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
