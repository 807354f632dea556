#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/compute/kernels/KernelMath.h"

#include "KernelReference.h"
#include "KernelTestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace framewell::platform::compute::test {
namespace {

using ref::Rgb;

// The blend pass pixel by pixel, written straight from its steps.
KernelTestImage referenceFrameGen(const KernelTestImage& current, const KernelTestImage& previous,
                                  const FrameGenParams& p, int width, int height) {
    KernelTestImage out(width, height);
    const float W = float(width);
    const float H = float(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / W;
            const float v = (float(y) + 0.5f) / H;
            auto put = [&](Rgb c) { ref::put(out, x, y, c); };
            auto diffAt = [&](float su, float sv) {
                return std::fabs(ref::luma(ref::sample(current, su, sv)) - ref::luma(ref::sample(previous, su, sv)));
            };

            const Rgb curr = ref::sample(current, u, v);
            const float alpha = ref::clamp(p.baseAlpha, 0.0f, 0.50f);
            if (alpha <= 0.0001f) {
                put(curr);
                continue;
            }
            const Rgb prev = ref::sample(previous, u, v);
            const float localDiff = std::fabs(ref::luma(curr) - ref::luma(prev));
            if (localDiff < 0.0125f) {
                put(curr);
                continue;
            }
            const float tol = p.motionTolerance > 0.0001f ? ref::clamp(p.motionTolerance, 0.10f, 0.50f) : 0.18f;
            const float dN = diffAt(u, v - 12.0f / H);
            const float dS = diffAt(u, v + 12.0f / H);
            const float dW = diffAt(u - 12.0f / W, v);
            const float dE = diffAt(u + 12.0f / W, v);
            const float ringMean = (localDiff + dN + dS + dW + dE) * 0.20f;
            if (ringMean > tol) {
                put(curr);
                continue;
            }
            if ((p.flags & 4u) != 0) {
                float sum = 0.0f;
                float sumSquares = 0.0f;
                int jumps = 0;
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j) {
                        const float ad = diffAt(0.20f + 0.30f * float(i), 0.20f + 0.30f * float(j));
                        sum += ad;
                        sumSquares += ad * ad;
                        if (ad > 0.20f) {
                            ++jumps;
                        }
                    }
                }
                const float mean = sum / 9.0f;
                const float variance = std::max(sumSquares / 9.0f - mean * mean, 0.0f);
                if (mean > 0.16f || jumps >= 5 || (mean > 0.095f && variance > 0.0085f)) {
                    put(curr);
                    continue;
                }
            }
            auto lumaAt = [&](float du, float dv) { return ref::luma(ref::sample(current, u + du / W, v + dv / H)); };
            const float lc = ref::luma(curr);
            const float n = lumaAt(0, -1);
            const float s = lumaAt(0, 1);
            const float w = lumaAt(-1, 0);
            const float e = lumaAt(1, 0);
            const float nw = lumaAt(-1, -1);
            const float ne = lumaAt(1, -1);
            const float sw = lumaAt(-1, 1);
            const float se = lumaAt(1, 1);
            const float hudSpan = std::max({lc, n, s, w, e}) - std::min({lc, n, s, w, e});
            const float sobelX = (ne + 2 * e + se) - (nw + 2 * w + sw);
            const float sobelY = (sw + 2 * s + se) - (nw + 2 * n + ne);
            const float sobelMag = std::sqrt(sobelX * sobelX + sobelY * sobelY);
            const float staticPersist = 1.0f - ref::smoothstep(0.008f, 0.045f, localDiff);
            const float autoHud = (p.flags & 2u) != 0 ? ref::smoothstep(0.18f, 0.50f, sobelMag) * staticPersist : 0.0f;
            const float hudGuard =
                1.0f - std::max(ref::clamp(p.hudProtect, 0.0f, 1.0f) * ref::smoothstep(0.14f, 0.34f, hudSpan), autoHud);
            const float haloGuard =
                (p.flags & 1u) != 0
                    ? 1.0f - 0.80f * ref::smoothstep(0.06f, 0.22f, std::fabs(dN - dS) + std::fabs(dW - dE))
                    : 1.0f;
            const float motionGuard = 1.0f - ref::smoothstep(tol, 2.0f * tol, localDiff);
            const float wPrev = ref::clamp(alpha * hudGuard * haloGuard * motionGuard, 0.0f, 0.50f);
            auto blend = [&](float a, float b) {
                const float la = kmath::srgbToLinear(a);
                return kmath::linearToSrgb(la + (kmath::srgbToLinear(b) - la) * wPrev);
            };
            put({blend(curr.r, prev.r), blend(curr.g, prev.g), blend(curr.b, prev.b)});
        }
    }
    return out;
}

