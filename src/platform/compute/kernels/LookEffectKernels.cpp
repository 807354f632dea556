#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

#include <algorithm>
#include <cmath>

// The passes of a look: skin smoothing confined to faces, the face mask it
// is confined by, the colour cube with its domain and strength, and the
// crop that makes everything outside an image's bounds transparent.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

// Full-range BT.601 chroma window of skin tones: 1 inside, 0 outside.
float skinWeight(Float4 c) {
    const float cb = -0.168736f * c[0] - 0.331264f * c[1] + 0.5f * c[2] + 0.5f;
    const float cr = 0.5f * c[0] - 0.418688f * c[1] - 0.081312f * c[2] + 0.5f;
    return kmath::smoothstepf(0.25f, 0.30f, cb) * (1.0f - kmath::smoothstepf(0.46f, 0.50f, cb)) *
           kmath::smoothstepf(0.52f, 0.56f, cr) * (1.0f - kmath::smoothstepf(0.70f, 0.76f, cr));
}

// r² of the pixel centre (px, py) in the ellipse (cx, cy, hx, hy).
float ellipseRadius2(const float e[4], float px, float py) {
    const float vx = (px - e[0]) / std::max(e[2], 0.001f);
    const float vy = (py - e[1]) / std::max(e[3], 0.001f);
    return vx * vx + vy * vy;
}

}  // namespace

// Textures: input, face mask, output. The smoothed colour is blended over
// the input by the mask's grey, so a black mask leaves the input as it is
// (without reading the neighbourhood).
void lookSkinSmooth(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<LookSkinSmoothParams>();
    const KernelTexture in = d.textures[0];
    const KernelTexture mask = d.textures[1];
    KernelTexture out = d.textures[2];
    const float invW = 1.0f / float(in.width);
    const float invH = 1.0f / float(in.height);
    constexpr int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const Float4 c = in.read(x, y);
        const float m = mask.read(x, y)[0];
        const float weight = m == 0.0f ? 0.0f : skinWeight(c) * p.amount;
        if (weight == 0.0f) {
            return c;
        }
        const float px = float(x) + 0.5f;
        const float py = float(y) + 0.5f;
        Float4 sum = c;
        float total = 1.0f;
        for (const auto& o : offsets) {
            const Float4 t = in.sample((px + p.radius * float(o[0])) * invW, (py + p.radius * float(o[1])) * invH);
            const Float4 diff = t - c;
            const float w = std::exp(-64.0f * (diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2]));
            sum += w * t;
            total += w;
        }
        Float4 r = c + (sum / total - c) * (weight * m);
        r[3] = c[3];
        return r;
    });
}

// Texture: the mask, read (when accumulating) and written in place, each
// pixel only by itself. One face: the inside of its ellipse with the eyes
// and the mouth cut out, combined with earlier faces by maximum.
void lookFaceMask(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<LookFaceMaskParams>();
    KernelTexture out = d.textures[0];
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const float px = float(x) + 0.5f;
        const float py = float(y) + 0.5f;
        float m = 1.0f - kmath::smoothstepf(0.65f, 1.0f, ellipseRadius2(p.ellipses[0], px, py));
        for (int k = 1; k < 4 && m > 0.0f; ++k) {
            m *= kmath::smoothstepf(0.75f, 1.25f, ellipseRadius2(p.ellipses[k], px, py));
        }
        // A face box that is not a number must not spread into the picture.
        m = std::isnan(m) ? 0.0f : m;
        if (p.accumulate != 0) {
            m = std::max(m, out.readUnchecked(x, y)[0]);
        }
        return Float4{m, m, m, 1.0f};
    });
}

// Textures: base, cube, output.
void lookCube(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<LookCubeParams>();
    const KernelTexture base = d.textures[0];
    const KernelTexture cube = d.textures[1];
    KernelTexture out = d.textures[2];
    const int n = int(std::max<std::uint32_t>(p.dimension, 2));
    const float last = float(n - 1);
    const Float4 minimum{p.domainMinimum[0], p.domainMinimum[1], p.domainMinimum[2], 0.0f};
    const Float4 scale{p.domainScale[0], p.domainScale[1], p.domainScale[2], 1.0f};
    const float s = kmath::clampf(p.strength, 0.0f, 1.0f);
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const Float4 b = base.read(x, y);
        const Float4 c = kmath::clamp01((b - minimum) * scale);
        int i[3];
        float f[3];
        for (int k = 0; k < 3; ++k) {
            const float position = c[k] * last;
            i[k] = std::min(int(position), n - 2);
            f[k] = position - float(i[k]);
        }
        const auto entry = [&](int r, int g, int bl) {
            return cube.readUnchecked(i[0] + r + (i[1] + g) * n, i[2] + bl);
        };
        const Float4 g0 = kmath::mix(kmath::mix(entry(0, 0, 0), entry(1, 0, 0), f[0]),
                                     kmath::mix(entry(0, 1, 0), entry(1, 1, 0), f[0]), f[1]);
        const Float4 g1 = kmath::mix(kmath::mix(entry(0, 0, 1), entry(1, 0, 1), f[0]),
                                     kmath::mix(entry(0, 1, 1), entry(1, 1, 1), f[0]), f[1]);
        Float4 graded = kmath::mix(g0, g1, f[2]);
        graded[3] = c[3];
        return kmath::clamp01(s < 1.0f ? kmath::mix(b, graded, s) : graded);
    });
}

// Textures: input, output. Inside the bounds the input's pixel as it is
// (transparent where the input has none), outside transparent black.
void lookFiniteBounds(const KernelDispatch& d, int rowBegin, int rowEnd) {
    forEachBoundedPixel(d, rowBegin, rowEnd, [](Float4 c) { return c; });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
