#include "platform/compute/EnhancementImageKernelRecords.h"

#include "ImageKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace framewell::platform::compute;
using namespace framewell::platform::compute::test;

namespace {

// Crop: outside the bounds transparent black, inside the clamped input
// colour (transparent where the input has no pixel), opaque.
TEST(ImageBoundsKernelTest, MatchesTheStepsAtEverySize) {
    const ImageBoundsParams cases[] = {
        {0.0f, 0.0f, 17.0f, 13.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {2.0f, 1.0f, 9.5f, 7.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {-3.0f, -2.0f, 30.0f, 30.0f, -3.0f, -2.0f, 0.0f, 0.0f},
        {10.0f, 12.0f, 14.0f, 13.0f, 9.0f, 11.0f, 8.0f, 10.0f},
    };
    for (const ImageBoundsParams& p : cases) {
        for (const ImageSize size : imageKernelSizes) {
            KernelTestImage in(size.width, size.height);
            in.fillRandom(17);
            KernelTestImage actual(size.width, size.height);
            KernelTestImage expected(size.width, size.height);
            runKernel(imageLibrary(), "ravikEnhancementBounds", {&in.texture(), &actual.texture(), nullptr}, &p,
                      sizeof p, size.width, size.height);
            fillReference(expected, [&](int x, int y) {
                const float px = p.outOriginX + x + 0.5f;
                const float py = p.outOriginY + y + 0.5f;
                if (px < p.x0 || py < p.y0 || px >= p.x1 || py >= p.y1) {
                    return Float4{0, 0, 0, 0};
                }
                const int sx = int(std::floor(px - p.srcOriginX));
                const int sy = int(std::floor(py - p.srcOriginY));
                if (sx < 0 || sy < 0 || sx >= size.width || sy >= size.height) {
                    return Float4{0, 0, 0, 1};
                }
                const Float4 c = kmath::clamp01(in.at(sx, sy));
                return Float4{c[0], c[1], c[2], 1.0f};
            });
            EXPECT_TRUE(imagesNear(expected, actual)) << size.width << "x" << size.height << " x0 " << p.x0;
        }
    }
}

// One axis of the resampler written out: Lanczos-2 stretched by the shrink
// factor, or linear interpolation, edges repeated.
Float4 referenceResample(const KernelTexture& in, const ImageResampleParams& p, int x, int y) {
    const bool vertical = p.vertical != 0;
    const int n = vertical ? in.height : in.width;
    const auto tap = [&](int i) {
        const int c = std::clamp(i, 0, n - 1);
        return vertical ? in.readUnchecked(x, c) : in.readUnchecked(c, y);
    };
    const double centre = (double(vertical ? y : x) + 0.5) * p.inputPerOutput - 0.5 + p.offset;
    if (p.lanczos == 0) {
        const double i0 = std::floor(centre);
        const float f = float(centre - i0);
        return tap(int(i0)) * (1.0f - f) + tap(int(i0) + 1) * f;
    }
    const double stretch = std::max(double(p.inputPerOutput), 1.0);
    Float4 sum{0, 0, 0, 0};
    double weights = 0.0;
    for (int i = int(std::floor(centre - 2.0 * stretch)) - 1; i <= int(std::ceil(centre + 2.0 * stretch)) + 1; ++i) {
        const double d = std::fabs((i - centre) / stretch);
        double w = 0.0;
        if (d < 1e-5) {
            w = 1.0;
        } else if (d < 2.0) {
            w = std::sin(M_PI * d) * std::sin(M_PI * d / 2.0) / (M_PI * M_PI / 2.0 * d * d);
        }
        sum += tap(i) * float(w);
        weights += w;
    }
    return sum / float(std::max(weights, 1e-5));
}

TEST(ImageResampleKernelTest, MatchesOneAxisAtEverySize) {
    const ImageResampleParams cases[] = {
        {0, 1, 2.0f, 0.0f}, {1, 1, 3.3f, 0.0f}, {0, 0, 0.5f, 0.0f}, {1, 0, 0.37f, 0.25f}, {0, 1, 1.0f, 0.0f},
    };
    for (const ImageResampleParams& p : cases) {
        for (const ImageSize size : imageKernelSizes) {
            KernelTestImage in(size.width, size.height);
            in.fillPattern(3);
            const int outW = p.vertical != 0 ? size.width : std::max(1, int(size.width / p.inputPerOutput));
            const int outH = p.vertical != 0 ? std::max(1, int(size.height / p.inputPerOutput)) : size.height;
            KernelTestImage actual(outW, outH);
            KernelTestImage expected(outW, outH);
            runKernel(imageLibrary(), "ravikResampleAxis", {&in.texture(), &actual.texture(), nullptr}, &p, sizeof p,
                      outW, outH);
            fillReference(expected, [&](int x, int y) { return referenceResample(in.texture(), p, x, y); });
            EXPECT_TRUE(imagesNear(expected, actual)) << size.width << "x" << size.height << " per " << p.inputPerOutput;
        }
    }
}

// Quarter turns clockwise: output (x, y) shows the pixel the turn brings
// there; the values pass unchanged, beyond 0..1 too.
TEST(ImageOrientKernelTest, TurnsClockwise) {
    KernelTestImage in(3, 2, TextureFormat::rgba16f);
    fillReference(in, [](int x, int y) { return Float4{float(x), float(y), 1.5f, 1.0f}; });
    struct Case {
        std::uint32_t turns;
        int width;
        int height;
        int x;
        int y;
        int sourceX;
        int sourceY;
    };
    // Turn 1: the bottom-left source pixel lands top left.
    for (const Case c : {Case{1, 2, 3, 0, 0, 0, 1}, Case{1, 2, 3, 1, 2, 2, 0}, Case{2, 3, 2, 0, 0, 2, 1},
                         Case{3, 2, 3, 0, 0, 2, 0}, Case{5, 2, 3, 0, 0, 0, 1}}) {
        KernelTestImage out(c.width, c.height, TextureFormat::rgba16f);
        const ImageOrientParams p{c.turns};
        runKernel(imageLibrary(), "ravikOrient", {&in.texture(), &out.texture(), nullptr}, &p, sizeof p, c.width,
                  c.height);
        EXPECT_EQ(out.at(c.x, c.y)[0], float(c.sourceX)) << c.turns;
        EXPECT_EQ(out.at(c.x, c.y)[1], float(c.sourceY)) << c.turns;
        EXPECT_EQ(out.at(c.x, c.y)[2], 1.5f);
    }
}

// Over opaque black, placed by whole pixels, alpha-weighted.
TEST(ImageCompositeKernelTest, DrawsOverBlackAtItsOrigin) {
    KernelTestImage in(2, 2, TextureFormat::rgba16f);
    fillReference(in, [](int x, int) { return x == 0 ? Float4{1.5f, 0.5f, -0.2f, 1.0f} : Float4{1, 1, 1, 0.5f}; });
    KernelTestImage out(4, 3);
    const ImageCompositeParams p{1.0f, 1.0f};
    runKernel(imageLibrary(), "ravikComposite", {&in.texture(), &out.texture(), nullptr}, &p, sizeof p, 4, 3);
    EXPECT_TRUE(imagesNear(
        [&] {
            KernelTestImage expected(4, 3);
            fillReference(expected, [](int x, int y) {
                if (x == 1 && y >= 1) {
                    return Float4{1.0f, 0.5f, 0.0f, 1.0f};
                }
                if (x == 2 && y >= 1) {
                    return Float4{0.5f, 0.5f, 0.5f, 1.0f};
                }
                return Float4{0, 0, 0, 1};
            });
            return expected;
        }(),
        out));
}

}  // namespace