KernelTestImage runFrameGen(KernelTestImage& current, KernelTestImage& previous, const FrameGenParams& p, int width,
                            int height, int gridPadding = 0, TextureFormat outFormat = TextureFormat::bgra8) {
    return runIntoNewImage("ravikFrameGenBlend", current, previous, p, width, height, gridPadding, outFormat);
}

// Exactly the same colours (alpha aside: the pass always writes 1).
bool identical(const KernelTestImage& a, const KernelTestImage& b) {
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                if (a.at(x, y)[c] != b.at(x, y)[c]) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The previous frame as the current one with a luma change that depends on
// the position: still areas, slow drift and a few fast-moving blocks.
void fillPreviousWithMotion(const KernelTestImage& current, KernelTestImage& previous, std::uint32_t seed) {
    for (int y = 0; y < current.height(); ++y) {
        for (int x = 0; x < current.width(); ++x) {
            const std::uint32_t h = (std::uint32_t(x) * 73856093u) ^ (std::uint32_t(y) * 19349663u) ^ seed;
            const float shift = (h % 7 == 0) ? 0.0f : ((h % 11 == 0) ? 0.35f : 0.015f + 0.01f * float(h % 13));
            const Float4 c = current.at(x, y);
            previous.set(x, y, Float4{c[0] + shift, c[1] + shift, c[2] - shift * 0.5f, 1.0f});
        }
    }
}

// Pictures every threshold of the pass can be reached with.
enum class Fixture { motion, random, vertical, hudStripes };

struct Frames {
    KernelTestImage current;
    KernelTestImage previous;
};

Frames makeFrames(Fixture fixture, int width, int height, int inputScale = 1) {
    const int w = width * inputScale;
    const int h = height * inputScale;
    Frames f{KernelTestImage(w, h), KernelTestImage(w, h)};
    switch (fixture) {
    case Fixture::motion:
        f.current.fillPattern(3);
        fillPreviousWithMotion(f.current, f.previous, 5);
        break;
    case Fixture::random:
        f.current.fillRandom(7);
        f.previous.fillRandom(8);
        break;
    case Fixture::vertical:
        // Still at the top, moving at the bottom: the ring around the
        // middle rows changes unevenly.
        f.current.fillPattern(11);
        for (int y = 0; y < f.current.height(); ++y) {
            const float shift = y < f.current.height() / 2 ? 0.03f : 0.25f;
            for (int x = 0; x < f.current.width(); ++x) {
                const Float4 c = kmath::opaque(f.current.at(x, y) * 0.6f);
                f.current.set(x, y, c);
                f.previous.set(x, y, c + splat(shift));
            }
        }
        break;
    case Fixture::hudStripes:
        // Hard static stripes that barely change between the frames.
        for (int y = 0; y < f.current.height(); ++y) {
            for (int x = 0; x < f.current.width(); ++x) {
                const float level = (x / 2) % 2 == 0 ? 0.1f : 0.85f;
                f.current.set(x, y, splat(level));
                f.previous.set(x, y, splat(level + 0.02f));
            }
        }
        break;
    }
    return f;
}

struct Size {
    int width;
    int height;
};

TEST(FrameGenBlendKernelTest, MatchesTheReferenceOverParametersAndSizes) {
    const std::vector<Size> sizes{{17, 13}, {1, 1}, {3, 2}, {31, 27}};
    const std::vector<Fixture> fixtures{Fixture::motion, Fixture::random, Fixture::vertical, Fixture::hudStripes};
    const std::vector<float> alphas{0.0f, 0.00005f, 0.3f, 0.8f};
    const std::vector<float> tolerances{0.0f, 0.05f, 0.3f, 0.9f};
    const std::vector<float> hudProtects{0.0f, 0.7f, 1.5f};
    const std::vector<std::uint32_t> flagSets{0u, 1u, 2u, 4u, 7u, 0xfffffff8u};
    int compared = 0;
    int blended = 0;
    for (const Size size : sizes) {
        for (const Fixture fixture : fixtures) {
            Frames frames = makeFrames(fixture, size.width, size.height);
            for (const float alpha : alphas) {
                for (const float tolerance : tolerances) {
                    for (const float hud : hudProtects) {
                        for (const std::uint32_t flags : flagSets) {
                            const FrameGenParams p{alpha, hud, tolerance, flags};
                            const KernelTestImage expected =
                                referenceFrameGen(frames.current, frames.previous, p, size.width, size.height);
                            const KernelTestImage actual =
                                runFrameGen(frames.current, frames.previous, p, size.width, size.height, 2);
                            ASSERT_TRUE(imagesNear(expected, actual))
                                << size.width << "x" << size.height << " fixture " << int(fixture) << " alpha "
                                << alpha << " tolerance " << tolerance << " hud " << hud << " flags " << flags;
                            ++compared;
                            if (!identical(expected, frames.current)) {
                                ++blended;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
    // The table is only worth something if a good share of it blends.
    EXPECT_GT(blended, compared / 4);
}

TEST(FrameGenBlendKernelTest, InputsOfAnotherSizeAreSampledAtOutputCoordinates) {
    for (const Fixture fixture : {Fixture::motion, Fixture::vertical}) {
        Frames frames = makeFrames(fixture, 17, 13, 2);
        for (const std::uint32_t flags : {0u, 3u, 7u}) {
            const FrameGenParams p{flags == 7u ? 0.0f : 0.5f, 0.5f, 0.5f, flags};
            EXPECT_TRUE(imagesNear(referenceFrameGen(frames.current, frames.previous, p, 17, 13),
                                   runFrameGen(frames.current, frames.previous, p, 17, 13)))
                << int(fixture) << " flags " << flags;
        }
    }
}

TEST(FrameGenBlendKernelTest, EveryTextureFormatMatchesTheReference) {
    const std::vector<FrameGenParams> params{{0.5f, 0.7f, 0.3f, 7u}, {0.4f, 0.0f, 0.0f, 1u}, {0.5f, 0.0f, 0.5f, 2u}};
    for (const Fixture fixture : {Fixture::motion, Fixture::vertical, Fixture::hudStripes}) {
        const Frames frames = makeFrames(fixture, 17, 13);
        for (const TextureFormat in : {TextureFormat::rgba8, TextureFormat::bgra8Srgb, TextureFormat::rgba16f}) {
            KernelTestImage current = converted(frames.current, in);
            KernelTestImage previous = converted(frames.previous, in);
            for (const TextureFormat outFormat : {TextureFormat::bgra8, TextureFormat::rgba8, TextureFormat::rgba16f}) {
                for (const FrameGenParams& p : params) {
                    EXPECT_TRUE(imagesNear(referenceFrameGen(current, previous, p, 17, 13),
                                           runFrameGen(current, previous, p, 17, 13, 0, outFormat)))
                        << "fixture " << int(fixture) << " in " << int(in) << " out " << int(outFormat) << " flags "
                        << p.flags;
                }
            }
        }
    }
}

TEST(FrameGenBlendKernelTest, RowsWiderThanOneWorkingSegmentMatchTheReference) {
    // Rows are worked in runs of a few hundred pixels; the ring and the
    // neighbours reach across the joins.
    for (const Fixture fixture : {Fixture::motion, Fixture::vertical, Fixture::hudStripes}) {
        Frames frames = makeFrames(fixture, 530, 29);
        for (const FrameGenParams& p :
             {FrameGenParams{0.5f, 0.7f, 0.3f, 3u}, FrameGenParams{0.4f, 0.0f, 0.9f, 1u}}) {
            EXPECT_TRUE(imagesNear(referenceFrameGen(frames.current, frames.previous, p, 530, 29),
                                   runFrameGen(frames.current, frames.previous, p, 530, 29)))
                << "fixture " << int(fixture) << " flags " << p.flags;
        }
    }
}

TEST(FrameGenBlendKernelTest, OutOfRangeParametersActAsTheirClampedValues) {
    Frames frames = makeFrames(Fixture::motion, 31, 27);
    auto run = [&](float alpha, float tolerance) {
        return runFrameGen(frames.current, frames.previous, FrameGenParams{alpha, 0.0f, tolerance, 0u}, 31, 27);
    };
    struct Case {
        float alpha;
        float tolerance;
        float sameAlpha;
        float sameTolerance;
        float otherAlpha;
        float otherTolerance;
    };
    const std::vector<Case> cases{
        {0.8f, 0.3f, 0.5f, 0.3f, 0.3f, 0.3f},   // alpha 0.8 acts as 0.5
        {0.5f, 0.0f, 0.5f, 0.18f, 0.5f, 0.3f},  // tolerance 0 acts as 0.18
        {0.5f, 0.9f, 0.5f, 0.5f, 0.5f, 0.3f},   // tolerance 0.9 acts as 0.5
        {0.5f, 0.05f, 0.5f, 0.10f, 0.5f, 0.3f}, // tolerance below 0.10 acts as 0.10
    };
    for (const Case& c : cases) {
        const KernelTestImage actual = run(c.alpha, c.tolerance);
        EXPECT_TRUE(identical(run(c.sameAlpha, c.sameTolerance), actual)) << c.alpha << " " << c.tolerance;
        EXPECT_FALSE(identical(run(c.otherAlpha, c.otherTolerance), actual)) << c.alpha << " " << c.tolerance;
    }
}

TEST(FrameGenBlendKernelTest, TinyBaseAlphaCopiesTheCurrentFrame) {
    Frames frames = makeFrames(Fixture::motion, 17, 13);
    auto run = [&](float alpha) {
        return runFrameGen(frames.current, frames.previous, FrameGenParams{alpha, 0.0f, 0.5f, 7u}, 17, 13);
    };
    for (const float alpha : {0.0001f, 0.00002f, 0.0f, -0.4f}) {
        EXPECT_TRUE(identical(frames.current, run(alpha))) << alpha;
    }
    EXPECT_FALSE(identical(frames.current, run(0.05f)));
}

TEST(FrameGenBlendKernelTest, SceneCutGuardPassesAFrameWithAllAnchorsChangedUnblended) {
    for (const Size size : {Size{17, 13}, Size{40, 30}}) {
        // Every pixel, anchors included, moves up by 0.3 in luma: slow enough
        // for the ring test at the widest tolerance, far too much for the
        // frame statistic.
        KernelTestImage current(size.width, size.height);
        KernelTestImage previous(size.width, size.height);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const float level = 0.1f + 0.4f * float((x * 7 + y * 3) % 11) / 10.0f;
                current.set(x, y, Float4{level, level * 0.9f, level * 1.1f, 1.0f});
                previous.set(x, y, Float4{level + 0.3f, level * 0.9f + 0.3f, level * 1.1f + 0.3f, 1.0f});
            }
        }
        const FrameGenParams guarded{0.5f, 0.0f, 0.9f, frameGenSceneCutGuard};
        const FrameGenParams unguarded{0.5f, 0.0f, 0.9f, 0u};
        const KernelTestImage cut = runFrameGen(current, previous, guarded, size.width, size.height);
        const KernelTestImage blended = runFrameGen(current, previous, unguarded, size.width, size.height);
        EXPECT_TRUE(identical(current, cut)) << size.width;
        EXPECT_FALSE(identical(current, blended)) << size.width;
        EXPECT_TRUE(imagesNear(referenceFrameGen(current, previous, guarded, size.width, size.height), cut));
        EXPECT_TRUE(imagesNear(referenceFrameGen(current, previous, unguarded, size.width, size.height), blended));
        // Every pixel blends without the guard: the whole frame is held back by it.
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                EXPECT_GT(blended.at(x, y)[0], current.at(x, y)[0]) << x << "," << y;
            }
        }
    }
}

TEST(FrameGenBlendKernelTest, SceneCutVerdictFollowsTheAnchorStatistic) {
    // A flat grey frame drifting by 5/255 everywhere except 2x2 blocks under
    // the nine anchors, which change by the given steps of 1/255.
    struct Case {
        const char* what;
        std::array<int, 9> steps;
        bool cut;
    };
    const std::vector<Case> cases{
        {"mean above 0.16", {43, 43, 43, 43, 43, 43, 43, 43, 43}, true},
        {"mean below 0.16", {38, 38, 38, 38, 38, 38, 38, 38, 38}, false},
        {"five jumps", {52, 18, 52, 18, 52, 18, 52, 18, 52}, true},
        {"four jumps", {18, 52, 18, 52, 18, 52, 18, 52, 18}, false},
        {"uneven change", {77, 0, 77, 0, 0, 0, 77, 0, 77}, true},
        {"uneven but small", {48, 0, 48, 0, 0, 0, 48, 0, 48}, false},
    };
    const int size = 40;
    const int blocks[3] = {7, 19, 31};  // anchor 0.2, 0.5, 0.8 falls between these and the next texel
    for (const Case& c : cases) {
        KernelTestImage current = uniformImage(size, size, splat(80.0f / 255.0f));
        KernelTestImage previous = uniformImage(size, size, splat(85.0f / 255.0f));
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                const float level = float(80 + c.steps[std::size_t(j * 3 + i)]) / 255.0f;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        previous.set(blocks[i] + dx, blocks[j] + dy, splat(level));
                    }
                }
            }
        }
        for (const std::uint32_t flags : {frameGenSceneCutGuard, 0u}) {
            const FrameGenParams p{0.5f, 0.0f, 0.9f, flags};
            const KernelTestImage out = runFrameGen(current, previous, p, size, size);
            EXPECT_EQ(identical(current, out), c.cut && flags != 0) << c.what << " flags " << flags;
            EXPECT_TRUE(imagesNear(referenceFrameGen(current, previous, p, size, size), out)) << c.what;
        }
    }
}

