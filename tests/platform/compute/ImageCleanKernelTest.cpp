#include "platform/compute/EnhancementImageKernelRecords.h"

#include "ImageKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace framewell::platform::compute;
using namespace framewell::platform::compute::test;

namespace {

// The clean steps written out per pixel: reads at whole-pixel offsets from
// the pixel centre, the dither placed by the pixel centre.
Float4 referenceClean(const KernelTexture& in, const ImageCleanParams& p, float chroma, int x, int y) {
    const auto at = [&](float dx, float dy) { return sampledAt(in, x, y, dx, dy); };
    const Float4 c = at(0, 0);
    const float lc = kmath::luma(c);
    Float4 cleaned = c;
    if (p.denoise > 0.0001f) {
        const Float4 n[4] = {at(0, -1), at(0, 1), at(-1, 0), at(1, 0)};
        const float sigma = 0.015f + 0.065f * p.denoise;
        Float4 sum = c;
        float weights = 1.0f;
        for (const Float4& s : n) {
            const float w = std::clamp(1.0f - std::fabs(lc - kmath::luma(s)) / sigma, 0.0f, 1.0f);
            sum += s * w;
            weights += w;
        }
        cleaned = c + (sum / weights - c) * (0.72f * p.denoise);
    }
    if (chroma > 0.0001f) {
        const float k = std::clamp(chroma, 0.0f, 1.0f);
        const float yC = kmath::luma(cleaned);
        const float cbC = (cleaned[2] - yC) / 1.8556f;
        const float crC = (cleaned[0] - yC) / 1.5748f;
        const Float4 s4[4] = {at(0, -2), at(0, 2), at(-2, 0), at(2, 0)};
        float cbSum = cbC;
        float crSum = crC;
        float weights = 1.0f;
        for (const Float4& s : s4) {
            const float yi = kmath::luma(s);
            const float cb = (s[2] - yi) / 1.8556f;
            const float cr = (s[0] - yi) / 1.5748f;
            const float w = std::clamp(1.0f - std::fabs(yC - yi) / (0.04f + 0.08f * k), 0.0f, 1.0f) *
                            std::clamp(1.0f - std::hypot(cb - cbC, cr - crC) / (0.03f + 0.12f * k), 0.0f, 1.0f);
            cbSum += w * cb;
            crSum += w * cr;
            weights += w;
        }
        const float cbOut = cbC + (cbSum / weights - cbC) * 0.85f * k;
        const float crOut = crC + (crSum / weights - crC) * 0.85f * k;
        const float r = yC + 1.5748f * crOut;
        const float b = yC + 1.8556f * cbOut;
        const float g = (yC - 0.2126f * r - 0.0722f * b) / 0.7152f;
        cleaned = kmath::clamp01(Float4{r, g, b, 1.0f});
    }
    if (p.deband > 0.0001f) {
        const Float4 outer = (at(0, -3) + at(0, 3) + at(-3, 0) + at(3, 0)) * 0.25f;
        const float diff = std::max({std::fabs(cleaned[0] - outer[0]), std::fabs(cleaned[1] - outer[1]),
                                     std::fabs(cleaned[2] - outer[2])});
        const float thresh = (1.5f + 5.5f * p.deband) / 255.0f;
        const float bandMix = (1.0f - kmath::smoothstepf(0.45f * thresh, thresh, diff)) * p.deband * 0.85f;
        cleaned = cleaned + (outer - cleaned) * bandMix;
        const float px = float(x) + 0.5f + 5.588238f * p.parity;
        const float py = float(y) + 0.5f + 5.588238f * p.parity;
        const float inner = 0.06711056f * px + 0.00583715f * py;
        const float outerNoise = 52.9829189f * (inner - std::floor(inner));
        const float n = outerNoise - std::floor(outerNoise) - 0.5f;
        const float nonExtreme = lc >= 0.004f && lc <= 0.996f ? 1.0f : 0.0f;
        cleaned = kmath::clamp01(cleaned + n * (p.deband * 0.75f / 255.0f) * nonExtreme);
    }
    return Float4{cleaned[0], cleaned[1], cleaned[2], 1.0f};
}

struct CleanCase {
    const char* kernel;
    ImageCleanParams params;
};

class ImageCleanKernelTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(ImageCleanKernelTest, MatchesTheStepsAtEverySize) {
    const CleanCase& c = GetParam();
    const bool chromaKernel = std::string_view(c.kernel) == "ravikCleanDenoiseDebandChroma";
    expectKernelMatches(c.kernel, 1, &c.params, sizeof c.params, [&](const ImageInputs& in, int x, int y) {
        return referenceClean(in[0].texture(), c.params, chromaKernel ? c.params.chroma : 0.0f, x, y);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageCleanKernelTest,
    ::testing::Values(CleanCase{"ravikCleanDenoiseDeband", {0.0f, 0.0f, 0.0f, 0.0f}},
                      CleanCase{"ravikCleanDenoiseDeband", {0.8f, 0.0f, 0.0f, 0.9f}},
                      CleanCase{"ravikCleanDenoiseDeband", {0.0f, 1.0f, 1.0f, 0.0f}},
                      CleanCase{"ravikCleanDenoiseDeband", {0.45f, 0.6f, 0.0f, 0.0f}},
                      CleanCase{"ravikCleanDenoiseDebandChroma", {0.0f, 0.0f, 0.0f, 1.0f}},
                      CleanCase{"ravikCleanDenoiseDebandChroma", {0.3f, 0.7f, 1.0f, 0.5f}}));

// The dither follows the pixel centre: on a flat mid grey only the dither
// moves pixels, and it moves them differently with the other parity.
TEST(ImageCleanKernelDitherTest, ParityShiftsThePattern) {
    KernelTestImage in(17, 13);
    fillReference(in, [](int, int) { return Float4{0.5f, 0.5f, 0.5f, 1.0f}; });
    KernelTestImage even(17, 13, TextureFormat::rgba16f);
    KernelTestImage odd(17, 13, TextureFormat::rgba16f);
    const ImageCleanParams p0{0.0f, 1.0f, 0.0f, 0.0f};
    const ImageCleanParams p1{0.0f, 1.0f, 1.0f, 0.0f};
    runKernel(imageLibrary(), "ravikCleanDenoiseDeband", {&in.texture(), &even.texture(), nullptr}, &p0, sizeof p0, 17,
              13);
    runKernel(imageLibrary(), "ravikCleanDenoiseDeband", {&in.texture(), &odd.texture(), nullptr}, &p1, sizeof p1, 17,
              13);
    EXPECT_FALSE(imagesNear(even, odd, 1e-5f));
    const float inner = 0.06711056f * 0.5f + 0.00583715f * 0.5f;
    const float n = 52.9829189f * inner - std::floor(52.9829189f * inner) - 0.5f;
    EXPECT_NEAR(even.at(0, 0)[0], 128.0f / 255.0f + n * 0.75f / 255.0f, 1e-3f);
}

}  // namespace
