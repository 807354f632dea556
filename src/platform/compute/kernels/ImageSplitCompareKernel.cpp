#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/EnhancementSteps.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

#include <cmath>

// The exclusion-zone blend, split and residual-heat views and the zone
// outline on whole images. Positions are pixel centres in image pixels.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

constexpr Float4 dividerColour = Float4{0.92f, 0.95f, 0.99f, 1.0f};
constexpr Float4 outlineColour = Float4{0.98f, 0.26f, 0.24f, 1.0f};

}  // namespace

void imageSplitCompare(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<ImageSplitCompareParams>();
    const KernelTexture enhanced = d.textures[0];
    const KernelTexture original = d.textures[1];
    KernelTexture out = d.textures[2];
    const float feather = std::fabs(p.feather);
    const bool zone = p.zoneX1 > p.zoneX0 && p.zoneY1 > p.zoneY0;
    const bool exclusion = zone && feather > 0.1f;
    const bool outline = zone && p.feather < -0.1f;
    const float heatGain = std::fmax(p.heatGain, 1.0f);
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const float px = p.outOriginX + float(x) + 0.5f;
        const float py = p.outOriginY + float(y) + 0.5f;
        Float4 enh = kmath::clamp01(enhanced.read(x, y));
        const Float4 orig = kmath::clamp01(original.read(x, y));
        if (exclusion) {
            const float dx = std::fmax(std::fmax(p.zoneX0 - px, px - p.zoneX1), 0.0f);
            const float dy = std::fmax(std::fmax(p.zoneY0 - py, py - p.zoneY1), 0.0f);
            enh = kmath::mix(enh, orig, 1.0f - kmath::smoothstepf(0.0f, feather, kmath::length2(dx, dy)));
        }
        Float4 result;
        if (p.mode < -0.5f) {
            result = enh;
        } else if (p.mode > 1.5f) {
            const float mag = kmath::clampf(kmath::length3(kmath::vabs(enh - orig)) * heatGain, 0.0f, 1.0f);
            result = steps::residualHeatRamp(mag, 0.22f * kmath::luma(orig));
        } else {
            const float coordinate = p.mode > 0.5f ? py : px;
            result = std::fabs(coordinate - p.splitCoord) < 1.0f ? dividerColour
                                                                  : (coordinate < p.splitCoord ? orig : enh);
        }
        if (outline && px >= p.zoneX0 - 2.0f && px <= p.zoneX1 + 2.0f && py >= p.zoneY0 - 2.0f &&
            py <= p.zoneY1 + 2.0f &&
            !(px > p.zoneX0 + 2.0f && px < p.zoneX1 - 2.0f && py > p.zoneY0 + 2.0f && py < p.zoneY1 - 2.0f)) {
            result = kmath::mix(result, outlineColour, 0.88f);
        }
        return kmath::opaque(kmath::clamp01(result));
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
