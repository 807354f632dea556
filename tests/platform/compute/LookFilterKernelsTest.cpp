#include "platform/compute/EnhancementImageKernelRecords.h"

#include "ImageKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace framewell::platform::compute;
using namespace framewell::platform::compute::test;

namespace {

// The input at output pixel (x, y) moved by (dx, dy) pixels, through the
// filtered sampler, as read (not clamped).
Float4 readAt(const KernelTexture& t, int x, int y, float dx, float dy) {
    return t.sample((float(x) + 0.5f + dx) / float(t.width), (float(y) + 0.5f + dy) / float(t.height));
}

float luma601(Float4 c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// Anti-aliasing written out per pixel: diagonal lumas gate the pixel, their
// differences give a direction along which two- and four-tap averages are
// taken.
Float4 referencePreviewFxaa(const KernelTexture& in, int x, int y) {
    const Float4 m = sampledAt(in, x, y, 0, 0);
    const Float4 nw = sampledAt(in, x, y, -1, -1);
    const Float4 ne = sampledAt(in, x, y, 1, -1);
    const Float4 sw = sampledAt(in, x, y, -1, 1);
    const Float4 se = sampledAt(in, x, y, 1, 1);
    const float lm = luma601(m);
    const float lnw = luma601(nw);
    const float lne = luma601(ne);
    const float lsw = luma601(sw);
    const float lse = luma601(se);
    const float low = std::min({lm, lnw, lne, lsw, lse});
    const float high = std::max({lm, lnw, lne, lsw, lse});
    Float4 r = m;
    if (high - low >= std::max(0.03125f, 0.125f * high)) {
        const float dirX0 = -((lnw + lne) - (lsw + lse));
        const float dirY0 = (lnw + lsw) - (lne + lse);
        const float reduce = std::max((lnw + lne + lsw + lse) * 0.03125f, 0.0078125f);
        const float divisor = std::min(std::fabs(dirX0), std::fabs(dirY0)) + reduce;
        const float dirX = std::clamp(dirX0 / divisor, -8.0f, 8.0f);
        const float dirY = std::clamp(dirY0 / divisor, -8.0f, 8.0f);
        const auto tap = [&](float k) { return sampledAt(in, x, y, dirX * k, dirY * k); };
        const Float4 a = 0.5f * (tap(-1.0f / 6.0f) + tap(1.0f / 6.0f));
        const Float4 b = 0.5f * a + 0.25f * (tap(-0.5f) + tap(0.5f));
        const float lb = luma601(b);
        r = (lb < low || lb > high) ? a : b;
    }
    return Float4{r[0], r[1], r[2], 1.0f};
}

float toLinear(float c) { return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float toSrgb(float r) { return r < 0.0031308f ? 12.92f * r : 1.055f * std::pow(r, 1.0f / 2.4f) - 0.055f; }

// Plain contrast-adaptive sharpening written out per pixel and channel.
Float4 referencePreviewCas(const KernelTexture& in, float amount, int x, int y) {
    const Float4 taps[5] = {sampledAt(in, x, y, 0, -1), sampledAt(in, x, y, -1, 0), sampledAt(in, x, y, 0, 0),
                            sampledAt(in, x, y, 1, 0), sampledAt(in, x, y, 0, 1)};
    Float4 out{};
    for (int ch = 0; ch < 3; ++ch) {
        float lin[5];
        for (int i = 0; i < 5; ++i) {
            lin[i] = toLinear(taps[i][ch]);
        }
        const float b = lin[0], d = lin[1], e = lin[2], f = lin[3], h = lin[4];
        const float mn = std::min({b, d, e, f, h});
        const float mx = std::max({b, d, e, f, h});
        const float amp = std::sqrt(std::clamp(std::min(mn, 1.0f - mx) / std::max(mx, 0.0000001f), 0.0f, 1.0f));
        const float w = amp * (-1.0f / (8.0f - 3.0f * amount));
        const float result = std::clamp((e + (b + d + f + h) * w) / (1.0f + 4.0f * w), 0.0f, 1.0f);
        out[ch] = toSrgb(result);
    }
    out[3] = readAt(in, x, y, 0, 0)[3];
    return out;
}

TEST(LookFilterKernelsTest, PreviewFxaaMatchesTheStepsAtEverySize) {
    expectKernelMatches("previewFXAA", 1, nullptr, 0, [](const ImageInputs& in, int x, int y) {
        return referencePreviewFxaa(in[0].texture(), x, y);
    });
}

class PreviewCasKernelTest : public ::testing::TestWithParam<float> {};

// Random fills give every alpha, so the kept centre alpha is checked too.
TEST_P(PreviewCasKernelTest, MatchesTheStepsAtEverySize) {
    PreviewCasParams p;
    p.amount = GetParam();
    expectKernelMatches("previewCAS", 1, &p, sizeof p, [&](const ImageInputs& in, int x, int y) {
        return referencePreviewCas(in[0].texture(), p.amount, x, y);
    });
}

INSTANTIATE_TEST_SUITE_P(Amounts, PreviewCasKernelTest, ::testing::Values(0.0f, 0.25f, 0.6f, 1.0f));

// The sharpening keeps the centre's alpha as stored, even outside 0..1 in
// a half-float picture; the anti-aliasing is always opaque.
TEST(LookFilterKernelsTest, CasKeepsStoredAlphaAndFxaaIsOpaque) {
    KernelTestImage in(3, 3, TextureFormat::rgba16f);
    fillReference(in, [](int x, int y) {
        const float v = (x + y) % 2 != 0 ? 0.8f : 0.2f;
        return Float4{v, v, v, x == 1 && y == 1 ? 1.5f : 0.25f};
    });
    KernelTestImage cas(3, 3, TextureFormat::rgba16f);
    KernelTestImage fxaa(3, 3, TextureFormat::rgba16f);
    const PreviewCasParams p{1.0f};
    runKernel(imageLibrary(), "previewCAS", {&in.texture(), &cas.texture(), nullptr}, &p, sizeof p, 3, 3);
    runKernel(imageLibrary(), "previewFXAA", {&in.texture(), &fxaa.texture(), nullptr}, nullptr, 0, 3, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_FLOAT_EQ(cas.at(x, y)[3], x == 1 && y == 1 ? 1.5f : 0.25f) << x << "," << y;
            EXPECT_FLOAT_EQ(fxaa.at(x, y)[3], 1.0f) << x << "," << y;
        }
    }
    // The centre is darker than its neighbours and sharpening darkens it.
    EXPECT_LT(cas.at(1, 1)[0], 0.19f);
}

}  // namespace
