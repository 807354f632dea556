#include "platform/compute/KernelLibrary.h"
#include "platform/compute/kernels/KernelMath.h"

#include "KernelTestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace framewell::platform::compute;
using framewell::platform::compute::test::imagesNear;
using framewell::platform::compute::test::KernelTestImage;
using framewell::platform::compute::test::runKernel;

namespace {

// The Lanczos steps written out per output pixel: 16 filtered samples at
// source texel centres around the output pixel centre.
KernelTestImage referenceLanczos(const KernelTestImage& in, int width, int height) {
    KernelTestImage out(width, height);
    const float srcW = float(std::max(in.width(), 1));
    const float srcH = float(std::max(in.height(), 1));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width);
            const float v = (float(y) + 0.5f) / float(height);
            const float coordX = u * srcW - 0.5f;
            const float coordY = v * srcH - 0.5f;
            const float baseX = std::floor(coordX);
            const float baseY = std::floor(coordY);
            const float fx = coordX - baseX;
            const float fy = coordY - baseY;
            Float4 sum = splat(0.0f);
            float weightSum = 0.0f;
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i) {
                    const float wx = kmath::lanczos2Weight(float(i - 1) - fx);
                    const float wy = kmath::lanczos2Weight(float(j - 1) - fy);
                    const Float4 s = kmath::clamp01(in.texture().sample((baseX + float(i - 1) + 0.5f) / srcW,
                                                                        (baseY + float(j - 1) + 0.5f) / srcH));
                    sum += s * (wx * wy);
                    weightSum += wx * wy;
                }
            }
            const Float4 c = kmath::clamp01(sum / std::max(weightSum, 1e-5f));
            out.set(x, y, Float4{c[0], c[1], c[2], 1.0f});
        }
    }
    return out;
}

KernelTestImage runLanczos(KernelTestImage& in, int width, int height) {
    KernelTestImage out(width, height);
    runKernel(KernelLibrary::enhancement(), "ravikLanczosScale", {&in.texture(), &out.texture(), nullptr}, nullptr, 0,
              (width + 7) / 8 * 8, (height + 7) / 8 * 8);
    return out;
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
    {{17, 13}, {40, 31}}, {{17, 13}, {7, 5}}, {{1, 1}, {3, 2}},   {{3, 2}, {1, 1}},    {{3, 2}, {17, 13}},
    {{17, 13}, {17, 13}}, {{17, 13}, {3, 2}}, {{13, 17}, {1, 1}}, {{1, 1}, {17, 13}}, {{300, 7}, {131, 9}},
    {{300, 7}, {301, 11}}, {{17, 13}, {300, 4}},
    // Downscaling so far that a few output columns take taps from over a thousand source columns.
    {{2100, 3}, {7, 2}},
};

}  // namespace

TEST(LanczosKernel, MatchesTheReferenceUpAndDownAtOddRatios) {
    for (const Ratio& r : ratios) {
        for (int picture = 0; picture < 2; ++picture) {
            SCOPED_TRACE(::testing::Message() << r.in.width << "x" << r.in.height << " -> " << r.out.width << "x"
                                              << r.out.height << " picture " << picture);
            KernelTestImage in(r.in.width, r.in.height);
            if (picture == 0) {
                in.fillPattern(31);
            } else {
                in.fillRandom(32);
            }
            const KernelTestImage out = runLanczos(in, r.out.width, r.out.height);
            EXPECT_TRUE(imagesNear(referenceLanczos(in, r.out.width, r.out.height), out));
        }
    }
}

TEST(LanczosKernel, FlatPictureStaysFlat) {
    for (const Ratio& r : ratios) {
        SCOPED_TRACE(::testing::Message() << r.in.width << "x" << r.in.height << " -> " << r.out.width << "x"
                                          << r.out.height);
        KernelTestImage in(r.in.width, r.in.height);
        const Float4 colour{0.2f, 0.6f, 0.9f, 0.4f};
        for (int y = 0; y < in.height(); ++y) {
            for (int x = 0; x < in.width(); ++x) {
                in.set(x, y, colour);
            }
        }
        const KernelTestImage out = runLanczos(in, r.out.width, r.out.height);
        const Float4 expected = in.at(0, 0);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const Float4 c = out.at(x, y);
                ASSERT_TRUE(c[0] == expected[0] && c[1] == expected[1] && c[2] == expected[2] && c[3] == 1.0f)
                    << x << "," << y;
            }
        }
    }
}

TEST(LanczosKernel, SameSizeCopiesAndUpscalingRingsAtEdges) {
    KernelTestImage in(17, 13);
    in.fillRandom(33);
    const KernelTestImage same = runLanczos(in, 17, 13);
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 17; ++x) {
            const Float4 a = in.at(x, y);
            const Float4 b = same.at(x, y);
            ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && b[3] == 1.0f) << x << "," << y;
        }
    }
    // A hard step overshoots on both sides: the negative lobes at work.
    KernelTestImage step(8, 1);
    for (int x = 0; x < 8; ++x) {
        const float v = x < 4 ? 0.2f : 0.8f;
        step.set(x, 0, float4(v, v, v));
    }
    const KernelTestImage up = runLanczos(step, 32, 1);
    float lowest = 1.0f;
    float highest = 0.0f;
    for (int x = 0; x < 32; ++x) {
        lowest = std::min(lowest, up.at(x, 0)[0]);
        highest = std::max(highest, up.at(x, 0)[0]);
    }
    EXPECT_LT(lowest, 0.2f - 0.01f);
    EXPECT_GT(highest, 0.8f + 0.01f);
}
