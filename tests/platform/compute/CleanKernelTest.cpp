#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/compute/kernels/KernelMath.h"

#include "KernelTestImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace framewell::platform::compute;
using framewell::platform::compute::test::imagesNear;
using framewell::platform::compute::test::KernelTestImage;
using framewell::platform::compute::test::runKernel;

namespace {

Float4 sampled(const KernelTexture& t, float u, float v) { return kmath::clamp01(t.sample(u, v)); }

// The clean steps written out per output pixel, every read a filtered
// sample at the output pixel centre plus whole-pixel offsets.
Float4 referencePixel(const KernelTexture& in, const CleanParams& p, int x, int y, int width, int height) {
    const float u = (float(x) + 0.5f) / float(width);
    const float v = (float(y) + 0.5f) / float(height);
    const float du = 1.0f / float(width);
    const float dv = 1.0f / float(height);

    const Float4 c = sampled(in, u, v);
    const float lc = kmath::luma(c);
    Float4 cleaned = c;

    if (p.denoise > 0.0001f) {
        const Float4 north = sampled(in, u, v - dv);
        const Float4 south = sampled(in, u, v + dv);
        const Float4 west = sampled(in, u - du, v);
        const Float4 east = sampled(in, u + du, v);
        const float sigma = 0.015f + 0.065f * p.denoise;
        const float wN = kmath::clampf(1.0f - std::fabs(lc - kmath::luma(north)) / sigma, 0.0f, 1.0f);
        const float wS = kmath::clampf(1.0f - std::fabs(lc - kmath::luma(south)) / sigma, 0.0f, 1.0f);
        const float wW = kmath::clampf(1.0f - std::fabs(lc - kmath::luma(west)) / sigma, 0.0f, 1.0f);
        const float wE = kmath::clampf(1.0f - std::fabs(lc - kmath::luma(east)) / sigma, 0.0f, 1.0f);
        const Float4 mean = (c + north * wN + south * wS + west * wW + east * wE) / (1.0f + wN + wS + wW + wE);
        cleaned = c + (mean - c) * (0.72f * p.denoise);
    }

    if (p.chromaDenoise > 0.0001f) {
        const float k = kmath::clampf(p.chromaDenoise, 0.0f, 1.0f);
        const float yC = kmath::luma(cleaned);
        const kmath::Chroma chC = kmath::chroma709(cleaned, yC);
        const Float4 samples[4] = {sampled(in, u, v - 2.0f * dv), sampled(in, u, v + 2.0f * dv),
                                   sampled(in, u - 2.0f * du, v), sampled(in, u + 2.0f * du, v)};
        const float sigmaL = 0.04f + 0.08f * k;
        const float sigmaC = 0.03f + 0.12f * k;
        float weightSum = 0.0f;
        float cbSum = 0.0f;
        float crSum = 0.0f;
        for (const Float4& s : samples) {
            const float yi = kmath::luma(s);
            const kmath::Chroma chi = kmath::chroma709(s, yi);
            const float chromaDistance = std::sqrt((chi.cb - chC.cb) * (chi.cb - chC.cb) +
                                                   (chi.cr - chC.cr) * (chi.cr - chC.cr));
            const float w = kmath::clampf(1.0f - std::fabs(yC - yi) / sigmaL, 0.0f, 1.0f) *
                            kmath::clampf(1.0f - chromaDistance / sigmaC, 0.0f, 1.0f);
            weightSum += w;
            cbSum += w * chi.cb;
            crSum += w * chi.cr;
        }
        const float meanCb = (chC.cb + cbSum) / (1.0f + weightSum);
        const float meanCr = (chC.cr + crSum) / (1.0f + weightSum);
        const kmath::Chroma chOut{chC.cb + (meanCb - chC.cb) * 0.85f * k, chC.cr + (meanCr - chC.cr) * 0.85f * k};
        cleaned = kmath::clamp01(kmath::rgbFromLumaChroma709(yC, chOut));
    }

    if (p.deband > 0.0001f) {
        const Float4 outer = (sampled(in, u, v - 3.0f * dv) + sampled(in, u, v + 3.0f * dv) +
                              sampled(in, u - 3.0f * du, v) + sampled(in, u + 3.0f * du, v)) /
                             4.0f;
        const float diff = std::max({std::fabs(cleaned[0] - outer[0]), std::fabs(cleaned[1] - outer[1]),
                                     std::fabs(cleaned[2] - outer[2])});
        const float thresh = (1.5f + 5.5f * p.deband) / 255.0f;
        const float bandMix = (1.0f - kmath::smoothstepf(0.45f * thresh, thresh, diff)) * p.deband * 0.85f;
        cleaned = cleaned + (outer - cleaned) * bandMix;
        const float px = float(x) + p.parity * 5.588238f;
        const float py = float(y) + p.parity * 5.588238f;
        const float n = kmath::fractf(52.9829189f * kmath::fractf(0.06711056f * px + 0.00583715f * py)) - 0.5f;
        const float nonExtreme = (lc >= 0.004f && lc <= 0.996f) ? 1.0f : 0.0f;
        cleaned = kmath::clamp01(cleaned + splat(n * (p.deband * 0.75f / 255.0f) * nonExtreme));
    }
    return Float4{cleaned[0], cleaned[1], cleaned[2], 1.0f};
}

KernelTestImage referenceClean(const KernelTestImage& in, const CleanParams& p, int width, int height,
                               TextureFormat format = TextureFormat::bgra8) {
    KernelTestImage out(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.set(x, y, referencePixel(in.texture(), p, x, y, width, height));
        }
    }
    return out;
}

