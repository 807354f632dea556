#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

// Crops an image to a rectangle: outside it transparent black, inside the
// clamped colour, opaque. Pixels of the rectangle the input does not cover
// read as transparent and so come out opaque black.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

void imageBounds(const KernelDispatch& d, int rowBegin, int rowEnd) {
    forEachBoundedPixel(d, rowBegin, rowEnd, [](Float4 c) { return kmath::opaque(kmath::clamp01(c)); });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
