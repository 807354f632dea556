#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/EnhancementSteps.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

#include <cmath>

// Picture control of a whole enhanced image against its baseline, then the
// strength mix. The highlight shoulder takes its amount unclamped and the
// shimmer suppression the magnitude of its value.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

void imagePictureControl(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<ImagePictureParams>();
    steps::PictureSettings st;
    st.shadowLift = p.p0[0];
    st.highlightProtect = p.p0[1];
    st.clarity = p.p0[2];
    st.vibrance = p.p0[3];
    st.chromaKeep = kmath::clampf(p.p1[0], 0.0f, 1.0f);
    steps::setHueShift(st, p.p1[3]);
    st.neutralBalance = kmath::clampf(p.p2[0], 0.0f, 1.0f);
    st.lumaKeep = kmath::clampf(p.p2[1], 0.0f, 1.0f);
    st.localCompression = kmath::clampf(p.p2[2], 0.0f, 1.0f);
    st.temporalStability = kmath::clampf(std::fabs(p.p2[3]), 0.0f, 1.0f);
    const float gain = kmath::clampf(p.p1[1], 0.0f, 2.0f);
    const bool pictureSteps = p.p1[2] > 0.5f;

    const KernelTexture enhanced = d.textures[0];
    const KernelTexture baseline = d.textures[1];
    KernelTexture out = d.textures[2];
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const Float4 enh = kmath::clamp01(enhanced.read(x, y));
        const Float4 base = kmath::clamp01(baseline.read(x, y));
        const Float4 c = pictureSteps ? steps::pictureControl(enh, base, st) : enh;
        return kmath::opaque(steps::strengthMix(c, base, gain));
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
