#include "platform/compute/EnhancementImageKernelRecords.h"

#include "ImageKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace framewell::platform::compute;
using namespace framewell::platform::compute::test;

namespace {

// The input at output pixel (x, y) moved by (dx, dy) pixels through the
// filtered sampler, as stored (not clamped).
Float4 sampleAt(const KernelTexture& t, int x, int y, float dx, float dy) {
    return t.sample((float(x) + 0.5f + dx) / float(t.width), (float(y) + 0.5f + dy) / float(t.height));
}

float smooth(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Skin smoothing written out per pixel, then blended over the input by the
// mask's grey (white: smoothed, black: the input).
Float4 referenceSkinSmooth(const KernelTexture& in, const KernelTexture& mask, float amount, float radius, int x,
                           int y) {
    const Float4 c = sampleAt(in, x, y, 0, 0);
    const float cb = -0.168736f * c[0] - 0.331264f * c[1] + 0.5f * c[2] + 0.5f;
    const float cr = 0.5f * c[0] - 0.418688f * c[1] - 0.081312f * c[2] + 0.5f;
    const float skin = smooth(0.25f, 0.30f, cb) * (1.0f - smooth(0.46f, 0.50f, cb)) * smooth(0.52f, 0.56f, cr) *
                       (1.0f - smooth(0.70f, 0.76f, cr));
    float sum[3] = {c[0], c[1], c[2]};
    float total = 1.0f;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) {
                continue;
            }
            const Float4 t = sampleAt(in, x, y, radius * float(dx), radius * float(dy));
            float distance2 = 0.0f;
            for (int k = 0; k < 3; ++k) {
                distance2 += (t[k] - c[k]) * (t[k] - c[k]);
            }
            const float w = std::exp(-64.0f * distance2);
            for (int k = 0; k < 3; ++k) {
                sum[k] += w * t[k];
            }
            total += w;
        }
    }
    Float4 smoothed{};
    for (int k = 0; k < 3; ++k) {
        smoothed[k] = c[k] + (sum[k] / total - c[k]) * (skin * amount);
    }
    smoothed[3] = c[3];
    const float m = mask.read(x, y)[0];
    Float4 out{};
    for (int k = 0; k < 4; ++k) {
        out[k] = smoothed[k] * m + c[k] * (1.0f - m);
    }
    return out;
}

// Skin-like colours (inside the chroma window) with noise; the mask random.
void fillSkinAndMask(KernelTestImage& input, int index, int variant) {
    if (index == 1 || variant == 1) {
        input.fillRandom(std::uint32_t(29 + index + variant));
        return;
    }
    std::mt19937 random(41);
    std::uniform_real_distribution<float> noise(-0.12f, 0.12f);
    for (int y = 0; y < input.height(); ++y) {
        for (int x = 0; x < input.width(); ++x) {
            input.set(x, y, Float4{0.8f + noise(random), 0.6f + noise(random), 0.5f + noise(random), 1.0f});
        }
    }
}

struct SkinCase {
    float amount;
    float radius;
};

class SkinSmoothKernelTest : public ::testing::TestWithParam<SkinCase> {};

TEST_P(SkinSmoothKernelTest, MatchesTheStepsAtEverySize) {
    const LookSkinSmoothParams p{GetParam().amount, GetParam().radius, 0.0f, 0.0f};
    expectKernelMatches(
        "ravikSkinSmooth", 2, &p, sizeof p,
        [&](const ImageInputs& in, int x, int y) {
            return referenceSkinSmooth(in[0].texture(), in[1].texture(), p.amount, p.radius, x, y);
        },
        fillSkinAndMask);
}

INSTANTIATE_TEST_SUITE_P(AmountsAndRadii, SkinSmoothKernelTest,
                         ::testing::Values(SkinCase{0.0f, 1.0f}, SkinCase{0.8f, 1.0f},
                                           SkinCase{1.0f, 4.0f / 3.0f}, SkinCase{0.5f, 3.0f}));

