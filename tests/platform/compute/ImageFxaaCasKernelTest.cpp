#include "platform/compute/EnhancementImageKernelRecords.h"

#include "ImageKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace framewell::platform::compute;
using namespace framewell::platform::compute::test;

namespace {

float luma601(Float4 c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// Classic FXAA on the diagonals, written out per pixel.
Float4 referenceFxaa(const KernelTexture& in, int x, int y) {
    const Float4 m = sampledAt(in, x, y, 0, 0);
    const float lnw = luma601(sampledAt(in, x, y, -1, -1));
    const float lne = luma601(sampledAt(in, x, y, 1, -1));
    const float lsw = luma601(sampledAt(in, x, y, -1, 1));
    const float lse = luma601(sampledAt(in, x, y, 1, 1));
    const float lm = luma601(m);
    const float low = std::min({lm, lnw, lne, lsw, lse});
    const float high = std::max({lm, lnw, lne, lsw, lse});
    if (high - low < std::max(0.03125f, 0.125f * high)) {
        return Float4{m[0], m[1], m[2], 1.0f};
    }
    float dx = -((lnw + lne) - (lsw + lse));
    float dy = (lnw + lsw) - (lne + lse);
    const float reduce = std::max((lnw + lne + lsw + lse) * 0.03125f, 0.0078125f);
    const float scale = std::min(std::fabs(dx), std::fabs(dy)) + reduce;
    dx = std::clamp(dx / scale, -8.0f, 8.0f);
    dy = std::clamp(dy / scale, -8.0f, 8.0f);
    const Float4 a = (sampledAt(in, x, y, -dx / 6.0f, -dy / 6.0f) + sampledAt(in, x, y, dx / 6.0f, dy / 6.0f)) / 2.0f;
    const Float4 b =
        0.5f * a + 0.25f * (sampledAt(in, x, y, -dx / 2.0f, -dy / 2.0f) + sampledAt(in, x, y, dx / 2.0f, dy / 2.0f));
    const Float4 r = luma601(b) < low || luma601(b) > high ? a : b;
    return Float4{r[0], r[1], r[2], 1.0f};
}

TEST(ImageFxaaKernelTest, MatchesTheStepsAtEverySize) {
    expectKernelMatches("ravikEnhancementFXAA", 1, nullptr, 0,
                        [](const ImageInputs& in, int x, int y) { return referenceFxaa(in[0].texture(), x, y); });
}

// Below the gate (a range under 1/32, or under an eighth of the brightest
// luma) the pixel passes unchanged; above it, it moves.
TEST(ImageFxaaKernelTest, LeavesLowContrastNeighbourhoodsUnchanged) {
    struct Case {
        float base;
        float step;
        bool changes;
    };
    for (const Case c : {Case{0.1f, 0.028f, false}, Case{0.8f, 0.09f, false}, Case{0.1f, 0.5f, true}}) {
        KernelTestImage in(5, 5, TextureFormat::rgba16f);
        fillReference(in, [&](int x, int y) {
            const float v = x > y ? c.base + c.step : c.base;
            return Float4{v, v, v, 1.0f};
        });
        KernelTestImage out(5, 5, TextureFormat::rgba16f);
        runKernel(imageLibrary(), "ravikEnhancementFXAA", {&in.texture(), &out.texture(), nullptr}, nullptr, 0, 5, 5);
        bool changed = false;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 5; ++x) {
                changed = changed || std::fabs(out.at(x, y)[0] - in.at(x, y)[0]) > 1e-3f;
            }
        }
        EXPECT_EQ(changed, c.changes) << c.base << " + " << c.step;
    }
}

