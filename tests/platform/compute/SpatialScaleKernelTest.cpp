#include "platform/compute/KernelLibrary.h"
#include "platform/compute/kernels/KernelMath.h"

#include "KernelBuilds.h"
#include "KernelReference.h"
#include "KernelTestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace framewell::platform::compute;
using framewell::platform::compute::test::enhancementBuilds;
using framewell::platform::compute::test::imagesNear;
using framewell::platform::compute::test::KernelTestImage;
using framewell::platform::compute::test::runKernel;
using framewell::platform::compute::test::uniformImage;

namespace {

// The scaler written out per output pixel: 16 Lanczos-2 taps at source
// texel centres around the output pixel centre, normalised, then each
// channel clamped to the range of the 2 × 2 texels the bilinear footprint
// of the pixel centre spans.
KernelTestImage referenceSpatialScale(const KernelTestImage& in, int width, int height) {
    KernelTestImage out(width, height);
    const float srcW = float(in.width());
    const float srcH = float(in.height());
    const auto texel = [&](float column, float row) {
        return kmath::clamp01(in.texture().sample((column + 0.5f) / srcW, (row + 0.5f) / srcH));
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float coordX = (float(x) + 0.5f) / float(width) * srcW - 0.5f;
            const float coordY = (float(y) + 0.5f) / float(height) * srcH - 0.5f;
            const float baseX = std::floor(coordX);
            const float baseY = std::floor(coordY);
            Float4 sum = splat(0.0f);
            float weightSum = 0.0f;
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i) {
                    const float w = kmath::lanczos2Weight(float(i - 1) - (coordX - baseX)) *
                                    kmath::lanczos2Weight(float(j - 1) - (coordY - baseY));
                    sum += texel(baseX + float(i - 1), baseY + float(j - 1)) * w;
                    weightSum += w;
                }
            }
            Float4 lo = splat(1.0f);
            Float4 hi = splat(0.0f);
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const Float4 t = texel(baseX + float(i), baseY + float(j));
                    lo = kmath::vmin(lo, t);
                    hi = kmath::vmax(hi, t);
                }
            }
            const Float4 c = kmath::clamp(sum / std::max(weightSum, 1e-5f), lo, hi);
            out.set(x, y, Float4{c[0], c[1], c[2], 1.0f});
        }
    }
    return out;
}

KernelTestImage runSpatialScale(const KernelLibrary& library, KernelTestImage& in, int width, int height) {
    KernelTestImage out(width, height);
    runKernel(library, "ravikSpatialScale", {&in.texture(), &out.texture(), nullptr}, nullptr, 0,
              (width + 7) / 8 * 8, (height + 7) / 8 * 8);
    return out;
}

KernelTestImage runSpatialScale(KernelTestImage& in, int width, int height) {
    return runSpatialScale(KernelLibrary::enhancement(), in, width, height);
}

struct Size {
    int width;
    int height;
};
struct Ratio {
    Size in;
    Size out;
};
constexpr Ratio ratios[] = {
    {{17, 13}, {34, 26}}, {{17, 13}, {25, 19}}, {{1, 1}, {2, 2}},    {{3, 2}, {6, 4}},     {{3, 2}, {5, 3}},
    {{17, 13}, {17, 13}}, {{1, 1}, {1, 1}},     {{17, 13}, {7, 5}},  {{300, 7}, {599, 13}}, {{13, 71}, {26, 142}},
    // Wider than one column block of the Lanczos stage.
    {{700, 3}, {1399, 5}},
};

}  // namespace

TEST(SpatialScaleKernel, MatchesTheReferenceInBothBuilds) {
    for (const KernelLibrary& library : enhancementBuilds()) {
        for (const Ratio& r : ratios) {
            for (int picture = 0; picture < 2; ++picture) {
                SCOPED_TRACE(::testing::Message() << library.name() << " " << r.in.width << "x" << r.in.height
                                                  << " -> " << r.out.width << "x" << r.out.height << " picture "
                                                  << picture);
                KernelTestImage in(r.in.width, r.in.height);
                if (picture == 0) {
                    in.fillPattern(41);
                } else {
                    in.fillRandom(42);
                }
                const KernelTestImage out = runSpatialScale(library, in, r.out.width, r.out.height);
                EXPECT_TRUE(imagesNear(referenceSpatialScale(in, r.out.width, r.out.height), out));
            }
        }
    }
}

