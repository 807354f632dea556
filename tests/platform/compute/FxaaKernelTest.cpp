#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/compute/kernels/KernelMath.h"

#include "KernelBuilds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace framewell::platform::compute {
namespace {

using namespace kmath;
using test::identical;
using test::imagesNear;
using test::KernelTestImage;
using test::runKernel;

// Per-pixel transcription of the anti-aliasing steps, every read through
// the bilinear sampler at the output's normalised coordinates.
class ReferenceFxaa {
public:
    ReferenceFxaa(const KernelTexture& input, const KernelTexture& history, FxaaParams params)
        : input_(input), history_(history), p_(params) {}

    void run(KernelTestImage& out) const {
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                out.set(x, y, pixel(x, y, out.width(), out.height()));
            }
        }
    }

private:
    Float4 at(float u, float v) const { return clamp01(input_.sample(u, v)); }

    Float4 pixel(int x, int y, int width, int height) const {
        const float u = (float(x) + 0.5f) / float(width);
        const float v = (float(y) + 0.5f) / float(height);
        const float px = 1.0f / float(width);
        const float py = 1.0f / float(height);

        // 1. Centre and eight neighbours.
        const Float4 cm = at(u, v);
        const Float4 cn = at(u, v - py);
        const Float4 cs = at(u, v + py);
        const Float4 cw = at(u - px, v);
        const Float4 ce = at(u + px, v);
        const Float4 cnw = at(u - px, v - py);
        const Float4 cne = at(u + px, v - py);
        const Float4 csw = at(u - px, v + py);
        const Float4 cse = at(u + px, v + py);
        const float lm = luma(cm), lN = luma(cn), lS = luma(cs), lW = luma(cw), lE = luma(ce);
        const float lnw = luma(cnw), lne = luma(cne), lsw = luma(csw), lse = luma(cse);

        // 2. Range of the nine lumas.
        const float low = std::min({lm, lN, lS, lW, lE, lnw, lne, lsw, lse});
        const float high = std::max({lm, lN, lS, lW, lE, lnw, lne, lsw, lse});
        const float contrast = high - low;

        // 3. Quality tier and edge threshold.
        const float q = float(std::clamp(p_.quality, 0u, 3u));
        const float edgeThresh = mixf(0.055f, 0.022f, q / 3.0f);

        // 4. The algorithm, behind the edge gate.
        Float4 result = cm;
        if (contrast >= std::max(edgeThresh, 0.10f * high)) {
            const bool horizontal = std::fabs(lN - lS) >= std::fabs(lW - lE);
            const float tu = horizontal ? px : 0.0f;
            const float tv = horizontal ? 0.0f : py;
            const float ou = horizontal ? 0.0f : px;
            const float ov = horizontal ? py : 0.0f;
            if (p_.algo == 1) {
                const int maxSteps = int(std::round(mixf(2.0f, 7.0f, q / 3.0f)));
                float spanLen = 1.0f;
                for (int s = 1; s <= maxSteps; ++s) {
                    const float a = luma(at(u + float(s) * tu, v + float(s) * tv));
                    const float b = luma(at(u - float(s) * tu, v - float(s) * tv));
                    if (std::fabs(a - lm) < 0.08f && std::fabs(b - lm) < 0.08f) {
                        spanLen += 1.0f;
                    } else {
                        break;
                    }
                }
                const float area =
                    std::clamp((contrast - edgeThresh) * 3.0f, 0.0f, 1.0f) / std::max(0.45f * spanLen, 1.0f);
                Float4 neighbour = cw;
                if (horizontal) {
                    neighbour = std::fabs(lN - lm) < std::fabs(lS - lm) ? cs : cn;
                }
                const Float4 tangentMix = (at(u + 0.5f * tu, v + 0.5f * tv) + at(u - 0.5f * tu, v - 0.5f * tv)) / 2.0f;
                result = mix(cm, mix(neighbour, tangentMix, 0.45f),
                             std::clamp(area * (0.42f + 0.16f * q), 0.0f, 0.72f));
            } else if (p_.algo == 2) {
                const int spanCap = int(std::round(mixf(3.0f, 9.0f, q / 3.0f)));
                const auto similar = [&](float s) { return std::fabs(luma(at(u + s * tu, v + s * tv)) - lm) < 0.06f; };
                int posRun = 0;
                while (posRun < spanCap && similar(float(posRun + 1))) {
                    ++posRun;
                }
                int negRun = 0;
                while (negRun < spanCap && similar(-float(negRun + 1))) {
                    ++negRun;
                }
                const float ratio = float(std::abs(posRun - negRun)) / float(std::max(posRun + negRun + 1, 1));
                const float trap = std::clamp(0.5f - 0.5f * ratio, 0.0f, 1.0f) *
                                   std::clamp((contrast - edgeThresh) * 3.5f, 0.0f, 1.0f);
                const Float4 oa = at(u + ou, v + ov);
                const Float4 ob = at(u - ou, v - ov);
                const Float4 target = std::fabs(luma(oa) - lm) > std::fabs(luma(ob) - lm) ? oa : ob;
                result = mix(cm, target, std::clamp(trap * (0.65f + 0.10f * q), 0.0f, 0.65f));
            } else {
                const float maxSpan = p_.algo == 3 ? 8.0f + 2.0f * q : mixf(5.0f, 11.0f, q / 3.0f);
                float dirX = -((lnw + lne) - (lsw + lse));
                float dirY = (lnw + lsw) - (lne + lse);
                const float reduce = std::max((lnw + lne + lsw + lse) * 0.03125f, 0.0078125f);
                const float scale = std::min(std::fabs(dirX), std::fabs(dirY)) + reduce;
                dirX = std::clamp(dirX / scale, -maxSpan, maxSpan) * px;
                dirY = std::clamp(dirY / scale, -maxSpan, maxSpan) * py;
                const Float4 a = (at(u - dirX / 6.0f, v - dirY / 6.0f) + at(u + dirX / 6.0f, v + dirY / 6.0f)) / 2.0f;
                const Float4 b =
                    0.5f * a + 0.25f * (at(u - dirX / 2.0f, v - dirY / 2.0f) + at(u + dirX / 2.0f, v + dirY / 2.0f));
                result = (luma(b) < low || luma(b) > high) ? a : b;
                if (p_.algo == 3) {
                    const Float4 smoothEdge = (2.0f * cm + cn + cs + cw + ce) / 6.0f;
                    result = mix(result, smoothEdge, 0.22f + 0.06f * q);
                }
            }
        }

        // 5. Temporal blend.
        if (p_.temporalMode > 0 && p_.hasHistory != 0) {
            const Float4 hist = clamp01(history_.sample(u, v));
            const Float4 values[9] = {result, cn, cs, cw, ce, cnw, cne, csw, cse};
            Float4 sum = splat(0.0f);
            Float4 sumSq = splat(0.0f);
            for (const Float4& value : values) {
                sum += value;
                sumSq += value * value;
            }
            const Float4 mu = sum / 9.0f;
            const Float4 sq = sumSq / 9.0f;
            Float4 sigma;
            for (int c = 0; c < 4; ++c) {
                sigma[c] = std::sqrt(std::max(sq[c] - mu[c] * mu[c], 0.0f));
            }
            const float k = p_.temporalMode >= 2 ? 1.15f : 0.85f;
            const Float4 clampedHist = clamp(hist, mu - k * sigma, mu + k * sigma);
            const float motion = luma(vabs(result - hist));
            const float decay = 1.0f - smoothstepf(0.025f, 0.14f, motion);
            float wHist = p_.temporalMode >= 2 ? 0.62f : 0.42f;
            if (p_.algo == 3) {
                wHist = std::min(wHist + 0.10f, 0.72f);
            }
            result = mix(result, clampedHist, wHist * decay);
        }

        // 6. Clamped, opaque.
        return opaque(clamp01(result));
    }

    const KernelTexture& input_;
    const KernelTexture& history_;
    FxaaParams p_;
};

