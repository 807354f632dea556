#include "imaging/looks/LUTCoreImageEffect.h"
#include "imaging/looks/LUTFiniteBoundsCrop.h"
#include "imaging/looks/LUTOutputEffectCache.h"

#include "platform/compute/KernelLibrary.h"

#include "LookDeviceTest.h"
#include "support/CanonicalLooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

namespace framewell {
namespace {

using namespace platform::compute;
using Rgba = std::array<float, 4>;
using Color = LUTCanonical::Color;

// A look of `n`³ entries, entry (r, g, b) = value(lattice position in
// 0..1), under `lookID` (which sets the skin amount).
LUTCanonical makeLook(int n, Color minimum, Color maximum, const std::function<Color(float, float, float)>& value,
                      std::optional<QStringView> lookID = std::nullopt) {
    return test::canonicalLook(n, value, lookID, minimum, maximum);
}

// An affine look, which trilinear interpolation reproduces exactly.
Color affine(float r, float g, float b) { return {1.0f - r, 0.5f * g + 0.25f, b}; }

LUTCanonical plainLook(int n = 17) { return makeLook(n, {0, 0, 0}, {1, 1, 1}, affine); }

// A face in the middle of the picture, eyes and mouth small inside it.
LUTFaceRegion centredFace() {
    return {QRectF(0.2, 0.2, 0.6, 0.6), QRectF(0.3, 0.55, 0.1, 0.08), QRectF(0.6, 0.55, 0.1, 0.08),
            QRectF(0.4, 0.28, 0.2, 0.08)};
}

// The look effect on a real CPU device, reading the pixels back.
class LUTCoreImageEffectTest : public test::LookDeviceTest {
protected:
    // The same encoder with an image program compiled without `kernel`.
    EnhancementImageEncoder encoderWithout(std::string_view kernel) {
        const KernelLibrary& library = KernelLibrary::enhancementImage();
        std::vector<std::string_view> names;
        for (const KernelDefinition& k : library.kernels()) {
            if (k.name != kernel) {
                names.push_back(k.name);
            }
        }
        EnhancementImageEncoder out = encoder;
        auto program = device->makeProgram(library, names);
        EXPECT_TRUE(program.has_value());
        out.imageProgram = *program;
        EXPECT_FALSE(out.imagePipeline(kernel));
        return out;
    }

    // Skin-toned noise (inside the smoothing's chroma window), the values a
    // half float holds.
    EnhancementImage skinPicture(int w, int h) {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
        return picture(w, h, [&](int, int) {
            return Rgba{0.8f + noise(random), 0.6f + noise(random), 0.5f + noise(random), 1.0f};
        });
    }
};

void expectPixelsNear(const std::vector<Rgba>& actual, const std::vector<Rgba>& expected, float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(actual[i][k], expected[i][k], tolerance) << "pixel " << i << " channel " << k;
        }
    }
}

TEST_F(LUTCoreImageEffectTest, StrengthRules) {
    const LUTCoreImageEffect effect(plainLook());
    const EnhancementImage input = skinPicture(6, 4);
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        EXPECT_FALSE(effect.apply(encoder, input, {}, bad)) << bad;
    }
    for (const float none : {0.0f, -0.0f, -0.5f}) {
        const auto same = effect.apply(encoder, input, {}, none);
        ASSERT_TRUE(same) << none;
        EXPECT_EQ(same->texture(), input.texture());
        EXPECT_EQ(same->extent(), input.extent());
    }
    EXPECT_EQ(passCount(), 0u);
    const auto seven = effect.apply(encoder, input, {}, 7.0f);
    const auto one = effect.apply(encoder, input, {}, 1.0f);
    ASSERT_TRUE(seven && one);
    EXPECT_NE(seven->texture(), input.texture());
    const auto a = pixelsOf(*seven);
    expectPixelsNear(a, pixelsOf(*one), 0.0f);
}