TEST(FrameGenBlendKernelTest, HaloAndStaticEdgeFlagsEachChangeTheResult) {
    struct Case {
        Fixture fixture;
        std::uint32_t flag;
    };
    for (const Case c : {Case{Fixture::vertical, frameGenHaloGuard}, Case{Fixture::hudStripes, frameGenAutoHudLock}}) {
        Frames frames = makeFrames(c.fixture, 17, 31);
        const FrameGenParams without{0.5f, 0.0f, 0.5f, 0u};
        const FrameGenParams with{0.5f, 0.0f, 0.5f, c.flag};
        const KernelTestImage plain = runFrameGen(frames.current, frames.previous, without, 17, 31);
        const KernelTestImage guarded = runFrameGen(frames.current, frames.previous, with, 17, 31);
        EXPECT_FALSE(identical(plain, guarded)) << c.flag;
        EXPECT_FALSE(identical(frames.current, plain)) << c.flag;
        EXPECT_TRUE(imagesNear(referenceFrameGen(frames.current, frames.previous, with, 17, 31), guarded)) << c.flag;
        // A guard only ever holds the picture closer to the current frame.
        for (int y = 0; y < 31; ++y) {
            for (int x = 0; x < 17; ++x) {
                const float held = std::fabs(guarded.at(x, y)[1] - frames.current.at(x, y)[1]);
                const float free = std::fabs(plain.at(x, y)[1] - frames.current.at(x, y)[1]);
                EXPECT_LE(held, free + 1.0f / 255.0f) << c.flag << " at " << x << "," << y;
            }
        }
    }
}