// Skin pixels under a white mask change; the same under a black one do not.
TEST(LookEffectKernelsTest, SkinSmoothingChangesSkinOnlyInsideTheMask) {
    KernelTestImage in(5, 1, TextureFormat::rgba16f);
    fillReference(in, [](int x, int) { return Float4{0.8f, 0.6f + (x % 2 == 0 ? 0.05f : -0.05f), 0.5f, 0.5f}; });
    KernelTestImage mask(5, 1, TextureFormat::rgba16f);
    fillReference(mask, [](int x, int) { return x < 3 ? Float4{1, 1, 1, 1} : Float4{0, 0, 0, 1}; });
    KernelTestImage out(5, 1, TextureFormat::rgba16f);
    const LookSkinSmoothParams p{1.0f, 1.0f, 0.0f, 0.0f};
    runKernel(imageLibrary(), "ravikSkinSmooth", {&in.texture(), &mask.texture(), &out.texture()}, &p, sizeof p, 5,
              1);
    EXPECT_LT(std::fabs(out.at(1, 0)[1] - 0.6f), 0.04f);
    EXPECT_FLOAT_EQ(out.at(4, 0)[1], in.at(4, 0)[1]);
    EXPECT_FLOAT_EQ(out.at(1, 0)[3], 0.5f);
}

using Ellipse = std::array<float, 4>;
using Face = std::array<Ellipse, 4>;

float radius2(const Ellipse& e, float px, float py) {
    const float vx = (px - e[0]) / std::max(e[2], 0.001f);
    const float vy = (py - e[1]) / std::max(e[3], 0.001f);
    return vx * vx + vy * vy;
}

// One face's mask at a pixel centre.
float referenceFaceMask(const Face& f, int x, int y) {
    const float px = float(x) + 0.5f;
    const float py = float(y) + 0.5f;
    float m = 1.0f - smooth(0.65f, 1.0f, radius2(f[0], px, py));
    for (int k = 1; k < 4; ++k) {
        m *= smooth(0.75f, 1.25f, radius2(f[std::size_t(k)], px, py));
    }
    return m;
}

class FaceMaskKernelTest : public ::testing::TestWithParam<int> {};

// The faces are placed relative to the picture size; one pass a face, each
// after the first combined with the mask so far (the reference takes the
// per-pixel maximum). The first pass ignores what the output held.
TEST_P(FaceMaskKernelTest, IsThePerPixelMaximumOfTheFaces) {
    const int count = GetParam();
    for (const ImageSize size : imageKernelSizes) {
        const float w = float(size.width);
        const float h = float(size.height);
        const std::array<Face, 4> faces{{
            {{{0.4f * w, 0.5f * h, 0.35f * w, 0.45f * h},
              {0.3f * w, 0.4f * h, 0.06f * w, 0.04f * h},
              {0.5f * w, 0.4f * h, 0.06f * w, 0.04f * h},
              {0.4f * w, 0.75f * h, 0.12f * w, 0.05f * h}}},
            {{{0.7f * w, 0.4f * h, 0.3f * w, 0.3f * h},
              {0.6f * w, 0.3f * h, 0.0f, 0.0f},
              {0.8f * w, 0.3f * h, 0.05f * w, 0.05f * h},
              {0.7f * w, 0.6f * h, 0.1f * w, 0.04f * h}}},
            {{{0.2f * w, 0.2f * h, 0.2f * w, 0.25f * h},
              {-5.0f, -5.0f, 1.0f, 1.0f},
              {-5.0f, -5.0f, 1.0f, 1.0f},
              {-5.0f, -5.0f, 1.0f, 1.0f}}},
            {{{0.5f * w, 0.5f * h, 2.0f * w, 2.0f * h},
              {-5.0f, -5.0f, 1.0f, 1.0f},
              {-5.0f, -5.0f, 1.0f, 1.0f},
              {-5.0f, -5.0f, 1.0f, 1.0f}}},
        }};
        KernelTestImage actual(size.width, size.height);
        KernelTestImage expected(size.width, size.height);
        fillReference(actual, [](int, int) { return Float4{0.5f, 0.5f, 0.5f, 0.5f}; });
        for (int f = 0; f < count; ++f) {
            LookFaceMaskParams p;
            p.accumulate = f > 0 ? 1 : 0;
            for (std::size_t k = 0; k < 4; ++k) {
                for (std::size_t c = 0; c < 4; ++c) {
                    p.ellipses[k][c] = faces[std::size_t(f)][k][c];
                }
            }
            runKernel(imageLibrary(), "faceMask", {&actual.texture(), nullptr, nullptr}, &p, sizeof p, size.width,
                      size.height);
        }
        fillReference(expected, [&](int x, int y) {
            float m = 0.0f;
            for (int f = 0; f < count; ++f) {
                m = std::max(m, referenceFaceMask(faces[std::size_t(f)], x, y));
            }
            return Float4{m, m, m, 1.0f};
        });
        EXPECT_TRUE(imagesNear(expected, actual)) << count << " faces at " << size.width << "x" << size.height;
    }
}

INSTANTIATE_TEST_SUITE_P(FaceCounts, FaceMaskKernelTest, ::testing::Values(1, 2, 3, 4));

using Rgb = std::array<float, 3>;