// The chain written out: domain onto 0..1, clamp, the (affine) cube, the
// blend from the input by the strength, clamp.
TEST_F(LUTCoreImageEffectTest, RendersTheLookAtEachStrengthAndDomain) {
    struct Case {
        Color minimum;
        Color maximum;
        float strength;
    };
    const Case cases[] = {{{0, 0, 0}, {1, 1, 1}, 1.0f},
                          {{0, 0, 0}, {1, 1, 1}, 0.35f},
                          {{-0.5f, 0.25f, 0.0f}, {1.5f, 0.75f, 2.0f}, 1.0f},
                          {{-0.5f, 0.25f, 0.0f}, {1.5f, 0.75f, 2.0f}, 0.6f}};
    std::mt19937 random(9);
    std::uniform_real_distribution<float> wide(-0.25f, 1.25f);
    std::vector<Rgba> source;
    for (int i = 0; i < 7 * 5; ++i) {
        source.push_back({float(_Float16(wide(random))), float(_Float16(wide(random))),
                          float(_Float16(wide(random))), float(_Float16(wide(random)))});
    }
    const EnhancementImage input = picture(7, 5, [&](int x, int y) { return source[std::size_t(y * 7 + x)]; });
    for (const Case& c : cases) {
        const LUTCoreImageEffect effect(makeLook(33, c.minimum, c.maximum, affine));
        const auto out = effect.apply(encoder, input, {}, c.strength);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->extent(), input.extent());
        const float minimum[3] = {c.minimum.red, c.minimum.green, c.minimum.blue};
        const float maximum[3] = {c.maximum.red, c.maximum.green, c.maximum.blue};
        std::vector<Rgba> expected;
        for (const Rgba& s : source) {
            float n[3];
            for (int k = 0; k < 3; ++k) {
                n[k] = std::clamp((s[std::size_t(k)] - minimum[k]) / (maximum[k] - minimum[k]), 0.0f, 1.0f);
            }
            const Color g = affine(n[0], n[1], n[2]);
            const Rgba graded{g.red, g.green, g.blue, std::clamp(s[3], 0.0f, 1.0f)};
            Rgba e{};
            for (std::size_t k = 0; k < 4; ++k) {
                e[k] = std::clamp(s[k] + (graded[k] - s[k]) * c.strength, 0.0f, 1.0f);
            }
            expected.push_back(e);
        }
        expectPixelsNear(pixelsOf(*out), expected, 0.003f);
    }
}