// Contrast-adaptive sharpening written out per pixel.
Float4 referenceCas(const KernelTexture& in, const ImageCasParams& p, int x, int y) {
    const float sharpness = std::clamp(p.sharpness, 0.0f, 1.0f);
    const float antiRinging = std::clamp(p.antiRinging, 0.0f, 1.0f);
    const float hud = std::clamp(p.hudProtect, 0.0f, 1.0f);
    const float skin = std::clamp(p.skinProtect, 0.0f, 1.0f);
    const Float4 e = sampledAt(in, x, y, 0, 0);
    const Float4 b = sampledAt(in, x, y, 0, -1);
    const Float4 dd = sampledAt(in, x, y, -1, 0);
    const Float4 f = sampledAt(in, x, y, 1, 0);
    const Float4 h = sampledAt(in, x, y, 0, 1);
    const float sb = kmath::luma(b), sd = kmath::luma(dd), se = kmath::luma(e), sf = kmath::luma(f),
                sh = kmath::luma(h);
    const float spanS = std::max({sb, sd, se, sf, sh}) - std::min({sb, sd, se, sf, sh});
    const float orthoDiff = std::min(std::fabs(sb - sh), std::fabs(sd - sf));
    const float lap = std::fabs(sb + sd + sf + sh - 4.0f * se);
    const float edgeStructure =
        std::max(kmath::smoothstepf(0.20f, 0.65f, lap / std::max(spanS, 0.001f)),
                 1.0f - kmath::smoothstepf(0.18f, 0.55f, orthoDiff / std::max(spanS, 0.001f)));
    const float hudMask = kmath::smoothstepf(0.18f, 0.45f, spanS) * edgeStructure;
    const float cb = -0.168736f * e[0] - 0.331264f * e[1] + 0.5f * e[2] + 0.5f;
    const float cr = 0.5f * e[0] - 0.418688f * e[1] - 0.081312f * e[2] + 0.5f;
    const float distance = std::hypot((cb - 0.41f) / 0.11f, (cr - 0.60f) / 0.10f);
    const float skinMask = (1.0f - kmath::smoothstepf(0.55f, 1.25f, distance)) * kmath::smoothstepf(0.08f, 0.20f, se);
    const float effSharp = sharpness * (1.0f - 0.75f * hud * hudMask) * (1.0f - 0.55f * skin * skinMask);
    Float4 out{0, 0, 0, 1};
    for (int ch = 0; ch < 3; ++ch) {
        const float lb = kmath::srgbToLinear(b[ch]), ld = kmath::srgbToLinear(dd[ch]),
                    le = kmath::srgbToLinear(e[ch]), lf = kmath::srgbToLinear(f[ch]), lh = kmath::srgbToLinear(h[ch]);
        const float mn = std::min({lb, ld, le, lf, lh});
        const float mx = std::max({lb, ld, le, lf, lh});
        const float amp = std::sqrt(std::clamp(std::min(mn, 1.0f - mx) / std::max(mx, 1e-7f), 0.0f, 1.0f));
        const float w = amp * (-1.0f / (8.0f - 3.0f * std::clamp(effSharp, 0.0f, 1.0f)));
        float lin = std::clamp((le + (lb + ld + lf + lh) * w) / (1.0f + 4.0f * w), 0.0f, 1.0f);
        const float allowance = (1.0f - antiRinging) * 0.06f * (1.0f - hud * hudMask);
        lin = std::clamp(lin, std::max(mn - allowance, 0.0f), std::min(mx + allowance, 1.0f));
        out[ch] = kmath::linearToSrgb(lin);
    }
    return out;
}

class ImageCasKernelTest : public ::testing::TestWithParam<ImageCasParams> {};

TEST_P(ImageCasKernelTest, MatchesTheStepsAtEverySize) {
    const ImageCasParams p = GetParam();
    expectKernelMatches("ravikEnhancementCAS", 1, &p, sizeof p,
                        [&](const ImageInputs& in, int x, int y) { return referenceCas(in[0].texture(), p, x, y); });
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageCasKernelTest,
                         ::testing::Values(ImageCasParams{0.0f, 0.0f, 0.0f, 0.0f}, ImageCasParams{1.0f, 0.0f, 0.0f, 0.0f},
                                           ImageCasParams{0.6f, 0.75f, 0.5f, 0.8f},
                                           ImageCasParams{1.7f, -0.5f, 2.0f, 1.0f}));

}  // namespace
