#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/EnhancementSteps.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

// The finishing filters of the look preview, run after the look: edge
// anti-aliasing and a plain contrast-adaptive sharpening that keeps the
// picture's alpha.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

// The whole-image anti-aliasing: same gates, span and taps, opaque output.
void previewFxaa(const KernelDispatch& d, int rowBegin, int rowEnd) { imageFxaa(d, rowBegin, rowEnd); }

void previewCas(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const float amount = kmath::clampf(d.params<PreviewCasParams>().amount, 0.0f, 1.0f);
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const auto decode = [](Float4 c) { return kmath::srgbToLinear(c); };
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const Float4 centre = in.read(x, y);
        steps::Cross cross;
        cross.b = kmath::clamp01(in.read(x, y - 1));
        cross.d = kmath::clamp01(in.read(x - 1, y));
        cross.e = kmath::clamp01(centre);
        cross.f = kmath::clamp01(in.read(x + 1, y));
        cross.h = kmath::clamp01(in.read(x, y + 1));
        Float4 c = kmath::linearToSrgb(steps::sharpenLinear(steps::decoded(cross, decode), amount).value);
        c[3] = centre[3];
        return c;
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
