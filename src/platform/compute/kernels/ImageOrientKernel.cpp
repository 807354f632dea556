#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

// Quarter turns clockwise; every output pixel takes one input pixel.
void imageOrient(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<ImageOrientParams>();
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const auto sw = std::uint32_t(std::max(in.width, 1));
    const auto sh = std::uint32_t(std::max(in.height, 1));
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const kmath::SourceCoord sc = kmath::rotatedSourceCoord(std::uint32_t(x), std::uint32_t(y), sw, sh,
                                                                p.quarterTurns);
        return in.readUnchecked(int(sc.x), int(sc.y));
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