// A look table as the canonical form holds it: red fastest, then green,
// then blue.
struct Cube {
    int n;
    std::vector<Rgb> values;
    Rgb at(int r, int g, int b) const { return values[std::size_t(r + g * n + b * n * n)]; }
};

Cube makeCube(int n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.15f, 0.15f);
    Cube cube{n, {}};
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                const float last = float(n - 1);
                cube.values.push_back({std::clamp(float(g) / last + jitter(random), 0.0f, 1.0f),
                                       std::clamp(float(b) / last + jitter(random), 0.0f, 1.0f),
                                       std::clamp(float(r) / last + jitter(random), 0.0f, 1.0f)});
            }
        }
    }
    return cube;
}

// The domain mapping, the clamp, the eight lattice points around the
// colour interpolated along red, green, then blue, the strength blend from
// the base and the final clamp.
Float4 referenceLook(const Cube& cube, const LookCubeParams& p, Float4 base) {
    float c[4];
    for (int k = 0; k < 3; ++k) {
        c[k] = std::clamp((base[k] - p.domainMinimum[k]) * p.domainScale[k], 0.0f, 1.0f);
    }
    c[3] = std::clamp(base[3], 0.0f, 1.0f);
    int lo[3];
    float f[3];
    for (int k = 0; k < 3; ++k) {
        const float position = c[k] * float(cube.n - 1);
        lo[k] = std::min(int(std::floor(position)), cube.n - 2);
        f[k] = position - float(lo[k]);
    }
    Float4 graded{0, 0, 0, c[3]};
    for (int corner = 0; corner < 8; ++corner) {
        const int dr = corner & 1;
        const int dg = (corner >> 1) & 1;
        const int db = (corner >> 2) & 1;
        const float weight = (dr != 0 ? f[0] : 1.0f - f[0]) * (dg != 0 ? f[1] : 1.0f - f[1]) *
                             (db != 0 ? f[2] : 1.0f - f[2]);
        const Rgb v = cube.at(lo[0] + dr, lo[1] + dg, lo[2] + db);
        for (int k = 0; k < 3; ++k) {
            graded[k] += weight * v[std::size_t(k)];
        }
    }
    const float s = p.strength;
    Float4 out{};
    for (int k = 0; k < 4; ++k) {
        const float mixed = s < 1.0f ? graded[k] * s + base[k] * (1.0f - s) : graded[k];
        out[k] = std::clamp(mixed, 0.0f, 1.0f);
    }
    return out;
}

struct CubeCase {
    int dimension;
    Rgb minimum;
    Rgb maximum;
    float strength;
    TextureFormat input;
};

class LookCubeKernelTest : public ::testing::TestWithParam<CubeCase> {};

