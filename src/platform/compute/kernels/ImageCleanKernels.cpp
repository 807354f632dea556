#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/EnhancementSteps.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

// The clean pass on whole images: neighbours at whole-pixel offsets of the
// edge-clamped input, the dither placed by the pixel centre. The plain
// kernel has no chroma stage; the chroma kernel takes its strength from
// the record's `chroma`.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

void cleanImage(const KernelDispatch& d, int rowBegin, int rowEnd, bool withChroma) {
    const auto p = d.params<ImageCleanParams>();
    const steps::CleanStrengths strengths{p.denoise, p.deband, p.parity, withChroma ? p.chroma : 0.0f};
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        return steps::cleanPixel(strengths, float(x) + 0.5f, float(y) + 0.5f,
                                 [&](int dx, int dy) { return kmath::clamp01(in.read(x + dx, y + dy)); });
    });
}

}  // namespace

void imageClean(const KernelDispatch& d, int rowBegin, int rowEnd) { cleanImage(d, rowBegin, rowEnd, false); }

void imageCleanChroma(const KernelDispatch& d, int rowBegin, int rowEnd) { cleanImage(d, rowBegin, rowEnd, true); }

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
