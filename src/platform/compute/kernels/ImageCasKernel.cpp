#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/EnhancementSteps.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

// Contrast-adaptive sharpening of a whole image at one-pixel offsets; it
// always sharpens (the caller skips it for a zero amount).
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

void imageCas(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<ImageCasParams>();
    const steps::SharpenSettings st = steps::clampedSharpen(p.sharpness, p.antiRinging, p.hudProtect, p.skinProtect);
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const auto decode = [](Float4 c) { return kmath::srgbToLinear(c); };
    const auto encode = [](Float4 c) { return kmath::linearToSrgb(c); };
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        steps::Cross cross;
        cross.b = kmath::clamp01(in.read(x, y - 1));
        cross.d = kmath::clamp01(in.read(x - 1, y));
        cross.e = kmath::clamp01(in.read(x, y));
        cross.f = kmath::clamp01(in.read(x + 1, y));
        cross.h = kmath::clamp01(in.read(x, y + 1));
        return kmath::opaque(steps::sharpen(cross, st, decode, encode));
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
