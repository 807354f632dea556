#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/HalfTexels.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"
#include "platform/compute/kernels/KernelRows.h"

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

namespace {

// The cube's arithmetic for one call, the constants worked out once.
struct CubeLookup {
    int n;
    float last;
    Float4 minimum;
    Float4 scale;
    float strength;

    explicit CubeLookup(const LookCubeParams& p)
        : n(int(std::max<std::uint32_t>(p.dimension, 2))),
          last(float(n - 1)),
          minimum{p.domainMinimum[0], p.domainMinimum[1], p.domainMinimum[2], 0.0f},
          scale{p.domainScale[0], p.domainScale[1], p.domainScale[2], 1.0f},
          strength(kmath::clampf(p.strength, 0.0f, 1.0f)) {}

    // The base colour mapped through the domain into 0..1 (alpha clamped).
    Float4 normalised(Float4 b) const { return kmath::clamp01((b - minimum) * scale); }

    // The graded colour blended from the base by the strength, clamped.
    Float4 finish(Float4 b, Float4 graded) const {
        return kmath::clamp01(strength < 1.0f ? kmath::mix(b, graded, strength) : graded);
    }
};

// The look over texels read one at a time: any formats, any sizes.
void lookCubeTexels(const KernelDispatch& d, const CubeLookup& look, int rowBegin, int rowEnd) {
    const KernelTexture base = d.textures[0];
    const KernelTexture cube = d.textures[1];
    KernelTexture out = d.textures[2];
    const int n = look.n;
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const Float4 b = base.read(x, y);
        const Float4 c = look.normalised(b);
        int i[3];
        float f[3];
        for (int k = 0; k < 3; ++k) {
            const float position = c[k] * look.last;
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
        return look.finish(b, graded);
    });
}

// Texels [x, x + count) of row y of a picture at least that large, as
// stored (no clamping).
void loadTexels(const KernelTexture& t, int y, int x, int count, Float4* out) {
    if (t.format == TextureFormat::rgba16f && halves::kHalfConversion) {
        const std::byte* p = t.row(y) + std::size_t(x) * 8;
        for (int i = 0; i < count; ++i) {
            out[i] = halves::load(p + std::size_t(i) * 8);
        }
    } else if (rows::layout8(t.format).packed) {
        // Eight-bit values lie within 0..1: the clamping row load reads them
        // as they are.
        rows::loadRowTexels(t, y, x, count, out);
    } else {
        for (int i = 0; i < count; ++i) {
            out[i] = t.readUnchecked(x + i, y);
        }
    }
}

// Stores texels [x, x + count) of row y.
void storeTexels(KernelTexture& t, int y, int x, int count, const Float4* in) {
    if (t.format == TextureFormat::rgba16f && halves::kHalfConversion) {
        std::byte* p = t.row(y) + std::size_t(x) * 8;
        for (int i = 0; i < count; ++i) {
            halves::store(p + std::size_t(i) * 8, in[i]);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        t.write(x + i, y, in[i]);
    }
}

// The look a row at a time over a half-float cube, for a base at least as
// large as the output. The two lattice points that differ only in red lie
// side by side in the cube texture, so one conversion reads both: the four
// pairs around a colour are blended along green and blue eight floats at a
// time (both red neighbours at once), then the two results along red.
void lookCubeRows(const KernelDispatch& d, const CubeLookup& look, int rowBegin, int rowEnd) {
    const KernelTexture base = d.textures[0];
    const KernelTexture cube = d.textures[1];
    KernelTexture out = d.textures[2];
    const int width = std::min(d.gridWidth, out.width);
    const int height = std::min(d.gridHeight, out.height);
    const std::size_t greenStep = std::size_t(look.n) * 8;
    const std::size_t blueStep = cube.bytesPerRow;
    const float last = look.last;
    const std::int32_t highest = look.n - 2;
    constexpr int kChunk = 256;
    Float4 texels[kChunk];
    for (int y = std::max(rowBegin, 0); y < std::min(rowEnd, height); ++y) {
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int count = std::min(kChunk, width - x0);
            loadTexels(base, y, x0, count, texels);
            for (int i = 0; i < count; ++i) {
                const Float4 b = texels[i];
                const Float4 c = look.normalised(b);
                const Float4 position = c * last;
                using Int4 = std::int32_t __attribute__((vector_size(16)));
                Int4 lattice = __builtin_convertvector(position, Int4);  // not negative: truncation is floor
                lattice = lattice < highest ? lattice : Int4{} + highest;
                const Float4 f = position - __builtin_convertvector(lattice, Float4);
                const std::byte* p = cube.row(lattice[2]) + std::size_t(lattice[0] + lattice[1] * look.n) * 8;
                const halves::Floats8 fg = halves::Floats8{} + f[1];
                const halves::Floats8 fb = halves::Floats8{} + f[2];
                const halves::Floats8 g0b0 = halves::loadPair(p);
                const halves::Floats8 g1b0 = halves::loadPair(p + greenStep);
                const halves::Floats8 g0b1 = halves::loadPair(p + blueStep);
                const halves::Floats8 g1b1 = halves::loadPair(p + blueStep + greenStep);
                const halves::Floats8 b0 = g0b0 + (g1b0 - g0b0) * fg;
                const halves::Floats8 b1 = g0b1 + (g1b1 - g0b1) * fg;
                const halves::Floats8 both = b0 + (b1 - b0) * fb;
                const Float4 low = __builtin_shufflevector(both, both, 0, 1, 2, 3);
                const Float4 high = __builtin_shufflevector(both, both, 4, 5, 6, 7);
                Float4 graded = low + (high - low) * f[0];
                graded[3] = c[3];
                texels[i] = look.finish(b, graded);
            }
            storeTexels(out, y, x0, count, texels);
        }
    }
}

}  // namespace

// Textures: base, cube, output.
void lookCube(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const CubeLookup look(d.params<LookCubeParams>());
    const KernelTexture& base = d.textures[0];
    const KernelTexture& cube = d.textures[1];
    const KernelTexture& out = d.textures[2];
    const bool rowsFit = base.width >= std::min(d.gridWidth, out.width) &&
                         base.height >= std::min(d.gridHeight, out.height);
    if (halves::kHalfConversion && cube.format == TextureFormat::rgba16f && rowsFit) {
        lookCubeRows(d, look, rowBegin, rowEnd);
    } else {
        lookCubeTexels(d, look, rowBegin, rowEnd);
    }
}

// Textures: input, output. Inside the bounds the input's pixel as it is
// (transparent where the input has none), outside transparent black.
void lookFiniteBounds(const KernelDispatch& d, int rowBegin, int rowEnd) {
    forEachBoundedPixel(d, rowBegin, rowEnd, [](Float4 c) { return c; });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
