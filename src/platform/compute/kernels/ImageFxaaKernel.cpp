#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

#include <cmath>

// Classic FXAA on whole images: the diagonal neighbourhood gates the pixel
// and gives the blend direction; lumas are BT.601.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

float luma601(Float4 c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

}  // namespace

void imageFxaa(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const float invW = 1.0f / float(std::max(in.width, 1));
    const float invH = 1.0f / float(std::max(in.height, 1));
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const Float4 m = kmath::clamp01(in.read(x, y));
        const float lnw = luma601(kmath::clamp01(in.read(x - 1, y - 1)));
        const float lne = luma601(kmath::clamp01(in.read(x + 1, y - 1)));
        const float lsw = luma601(kmath::clamp01(in.read(x - 1, y + 1)));
        const float lse = luma601(kmath::clamp01(in.read(x + 1, y + 1)));
        const float lm = luma601(m);
        const float low = std::fmin(lm, std::fmin(std::fmin(lnw, lne), std::fmin(lsw, lse)));
        const float high = std::fmax(lm, std::fmax(std::fmax(lnw, lne), std::fmax(lsw, lse)));
        if (high - low < std::fmax(0.03125f, 0.125f * high)) {
            return kmath::opaque(m);
        }
        float dirX = -((lnw + lne) - (lsw + lse));
        float dirY = (lnw + lsw) - (lne + lse);
        const float reduce = std::fmax((lnw + lne + lsw + lse) * 0.03125f, 0.0078125f);
        const float rcp = 1.0f / (std::fmin(std::fabs(dirX), std::fabs(dirY)) + reduce);
        dirX = kmath::clampf(dirX * rcp, -8.0f, 8.0f);
        dirY = kmath::clampf(dirY * rcp, -8.0f, 8.0f);
        const float u = (float(x) + 0.5f) * invW;
        const float v = (float(y) + 0.5f) * invH;
        const auto at = [&](float k) { return kmath::clamp01(in.sample(u + dirX * k * invW, v + dirY * k * invH)); };
        const Float4 a = (at(-1.0f / 6.0f) + at(1.0f / 6.0f)) * 0.5f;
        const Float4 b = a * 0.5f + (at(-0.5f) + at(0.5f)) * 0.25f;
        const float lb = luma601(b);
        return kmath::opaque(lb < low || lb > high ? a : b);
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
