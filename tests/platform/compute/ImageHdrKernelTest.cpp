#include "platform/compute/EnhancementImageKernelRecords.h"

#include "ImageKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace framewell::platform::compute;
using namespace framewell::platform::compute::test;

namespace {

float decodeSigned(float e) {
    const float a = std::fabs(e);
    const float l = a < 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return e < 0.0f ? -l : l;
}
float encodeClamped(float l) {
    const float e = l < 0.0031308f ? 12.92f * l : 1.055f * std::pow(std::max(l, 0.0f), 1.0f / 2.4f) - 0.055f;
    return std::clamp(e, 0.0f, 1.0f);
}

// The tone-map steps written out per pixel (the input unclamped).
Float4 referenceToneMap(const KernelTexture& in, const ImageHdrToneMapParams& p, int x, int y) {
    const Float4 e = in.readUnchecked(x, y);
    float c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = decodeSigned(e[i]) * 2.03f;
    }
    const float l = std::max(0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2], 0.0f);
    const float gc = std::clamp(p.gamutCompression, 0.0f, 1.0f);
    const float mx = std::max({c[0], c[1], c[2]});
    const float n = mx > l ? mx + (l - mx) * gc : l;
    const float peak = std::max(p.headroom, 1.25f);
    float mappedN = n;
    if (n > 0.5f) {
        const float t = (n - 0.5f) / 0.5f;
        const float s = (peak - 0.5f) / 0.5f;
        mappedN = 0.5f + 0.5f * (t / (1.0f + t)) * ((1.0f + s) / s);
    }
    mappedN = std::min(mappedN, 1.0f);
    const float scale = n > 0.00001f ? mappedN / n : 0.0f;
    float m[3] = {c[0] * scale, c[1] * scale, c[2] * scale};
    const float mappedL = l * scale;
    const float hi = std::max({m[0], m[1], m[2]});
    if (hi > 1.0f) {
        const float fit = (1.0f - mappedL) / std::max(hi - mappedL, 0.00001f);
        for (float& v : m) {
            v = mappedL + (v - mappedL) * (1.0f + (fit - 1.0f) * gc);
        }
    }
    const float lo = std::min({m[0], m[1], m[2]});
    if (lo < 0.0f) {
        const float fitLo = mappedL / std::max(mappedL - lo, 0.00001f);
        for (float& v : m) {
            v = mappedL + (v - mappedL) * fitLo;
        }
    }
    return Float4{encodeClamped(std::clamp(m[0], 0.0f, 1.0f)), encodeClamped(std::clamp(m[1], 0.0f, 1.0f)),
                  encodeClamped(std::clamp(m[2], 0.0f, 1.0f)), 1.0f};
}

// Extended-range colours from −0.3 to 2.2, some grey, some saturated.
void fillExtended(KernelTestImage& image, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.3f, 2.2f);
    fillReference(image, [&](int x, int) {
        const float v = value(random);
        return x % 3 == 0 ? Float4{v, v, v, 1.0f} : Float4{v, value(random), value(random), 1.0f};
    });
}

class ImageHdrToneMapKernelTest : public ::testing::TestWithParam<ImageHdrToneMapParams> {};

TEST_P(ImageHdrToneMapKernelTest, MatchesTheStepsAtEverySize) {
    const ImageHdrToneMapParams p = GetParam();
    expectKernelMatches(
        "ravikHdrToneMapProxyTuned", 1, &p, sizeof p,
        [&](const ImageInputs& in, int x, int y) { return referenceToneMap(in[0].texture(), p, x, y); },
        [](KernelTestImage& input, int, int variant) { fillExtended(input, std::uint32_t(21 + variant)); },
        TextureFormat::rgba16f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageHdrToneMapKernelTest,
                         ::testing::Values(ImageHdrToneMapParams{4.0f, 0.5f}, ImageHdrToneMapParams{1.25f, 0.0f},
                                           ImageHdrToneMapParams{8.0f, 1.0f}, ImageHdrToneMapParams{0.5f, 2.0f}));

// One grey pixel through the tone map, in float16 and back.
float toneMapGrey(float encoded, float headroom) {
    KernelTestImage in(1, 1, TextureFormat::rgba16f);
    KernelTestImage out(1, 1, TextureFormat::rgba16f);
    in.set(0, 0, Float4{encoded, encoded, encoded, 1.0f});
    const ImageHdrToneMapParams p{headroom, 0.5f};
    runKernel(imageLibrary(), "ravikHdrToneMapProxyTuned", {&in.texture(), &out.texture(), nullptr}, &p, sizeof p, 1, 1);
    return out.at(0, 0)[0];
}

TEST(ImageHdrToneMapKernelTest, NeutralGreyKnownValues) {
    // Encoded 1.0 is 2.03 after the white-point scaling: the shoulder gives
    // 0.5 + 0.5 × (3.06 / 4.06) × (8 / 7) ≈ 0.9307 in linear light.
    EXPECT_NEAR(kmath::srgbToLinear(toneMapGrey(1.0f, 4.0f)), 0.9307f, 2e-3f);
    // x = 4 (the peak) maps to exactly 1.
    const float e4 = 1.055f * std::pow(4.0f / 2.03f, 1.0f / 2.4f) - 0.055f;
    EXPECT_NEAR(toneMapGrey(e4, 4.0f), 1.0f, 1e-3f);
    // Encoded 0.5 (x ≈ 0.435, below the knee) is only rescaled.
    EXPECT_NEAR(toneMapGrey(0.5f, 4.0f), 0.690f, 2e-3f);
}

// PQ and HLG written out per pixel from the 10-bit codes.
float pqNits(float e) {
    const double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0, c1 = 3424.0 / 4096.0,
                 c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double p = std::pow(double(e), 1.0 / m2);
    return float(10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1));
}
float hlgScene(float e) {
    const double a = 0.17883277, b = 1.0 - 4.0 * a, c = 0.5 - a * std::log(4.0 * a);
    return float(e <= 0.5f ? double(e) * e / 3.0 : (std::exp((e - c) / a) + b) / 12.0);
}

