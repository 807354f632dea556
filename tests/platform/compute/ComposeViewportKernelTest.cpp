#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/KernelLibrary.h"

#include "KernelReference.h"
#include "KernelTestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace framewell::platform::compute::test {
namespace {

using ref::Rgb;

// The compose pass pixel by pixel, written straight from its steps.
KernelTestImage referenceCompose(const KernelTestImage& enhanced, const KernelTestImage& original,
                                 const ComposeParams& p, int width, int height) {
    KernelTestImage out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float pxX = float(x) + 0.5f;
            const float pxY = float(y) + 0.5f;
            const float cu = (pxX - p.contentOriginX) / std::max(p.contentSizeW, 1.0f);
            const float cv = (pxY - p.contentOriginY) / std::max(p.contentSizeH, 1.0f);
            if (cu < 0.0f || cu > 1.0f || cv < 0.0f || cv > 1.0f) {
                out.set(x, y, Float4{0.0f, 0.0f, 0.0f, 1.0f});
                continue;
            }
            const Rgb orig = ref::sample(original, cu, cv);
            Rgb enh = p.compareMode == 1 ? orig : ref::sample(enhanced, cu, cv);
            const bool zoneExists = p.zoneX1 > p.zoneX0 && p.zoneY1 > p.zoneY0;
            if (zoneExists && p.compareMode != 1) {
                const float dx = std::max({p.zoneX0 - pxX, pxX - p.zoneX1, 0.0f});
                const float dy = std::max({p.zoneY0 - pxY, pxY - p.zoneY1, 0.0f});
                const float feather = std::max(p.featherPx, 1.0f);
                const float mask = 1.0f - ref::smoothstep(0.0f, feather, std::sqrt(dx * dx + dy * dy));
                enh = ref::mix(enh, orig, mask);
            }
            Rgb result = enh;
            if (p.compareMode == 1) {
                result = orig;
            } else if (p.compareMode == 4) {
                const float dr = std::fabs(enh.r - orig.r);
                const float dg = std::fabs(enh.g - orig.g);
                const float db = std::fabs(enh.b - orig.b);
                const float mag = ref::clamp(6.0f * std::sqrt(dr * dr + dg * dg + db * db), 0.0f, 1.0f);
                const float bl = 0.22f * (0.2126f * orig.r + 0.7152f * orig.g + 0.0722f * orig.b);
                const Rgb cold =
                    ref::mix({bl, bl, bl + 0.06f}, {0.05f, 0.72f, 0.95f}, ref::smoothstep(0.0f, 0.45f, mag));
                const Rgb hot = ref::mix(cold, {1.0f, 0.78f, 0.16f}, ref::smoothstep(0.35f, 0.80f, mag));
                result = ref::mix(hot, {1.0f, 1.0f, 1.0f}, ref::smoothstep(0.78f, 1.0f, mag));
            } else if (p.compareMode == 2) {
                const float split = p.splitPosition * float(width);
                if (std::fabs(pxX - split) < 1.25f) {
                    result = {0.95f, 0.97f, 1.0f};
                } else {
                    result = pxX < split ? orig : enh;
                }
            } else if (p.compareMode == 3) {
                const float split = (1.0f - p.splitPosition) * float(height);
                if (std::fabs(pxY - split) < 1.25f) {
                    result = {0.95f, 0.97f, 1.0f};
                } else {
                    result = pxY < split ? enh : orig;
                }
            }
            if (p.showOutline != 0 && zoneExists) {
                const bool inGrown = pxX >= p.zoneX0 - 2.0f && pxX <= p.zoneX1 + 2.0f && pxY >= p.zoneY0 - 2.0f &&
                                     pxY <= p.zoneY1 + 2.0f;
                const bool inShrunk = pxX > p.zoneX0 + 2.0f && pxX < p.zoneX1 - 2.0f && pxY > p.zoneY0 + 2.0f &&
                                      pxY < p.zoneY1 - 2.0f;
                if (inGrown && !inShrunk) {
                    result = ref::mix(result, {0.98f, 0.26f, 0.24f}, 0.90f);
                }
            }
            ref::put(out, x, y, result);
        }
    }
    return out;
}