struct Size {
    int width;
    int height;
};

constexpr Size kSizes[] = {{17, 13}, {1, 1}, {3, 2}};

void runFxaa(const KernelLibrary& library, KernelTestImage& input, KernelTestImage& history, KernelTestImage& out,
             const FxaaParams& params) {
    runKernel(library, "ravikFxaa", {&input.texture(), &history.texture(), &out.texture()}, &params, sizeof params,
              out.width(), out.height());
}

// The kernel's picture against the reference's, both width × height.
::testing::AssertionResult matchesReference(const KernelLibrary& library, KernelTestImage& input,
                                            KernelTestImage& history, int width, int height, const FxaaParams& params) {
    KernelTestImage expected(width, height);
    ReferenceFxaa(input.texture(), history.texture(), params).run(expected);
    KernelTestImage actual(width, height);
    runFxaa(library, input, history, actual, params);
    return imagesNear(expected, actual);
}

TEST(FxaaKernel, MatchesTheStepsForEveryAlgorithmQualityAndTemporalMode) {
    for (const KernelLibrary& library : test::enhancementBuilds()) {
        for (const Size size : kSizes) {
            KernelTestImage input(size.width, size.height);
            input.fillPattern(7);
            KernelTestImage history(size.width, size.height);
            history.fillPattern(31);
            for (const std::uint32_t algo : {0u, 1u, 2u, 3u, 7u}) {
                for (const std::uint32_t quality : {0u, 1u, 2u, 3u, 9u}) {
                    for (const std::uint32_t temporalMode : {0u, 1u, 2u, 5u}) {
                        for (const std::uint32_t hasHistory : {0u, 1u}) {
                            SCOPED_TRACE(std::string(library.instructionSet()) + " " + std::to_string(size.width) +
                                         "x" + std::to_string(size.height) + " algo " + std::to_string(algo) +
                                         " quality " + std::to_string(quality) + " temporal " +
                                         std::to_string(temporalMode) + " history " + std::to_string(hasHistory));
                            const FxaaParams params{algo, quality, temporalMode, hasHistory};
                            // Without history the renderer binds the input again.
                            KernelTestImage& previous = hasHistory != 0 ? history : input;
                            KernelTestImage expected(size.width, size.height);
                            ReferenceFxaa(input.texture(), previous.texture(), params).run(expected);
                            KernelTestImage actual(size.width, size.height);
                            runFxaa(library, input, previous, actual, params);
                            EXPECT_TRUE(imagesNear(expected, actual));
                            if (size.width == 17 && temporalMode == 0) {
                                // The pattern's edges open the gate: the pass is not a copy.
                                EXPECT_FALSE(identical(input, actual));
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(FxaaKernel, TheAlgorithmsAndTemporalModesDiffer) {
    KernelTestImage input(17, 13);
    input.fillPattern(3);
    KernelTestImage history(17, 13);
    history.fillPattern(4);
    const auto run = [&](FxaaParams params) {
        KernelTestImage out(17, 13);
        runFxaa(KernelLibrary::enhancement(), input, history, out, params);
        return out;
    };
    const KernelTestImage fxaa = run({0, 2, 0, 0});
    EXPECT_FALSE(identical(fxaa, run({1, 2, 0, 0})));
    EXPECT_FALSE(identical(fxaa, run({2, 2, 0, 0})));
    EXPECT_FALSE(identical(fxaa, run({3, 2, 0, 0})));
    EXPECT_TRUE(identical(fxaa, run({7, 2, 0, 0})));
    EXPECT_FALSE(identical(fxaa, run({0, 0, 0, 0})));
    EXPECT_FALSE(identical(fxaa, run({0, 2, 1, 1})));
    EXPECT_FALSE(identical(run({0, 2, 1, 1}), run({0, 2, 2, 1})));
    EXPECT_TRUE(identical(run({0, 2, 2, 1}), run({0, 2, 4, 1})));
    EXPECT_TRUE(identical(fxaa, run({0, 2, 2, 0})));
}

// Colours of a half-float picture reach past 0..1 on every channel.
void fillExtendedRange(KernelTestImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const float wave = float((x * 7 + y * 5) % 11) / 10.0f;
            image.set(x, y, Float4{1.5f * wave - 0.25f, (x % 3 == 0) ? 1.3f : 0.4f, (y % 2 == 0) ? -0.4f : 0.6f, 1.0f});
        }
    }
}

TEST(FxaaKernel, ClampsExtendedRangeInputBeforeUse) {
    KernelTestImage input(17, 13, TextureFormat::rgba16f);
    fillExtendedRange(input);
    KernelTestImage history(17, 13, TextureFormat::rgba16f);
    history.fillPattern(5);
    for (const std::uint32_t algo : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE("algo " + std::to_string(algo));
        const FxaaParams params{algo, 3, 2, 1};
        EXPECT_TRUE(matchesReference(KernelLibrary::enhancement(), input, history, 17, 13, params));
    }
}

TEST(FxaaKernel, AnInputOfAnotherSizeIsSampledAtTheOutputsCoordinates) {
    for (const Size source : {Size{9, 7}, Size{23, 19}}) {
        KernelTestImage input(source.width, source.height);
        input.fillPattern(11);
        KernelTestImage history(source.width, source.height);
        history.fillPattern(12);
        for (const std::uint32_t algo : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(source.width) + "x" + std::to_string(source.height) + " algo " +
                         std::to_string(algo));
            const FxaaParams params{algo, 2, 1, 1};
            EXPECT_TRUE(matchesReference(KernelLibrary::enhancement(), input, history, 17, 13, params));
        }
    }
}

TEST(FxaaKernel, AHistoryOfAnotherSizeIsSampledAtTheOutputsCoordinates) {
    KernelTestImage input(17, 13);
    input.fillPattern(13);
    for (const Size size : {Size{9, 7}, Size{23, 19}}) {
        KernelTestImage history(size.width, size.height);
        history.fillPattern(14);
        for (const std::uint32_t temporalMode : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " temporal " +
                         std::to_string(temporalMode));
            const FxaaParams params{3, 1, temporalMode, 1};
            EXPECT_TRUE(matchesReference(KernelLibrary::enhancement(), input, history, 17, 13, params));
        }
    }
}

TEST(FxaaKernel, WideRowsAreProcessedAcrossColumnBlocks) {
    KernelTestImage input(301, 7);
    input.fillPattern(15);
    KernelTestImage history(301, 7);
    history.fillPattern(16);
    for (const std::uint32_t algo : {0u, 1u, 2u, 3u}) {
        for (const std::uint32_t temporalMode : {0u, 2u}) {
            SCOPED_TRACE("algo " + std::to_string(algo) + " temporal " + std::to_string(temporalMode));
            const FxaaParams params{algo, 2, temporalMode, 1};
            EXPECT_TRUE(matchesReference(KernelLibrary::enhancement(), input, history, 301, 7, params));
        }
    }
}

TEST(FxaaKernel, AFlatRegionPassesUnchangedWithoutHistory) {
    KernelTestImage input(17, 13);
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 17; ++x) {
            // Luma varies by less than the lowest edge threshold.
            input.set(x, y, Float4{0.30f + 0.01f * float((x + y) % 3), 0.50f, 0.70f, 1.0f});
        }
    }
    for (const std::uint32_t algo : {0u, 1u, 2u, 3u, 7u}) {
        for (const std::uint32_t temporalMode : {0u, 2u}) {
            SCOPED_TRACE("algo " + std::to_string(algo) + " temporal " + std::to_string(temporalMode));
            KernelTestImage actual(17, 13);
            runFxaa(KernelLibrary::enhancement(), input, input, actual, {algo, 3, temporalMode, 0});
            EXPECT_TRUE(identical(input, actual));
        }
    }
}

TEST(FxaaKernel, HistoryIsHeldToTheNeighbourhoodsRange) {
    // A uniform neighbourhood has no spread: a different history clamps to
    // the current colour and leaves it unchanged.
    KernelTestImage input(5, 4);
    KernelTestImage history(5, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            input.set(x, y, Float4{0.5f, 0.5f, 0.5f, 1.0f});
            history.set(x, y, Float4{0.6f, 0.6f, 0.6f, 1.0f});
        }
    }
    KernelTestImage actual(5, 4);
    runFxaa(KernelLibrary::enhancement(), input, history, actual, {0, 3, 2, 1});
    EXPECT_TRUE(identical(input, actual));
}

// A vertical black-to-white step between columns 3 and 4 of an 8 × 5 picture.
KernelTestImage verticalStep() {
    KernelTestImage image(8, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 8; ++x) {
            image.set(x, y, x < 4 ? Float4{0.0f, 0.0f, 0.0f, 1.0f} : Float4{1.0f, 1.0f, 1.0f, 1.0f});
        }
    }
    return image;
}

