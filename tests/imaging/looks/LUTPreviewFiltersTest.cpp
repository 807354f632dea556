#include "imaging/looks/LUTPreviewFilters.h"

#include "LookDeviceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace framewell {
namespace {

using namespace platform::compute;
using Rgba = std::array<float, 4>;

// The finishing filters on a real CPU device, reading the pixels back.
class LUTPreviewFiltersTest : public test::LookDeviceTest {
protected:
    // A half-float picture, `centre` at (1, 1) and `around` everywhere else,
    // on `extent` (default: its size at the origin).
    EnhancementImage picture(int w, int h, Rgba around, Rgba centre, EnhancementRect extent = {}) {
        return LookDeviceTest::picture(
            w, h, [&](int x, int y) { return (x == 1 && y == 1) ? centre : around; }, extent);
    }

    EnhancementImage flat(int w, int h, Rgba c) { return picture(w, h, c, c); }
};

void expectNear(const Rgba& actual, const Rgba& expected, float tolerance, const char* what) {
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " channel " << k;
    }
}

TEST_F(LUTPreviewFiltersTest, SharpeningAmountRules) {
    const EnhancementImage input = flat(4, 4, {0.5f, 0.5f, 0.5f, 1.0f});
    for (const float zero : {0.0f, -0.0f}) {
        const auto same = applyPreviewCAS(encoder, input, zero);
        ASSERT_TRUE(same) << zero;
        EXPECT_EQ(same->texture(), input.texture());
        EXPECT_EQ(same->extent(), input.extent());
    }
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const float bad : {-0.1f, 1.1f, std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        EXPECT_FALSE(applyPreviewCAS(encoder, input, bad)) << bad;
    }
    EXPECT_EQ(passCount(), 0u);
    EXPECT_TRUE(applyPreviewCAS(encoder, input, 1.0f));
    EXPECT_EQ(passCount(), 1u);
}

// A darker centre among four equal neighbours: at amount 1 the centre's
// weight is −amp/5, which the hand calculation below reproduces and the
// −amp/8 of amount 0 does not.
TEST_F(LUTPreviewFiltersTest, FullAmountWeighsNeighboursByAFifthOfTheAmplitude) {
    // Values a half-float texel holds exactly.
    const float around = float(_Float16(0.6f));
    const float centre = float(_Float16(0.55f));
    const auto out = applyPreviewCAS(
        encoder, picture(3, 3, {around, around, around, 1.0f}, {centre, centre, centre, 1.0f}), 1.0f);
    ASSERT_TRUE(out);
    const auto linear = [](float c) { return std::pow((c + 0.055f) / 1.055f, 2.4f); };
    const auto encoded = [](float l) { return 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f; };
    const float e = linear(centre);
    const float n = linear(around);
    const float amp = std::sqrt(std::min(e, 1.0f - n) / n);
    const auto sharpened = [&](float w) { return encoded((e + 4.0f * n * w) / (1.0f + 4.0f * w)); };
    const float atFull = sharpened(-amp / 5.0f);
    ASSERT_GT(std::fabs(atFull - sharpened(-amp / 8.0f)), 0.05f);
    ASSERT_GT(atFull, 0.1f);
    const Rgba pixel = pixelsOf(*out)[4];
    expectNear(pixel, {atFull, atFull, atFull, 1.0f}, 0.002f, "centre");
}

// Four equal neighbours cancel against the 1 + 4w divisor; a flat picture
// has no edge to smooth.
TEST_F(LUTPreviewFiltersTest, FlatPicturesPassUnchanged) {
    const Rgba colours[] = {{0.2f, 0.5f, 0.9f, 1.0f}, {0.0f, 1.0f, 0.03f, 1.0f}, {0.75f, 0.75f, 0.75f, 1.0f}};
    for (const Rgba& c : colours) {
        const EnhancementImage input = flat(5, 4, c);
        const auto cas = applyPreviewCAS(encoder, input, 0.7f);
        const auto fxaa = applyPreviewFXAA(encoder, input);
        ASSERT_TRUE(cas && fxaa);
        for (const Rgba& p : pixelsOf(*cas)) {
            expectNear(p, c, 0.002f, "sharpened");
        }
        for (const Rgba& p : pixelsOf(*fxaa)) {
            expectNear(p, c, 0.002f, "anti-aliased");
        }
    }
}

TEST_F(LUTPreviewFiltersTest, AntiAliasingIsOpaqueAndSharpeningKeepsAlpha) {
    const Rgba c{0.3f, 0.6f, 0.1f, 0.5f};
    const EnhancementImage input = picture(4, 3, c, {0.9f, 0.1f, 0.8f, 0.25f});
    const auto fxaa = applyPreviewFXAA(encoder, input);
    const auto cas = applyPreviewCAS(encoder, input, 0.5f);
    ASSERT_TRUE(fxaa && cas);
    const auto fxaaPixels = pixelsOf(*fxaa);
    const auto casPixels = pixelsOf(*cas);
    for (std::size_t i = 0; i < fxaaPixels.size(); ++i) {
        EXPECT_EQ(fxaaPixels[i][3], 1.0f) << i;
        EXPECT_EQ(casPixels[i][3], i == 5 ? 0.25f : 0.5f) << i;
    }
}

// Outputs lie exactly on the input's extent, wherever it is placed; an
// extent that is infinite, null or not a number gives nothing, and so does
// a missing kernel.
TEST_F(LUTPreviewFiltersTest, OutputsKeepTheExtentAndUnusableInputsGiveNothing) {
    const EnhancementRect placed{-3.0, 7.0, 5.0, 2.0};
    const EnhancementImage input = flat(5, 2, {0.4f, 0.4f, 0.4f, 1.0f});
    const EnhancementImage moved(input.texture(), placed);
    for (const auto& out : {applyPreviewFXAA(encoder, moved), applyPreviewCAS(encoder, moved, 0.3f)}) {
        ASSERT_TRUE(out);
        EXPECT_EQ(out->extent(), placed);
        EXPECT_EQ(out->texture()->width(), 5);
        EXPECT_EQ(out->texture()->height(), 2);
        EXPECT_NE(out->texture(), input.texture());
    }
    const EnhancementRect unusable[] = {EnhancementRect::infinite(), {0.0, 0.0, 0.0, 2.0},
                                        {0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 2.0},
                                        {0.0, std::numeric_limits<double>::infinity(), 5.0, 2.0}};
    for (const EnhancementRect& extent : unusable) {
        const EnhancementImage broken(input.texture(), extent);
        EXPECT_FALSE(applyPreviewFXAA(encoder, broken));
        EXPECT_FALSE(applyPreviewCAS(encoder, broken, 0.3f));
    }
    EnhancementImageEncoder bare = encoder;
    bare.imageProgram = nullptr;
    EXPECT_FALSE(applyPreviewFXAA(bare, input));
    EXPECT_FALSE(applyPreviewCAS(bare, input, 0.3f));
}

}  // namespace
}  // namespace framewell