// Runs the kernel over a grid rounded up to whole 8 × 8 groups.
KernelTestImage runClean(KernelTestImage& in, const CleanParams& p, int width, int height,
                         TextureFormat format = TextureFormat::bgra8) {
    KernelTestImage out(width, height, format);
    runKernel(KernelLibrary::enhancement(), "ravikCleanDenoiseDeband", {&in.texture(), &out.texture(), nullptr}, &p,
              sizeof p, (width + 7) / 8 * 8, (height + 7) / 8 * 8);
    return out;
}

void fill(KernelTestImage& image, int picture) {
    switch (picture) {
    case 0: image.fillPattern(11); return;
    case 1: image.fillRandom(12); return;
    default:
        // A shallow gradient, where debanding does its work.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.set(x, y, Float4{0.30f + 0.004f * float(x), 0.45f + 0.003f * float(y), 0.52f, 1.0f});
            }
        }
        return;
    }
}

struct Size {
    int width;
    int height;
};
constexpr Size oddSizes[] = {{17, 13}, {1, 1}, {3, 2}};

struct Stages {
    const char* name;
    float denoise;
    float chromaDenoise;
    float deband;
};
constexpr Stages stageCases[] = {
    {"denoise", 0.5f, 0.0f, 0.0f},          {"denoise full", 1.0f, 0.0f, 0.0f},
    {"chroma", 0.0f, 0.6f, 0.0f},           {"chroma beyond 1", 0.0f, 1.4f, 0.0f},
    {"deband", 0.0f, 0.0f, 0.7f},           {"deband full", 0.0f, 0.0f, 1.0f},
    {"together", 0.4f, 0.5f, 0.6f},         {"together full", 1.0f, 1.0f, 1.0f},
    {"denoise and deband", 0.8f, 0.0f, 0.3f},
};

}  // namespace

TEST(CleanKernel, MatchesTheReferenceForEachStageAloneAndTogether) {
    // The odd sizes plus pictures wider than the kernel's column blocks.
    const Size sizes[] = {oddSizes[0], oddSizes[1], oddSizes[2], {301, 5}, {517, 7}};
    for (const Size size : sizes) {
        for (int picture = 0; picture < 3; ++picture) {
            KernelTestImage in(size.width, size.height);
            fill(in, picture);
            for (const Stages& stages : stageCases) {
                for (const float parity : {0.0f, 1.0f}) {
                    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " picture " << picture
                                                      << " " << stages.name << " parity " << parity);
                    const CleanParams p{stages.denoise, stages.deband, parity, stages.chromaDenoise};
                    EXPECT_TRUE(imagesNear(referenceClean(in, p, size.width, size.height),
                                           runClean(in, p, size.width, size.height)));
                }
            }
        }
    }
}

TEST(CleanKernel, ChangesThePicture) {
    // Guards the reference comparison against both sides doing nothing.
    KernelTestImage in(17, 13);
    fill(in, 2);
    const KernelTestImage plain = runClean(in, CleanParams{}, 17, 13);
    const KernelTestImage cleaned = runClean(in, CleanParams{0.0f, 1.0f, 0.0f, 0.0f}, 17, 13);
    EXPECT_FALSE(imagesNear(plain, cleaned, 0.0f));
    KernelTestImage noisy(17, 13);
    fill(noisy, 0);
    EXPECT_FALSE(imagesNear(runClean(noisy, CleanParams{}, 17, 13),
                            runClean(noisy, CleanParams{1.0f, 0.0f, 0.0f, 0.0f}, 17, 13), 0.0f));
    EXPECT_FALSE(imagesNear(runClean(noisy, CleanParams{}, 17, 13),
                            runClean(noisy, CleanParams{0.0f, 0.0f, 0.0f, 1.0f}, 17, 13), 0.0f));
}