Float4 referenceDecode(const KernelTexture& lumaPlane, const KernelTexture& chromaPlane, const ImageHdrDecodeParams& p,
                       int x, int y) {
    const float yCode = std::round(lumaPlane.readUnchecked(x, y)[0] * 65535.0f) / 64.0f;
    const Float4 c = chromaPlane.readUnchecked(x / 2, y / 2);
    const float cbCode = std::round(c[0] * 65535.0f) / 64.0f;
    const float crCode = std::round(c[1] * 65535.0f) / 64.0f;
    float yy, cb, cr;
    if (p.isFullRange != 0) {
        yy = yCode / 1023.0f;
        cb = (cbCode - 512.0f) / 1023.0f;
        cr = (crCode - 512.0f) / 1023.0f;
    } else {
        yy = (yCode - 64.0f) / 876.0f;
        cb = (cbCode - 512.0f) / 896.0f;
        cr = (crCode - 512.0f) / 896.0f;
    }
    // BT.2020: Kr 0.2627, Kb 0.0593.
    const float kr = 0.2627f, kb = 0.0593f, kg = 1.0f - kr - kb;
    float rgb[3] = {yy + 2.0f * (1.0f - kr) * cr, yy - 2.0f * kb * (1.0f - kb) / kg * cb - 2.0f * kr * (1.0f - kr) / kg * cr,
                    yy + 2.0f * (1.0f - kb) * cb};
    float light[3];
    for (int i = 0; i < 3; ++i) {
        rgb[i] = std::clamp(rgb[i], 0.0f, 1.0f);
    }
    if (p.transfer == imageTransferHlg) {
        const float s[3] = {hlgScene(rgb[0]), hlgScene(rgb[1]), hlgScene(rgb[2])};
        const float ys = kr * s[0] + kg * s[1] + kb * s[2];
        for (int i = 0; i < 3; ++i) {
            light[i] = ys > 0.0f ? 1000.0f * std::pow(ys, 0.2f) * s[i] / 203.0f : 0.0f;
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            light[i] = pqNits(rgb[i]) / 203.0f;
        }
    }
    const float m[3][3] = {{1.660491f, -0.587641f, -0.072850f},
                           {-0.124550f, 1.132900f, -0.008349f},
                           {-0.018151f, -0.100579f, 1.118730f}};
    Float4 out{0, 0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const float l = m[i][0] * light[0] + m[i][1] * light[1] + m[i][2] * light[2];
        if (p.linearOutput != 0) {
            out[i] = l;
        } else {
            const float a = std::fabs(l);
            const float e = a < 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
            out[i] = l < 0.0f ? -e : e;
        }
    }
    return out;
}

// Random 10-bit codes in the high bits of each word.
void fillCodes(KernelTestImage& plane, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < plane.height(); ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(plane.texture().row(y));
        const int channels = plane.texture().format == TextureFormat::rg16 ? 2 : 1;
        for (int i = 0; i < plane.width() * channels; ++i) {
            row[i] = std::uint16_t((random() % 1024u) << 6);
        }
    }
}

class ImageHdrDecodeKernelTest : public ::testing::TestWithParam<ImageHdrDecodeParams> {};

TEST_P(ImageHdrDecodeKernelTest, MatchesTheStepsAtEverySize) {
    const ImageHdrDecodeParams p = GetParam();
    for (const ImageSize size : imageKernelSizes) {
        KernelTestImage lumaPlane(size.width, size.height, TextureFormat::r16);
        KernelTestImage chromaPlane((size.width + 1) / 2, (size.height + 1) / 2, TextureFormat::rg16);
        fillCodes(lumaPlane, 31);
        fillCodes(chromaPlane, 32);
        KernelTestImage actual(size.width, size.height, TextureFormat::rgba16f);
        KernelTestImage expected(size.width, size.height, TextureFormat::rgba16f);
        runKernel(imageLibrary(), "ravikHdrDecodeP010", {&lumaPlane.texture(), &chromaPlane.texture(), &actual.texture()},
                  &p, sizeof p, size.width, size.height);
        fillReference(expected,
                      [&](int x, int y) { return referenceDecode(lumaPlane.texture(), chromaPlane.texture(), p, x, y); });
        // Half floats carry about three decimal digits; relative tolerance
        // on bright values.
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                for (int c = 0; c < 4; ++c) {
                    const float e = expected.at(x, y)[c];
                    ASSERT_NEAR(actual.at(x, y)[c], e, std::max(1.0f / 255.0f, std::fabs(e) * 4e-3f))
                        << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageHdrDecodeKernelTest,
                         ::testing::Values(ImageHdrDecodeParams{imageTransferPq, 0, 0, 0},
                                           ImageHdrDecodeParams{imageTransferPq, 1, 1, 0},
                                           ImageHdrDecodeParams{imageTransferHlg, 0, 0, 0},
                                           ImageHdrDecodeParams{imageTransferHlg, 1, 1, 0}));

}  // namespace