KernelTestImage runCompose(KernelTestImage& enhanced, KernelTestImage& original, const ComposeParams& p, int width,
                           int height, int gridPadding = 0, TextureFormat outFormat = TextureFormat::bgra8) {
    return runIntoNewImage("ravikComposeViewport", enhanced, original, p, width, height, gridPadding, outFormat);
}

// A colour as an 8-bit target stores it.
Float4 stored(Float4 c) {
    KernelTestImage one(1, 1);
    one.set(0, 0, c);
    return one.at(0, 0);
}

bool sameColour(Float4 a, Float4 b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]; }

const Float4 enhancedColour = Float4{0.2f, 0.5f, 0.7f, 1.0f};
const Float4 originalColour = Float4{0.6f, 0.3f, 0.1f, 1.0f};
const Float4 black = Float4{0.0f, 0.0f, 0.0f, 1.0f};

struct Rect {
    float x;
    float y;
    float w;
    float h;
};

TEST(ComposeViewportKernelTest, MatchesTheReferenceInEveryModeAndLayout) {
    struct Size {
        int width;
        int height;
    };
    struct Zone {
        float x0;
        float y0;
        float x1;
        float y1;
    };
    struct Look {
        float feather;
        float split;
    };
    const std::vector<std::uint32_t> modes{0u, 1u, 2u, 3u, 4u, 9u};
    const std::vector<Zone> zones{{0, 0, 0, 0}, {3, 2, 9.5f, 8}, {9, 2, 3, 8}, {3, 8, 9, 8}, {-5, -5, 100, 100}};
    const std::vector<Look> looks{{0.0f, 0.3f}, {2.5f, 0.62f}};

    // Enhanced pictures close to, far from and equal to the original, so
    // the heat scale takes all its ranges.
    KernelTestImage original(9, 7);
    original.fillPattern(21);
    KernelTestImage near(9, 7);
    KernelTestImage far(9, 7);
    far.fillRandom(22);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            const float shift = 0.02f * float((x + 2 * y) % 9) - 0.06f;
            near.set(x, y, original.at(x, y) + Float4{shift, -shift, shift * 0.5f, 0.0f});
        }
    }
    int compared = 0;
    for (const Size size : {Size{17, 13}, Size{1, 1}, Size{3, 2}}) {
        const float W = float(size.width);
        const float H = float(size.height);
        const std::vector<Rect> rects{
            {0, 0, W, H},                        // fills the viewport
            {0, H * 0.2f, W, H * 0.6f},          // letterbox
            {W * 0.25f, 0, W * 0.5f, H},         // pillarbox
            {-3.5f, 2.25f, W + 1.0f, H - 4.0f},  // partly off screen
            {0.2f, 0.1f, 0.3f, 0.5f},            // sizes below 1 count as 1
            {0.5f, 0.5f, W - 1.0f, H - 1.0f},    // edges exactly on pixel centres
        };
        for (KernelTestImage* enhanced : {&near, &far, &original}) {
            for (const Rect rect : rects) {
                for (const Zone zone : zones) {
                    for (const std::uint32_t mode : modes) {
                        for (const std::uint32_t outline : {0u, 1u}) {
                            for (const Look look : looks) {
                                const ComposeParams p{rect.x,  rect.y,  rect.w, rect.h,  zone.x0,    zone.y0,
                                                      zone.x1, zone.y1, mode,   outline, look.split, look.feather};
                                ASSERT_TRUE(imagesNear(
                                    referenceCompose(*enhanced, original, p, size.width, size.height),
                                    runCompose(*enhanced, original, p, size.width, size.height, 3)))
                                    << size.width << "x" << size.height << " rect " << rect.x << "," << rect.y << " "
                                    << rect.w << "x" << rect.h << " zone " << zone.x0 << "," << zone.y0 << ".."
                                    << zone.x1 << "," << zone.y1 << " mode " << mode << " outline " << outline
                                    << " feather " << look.feather << " split " << look.split;
                                ++compared;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

TEST(ComposeViewportKernelTest, EveryTextureFormatMatchesTheReference) {
    KernelTestImage enhancedSource(9, 7);
    enhancedSource.fillPattern(31);
    KernelTestImage originalSource(6, 11);
    originalSource.fillRandom(32);
    for (const TextureFormat in :
         {TextureFormat::bgra8, TextureFormat::rgba8, TextureFormat::bgra8Srgb, TextureFormat::rgba16f}) {
        KernelTestImage enhanced = converted(enhancedSource, in);
        KernelTestImage original = converted(originalSource, in);
        for (const TextureFormat out : {TextureFormat::bgra8, TextureFormat::rgba16f}) {
            for (const std::uint32_t mode : {0u, 1u, 2u, 3u, 4u}) {
                const ComposeParams p{1.5f, -0.5f, 14.0f, 12.5f, 4, 3, 9, 8, mode, 1u, 0.45f, 2.5f};
                EXPECT_TRUE(imagesNear(referenceCompose(enhanced, original, p, 17, 13),
                                       runCompose(enhanced, original, p, 17, 13, 0, out)))
                    << "in " << int(in) << " out " << int(out) << " mode " << mode;
            }
        }
    }
}

TEST(ComposeViewportKernelTest, RowsWiderThanOneWorkingSegmentMatchTheReference) {
    KernelTestImage enhanced(301, 9);
    enhanced.fillPattern(41);
    KernelTestImage original(301, 9);
    original.fillRandom(42);
    for (const std::uint32_t mode : {0u, 2u, 4u}) {
        const ComposeParams p{20.5f, 1.0f, 480.0f, 9.0f, 250, 2, 270, 6, mode, 1u, 0.55f, 3.0f};
        EXPECT_TRUE(imagesNear(referenceCompose(enhanced, original, p, 530, 11),
                               runCompose(enhanced, original, p, 530, 11)))
            << "mode " << mode;
    }
}

// The preview's usual layout (the enhancement alone, filling a viewport of
// its own size, no zone) in every format pair and at sizes up to past one
// working segment: 8-bit pictures come through texel for texel.
TEST(ComposeViewportKernelTest, AnEnhancementFillingTheViewportAtItsSizeComesThroughUnchanged) {
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{17, 13}, Size{1, 1}, Size{3, 2}, Size{301, 5}}) {
        KernelTestImage enhancedSource(size.width, size.height);
        enhancedSource.fillRandom(51);
        KernelTestImage originalSource(size.width, size.height);
        originalSource.fillRandom(52);
        const ComposeParams p{0, 0, float(size.width), float(size.height), 0, 0, 0, 0, 0u, 1u, 0.5f, 1.0f};
        for (const TextureFormat in :
             {TextureFormat::bgra8, TextureFormat::rgba8, TextureFormat::bgra8Srgb, TextureFormat::rgba16f}) {
            KernelTestImage enhanced = converted(enhancedSource, in);
            KernelTestImage original = converted(originalSource, in);
            for (const TextureFormat out : {TextureFormat::bgra8, TextureFormat::rgba8, TextureFormat::rgba16f}) {
                const KernelTestImage expected = referenceCompose(enhanced, original, p, size.width, size.height);
                const KernelTestImage actual = runCompose(enhanced, original, p, size.width, size.height, 3, out);
                const bool eightBit = in != TextureFormat::rgba16f && out != TextureFormat::rgba16f;
                EXPECT_TRUE(eightBit ? imagesNear(expected, actual, 0.0f) : imagesNear(expected, actual))
                    << size.width << "x" << size.height << " in " << int(in) << " out " << int(out);
            }
        }
    }
}

TEST(ComposeViewportKernelTest, OutsideThePictureIsBlackInEveryMode) {
    KernelTestImage enhanced = uniformImage(5, 4, enhancedColour);
    KernelTestImage original = uniformImage(5, 4, originalColour);
    const std::vector<Rect> layouts{{0, 4, 24, 8}, {6, 0, 12, 16}};  // letterbox, pillarbox
    for (const Rect rect : layouts) {
        for (const std::uint32_t mode : {0u, 1u, 2u, 3u, 4u, 9u}) {
            // A zone with an outline reaching past the picture changes nothing there.
            const ComposeParams p{rect.x, rect.y, rect.w, rect.h, 2, 2, 22, 14, mode, 1u, 0.5f, 3.0f};
            const KernelTestImage out = runCompose(enhanced, original, p, 24, 16);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 24; ++x) {
                    const bool inside = float(x) + 0.5f >= rect.x && float(x) + 0.5f <= rect.x + rect.w &&
                                        float(y) + 0.5f >= rect.y && float(y) + 0.5f <= rect.y + rect.h;
                    EXPECT_EQ(sameColour(out.at(x, y), black), !inside)
                        << "mode " << mode << " rect " << rect.x << "," << rect.y << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(ComposeViewportKernelTest, ExclusionZoneShowsTheOriginalAndFeathersBack) {
    KernelTestImage enhanced = uniformImage(8, 4, enhancedColour);
    KernelTestImage original = uniformImage(8, 4, originalColour);
    const ComposeParams p{0, 0, 40, 20, 10, 5, 20, 12, 0u, 0u, 0.5f, 4.0f};
    const KernelTestImage out = runCompose(enhanced, original, p, 40, 20);
    EXPECT_TRUE(sameColour(out.at(15, 8), stored(originalColour)));
    EXPECT_TRUE(sameColour(out.at(10, 5), stored(originalColour)));
    EXPECT_TRUE(sameColour(out.at(25, 8), stored(enhancedColour)));  // 5.5 px out: past the feather
    EXPECT_TRUE(sameColour(out.at(15, 17), stored(enhancedColour)));
    // Within the feather the enhancement returns steadily with distance.
    float last = originalColour[0];
    for (int x = 20; x <= 23; ++x) {
        const float r = out.at(x, 8)[0];
        EXPECT_LT(r, last) << x;
        EXPECT_GT(r, stored(enhancedColour)[0]) << x;
        last = r;
    }
    EXPECT_TRUE(imagesNear(referenceCompose(enhanced, original, p, 40, 20), out));

    // The original view ignores both the enhanced picture and the zone.
    ComposeParams originalView = p;
    originalView.compareMode = 1;
    const KernelTestImage plain = runCompose(enhanced, original, originalView, 40, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            EXPECT_TRUE(sameColour(plain.at(x, y), stored(originalColour))) << x << "," << y;
        }
    }
}

TEST(ComposeViewportKernelTest, EmptyZoneGivesNeitherBlendNorOutline) {
    KernelTestImage enhanced(11, 9);
    enhanced.fillPattern(5);
    KernelTestImage original(11, 9);
    original.fillRandom(6);
    struct Zone {
        float x0;
        float y0;
        float x1;
        float y1;
    };
    for (const Zone zone : {Zone{12, 4, 12, 14}, Zone{20, 4, 8, 14}, Zone{8, 10, 20, 10}, Zone{8, 14, 20, 4}}) {
        for (const std::uint32_t mode : {0u, 1u, 4u}) {
            const ComposeParams none{0, 0, 30, 20, 0, 0, 0, 0, mode, 0u, 0.5f, 1.0f};
            const ComposeParams empty{0, 0, 30, 20, zone.x0, zone.y0, zone.x1, zone.y1, mode, 1u, 0.5f, 6.0f};
            EXPECT_TRUE(imagesNear(runCompose(enhanced, original, none, 30, 20),
                                   runCompose(enhanced, original, empty, 30, 20), 0.0f))
                << zone.x0 << "," << zone.y0 << ".." << zone.x1 << "," << zone.y1 << " mode " << mode;
        }
    }
}

TEST(ComposeViewportKernelTest, OutlineIsABandAcrossTheZoneEdgeInEveryMode) {
    KernelTestImage enhanced = uniformImage(8, 4, enhancedColour);
    KernelTestImage original = uniformImage(8, 4, originalColour);
    const Float4 red = Float4{0.98f, 0.26f, 0.24f, 1.0f};
    for (const std::uint32_t mode : {0u, 1u, 4u, 9u}) {
        const ComposeParams p{0, 0, 40, 20, 10, 5, 20, 12, mode, 1u, 0.5f, 1.0f};
        const KernelTestImage out = runCompose(enhanced, original, p, 40, 20);
        ComposeParams withoutOutline = p;
        withoutOutline.showOutline = 0;
        const KernelTestImage plain = runCompose(enhanced, original, withoutOutline, 40, 20);
        // Row 8 crosses the zone: the band covers px.x in [8, 12] and [18, 22].
        for (int x = 0; x < 40; ++x) {
            const bool band = (x >= 8 && x <= 11) || (x >= 18 && x <= 21);
            const Float4 under = plain.at(x, 8);
            const Float4 expected = stored(under + (red - under) * 0.90f);
            EXPECT_TRUE(sameColour(out.at(x, 8), band ? expected : under)) << "mode " << mode << " x " << x;
        }
        // Column 15 crosses the top and bottom edges: px.y in [3, 7] and [10, 14].
        for (int y = 0; y < 20; ++y) {
            const bool band = (y >= 3 && y <= 6) || (y >= 10 && y <= 13);
            EXPECT_EQ(!sameColour(out.at(15, y), plain.at(15, y)), band) << "mode " << mode << " y " << y;
        }
    }
}

TEST(ComposeViewportKernelTest, SplitDividersSitAtFractionsOfTheViewport) {
    KernelTestImage enhanced = uniformImage(8, 4, enhancedColour);
    KernelTestImage original = uniformImage(8, 4, originalColour);
    const Float4 divider = stored(Float4{0.95f, 0.97f, 1.0f, 1.0f});
    // The picture covers only part of the viewport; the split does not follow it.
    const Rect rect{4, 2, 32, 16};
    auto inside = [&](int x, int y) { return x >= 4 && x < 36 && y >= 2 && y < 18; };

    const ComposeParams vertical{rect.x, rect.y, rect.w, rect.h, 0, 0, 0, 0, 2u, 0u, 0.25f, 1.0f};
    const KernelTestImage v = runCompose(enhanced, original, vertical, 40, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            // split at x = 10: columns 9 and 10 lie within 1.25 of it
            const Float4 expected = !inside(x, y) ? black
                                    : (x == 9 || x == 10) ? divider
                                    : x < 9 ? stored(originalColour)
                                            : stored(enhancedColour);
            EXPECT_TRUE(sameColour(v.at(x, y), expected)) << "vertical at " << x << "," << y;
        }
    }

    const ComposeParams horizontal{rect.x, rect.y, rect.w, rect.h, 0, 0, 0, 0, 3u, 0u, 0.25f, 1.0f};
    const KernelTestImage h = runCompose(enhanced, original, horizontal, 40, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            // split at y = (1 - 0.25) * 20 = 15: rows 14 and 15 are the divider
            const Float4 expected = !inside(x, y) ? black
                                    : (y == 14 || y == 15) ? divider
                                    : y < 14 ? stored(enhancedColour)
                                             : stored(originalColour);
            EXPECT_TRUE(sameColour(h.at(x, y), expected)) << "horizontal at " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace framewell::platform::compute::test