TEST(CleanKernel, InputOfAnotherSizeIsSampledAtOutputPixelOffsets) {
    struct Case {
        Size in;
        Size out;
    };
    const Case cases[] = {{{17, 13}, {9, 7}}, {{3, 2}, {1, 1}}, {{9, 7}, {17, 13}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.in.width << "x" << c.in.height << " -> " << c.out.width << "x"
                                          << c.out.height);
        KernelTestImage in(c.in.width, c.in.height);
        fill(in, 0);
        const CleanParams p{0.6f, 0.5f, 1.0f, 0.7f};
        EXPECT_TRUE(imagesNear(referenceClean(in, p, c.out.width, c.out.height),
                               runClean(in, p, c.out.width, c.out.height)));
    }
}

TEST(CleanKernel, StagesAtOrBelowTheFloorCopyTheClampedInput) {
    const CleanParams offs[] = {
        {0.0f, 0.0f, 0.0f, 0.0f}, {0.0001f, 0.0001f, 1.0f, 0.0001f}, {-1.0f, -1.0f, 0.0f, -1.0f}};
    for (const CleanParams& p : offs) {
        SCOPED_TRACE(p.denoise);
        for (const Size size : oddSizes) {
            KernelTestImage in(size.width, size.height);
            in.fillRandom(21);
            const KernelTestImage out = runClean(in, p, size.width, size.height);
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    const Float4 a = in.at(x, y);
                    const Float4 b = out.at(x, y);
                    ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && b[3] == 1.0f) << x << "," << y;
                }
            }
        }
        // Extended-range input comes out clamped.
        KernelTestImage wide(3, 2, TextureFormat::rgba16f);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                wide.set(x, y, Float4{-0.5f, 1.75f, 0.25f, 3.0f});
            }
        }
        const KernelTestImage out = runClean(wide, p, 3, 2, TextureFormat::rgba16f);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const Float4 c = out.at(x, y);
                EXPECT_EQ(c[0], 0.0f);
                EXPECT_EQ(c[1], 1.0f);
                EXPECT_EQ(c[2], 0.25f);
                EXPECT_EQ(c[3], 1.0f);
            }
        }
    }
}

TEST(CleanKernel, BlackAndWhiteStayExactUnderEveryStage) {
    const CleanParams settings[] = {{1.0f, 1.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f, 0.0f}};
    for (int picture = 0; picture < 3; ++picture) {
        KernelTestImage in(17, 13);
        for (int y = 0; y < 13; ++y) {
            for (int x = 0; x < 17; ++x) {
                const bool white = picture == 1 || (picture == 2 && (x / 5 + y / 4) % 2 == 0);
                const float v = white ? 1.0f : 0.0f;
                in.set(x, y, float4(v, v, v));
            }
        }
        for (const CleanParams& p : settings) {
            SCOPED_TRACE(::testing::Message() << "picture " << picture << " parity " << p.parity);
            EXPECT_TRUE(imagesNear(in, runClean(in, p, 17, 13), 0.0f));
        }
    }
}

TEST(CleanKernel, DitherMovesWithParityAndStaysBelowItsAmplitude) {
    KernelTestImage in(17, 13, TextureFormat::rgba16f);
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 17; ++x) {
            in.set(x, y, float4(0.5f, 0.5f, 0.5f));
        }
    }
    const KernelTestImage even = runClean(in, CleanParams{0.0f, 0.8f, 0.0f, 0.0f}, 17, 13, TextureFormat::rgba16f);
    const KernelTestImage odd = runClean(in, CleanParams{0.0f, 0.8f, 1.0f, 0.0f}, 17, 13, TextureFormat::rgba16f);
    EXPECT_FALSE(imagesNear(even, odd, 0.0f));
    EXPECT_FALSE(imagesNear(in, even, 0.0f));
    // Half the dither amplitude plus one half-float step around 0.5.
    const float limit = 0.5f * 0.8f * 0.75f / 255.0f + 1.0f / 2048.0f;
    for (const KernelTestImage* out : {&even, &odd}) {
        EXPECT_TRUE(imagesNear(in, *out, limit));
        // Finer than 8 bits can show: the noise pattern itself, to a half-float step.
        const float parity = out == &even ? 0.0f : 1.0f;
        const CleanParams p{0.0f, 0.8f, parity, 0.0f};
        EXPECT_TRUE(
            imagesNear(referenceClean(in, p, 17, 13, TextureFormat::rgba16f), *out, 1.0f / 2048.0f + 1e-6f));
        for (int y = 0; y < 13; ++y) {
            for (int x = 0; x < 17; ++x) {
                const Float4 c = out->at(x, y);
                EXPECT_EQ(c[0], c[1]);
                EXPECT_EQ(c[1], c[2]);
            }
        }
    }
}