TEST(SpatialScaleKernel, OtherChannelOrdersTakeTheSameSteps) {
    // An RGBA input into a BGRA output: the clamp works per channel, not per byte.
    KernelTestImage random(17, 13);
    random.fillRandom(43);
    KernelTestImage in = framewell::platform::compute::test::converted(random, TextureFormat::rgba8);
    const KernelTestImage out = runSpatialScale(in, 31, 24);
    EXPECT_TRUE(imagesNear(referenceSpatialScale(in, 31, 24), out));
}

TEST(SpatialScaleKernel, FlatPictureStaysFlat) {
    for (const Ratio& r : ratios) {
        SCOPED_TRACE(::testing::Message() << r.in.width << "x" << r.in.height << " -> " << r.out.width << "x"
                                          << r.out.height);
        KernelTestImage in = uniformImage(r.in.width, r.in.height, Float4{0.2f, 0.6f, 0.9f, 0.4f});
        const KernelTestImage out = runSpatialScale(in, r.out.width, r.out.height);
        const Float4 expected = kmath::opaque(in.at(0, 0));
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const Float4 c = out.at(x, y);
                ASSERT_TRUE(c[0] == expected[0] && c[1] == expected[1] && c[2] == expected[2] && c[3] == 1.0f)
                    << x << "," << y;
            }
        }
    }
}

TEST(SpatialScaleKernel, HardEdgeDoesNotOvershootItsNeighbourhood) {
    // The step the plain Lanczos kernel rings on, in both directions.
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        KernelTestImage step(vertical ? 1 : 8, vertical ? 8 : 1);
        for (int i = 0; i < 8; ++i) {
            const float v = i < 4 ? 0.2f : 0.8f;
            step.set(vertical ? 0 : i, vertical ? i : 0, float4(v, v, v));
        }
        const KernelTestImage up = runSpatialScale(step, vertical ? 1 : 16, vertical ? 16 : 1);
        for (int i = 0; i < 16; ++i) {
            const Float4 c = up.at(vertical ? 0 : i, vertical ? i : 0);
            // Far from the step its 2 × 2 neighbourhood is flat, next to it the
            // range spans both sides: nothing outside the two levels anywhere.
            EXPECT_GE(c[0], step.at(0, 0)[0]) << i;
            EXPECT_LE(c[0], step.at(vertical ? 0 : 7, vertical ? 7 : 0)[0]) << i;
        }
        // And the step stays a step: the flat sides come out flat.
        EXPECT_EQ(up.at(0, 0)[0], step.at(0, 0)[0]);
        EXPECT_EQ(up.at(vertical ? 0 : 15, vertical ? 15 : 0)[0], step.at(vertical ? 0 : 7, vertical ? 7 : 0)[0]);
    }
    // Every output pixel of a random picture lies within its 2 × 2 source range.
    KernelTestImage in(23, 17);
    in.fillRandom(44);
    const KernelTestImage out = runSpatialScale(in, 46, 34);
    for (int y = 0; y < 34; ++y) {
        for (int x = 0; x < 46; ++x) {
            const int left = int(std::floor((float(x) + 0.5f) / 2.0f - 0.5f));
            const int top = int(std::floor((float(y) + 0.5f) / 2.0f - 0.5f));
            const Float4 c = out.at(x, y);
            for (int channel = 0; channel < 3; ++channel) {
                float lo = 1.0f;
                float hi = 0.0f;
                for (int j = 0; j < 2; ++j) {
                    for (int i = 0; i < 2; ++i) {
                        const float v = in.texture().read(left + i, top + j)[channel];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                }
                ASSERT_TRUE(c[channel] >= lo && c[channel] <= hi) << x << "," << y << " channel " << channel;
            }
        }
    }
}

TEST(SpatialScaleKernel, DoublingAGradientKeepsItMonotone) {
    KernelTestImage in(40, 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            in.set(x, y, float4(float(x) / 39.0f, float(y) / 29.0f, float(x + y) / 68.0f));
        }
    }
    const KernelTestImage out = runSpatialScale(in, 80, 60);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            const Float4 c = out.at(x, y);
            if (x > 0) {
                ASSERT_GE(c[0], out.at(x - 1, y)[0]) << x << "," << y;
                ASSERT_GE(c[2], out.at(x - 1, y)[2]) << x << "," << y;
            }
            if (y > 0) {
                ASSERT_GE(c[1], out.at(x, y - 1)[1]) << x << "," << y;
                ASSERT_GE(c[2], out.at(x, y - 1)[2]) << x << "," << y;
            }
        }
    }
    // Rising, not flat: the ends reach the source's ends.
    EXPECT_EQ(out.at(0, 0)[0], 0.0f);
    EXPECT_EQ(out.at(79, 0)[0], 1.0f);
}