TEST_F(LUTCoreImageEffectTest, EffectFieldsComeFromTheCanonical) {
    const LUTCoreImageEffect identity(plainLook(16));
    EXPECT_EQ(identity.dimension(), 16);
    EXPECT_EQ(identity.domainMinimum(), (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(identity.domainScale(), (std::array<float, 3>{1, 1, 1}));
    ASSERT_EQ(identity.cubeData().size(), 16 * 16 * 16 * 16);
    float last[4];
    std::memcpy(last, identity.cubeData().constData() + identity.cubeData().size() - 16, 16);
    EXPECT_EQ(last[0], 0.0f);
    EXPECT_EQ(last[1], 0.75f);
    EXPECT_EQ(last[2], 1.0f);
    EXPECT_EQ(last[3], 1.0f);
    const LUTCoreImageEffect wide(makeLook(16, {-1, 0, 0.5f}, {1, 4, 1}, affine, QStringView(u"live.beauty-soft")));
    EXPECT_EQ(wide.domainScale(), (std::array<float, 3>{0.5f, 0.25f, 2.0f}));
    EXPECT_FLOAT_EQ(wide.skinSmoothingAmount(), 0.60f);
}

TEST_F(LUTCoreImageEffectTest, SkinSmoothingRadiusFollowsTheRowCount) {
    EXPECT_FLOAT_EQ(LUTCoreImageEffect::skinSmoothingRadius(2160), 3.0f);
    EXPECT_FLOAT_EQ(LUTCoreImageEffect::skinSmoothingRadius(1620), 3.0f);
    EXPECT_FLOAT_EQ(LUTCoreImageEffect::skinSmoothingRadius(1080), 2.0f);
    EXPECT_FLOAT_EQ(LUTCoreImageEffect::skinSmoothingRadius(720), 720.0f / 540.0f);
    EXPECT_FLOAT_EQ(LUTCoreImageEffect::skinSmoothingRadius(360), 1.0f);
}

// Skin is smoothed inside the face (away from eyes and mouth) and left
// alone outside it; a look without a skin amount ignores the faces and so
// does not need the skin kernel, nor does an empty face list.
TEST_F(LUTCoreImageEffectTest, SkinSmoothingNeedsAnAmountFacesAndTheKernel) {
    const EnhancementImage input = skinPicture(24, 20);
    const LUTFaceRegion faces[] = {centredFace()};
    const LUTCoreImageEffect skin(makeLook(17, {0, 0, 0}, {1, 1, 1}, affine, QStringView(u"live.beauty-soft")));
    const LUTCoreImageEffect plain(plainLook());

    const auto smoothed = skin.apply(encoder, input, faces, 1.0f);
    const auto unsmoothed = skin.apply(encoder, input, {}, 1.0f);
    ASSERT_TRUE(smoothed && unsmoothed);
    const auto a = pixelsOf(*smoothed);
    const auto b = pixelsOf(*unsmoothed);
    const auto at = [](int x, int y) { return std::size_t(y * 24 + x); };
    // Outside the face ellipse: the same; at the cheek (inside, away from
    // eyes and mouth): different.
    EXPECT_EQ(a[at(0, 0)], b[at(0, 0)]);
    EXPECT_EQ(a[at(23, 19)], b[at(23, 19)]);
    float cheek = 0.0f;
    for (int x = 8; x <= 15; ++x) {
        cheek = std::max(cheek, std::fabs(a[at(x, 10)][0] - b[at(x, 10)][0]));
    }
    EXPECT_GT(cheek, 0.01f);

    const EnhancementImageEncoder noSkin = encoderWithout("ravikSkinSmooth");
    EXPECT_FALSE(skin.apply(noSkin, input, faces, 1.0f));
    EXPECT_TRUE(skin.apply(noSkin, input, {}, 1.0f));
    const auto ignored = plain.apply(noSkin, input, faces, 1.0f);
    const auto plainOut = plain.apply(encoder, input, {}, 1.0f);
    ASSERT_TRUE(ignored && plainOut);
    expectPixelsNear(pixelsOf(*ignored), pixelsOf(*plainOut), 0.0f);
}

// A face box that is not a number smooths nothing rather than spoiling
// the picture.
TEST_F(LUTCoreImageEffectTest, FaceBoxesThatAreNotNumbersSmoothNothing) {
    const EnhancementImage input = skinPicture(12, 10);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const LUTFaceRegion broken[] = {{QRectF(nan, 0.2, 0.6, nan), QRectF(), QRectF(), QRectF()}};
    const LUTCoreImageEffect skin(makeLook(17, {0, 0, 0}, {1, 1, 1}, affine, QStringView(u"live.beauty-soft")));
    const auto withBroken = skin.apply(encoder, input, broken, 1.0f);
    const auto without = skin.apply(encoder, input, {}, 1.0f);
    ASSERT_TRUE(withBroken && without);
    expectPixelsNear(pixelsOf(*withBroken), pixelsOf(*without), 0.0f);
}

TEST_F(LUTCoreImageEffectTest, EveryPositiveStrengthNeedsTheCubeAndTheBoundsKernels) {
    const LUTCoreImageEffect effect(plainLook());
    const EnhancementImage input = skinPicture(4, 4);
    for (const char* kernel : {"ravikLookCube", "ravikFiniteBounds"}) {
        const EnhancementImageEncoder without = encoderWithout(kernel);
        EXPECT_FALSE(effect.apply(without, input, {}, 0.5f)) << kernel;
        EXPECT_TRUE(effect.apply(without, input, {}, 0.0f)) << kernel;
    }
}

// Only the first three faces shape the mask; a fourth, elsewhere, leaves
// its place black.
TEST_F(LUTCoreImageEffectTest, OnlyTheFirstThreeFacesShapeTheMask) {
    const EnhancementRect extent{0, 0, 40, 20};
    const auto face = [](double x, double y) {
        return LUTFaceRegion{QRectF(x, y, 0.2, 0.4), QRectF(x + 0.03, y + 0.25, 0.04, 0.05),
                             QRectF(x + 0.13, y + 0.25, 0.04, 0.05), QRectF(x + 0.06, y + 0.05, 0.08, 0.05)};
    };
    const LUTFaceRegion four[] = {face(0.0, 0.0), face(0.25, 0.0), face(0.5, 0.0), face(0.75, 0.55)};
    const auto mask4 = faceMaskImage(encoder, four, extent);
    const auto mask3 = faceMaskImage(encoder, std::span(four).first(3), extent);
    const auto mask1 = faceMaskImage(encoder, std::span(four).last(1), extent);
    const auto none = faceMaskImage(encoder, {}, extent);
    ASSERT_TRUE(mask4 && mask3 && mask1 && none);
    EXPECT_EQ(mask4->extent(), extent);
    const auto p4 = pixelsOf(*mask4);
    const auto p3 = pixelsOf(*mask3);
    const auto p1 = pixelsOf(*mask1);
    const auto p0 = pixelsOf(*none);
    expectPixelsNear(p4, p3, 0.0f);
    // The fourth face's centre: lower-left (0.85, 0.75) is top-left row 5.
    const std::size_t fourthCentre = std::size_t(5 * 40 + 34);
    EXPECT_GT(p1[fourthCentre][0], 0.9f);
    EXPECT_EQ(p4[fourthCentre][0], 0.0f);
    // Each of the first three faces is bright at its centre (row 15).
    for (const int x : {4, 14, 24}) {
        EXPECT_GT(p4[std::size_t(15 * 40 + x)][0], 0.9f) << x;
    }
    for (const Rgba& p : p0) {
        EXPECT_EQ(p, (Rgba{0, 0, 0, 1}));
    }
}

TEST_F(LUTCoreImageEffectTest, FaceEllipsesArePlacedOnTheExtentFromTheLowerLeft) {
    const auto e = faceEllipseVector(QRectF(0.25, 0.1, 0.5, 0.2), {10, 20, 100, 50});
    EXPECT_FLOAT_EQ(e[0], 10 + 0.5f * 100);
    EXPECT_FLOAT_EQ(e[1], 20 + (1.0f - 0.2f) * 50);
    EXPECT_FLOAT_EQ(e[2], 25);
    EXPECT_FLOAT_EQ(e[3], 5);
}

TEST_F(LUTCoreImageEffectTest, OutputCoversTheInputExtent) {
    const LUTCoreImageEffect effect(plainLook());
    const EnhancementImage placed = picture(5, 3, [](int, int) { return Rgba{0.5f, 0.5f, 0.5f, 1.0f}; },
                                            {7, -2, 5, 3});
    const auto out = effect.apply(encoder, placed, {}, 1.0f);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent(), placed.extent());
    EXPECT_EQ(out->texture()->width(), 5);
    EXPECT_EQ(out->texture()->height(), 3);
    const EnhancementImage endless(placed.texture(), EnhancementRect::infinite());
    EXPECT_FALSE(effect.apply(encoder, endless, {}, 1.0f));
}

// Inside the bounds pixels pass unchanged (alpha too); outside, and where
// the image has no pixel, transparent black.
TEST_F(LUTCoreImageEffectTest, CropToFiniteBoundsClearsOutside) {
    const EnhancementImage input = picture(4, 3, [](int x, int y) { return Rgba{0.25f * float(x), 1.5f, 0.5f, 0.5f + float(y)}; });
    EXPECT_FALSE(cropToFiniteBounds(encoder, input, EnhancementRect::infinite()));
    EXPECT_FALSE(cropToFiniteBounds(encoder, input, {0, 0, 0, 3}));
    const auto same = cropToFiniteBounds(encoder, input, input.extent());
    ASSERT_TRUE(same);
    EXPECT_EQ(same->texture(), input.texture());
    const auto out = cropToFiniteBounds(encoder, input, {1, 1, 4, 2});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent(), (EnhancementRect{1, 1, 4, 2}));
    const auto p = pixelsOf(*out);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], (Rgba{0.25f, 1.5f, 0.5f, 1.5f}));
    EXPECT_EQ(p[2], (Rgba{0.75f, 1.5f, 0.5f, 1.5f}));
    EXPECT_EQ(p[3], (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(p[4], (Rgba{0.25f, 1.5f, 0.5f, 2.5f}));
}

TEST(LUTOutputEffectCacheTest, KeepsTwelveLooksAndSharesEqualOnes) {
    LUTOutputEffectCache cache;
    std::vector<LUTCanonical> looks;
    std::vector<std::shared_ptr<const LUTCoreImageEffect>> first;
    for (int i = 0; i < 13; ++i) {
        const float lift = float(i) * 0.01f;
        looks.push_back(makeLook(16, {0, 0, 0}, {1, 1, 1}, [&](float r, float g, float b) {
            return Color{r + lift, g, b};
        }));
        first.push_back(cache.effect(looks.back()));
        ASSERT_NE(first.back(), nullptr);
    }
    EXPECT_EQ(cache.size(), LUTOutputEffectCache::capacity);
    EXPECT_EQ(cache.effect(looks[1]), first[1]);
    // An equal canonical decoded separately gets the cached object.
    const float lift = float(5) * 0.01f;
    const LUTCanonical copy = makeLook(16, {0, 0, 0}, {1, 1, 1}, [&](float r, float g, float b) {
        return Color{r + lift, g, b};
    });
    EXPECT_EQ(cache.effect(copy), first[5]);
    // The first was evicted by the thirteenth: a new object now.
    EXPECT_NE(cache.effect(looks[0]), first[0]);
    EXPECT_EQ(cache.size(), LUTOutputEffectCache::capacity);
    // Which in turn evicted the second (a hit does not move an entry).
    EXPECT_NE(cache.effect(looks[1]), first[1]);
}

}  // namespace
}  // namespace framewell
