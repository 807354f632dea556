#include "platform/compute/kernels/KernelMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>

using namespace framewell::platform::compute;

namespace {

std::pair<std::uint32_t, std::uint32_t> pairOf(kmath::SourceCoord c) { return {c.x, c.y}; }

void expectRgb(Float4 actual, float r, float g, float b, float tolerance) {
    EXPECT_NEAR(actual[0], r, tolerance);
    EXPECT_NEAR(actual[1], g, tolerance);
    EXPECT_NEAR(actual[2], b, tolerance);
    EXPECT_EQ(actual[3], 1.0f);
}

}  // namespace

TEST(KernelMath, RotatedSourceCoordTurnsClockwiseAndClampsLargerOutputs) {
    // Source 4 × 3; the output of turns 1 and 3 is 3 × 4.
    struct Case {
        std::uint32_t turns, x, y, sx, sy;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0}, {0, 3, 2, 3, 2}, {0, 1, 2, 1, 2}, {0, 9, 7, 3, 2},  // beyond the source: last column and row
        {1, 0, 0, 0, 2}, {1, 2, 0, 0, 0}, {1, 0, 3, 3, 2}, {1, 2, 3, 3, 0}, {1, 1, 2, 2, 1},
        {2, 0, 0, 3, 2}, {2, 3, 2, 0, 0}, {2, 1, 0, 2, 2}, {2, 9, 9, 0, 0},
        {3, 0, 0, 3, 0}, {3, 2, 0, 3, 2}, {3, 0, 3, 0, 0}, {3, 1, 2, 1, 1},
        {5, 0, 0, 0, 2}, {5, 2, 3, 3, 0},  // only the low two bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "turns " << c.turns << " at " << c.x << "," << c.y);
        EXPECT_EQ(pairOf(kmath::rotatedSourceCoord(c.x, c.y, 4, 3, c.turns)), std::make_pair(c.sx, c.sy));
    }
}

TEST(KernelMath, EveryRotatedOutputPixelTakesADistinctSourcePixel) {
    const std::uint32_t sw = 5;
    const std::uint32_t sh = 3;
    for (const std::uint32_t turns : {0u, 1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(turns);
        const bool exchanged = (turns & 1u) != 0;
        const std::uint32_t w = exchanged ? sh : sw;
        const std::uint32_t h = exchanged ? sw : sh;
        std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const auto c = kmath::rotatedSourceCoord(x, y, sw, sh, turns);
                EXPECT_LT(c.x, sw);
                EXPECT_LT(c.y, sh);
                seen.insert(pairOf(c));
            }
        }
        EXPECT_EQ(seen.size(), std::size_t(sw * sh));
    }
}

TEST(KernelMath, YcbcrToRgbKnownValues) {
    struct Case {
        const char* name;
        float y, cb, cr;
        bool fullRange, bt601;
        float r, g, b;
        float tolerance;
    };
    const float neutral = 128.0f / 255.0f;
    const Case cases[] = {
        {"601 video white", 235.0f / 255.0f, neutral, neutral, false, true, 1.0f, 1.0f, 1.0f, 1e-5f},
        {"709 video black", 16.0f / 255.0f, neutral, neutral, false, false, 0.0f, 0.0f, 0.0f, 1e-5f},
        {"601 video red", 81.0f / 255.0f, 90.0f / 255.0f, 240.0f / 255.0f, false, true, 1.0f, 0.0f, 0.0f, 0.01f},
        {"709 video red", 63.0f / 255.0f, 102.0f / 255.0f, 240.0f / 255.0f, false, false, 1.0f, 0.0f, 0.0f, 0.01f},
        {"709 video blue", 32.0f / 255.0f, 240.0f / 255.0f, 118.0f / 255.0f, false, false, 0.0f, 0.0f, 1.0f, 0.01f},
        {"601 full", 0.5f, 0.5f, 0.6f, true, true, 0.5f + 0.14020f, 0.5f - 0.0714136f, 0.5f, 1e-5f},
        {"709 full", 0.5f, 0.45f, 0.6f, true, false, 0.5f + 0.15748f, 0.5f + 0.0093662f - 0.0468124f,
         0.5f - 0.09278f, 1e-5f},
        {"709 full clamps", 1.0f, 0.5f, 1.0f, true, false, 1.0f, 0.765938f, 1.0f, 1e-5f},
        {"601 video below black clamps", 0.0f, neutral, neutral, false, true, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRgb(kmath::ycbcrToRgb(c.y, c.cb, c.cr, c.fullRange, c.bt601), c.r, c.g, c.b, c.tolerance);
    }
}

TEST(KernelMath, SrgbRoundTripAndKnownValues) {
    EXPECT_NEAR(kmath::srgbToLinear(0.5f), 0.214041f, 1e-5f);
    EXPECT_NEAR(kmath::srgbToLinear(0.04f), 0.04f / 12.92f, 1e-7f);
    EXPECT_NEAR(kmath::linearToSrgb(0.002f), 12.92f * 0.002f, 1e-7f);
    EXPECT_EQ(kmath::linearToSrgb(1.5f), 1.0f);
    EXPECT_EQ(kmath::linearToSrgb(-0.5f), 0.0f);
    for (int i = 0; i <= 255; ++i) {
        const float s = float(i) / 255.0f;
        EXPECT_NEAR(kmath::linearToSrgb(kmath::srgbToLinear(s)), s, 2e-6f) << i;
    }
    const Float4 c = kmath::linearToSrgb(kmath::srgbToLinear(Float4{0.1f, 0.5f, 0.9f, 0.25f}));
    expectRgb(Float4{c[0], c[1], c[2], 1.0f}, 0.1f, 0.5f, 0.9f, 2e-6f);
    EXPECT_EQ(c[3], 0.25f);
}

TEST(KernelMath, Chroma709RoundTripKeepsLumaExact) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 200; ++i) {
        const Float4 rgb{unit(random), unit(random), unit(random), 1.0f};
        const float y = kmath::luma(rgb);
        const Float4 back = kmath::rgbFromLumaChroma709(y, kmath::chroma709(rgb, y));
        expectRgb(back, rgb[0], rgb[1], rgb[2], 2e-6f);
        EXPECT_NEAR(kmath::luma(back), y, 1e-6f);
    }
    // Moving only the chroma leaves the luma where it was.
    const float y = 0.4f;
    const Float4 moved = kmath::rgbFromLumaChroma709(y, {0.12f, -0.2f});
    EXPECT_NEAR(kmath::luma(moved), y, 1e-6f);
    const kmath::Chroma grey = kmath::chroma709(Float4{0.3f, 0.3f, 0.3f, 1.0f}, 0.3f);
    EXPECT_EQ(grey.cb, 0.0f);
    EXPECT_EQ(grey.cr, 0.0f);
}

TEST(KernelMath, Lanczos2WeightWindow) {
    EXPECT_EQ(kmath::lanczos2Weight(0.0f), 1.0f);
    EXPECT_NEAR(kmath::lanczos2Weight(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(kmath::lanczos2Weight(-1.0f), 0.0f, 1e-6f);
    EXPECT_EQ(kmath::lanczos2Weight(2.0f), 0.0f);
    EXPECT_EQ(kmath::lanczos2Weight(-2.5f), 0.0f);
    // sin(π/2) sin(π/4) / (π²/2 × 0.25)
    EXPECT_NEAR(kmath::lanczos2Weight(0.5f), 0.573159f, 1e-5f);
    EXPECT_NEAR(kmath::lanczos2Weight(-0.5f), 0.573159f, 1e-5f);
    EXPECT_LT(kmath::lanczos2Weight(1.5f), 0.0f);
}
