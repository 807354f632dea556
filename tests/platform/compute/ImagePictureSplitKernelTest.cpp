#include "platform/compute/EnhancementImageKernelRecords.h"

#include "ImageKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace framewell::platform::compute;
using namespace framewell::platform::compute::test;

namespace {

float lumaOf(Float4 c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }
Float4 clamp01(Float4 c) {
    return Float4{std::clamp(c[0], 0.0f, 1.0f), std::clamp(c[1], 0.0f, 1.0f), std::clamp(c[2], 0.0f, 1.0f), 1.0f};
}
float maxOf(Float4 c) { return std::max({c[0], c[1], c[2]}); }
float minOf(Float4 c) { return std::min({c[0], c[1], c[2]}); }

// Picture control then the strength mix, written out per pixel.
Float4 referencePicture(const KernelTexture& enhTex, const KernelTexture& baseTex, const ImagePictureParams& p, int x,
                        int y) {
    const Float4 enh = sampledAt(enhTex, x, y, 0, 0);
    const Float4 base = sampledAt(baseTex, x, y, 0, 0);
    const float shadowLift = p.p0[0], highlightProtect = p.p0[1], clarity = p.p0[2], vibrance = p.p0[3];
    const float chromaKeep = std::clamp(p.p1[0], 0.0f, 1.0f);
    const float strengthMix = std::clamp(p.p1[1], 0.0f, 2.0f);
    const float hueShift = p.p1[3];
    const float neutralBalance = std::clamp(p.p2[0], 0.0f, 1.0f);
    const float lumaKeep = std::clamp(p.p2[1], 0.0f, 1.0f);
    const float localCompression = std::clamp(p.p2[2], 0.0f, 1.0f);
    const float temporalStability = std::clamp(std::fabs(p.p2[3]), 0.0f, 1.0f);
    Float4 c = enh;
    if (p.p1[2] > 0.5f) {
        const float lEnh = lumaOf(enh), lBase = lumaOf(base), lDelta = lEnh - lBase;
        const float compressed = lDelta / (1.0f + std::fabs(lDelta) * localCompression * 4.5f);
        const float shimmerGate = kmath::smoothstepf(0.003f, 0.022f, std::fabs(compressed));
        const float stabilized =
            compressed * shimmerGate + (compressed - compressed * shimmerGate) * (1.0f - temporalStability * 0.75f);
        const float lifted = std::clamp(lBase + stabilized, 0.0f, 1.0f);
        const float targetL = lifted + (lBase - lifted) * (lumaKeep * 0.65f);
        const Float4 baseChroma = base - lBase;
        Float4 enhChroma = enh - lEnh;
        if (std::fabs(hueShift) > 0.0001f) {
            const float u = -0.14713f * enhChroma[0] - 0.28886f * enhChroma[1] + 0.43600f * enhChroma[2];
            const float v = 0.61500f * enhChroma[0] - 0.51499f * enhChroma[1] - 0.10001f * enhChroma[2];
            const float u2 = u * std::cos(hueShift) - v * std::sin(hueShift);
            const float v2 = u * std::sin(hueShift) + v * std::cos(hueShift);
            enhChroma = Float4{1.13983f * v2, -0.39465f * u2 - 0.58060f * v2, 2.03211f * u2, 0.0f};
        }
        Float4 mixed = enhChroma + (baseChroma - enhChroma) * chromaKeep;
        const float baseSat = maxOf(base) - minOf(base);
        const float neutralMask = (1.0f - kmath::smoothstepf(0.015f, 0.085f, baseSat)) * neutralBalance;
        mixed = mixed + (baseChroma * (1.0f - neutralBalance * 0.70f) - mixed) * neutralMask;
        c = clamp01(targetL + mixed);
        const float l = lumaOf(c);
        const float toe = (1.0f - l) * (1.0f - l) * kmath::smoothstepf(0.0f, 0.08f, l);
        c = clamp01(c + shadowLift * toe * 0.55f);
        const float hp = highlightProtect;  // unclamped in the whole-image kernel
        const float shoulderMask = kmath::smoothstepf(0.60f, 0.98f, maxOf(c)) * hp;
        Float4 compressedC = c;
        for (int i = 0; i < 3; ++i) {
            compressedC[i] = c[i] / (1.0f + hp * 0.65f * std::max(c[i] - 0.60f, 0.0f));
        }
        c = c + (compressedC - c) * shoulderMask;
        const float midBell = 4.0f * l * (1.0f - l);
        c = clamp01(c + (c - 0.5f) * clarity * midBell * 0.85f);
        const float sat = maxOf(c) - minOf(c);
        const float scale = 1.0f + vibrance * (1.0f - 0.80f * sat);
        const float lPost = lumaOf(c);
        c = clamp01(lPost + (c - lPost) * std::max(scale, 0.0f));
    }
    if (strengthMix <= 1.0f) {
        return clamp01(base + (c - base) * strengthMix);
    }
    Float4 out = c;
    for (int i = 0; i < 3; ++i) {
        const float headroom = 2.0f * std::min(c[i], 1.0f - c[i]) + 0.25f;
        out[i] = c[i] + (c[i] - base[i]) * (strengthMix - 1.0f) * std::clamp(headroom + 0.35f, 0.0f, 1.0f);
    }
    return clamp01(out);
}

class ImagePictureControlKernelTest : public ::testing::TestWithParam<ImagePictureParams> {};

TEST_P(ImagePictureControlKernelTest, MatchesTheStepsAtEverySize) {
    const ImagePictureParams p = GetParam();
    expectKernelMatches("ravikPictureControl", 2, &p, sizeof p, [&](const ImageInputs& in, int x, int y) {
        return referencePicture(in[0].texture(), in[1].texture(), p, x, y);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImagePictureControlKernelTest,
    ::testing::Values(ImagePictureParams{{0.1f, 0.35f, 0.12f, 0.08f}, {0.5f, 1.0f, 1.0f, 0.0f}, {0.35f, 0.25f, 0.3f, 0.25f}},
                      ImagePictureParams{{-0.4f, 1.6f, -0.5f, 0.9f}, {1.5f, 1.8f, 1.0f, 0.6f}, {-1.0f, 2.0f, 0.9f, -0.7f}},
                      ImagePictureParams{{0.3f, 0.5f, 0.4f, 0.4f}, {0.2f, 0.4f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}},
                      ImagePictureParams{{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}}));

// The split-compare steps written out per pixel; positions are pixel
// centres.
Float4 referenceSplit(const KernelTexture& enhTex, const KernelTexture& origTex, const ImageSplitCompareParams& p,
                      int x, int y) {
    Float4 enh = sampledAt(enhTex, x, y, 0, 0);
    const Float4 orig = sampledAt(origTex, x, y, 0, 0);
    const float px = p.outOriginX + float(x) + 0.5f;
    const float py = p.outOriginY + float(y) + 0.5f;
    const float feather = std::fabs(p.feather);
    const bool zone = p.zoneX1 > p.zoneX0 && p.zoneY1 > p.zoneY0;
    if (zone && feather > 0.1f) {
        const float dx = std::max({p.zoneX0 - px, px - p.zoneX1, 0.0f});
        const float dy = std::max({p.zoneY0 - py, py - p.zoneY1, 0.0f});
        enh = enh + (orig - enh) * (1.0f - kmath::smoothstepf(0.0f, feather, std::hypot(dx, dy)));
    }
    Float4 result;
    if (p.mode < -0.5f) {
        result = enh;
    } else if (p.mode > 1.5f) {
        const Float4 d = enh - orig;
        const float mag =
            std::clamp(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * std::max(p.heatGain, 1.0f), 0.0f, 1.0f);
        const float bl = 0.22f * lumaOf(orig);
        const Float4 coldFrom{bl, bl, bl + 0.06f, 1.0f};
        const Float4 cold = coldFrom + (Float4{0.05f, 0.72f, 0.95f, 1.0f} - coldFrom) * kmath::smoothstepf(0, 0.45f, mag);
        const Float4 hot = cold + (Float4{1.0f, 0.78f, 0.16f, 1.0f} - cold) * kmath::smoothstepf(0.35f, 0.80f, mag);
        result = hot + (Float4{1, 1, 1, 1} - hot) * kmath::smoothstepf(0.78f, 1.0f, mag);
    } else {
        const float coord = p.mode > 0.5f ? py : px;
        if (std::fabs(coord - p.splitCoord) < 1.0f) {
            result = Float4{0.92f, 0.95f, 0.99f, 1.0f};
        } else {
            result = coord < p.splitCoord ? orig : enh;
        }
    }
    if (p.feather < -0.1f && zone) {
        const bool inGrown = px >= p.zoneX0 - 2 && px <= p.zoneX1 + 2 && py >= p.zoneY0 - 2 && py <= p.zoneY1 + 2;
        const bool inShrunk = px > p.zoneX0 + 2 && px < p.zoneX1 - 2 && py > p.zoneY0 + 2 && py < p.zoneY1 - 2;
        if (inGrown && !inShrunk) {
            result = result + (Float4{0.98f, 0.26f, 0.24f, 1.0f} - result) * 0.88f;
        }
    }
    return clamp01(result);
}

class ImageSplitCompareKernelTest : public ::testing::TestWithParam<ImageSplitCompareParams> {};

TEST_P(ImageSplitCompareKernelTest, MatchesTheStepsAtEverySize) {
    const ImageSplitCompareParams p = GetParam();
    expectKernelMatches("ravikSplitCompare", 2, &p, sizeof p, [&](const ImageInputs& in, int x, int y) {
        return referenceSplit(in[0].texture(), in[1].texture(), p, x, y);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSplitCompareKernelTest,
    ::testing::Values(ImageSplitCompareParams{-1.0f, 0.0f, 1.0f, 4.0f, 3.0f, 2.0f, 9.0f, 8.0f, 0.0f, 0.0f},
                      ImageSplitCompareParams{-1.0f, 0.0f, 1.0f, 0.05f, 3.0f, 2.0f, 9.0f, 8.0f, 0.0f, 0.0f},
                      ImageSplitCompareParams{0.0f, 8.3f, 1.0f, -12.0f, 4.0f, 3.0f, 12.0f, 9.0f, 0.0f, 0.0f},
                      ImageSplitCompareParams{1.0f, 6.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 20.0f},
                      ImageSplitCompareParams{2.0f, 0.0f, 6.0f, 3.0f, 12.0f, 9.0f, 4.0f, 3.0f, 0.0f, 0.0f},
                      ImageSplitCompareParams{2.0f, 0.0f, 0.5f, -2.0f, 1.0f, 1.0f, 14.0f, 10.0f, -2.0f, -1.0f}));

// A feather of 0.05 ignores the zone entirely; a feather of −12 blends
// over 12 pixels and outlines the zone.
TEST(ImageSplitCompareKernelTest, FeatherDecidesZoneAndOutline) {
    KernelTestImage enhanced(40, 20);
    KernelTestImage original(40, 20);
    fillReference(enhanced, [](int, int) { return Float4{1.0f, 1.0f, 1.0f, 1.0f}; });
    fillReference(original, [](int, int) { return Float4{0.0f, 0.0f, 0.0f, 1.0f}; });
    const auto run = [&](float feather) {
        KernelTestImage out(40, 20);
        const ImageSplitCompareParams p{-1.0f, 0.0f, 1.0f, feather, 5.0f, 5.0f, 15.0f, 15.0f, 0.0f, 0.0f};
        runKernel(imageLibrary(), "ravikSplitCompare", {&enhanced.texture(), &original.texture(), &out.texture()}, &p,
                  sizeof p, 40, 20);
        return out;
    };
    const KernelTestImage ignored = run(0.05f);
    EXPECT_FLOAT_EQ(ignored.at(10, 10)[1], 1.0f);
    EXPECT_FLOAT_EQ(ignored.at(14, 10)[1], 1.0f);
    const KernelTestImage blended = run(-12.0f);
    // Inside: the original; 6 px out: halfway up the smoothstep; 12 px
    // out and beyond: the enhanced picture. The outline band is red.
    EXPECT_FLOAT_EQ(blended.at(10, 10)[1], 0.0f);
    EXPECT_NEAR(blended.at(15 + 5, 10)[1], kmath::smoothstepf(0.0f, 12.0f, 5.5f), 1.0f / 255.0f);
    EXPECT_FLOAT_EQ(blended.at(15 + 12, 10)[1], 1.0f);
    EXPECT_NEAR(blended.at(15, 10)[0], 0.88f * 0.98f, 1.0f / 255.0f);
    EXPECT_NEAR(blended.at(15, 10)[1], 0.88f * 0.26f, 1.0f / 255.0f);
}

}  // namespace
