#include "platform/compute/PortraitKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

#include <algorithm>
#include <cmath>

// Portrait retouching inside faces (skin smoothing, face slimming and eye
// enlargement, brightening and a rosy tint) and the Gaussian blur that
// gives the smoothing its low-pass picture. Colours are premultiplied by
// alpha, as the director's pictures are.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

constexpr int kMaximumBlurTaps = 64;

float dot3(Float4 a, float x, float y, float z) { return a[0] * x + a[1] * y + a[2] * z; }

// Full-range BT.601 chroma window of skin tones.
float portraitSkin(Float4 rgb) {
    const float cb = dot3(rgb, -0.168736f, -0.331264f, 0.5f) + 0.5f;
    const float cr = dot3(rgb, 0.5f, -0.418688f, -0.081312f) + 0.5f;
    return kmath::smoothstepf(0.22f, 0.29f, cb) * (1.0f - kmath::smoothstepf(0.47f, 0.53f, cb)) *
           kmath::smoothstepf(0.49f, 0.55f, cr) * (1.0f - kmath::smoothstepf(0.74f, 0.80f, cr));
}

}  // namespace

// Textures: input, output. One axis of the blur, normalised weights.
void gaussianBlurAxis(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<GaussianBlurParams>();
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const float sigma = std::isfinite(p.sigma) ? kmath::clampf(p.sigma, 0.01f, 20.0f) : 1.0f;
    const int reach = std::min(int(std::ceil(3.0f * sigma)), kMaximumBlurTaps);
    float weights[kMaximumBlurTaps + 1];
    float total = 0.0f;
    for (int i = 0; i <= reach; ++i) {
        weights[i] = std::exp(-float(i * i) / (2.0f * sigma * sigma));
        total += i == 0 ? weights[i] : 2.0f * weights[i];
    }
    for (int i = 0; i <= reach; ++i) {
        weights[i] /= total;
    }
    const int dx = p.vertical != 0 ? 0 : 1;
    const int dy = p.vertical != 0 ? 1 : 0;
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        Float4 sum = in.read(x, y) * weights[0];
        for (int i = 1; i <= reach; ++i) {
            sum += (in.read(x - i * dx, y - i * dy) + in.read(x + i * dx, y + i * dy)) * weights[i];
        }
        return sum;
    });
}

// Textures: original, low-pass picture, the face mask (overwritten in place
// by the result, each pixel only by itself).
void portraitSmooth(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<PortraitSmoothParams>();
    const KernelTexture original = d.textures[0];
    const KernelTexture low = d.textures[1];
    KernelTexture out = d.textures[2];
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const Float4 o = original.read(x, y);
        const Float4 l = low.read(x, y);
        const float m = out.readUnchecked(x, y)[0];
        const Float4 detail = o - l;
        const float edge = kmath::smoothstepf(0.035f, 0.12f, kmath::length3(detail));
        const float weight = p.amount * m * portraitSkin(o) * (1.0f - edge);
        const Float4 textured = l + detail * 0.38f;
        Float4 r = kmath::clamp(kmath::mix(o, textured, weight), splat(0.0f), splat(std::max(o[3], 0.0f)));
        r[3] = o[3];
        return r;
    });
}

// Textures: the picture, output. Each output pixel samples the picture
// (filtered, clamped to its edge) where the face warp sends it; the warp
// works with the origin at the lower-left corner.
void portraitShape(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<PortraitShapeParams>();
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const float height = float(out.height);
    const float centreX = p.face[0] + p.face[2] * 0.5f;
    const float centreY = p.face[1] + p.face[3] * 0.43f;
    const float radiusX = std::max(p.face[2] * 0.5f, 1.0f);
    const float radiusY = std::max(p.face[3] * 0.38f, 1.0f);
    const float* eyes[2] = {p.leftEye, p.rightEye};
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        float px = float(x) + 0.5f;
        float py = height - (float(y) + 0.5f);
        const float dx = (px - centreX) / radiusX;
        const float dy = (py - centreY) / radiusY;
        const float falloff = 1.0f - kmath::smoothstepf(0.2f, 1.0f, dx * dx + dy * dy);
        px = px + (px - centreX) * p.slim * 0.12f * falloff;
        for (const float* eye : eyes) {
            if (!(eye[2] > 0.0f && eye[3] > 0.0f)) {
                continue;
            }
            const float cx = eye[0] + eye[2] * 0.5f;
            const float cy = eye[1] + eye[3] * 0.5f;
            const float ex = (px - cx) / std::max(eye[2] * 1.1f, 1.0f);
            const float ey = (py - cy) / std::max(eye[3] * 1.1f, 1.0f);
            const float f = 1.0f - kmath::smoothstepf(0.0f, 1.0f, ex * ex + ey * ey);
            const float scale = 1.0f - p.eyes * 0.13f;
            px = kmath::mixf(px, cx + (px - cx) * scale, f);
            py = kmath::mixf(py, cy + (py - cy) * scale, f);
        }
        return in.sample(px / float(in.width), (height - py) / float(in.height));
    });
}

// Textures: original (unwarped), warped, output: the warped colours under
// the original's alpha.
void portraitShapeAlpha(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const KernelTexture original = d.textures[0];
    const KernelTexture shaped = d.textures[1];
    KernelTexture out = d.textures[2];
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const Float4 o = original.read(x, y);
        const Float4 w = shaped.read(x, y);
        const Float4 rgb = w[3] > 0.00001f ? w / w[3] : splat(0.0f);
        Float4 r = rgb * o[3];
        r[3] = o[3];
        return r;
    });
}

// Textures: picture, face mask, output. Fully transparent pixels pass as
// they are.
void portraitComplexion(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<PortraitComplexionParams>();
    const KernelTexture pixel = d.textures[0];
    const KernelTexture mask = d.textures[1];
    KernelTexture out = d.textures[2];
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const Float4 c = pixel.read(x, y);
        if (c[3] < 0.00001f) {
            return c;
        }
        const Float4 rgb = c / c[3];
        const float strength = kmath::clampf(mask.read(x, y)[0] * portraitSkin(rgb), 0.0f, 1.0f);
        Float4 lifted = rgb + (1.0f - rgb) * (p.bright * 0.16f);
        lifted += Float4{0.035f, 0.006f, -0.012f, 0.0f} * (p.rosy * (1.0f - kmath::maxChannel(rgb)));
        Float4 r = kmath::mix(rgb, kmath::clamp01(lifted), strength) * c[3];
        r[3] = c[3];
        return r;
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
