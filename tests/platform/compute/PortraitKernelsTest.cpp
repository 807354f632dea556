#include "platform/compute/PortraitKernelRecords.h"

#include "ImageKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace framewell::platform::compute;
using namespace framewell::platform::compute::test;

namespace {

float smooth(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float skinOf(float r, float g, float b) {
    const float cb = r * -0.168736f + g * -0.331264f + b * 0.5f + 0.5f;
    const float cr = r * 0.5f + g * -0.418688f + b * -0.081312f + 0.5f;
    return smooth(0.22f, 0.29f, cb) * (1.0f - smooth(0.47f, 0.53f, cb)) * smooth(0.49f, 0.55f, cr) *
           (1.0f - smooth(0.74f, 0.80f, cr));
}

Float4 at(const KernelTexture& t, int x, int y) {
    return t.sample((float(x) + 0.5f) / float(t.width), (float(y) + 0.5f) / float(t.height));
}

// Skin-coloured content with noise (variant 0) or random bytes (variant 1).
void fillSkin(KernelTestImage& input, int index, int variant) {
    if (variant == 1) {
        input.fillRandom(std::uint32_t(71 + index));
        return;
    }
    std::mt19937 random(std::uint32_t(5 + index));
    std::uniform_real_distribution<float> noise(-0.15f, 0.15f);
    for (int y = 0; y < input.height(); ++y) {
        for (int x = 0; x < input.width(); ++x) {
            const float a = (x + y) % 4 == 0 ? 0.5f : 1.0f;
            input.set(x, y, Float4{(0.8f + noise(random)) * a, (0.6f + noise(random)) * a,
                                   (0.5f + noise(random)) * a, a});
        }
    }
}

TEST(PortraitKernels, GaussianBlurMatchesTheTwoDimensionalSum) {
    for (const float sigma : {1.0f, 2.5f, 5.0f}) {
        for (const ImageSize size : imageKernelSizes) {
            KernelTestImage input(size.width, size.height);
            input.fillPattern(9);
            KernelTestImage across(size.width, size.height, TextureFormat::rgba16f);
            KernelTestImage actual(size.width, size.height);
            const GaussianBlurParams h{sigma, 0, 0.0f, 0.0f};
            const GaussianBlurParams v{sigma, 1, 0.0f, 0.0f};
            runKernel(imageLibrary(), "ravikGaussianBlur", {&input.texture(), &across.texture(), nullptr}, &h,
                      sizeof h, size.width, size.height);
            runKernel(imageLibrary(), "ravikGaussianBlur", {&across.texture(), &actual.texture(), nullptr}, &v,
                      sizeof v, size.width, size.height);
            const int reach = int(std::ceil(3.0f * sigma));
            KernelTestImage expected(size.width, size.height);
            fillReference(expected, [&](int x, int y) {
                Float4 sum = splat(0.0f);
                float total = 0.0f;
                for (int j = -reach; j <= reach; ++j) {
                    for (int i = -reach; i <= reach; ++i) {
                        const float w = std::exp(-float(i * i + j * j) / (2.0f * sigma * sigma));
                        const int sx = std::clamp(x + i, 0, size.width - 1);
                        const int sy = std::clamp(y + j, 0, size.height - 1);
                        sum += input.at(sx, sy) * w;
                        total += w;
                    }
                }
                return sum / total;
            });
            EXPECT_TRUE(imagesNear(expected, actual)) << "sigma " << sigma << " at " << size.width << "x"
                                                      << size.height;
        }
    }
}

TEST(PortraitKernels, SmoothMatchesTheStepsOverTheMaskInPlace) {
    for (const float amount : {0.0f, 0.4f, 1.0f}) {
        for (const ImageSize size : imageKernelSizes) {
            for (int variant = 0; variant < 2; ++variant) {
                KernelTestImage original(size.width, size.height);
                KernelTestImage low(size.width, size.height);
                fillSkin(original, 0, variant);
                fillSkin(low, 1, variant);
                KernelTestImage maskAndOut(size.width, size.height, TextureFormat::rgba16f);
                KernelTestImage mask(size.width, size.height, TextureFormat::rgba16f);
                for (int y = 0; y < size.height; ++y) {
                    for (int x = 0; x < size.width; ++x) {
                        const float m = float((x * 7 + y * 3) % 5) / 4.0f;
                        mask.set(x, y, Float4{m, m, m, 1.0f});
                        maskAndOut.set(x, y, Float4{m, m, m, 1.0f});
                    }
                }
                const PortraitSmoothParams p{amount, 0.0f, 0.0f, 0.0f};
                runKernel(imageLibrary(), "studioPortraitSmooth",
                          {&original.texture(), &low.texture(), &maskAndOut.texture()}, &p, sizeof p, size.width,
                          size.height);
                KernelTestImage expected(size.width, size.height, TextureFormat::rgba16f);
                fillReference(expected, [&](int x, int y) {
                    const Float4 o = at(original.texture(), x, y);
                    const Float4 l = at(low.texture(), x, y);
                    const float m = at(mask.texture(), x, y)[0];
                    const float dr = o[0] - l[0];
                    const float dg = o[1] - l[1];
                    const float db = o[2] - l[2];
                    const float edge = smooth(0.035f, 0.12f, std::sqrt(dr * dr + dg * dg + db * db));
                    const float weight = amount * m * skinOf(o[0], o[1], o[2]) * (1.0f - edge);
                    const float textured[3] = {l[0] + dr * 0.38f, l[1] + dg * 0.38f, l[2] + db * 0.38f};
                    Float4 r{};
                    for (int c = 0; c < 3; ++c) {
                        r[c] = std::clamp(o[c] + (textured[c] - o[c]) * weight, 0.0f, o[3]);
                    }
                    r[3] = o[3];
                    return r;
                });
                EXPECT_TRUE(imagesNear(expected, maskAndOut))
                    << "amount " << amount << " at " << size.width << "x" << size.height << ", fill " << variant;
            }
        }
    }
}

// The warp written out with the origin at the lower-left corner, sampled
// back in the picture's own rows.
Float4 referenceShape(const KernelTexture& in, const PortraitShapeParams& p, int x, int y) {
    const float h = float(in.height);
    float px = float(x) + 0.5f;
    float py = h - (float(y) + 0.5f);
    const float cx = p.face[0] + p.face[2] * 0.5f;
    const float cy = p.face[1] + p.face[3] * 0.43f;
    const float rx = std::max(p.face[2] * 0.5f, 1.0f);
    const float ry = std::max(p.face[3] * 0.38f, 1.0f);
    const float qx = (px - cx) / rx;
    const float qy = (py - cy) / ry;
    const float falloff = 1.0f - smooth(0.2f, 1.0f, qx * qx + qy * qy);
    px = px + (px - cx) * p.slim * 0.12f * falloff;
    for (const float* eye : {p.leftEye, p.rightEye}) {
        if (eye[2] > 0.0f && eye[3] > 0.0f) {
            const float ex = eye[0] + eye[2] * 0.5f;
            const float ey = eye[1] + eye[3] * 0.5f;
            const float dx = (px - ex) / std::max(eye[2] * 1.1f, 1.0f);
            const float dy = (py - ey) / std::max(eye[3] * 1.1f, 1.0f);
            const float f = 1.0f - smooth(0.0f, 1.0f, dx * dx + dy * dy);
            const float k = 1.0f - p.eyes * 0.13f;
            px = px + (ex + (px - ex) * k - px) * f;
            py = py + (ey + (py - ey) * k - py) * f;
        }
    }
    return in.sample(px / float(in.width), (h - py) / h);
}

struct ShapeCase {
    float slim;
    float eyes;
    bool zeroWidthEyes;
};

class PortraitShapeKernel : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PortraitShapeKernel, MatchesTheWarpSteps) {
    const ShapeCase c = GetParam();
    for (const ImageSize size : imageKernelSizes) {
        const float w = float(size.width);
        const float h = float(size.height);
        PortraitShapeParams p;
        const float face[4] = {w * 0.1f, h * 0.1f, w * 0.8f, h * 0.8f};
        const float left[4] = {w * 0.25f, h * 0.55f, c.zeroWidthEyes ? 0.0f : w * 0.2f, h * 0.15f};
        const float right[4] = {w * 0.55f, h * 0.55f, c.zeroWidthEyes ? 0.0f : w * 0.2f, h * 0.15f};
        std::copy(face, face + 4, p.face);
        std::copy(left, left + 4, p.leftEye);
        std::copy(right, right + 4, p.rightEye);
        p.slim = c.slim;
        p.eyes = c.eyes;
        expectKernelMatches(
            "studioPortraitShape", 1, &p, sizeof p,
            [&](const ImageInputs& in, int x, int y) { return referenceShape(in[0].texture(), p, x, y); });
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PortraitShapeKernel,
                         ::testing::Values(ShapeCase{0.0f, 0.0f, false}, ShapeCase{1.0f, 0.0f, false},
                                           ShapeCase{0.0f, 1.0f, false}, ShapeCase{0.6f, 0.8f, false},
                                           ShapeCase{0.0f, 1.0f, true}));

TEST(PortraitKernels, ZeroWidthEyesAreNotEnlarged) {
    KernelTestImage input(17, 13);
    input.fillPattern(4);
    KernelTestImage actual(17, 13);
    PortraitShapeParams p;
    const float face[4] = {1.0f, 1.0f, 15.0f, 11.0f};
    const float eye[4] = {5.0f, 6.0f, 0.0f, 3.0f};
    std::copy(face, face + 4, p.face);
    std::copy(eye, eye + 4, p.leftEye);
    std::copy(eye, eye + 4, p.rightEye);
    p.eyes = 1.0f;
    runKernel(imageLibrary(), "studioPortraitShape", {&input.texture(), &actual.texture(), nullptr}, &p, sizeof p,
              17, 13);
    EXPECT_TRUE(imagesNear(input, actual));
}

TEST(PortraitKernels, ShapeAlphaKeepsTheOriginalAlpha) {
    expectKernelMatches("studioPortraitShapeAlpha", 2, nullptr, 0, [](const ImageInputs& in, int x, int y) {
        const Float4 o = at(in[0].texture(), x, y);
        const Float4 w = at(in[1].texture(), x, y);
        Float4 r{};
        for (int c = 0; c < 3; ++c) {
            r[c] = (w[3] > 0.00001f ? w[c] / w[3] : 0.0f) * o[3];
        }
        r[3] = o[3];
        return r;
    });
}

struct ComplexionCase {
    float bright;
    float rosy;
};

class PortraitComplexionKernel : public ::testing::TestWithParam<ComplexionCase> {};

TEST_P(PortraitComplexionKernel, MatchesTheSteps) {
    const ComplexionCase c = GetParam();
    const PortraitComplexionParams p{c.bright, c.rosy, 0.0f, 0.0f};
    const auto fill = [](KernelTestImage& input, int index, int variant) {
        if (index == 1) {
            input.fillPattern(std::uint32_t(17 + variant));
        } else {
            fillSkin(input, index, variant);
        }
    };
    expectKernelMatches(
        "studioPortraitComplexion", 2, &p, sizeof p,
        [&](const ImageInputs& in, int x, int y) {
            const Float4 px = at(in[0].texture(), x, y);
            if (px[3] < 0.00001f) {
                return px;
            }
            const float rgb[3] = {px[0] / px[3], px[1] / px[3], px[2] / px[3]};
            const float m = at(in[1].texture(), x, y)[0];
            const float strength = std::clamp(m * skinOf(rgb[0], rgb[1], rgb[2]), 0.0f, 1.0f);
            const float rosyTint[3] = {0.035f, 0.006f, -0.012f};
            const float brightest = std::max({rgb[0], rgb[1], rgb[2]});
            Float4 r{};
            for (int k = 0; k < 3; ++k) {
                float lifted = rgb[k] + (1.0f - rgb[k]) * c.bright * 0.16f;
                lifted = lifted + c.rosy * rosyTint[k] * (1.0f - brightest);
                r[k] = (rgb[k] + (std::clamp(lifted, 0.0f, 1.0f) - rgb[k]) * strength) * px[3];
            }
            r[3] = px[3];
            return r;
        },
        fill);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortraitComplexionKernel,
                         ::testing::Values(ComplexionCase{0.0f, 0.0f}, ComplexionCase{1.0f, 0.0f},
                                           ComplexionCase{0.0f, 1.0f}, ComplexionCase{0.7f, 0.4f}));

TEST(PortraitKernels, TransparentPixelsPassComplexionUnchanged) {
    KernelTestImage input(3, 2, TextureFormat::rgba16f);
    input.set(0, 0, Float4{0.3f, 0.2f, 0.1f, 0.0f});
    input.set(1, 0, Float4{0.0f, 0.0f, 0.0f, 0.0f});
    input.set(2, 0, Float4{0.8f, 0.6f, 0.5f, 0.0f});
    input.set(0, 1, Float4{0.8f, 0.6f, 0.5f, 1.0f});
    KernelTestImage mask(3, 2);
    fillReference(mask, [](int, int) { return Float4{1.0f, 1.0f, 1.0f, 1.0f}; });
    KernelTestImage out(3, 2, TextureFormat::rgba16f);
    const PortraitComplexionParams p{1.0f, 1.0f, 0.0f, 0.0f};
    runKernel(imageLibrary(), "studioPortraitComplexion", {&input.texture(), &mask.texture(), &out.texture()}, &p,
              sizeof p, 3, 2);
    for (int x = 0; x < 3; ++x) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(out.at(x, 0)[c], input.at(x, 0)[c]) << x << "," << c;
        }
    }
    // An opaque skin pixel under the same mask does change.
    EXPECT_GT(out.at(0, 1)[0], input.at(0, 1)[0] + 0.01f);
}

}  // namespace