TEST_P(LookCubeKernelTest, MatchesTheStepsAtEverySize) {
    const CubeCase& k = GetParam();
    const Cube cube = makeCube(k.dimension, std::uint32_t(k.dimension));
    KernelTestImage cubeTexture(k.dimension * k.dimension, k.dimension, TextureFormat::rgba16f);
    for (int b = 0; b < k.dimension; ++b) {
        for (int g = 0; g < k.dimension; ++g) {
            for (int r = 0; r < k.dimension; ++r) {
                const Rgb v = cube.at(r, g, b);
                cubeTexture.set(r + g * k.dimension, b, Float4{v[0], v[1], v[2], 1.0f});
            }
        }
    }
    LookCubeParams p;
    for (int c = 0; c < 3; ++c) {
        p.domainMinimum[c] = k.minimum[std::size_t(c)];
        p.domainScale[c] = 1.0f / (k.maximum[std::size_t(c)] - k.minimum[std::size_t(c)]);
    }
    p.strength = k.strength;
    p.dimension = std::uint32_t(k.dimension);
    for (const ImageSize size : imageKernelSizes) {
        for (int variant = 0; variant < 2; ++variant) {
            KernelTestImage base(size.width, size.height, k.input);
            if (k.input == TextureFormat::rgba16f) {
                std::mt19937 random(std::uint32_t(variant + 5));
                std::uniform_real_distribution<float> wide(-0.3f, 1.4f);
                fillReference(base, [&](int, int) { return Float4{wide(random), wide(random), wide(random), wide(random)}; });
            } else {
                fillSeeded(base, 0, variant);
            }
            KernelTestImage actual(size.width, size.height);
            KernelTestImage expected(size.width, size.height);
            runKernel(imageLibrary(), "ravikLookCube", {&base.texture(), &cubeTexture.texture(), &actual.texture()},
                      &p, sizeof p, size.width, size.height);
            fillReference(expected, [&](int x, int y) { return referenceLook(cube, p, base.at(x, y)); });
            EXPECT_TRUE(imagesNear(expected, actual))
                << "cube " << k.dimension << " at " << size.width << "x" << size.height << ", fill " << variant;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    DimensionsDomainsStrengths, LookCubeKernelTest,
    ::testing::Values(CubeCase{17, {0, 0, 0}, {1, 1, 1}, 1.0f, TextureFormat::bgra8},
                      CubeCase{16, {0, 0, 0}, {1, 1, 1}, 0.4f, TextureFormat::bgra8},
                      CubeCase{33, {-0.2f, 0.1f, 0.0f}, {1.5f, 0.9f, 2.0f}, 1.0f, TextureFormat::rgba16f},
                      CubeCase{32, {-0.2f, 0.1f, 0.0f}, {1.5f, 0.9f, 2.0f}, 0.7f, TextureFormat::rgba16f},
                      CubeCase{2, {0, 0, 0}, {1, 1, 1}, 0.0f, TextureFormat::rgba16f}));

// Lattice points come back exactly (up to the half-float cube): the entry
// order is red fastest.
TEST(LookEffectKernelsTest, LatticeColoursReadTheirOwnEntries) {
    const int n = 3;
    const Cube cube = makeCube(n, 7);
    KernelTestImage cubeTexture(n * n, n, TextureFormat::rgba16f);
    for (int i = 0; i < n * n * n; ++i) {
        const Rgb v = cube.values[std::size_t(i)];
        cubeTexture.set(i % (n * n), i / (n * n), Float4{v[0], v[1], v[2], 1.0f});
    }
    KernelTestImage base(n * n * n, 1, TextureFormat::rgba16f);
    fillReference(base, [&](int x, int) {
        return Float4{float(x % n) * 0.5f, float((x / n) % n) * 0.5f, float(x / (n * n)) * 0.5f, 1.0f};
    });
    KernelTestImage out(n * n * n, 1, TextureFormat::rgba16f);
    LookCubeParams p;
    p.dimension = n;
    runKernel(imageLibrary(), "ravikLookCube", {&base.texture(), &cubeTexture.texture(), &out.texture()}, &p,
              sizeof p, n * n * n, 1);
    for (int i = 0; i < n * n * n; ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(out.at(i, 0)[k], cube.values[std::size_t(i)][std::size_t(k)], 1e-3f) << i << "," << k;
        }
    }
}

class FiniteBoundsKernelTest : public ::testing::TestWithParam<ImageBoundsParams> {};

// Inside the bounds the input exactly (alpha and values outside 0..1
// included), outside transparent black; where the input has no pixel,
// transparent black too.
TEST_P(FiniteBoundsKernelTest, PassesPixelsInsideAndClearsOutside) {
    const ImageBoundsParams p = GetParam();
    for (const ImageSize size : imageKernelSizes) {
        KernelTestImage in(size.width, size.height, TextureFormat::rgba16f);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> wide(-0.5f, 1.5f);
        fillReference(in, [&](int, int) { return Float4{wide(random), wide(random), wide(random), wide(random)}; });
        KernelTestImage actual(size.width, size.height, TextureFormat::rgba16f);
        runKernel(imageLibrary(), "ravikFiniteBounds", {&in.texture(), &actual.texture(), nullptr}, &p, sizeof p,
                  size.width, size.height);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const float px = p.outOriginX + float(x) + 0.5f;
                const float py = p.outOriginY + float(y) + 0.5f;
                const int sx = int(std::floor(px - p.srcOriginX));
                const int sy = int(std::floor(py - p.srcOriginY));
                const bool inside = px >= p.x0 && py >= p.y0 && px < p.x1 && py < p.y1;
                const bool covered = sx >= 0 && sy >= 0 && sx < size.width && sy < size.height;
                const Float4 expected = inside && covered ? in.at(sx, sy) : splat(0.0f);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(actual.at(x, y)[k], expected[k]) << x << "," << y << " at " << size.width << "x"
                                                               << size.height;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, FiniteBoundsKernelTest,
                         ::testing::Values(ImageBoundsParams{0, 0, 100, 100, 0, 0, 0, 0},
                                           ImageBoundsParams{1.5f, 0.5f, 10, 7, 0, 0, 0, 0},
                                           ImageBoundsParams{-4, -4, 2, 1, 0, 0, 0, 0},
                                           ImageBoundsParams{0, 0, 100, 100, 2, 1, 3, 0},
                                           ImageBoundsParams{5, 5, 5, 9, 0, 0, 0, 0}));

}  // namespace