TEST(FrameGenBlendKernelTest, HudProtectHoldsHighContrastDetail) {
    Frames frames = makeFrames(Fixture::hudStripes, 17, 13);
    const KernelTestImage free =
        runFrameGen(frames.current, frames.previous, FrameGenParams{0.5f, 0.0f, 0.5f, 0u}, 17, 13);
    const KernelTestImage held =
        runFrameGen(frames.current, frames.previous, FrameGenParams{0.5f, 1.0f, 0.5f, 0u}, 17, 13);
    EXPECT_FALSE(identical(frames.current, free));
    // Next to a stripe edge the luma spans 0.75, so full protection leaves
    // the previous frame no weight; the first column has no edge in reach.
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 17; ++x) {
            const Float4 c = frames.current.at(x, y);
            const bool edge = frames.current.at(x - 1 < 0 ? 0 : x - 1, y)[1] != c[1] ||
                              frames.current.at(x + 1 > 16 ? 16 : x + 1, y)[1] != c[1];
            EXPECT_EQ(held.at(x, y)[1] == c[1], edge) << x << "," << y;
        }
    }
}

// With every pixel's luma change inside the blending range and no guard
// on, every pixel takes half of the previous frame; an 8-bit target then
// stores exactly the code the curves give for the halfway linear value,
// for every pair of codes (red and blue run over all of them, green is
// raised by 40 codes to keep the luma change in range).
TEST(FrameGenBlendKernelTest, EightBitResultsRoundAsTheCurvesDo) {
    constexpr int size = 256;
    KernelTestImage current(size, size);
    KernelTestImage previous(size, size);
    const auto code = [](int c) { return float(c) / 255.0f; };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int low = std::min(x, y);
            const int high = std::max(x, y);
            const int green = (x + 3 * y) % 216;
            current.set(x, y, Float4{code(low), code(green), code(high), 1.0f});
            previous.set(x, y, Float4{code(high), code(green + 40), code(255 - (255 - high) / 2), 1.0f});
        }
    }
    const FrameGenParams p{0.5f, 0.0f, 0.5f, 0u};
    KernelTestImage expected(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Float4 a = current.at(x, y);
            const Float4 b = previous.at(x, y);
            Float4 c{0.0f, 0.0f, 0.0f, 1.0f};
            for (int i = 0; i < 3; ++i) {
                const float la = kmath::srgbToLinear(a[i]);
                c[i] = kmath::linearToSrgb(la + (kmath::srgbToLinear(b[i]) - la) * 0.5f);
            }
            expected.set(x, y, c);
        }
    }
    EXPECT_TRUE(identical(expected, runFrameGen(current, previous, p, size, size)));
}

}  // namespace
}  // namespace framewell::platform::compute::test