TEST(FxaaKernel, BlendsAcrossAStraightEdgeByHand) {
    KernelTestImage input = verticalStep();
    struct Case {
        std::uint32_t algo;
        int dark;   // expected 8-bit value of column 3
        int light;  // and of column 4
    };
    // Morphological blend: the runs along the column are even, so each side
    // takes 0.5 × 0.65 of the other. Edge blend: the west neighbour mixed
    // with the column's own tangent colour, weight 0.42 / 1.35.
    // Direction blend: the direction runs along the column, nothing moves.
    for (const Case c : {Case{2, 83, 172}, Case{1, 0, 211}, Case{0, 0, 255}}) {
        SCOPED_TRACE("algo " + std::to_string(c.algo));
        KernelTestImage actual(8, 5);
        runFxaa(KernelLibrary::enhancement(), input, input, actual, {c.algo, 0, 0, 0});
        for (int y = 0; y < 5; ++y) {
            EXPECT_NEAR(actual.at(3, y)[1] * 255.0f, float(c.dark), 0.01f);
            EXPECT_NEAR(actual.at(4, y)[1] * 255.0f, float(c.light), 0.01f);
            EXPECT_EQ(actual.at(0, y)[1], 0.0f);
            EXPECT_EQ(actual.at(7, y)[1], 1.0f);
            EXPECT_EQ(actual.at(3, y)[3], 1.0f);
        }
    }
}

}  // namespace
}  // namespace framewell::platform::compute
