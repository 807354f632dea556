#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/compute/kernels/KernelMath.h"

#include "KernelBuilds.h"
#include "KernelReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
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
using test::uniformImage;

// Per-pixel transcription of the sharpening, picture-control and
// strength-mix steps, every read through the bilinear sampler.
class ReferencePost {
public:
    ReferencePost(const KernelTexture& working, const KernelTexture& baseline, PostParams params)
        : working_(working), baseline_(baseline), p_(params) {}

    void run(KernelTestImage& out) const {
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                out.set(x, y, pixel(x, y, out.width(), out.height()));
            }
        }
    }

private:
    static float clamp01f(float v) { return std::clamp(v, 0.0f, 1.0f); }

    Float4 pixel(int x, int y, int width, int height) const {
        const float u = (float(x) + 0.5f) / float(width);
        const float v = (float(y) + 0.5f) / float(height);

        // 1. Working picture at uv.
        const Float4 e = clamp01(working_.sample(u, v));
        Float4 enh = e;

        // 2. Sharpening, neighbours one texel of the working picture away.
        if (p_.runCas != 0 && p_.sharpness > 0.0001f) {
            const float tu = 1.0f / float(working_.width);
            const float tv = 1.0f / float(working_.height);
            const Float4 b = clamp01(working_.sample(u, v - tv));
            const Float4 d = clamp01(working_.sample(u - tu, v));
            const Float4 f = clamp01(working_.sample(u + tu, v));
            const Float4 h = clamp01(working_.sample(u, v + tv));
            const float sb = luma(b), sd = luma(d), se = luma(e), sf = luma(f), sh = luma(h);
            const float spanS = std::max({sb, sd, se, sf, sh}) - std::min({sb, sd, se, sf, sh});
            const float orthoDiff = std::min(std::fabs(sb - sh), std::fabs(sd - sf));
            const float lap = std::fabs(sb + sd + sf + sh - 4.0f * se);
            const float edgeStructure =
                std::max(smoothstepf(0.20f, 0.65f, lap / std::max(spanS, 0.001f)),
                         1.0f - smoothstepf(0.18f, 0.55f, orthoDiff / std::max(spanS, 0.001f)));
            const float hudMask = smoothstepf(0.18f, 0.45f, spanS) * edgeStructure;
            const float cb = -0.168736f * e[0] - 0.331264f * e[1] + 0.5f * e[2] + 0.5f;
            const float cr = 0.5f * e[0] - 0.418688f * e[1] - 0.081312f * e[2] + 0.5f;
            const float distance = std::hypot((cb - 0.41f) / 0.11f, (cr - 0.60f) / 0.10f);
            const float skinMask = (1.0f - smoothstepf(0.55f, 1.25f, distance)) * smoothstepf(0.08f, 0.20f, se);
            const float effSharp = clamp01f(p_.sharpness) * (1.0f - 0.75f * clamp01f(p_.hudProtect) * hudMask) *
                                   (1.0f - 0.55f * clamp01f(p_.skinProtect) * skinMask);
            Float4 lin;
            for (int c = 0; c < 3; ++c) {
                const float lb = srgbToLinear(b[c]), ld = srgbToLinear(d[c]), le = srgbToLinear(e[c]);
                const float lf = srgbToLinear(f[c]), lh = srgbToLinear(h[c]);
                const float mn = std::min({lb, ld, le, lf, lh});
                const float mx = std::max({lb, ld, le, lf, lh});
                const float amp = std::sqrt(clamp01f(std::min(mn, 1.0f - mx) / std::max(mx, 1e-7f)));
                const float w = amp * (-1.0f / (8.0f - 3.0f * effSharp));
                float l = clamp01f((le + (lb + ld + lf + lh) * w) / (1.0f + 4.0f * w));
                const float allowance =
                    (1.0f - clamp01f(p_.antiRinging)) * 0.06f * (1.0f - clamp01f(p_.hudProtect) * hudMask);
                l = std::clamp(l, std::max(mn - allowance, 0.0f), std::min(mx + allowance, 1.0f));
                lin[c] = linearToSrgb(l);
            }
            enh = Float4{lin[0], lin[1], lin[2], 1.0f};
        }

        // 3. Picture control and strength mix against the baseline.
        if (p_.runPicture != 0) {
            const Float4 base = clamp01(baseline_.sample(u, v));
            Float4 c = enh;
            if (p_.pictureEnabled > 0.5f) {
                const float lEnh = luma(enh), lBase = luma(base), lDelta = lEnh - lBase;
                const float compressed = lDelta / (1.0f + std::fabs(lDelta) * clamp01f(p_.localCompression) * 4.5f);
                const float shimmerGate = smoothstepf(0.003f, 0.022f, std::fabs(compressed));
                const float stabilized =
                    mixf(compressed * shimmerGate, compressed, 1.0f - clamp01f(p_.temporalStability) * 0.75f);
                const float targetL = mixf(clamp01f(lBase + stabilized), lBase, clamp01f(p_.lumaKeep) * 0.65f);
                const Float4 baseChroma = base - splat(lBase);
                Float4 enhChroma = enh - splat(lEnh);
                if (std::fabs(p_.hueShift) > 0.0001f) {
                    const float cu = -0.14713f * enhChroma[0] - 0.28886f * enhChroma[1] + 0.43600f * enhChroma[2];
                    const float cv = 0.61500f * enhChroma[0] - 0.51499f * enhChroma[1] - 0.10001f * enhChroma[2];
                    const float ru = cu * std::cos(p_.hueShift) - cv * std::sin(p_.hueShift);
                    const float rv = cu * std::sin(p_.hueShift) + cv * std::cos(p_.hueShift);
                    enhChroma = Float4{1.13983f * rv, -0.39465f * ru - 0.58060f * rv, 2.03211f * ru, 0.0f};
                }
                Float4 mixed = mix(enhChroma, baseChroma, clamp01f(p_.chromaKeep));
                const float baseSat = std::max({base[0], base[1], base[2]}) - std::min({base[0], base[1], base[2]});
                const float neutralMask =
                    (1.0f - smoothstepf(0.015f, 0.085f, baseSat)) * clamp01f(p_.neutralBalance);
                mixed = mix(mixed, baseChroma * (1.0f - clamp01f(p_.neutralBalance) * 0.70f), neutralMask);
                c = clamp01(splat(targetL) + mixed);
                // Shadow lift.
                const float l = luma(c);
                const float toe = (1.0f - l) * (1.0f - l) * smoothstepf(0.0f, 0.08f, l);
                c = clamp01(c + splat(p_.shadowLift * toe * 0.55f));
                // Highlight shoulder.
                const float peak = std::max({c[0], c[1], c[2]});
                const float shoulderMask = smoothstepf(0.60f, 0.98f, peak) * clamp01f(p_.highlightProtect);
                Float4 compressedC;
                for (int k = 0; k < 4; ++k) {
                    compressedC[k] =
                        c[k] / (1.0f + clamp01f(p_.highlightProtect) * 0.65f * std::max(c[k] - 0.60f, 0.0f));
                }
                c = mix(c, compressedC, shoulderMask);
                // Clarity, with the luma from before the lift.
                const float midBell = 4.0f * l * (1.0f - l);
                c = clamp01(c + (c - splat(0.5f)) * p_.clarity * midBell * 0.85f);
                // Vibrance.
                const float sat = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
                const float scale = 1.0f + p_.vibrance * (1.0f - 0.80f * sat);
                const float lPost = luma(c);
                c = clamp01(splat(lPost) + (c - splat(lPost)) * std::max(scale, 0.0f));
            }
            const float gain = std::clamp(p_.strengthMix, 0.0f, 2.0f);
            if (gain <= 1.0f) {
                enh = clamp01(mix(base, c, gain));
            } else {
                Float4 headroom;
                for (int k = 0; k < 4; ++k) {
                    headroom[k] = 2.0f * std::min(c[k], 1.0f - c[k]) + 0.25f;
                }
                enh = clamp01(c + (c - base) * (gain - 1.0f) * clamp01(headroom + splat(0.35f)));
            }
        }

        // 4. Opaque.
        return opaque(enh);
    }

    const KernelTexture& working_;
    const KernelTexture& baseline_;
    PostParams p_;
};

void runPost(const KernelLibrary& library, KernelTestImage& working, KernelTestImage& base, KernelTestImage& out,
             const PostParams& params) {
    runKernel(library, "ravikPostDetailPicture", {&working.texture(), &base.texture(), &out.texture()}, &params,
              sizeof params, out.width(), out.height());
}

// The kernel's picture against the reference's, both width × height in
// `format`, within `tolerance`.
::testing::AssertionResult matchesReference(const KernelLibrary& library, KernelTestImage& working,
                                            KernelTestImage& base, int width, int height, const PostParams& params,
                                            TextureFormat format = TextureFormat::bgra8,
                                            float tolerance = 1.0f / 255.0f + 1e-6f) {
    KernelTestImage expected(width, height, format);
    ReferencePost(working.texture(), base.texture(), params).run(expected);
    KernelTestImage actual(width, height, format);
    runPost(library, working, base, actual, params);
    return imagesNear(expected, actual, tolerance);
}

// Gradients and hard edges, with a patch of textured skin tones and one of
// interface-like strokes.
void fillWorking(KernelTestImage& image, std::uint32_t seed) {
    image.fillPattern(seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int y = 3; y < std::min(image.height(), 9); ++y) {
        for (int x = 2; x < std::min(image.width(), 8); ++x) {
            const float lift = ((x + y) % 4 == 0) ? 0.08f : 0.0f;
            // The bottom rows hold dark skin, where the mask fades with luma.
            const float shade = y >= 7 ? 0.3f : 1.0f;
            image.set(x, y, Float4{(0.85f + noise(random) - lift) * shade, (0.60f + noise(random) - lift) * shade,
                                   (0.48f + noise(random) - lift) * shade, 1.0f});
        }
    }
    for (int y = 7; y < std::min(image.height(), 12); ++y) {
        for (int x = 10; x < std::min(image.width(), 16); ++x) {
            const bool stroke = y == 9 || x == 12 || (x == 14 && y < 10);
            const float level = stroke ? 0.05f : 0.92f;
            image.set(x, y, Float4{level, level, level + 0.03f, 1.0f});
        }
    }
}

// The working picture seen at the output's size: every third row nearly
// the same (luma changes in the shimmer range), the others toned down and
// shifted, and a near-neutral patch.
void fillBaseline(KernelTestImage& image, const KernelTestImage& working) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const Float4 c = clamp01(working.texture().sample((float(x) + 0.5f) / float(image.width()),
                                                              (float(y) + 0.5f) / float(image.height())));
            if (y % 3 == 0) {
                const float step = 0.004f * float(x % 6);
                image.set(x, y, Float4{c[0] + step, c[1] + step, c[2] - step, 1.0f});
            } else {
                image.set(x, y, Float4{c[0] * 0.85f + 0.05f, c[1] * 0.8f + 0.08f, c[2] * 0.9f, 1.0f});
            }
            if (x >= 10 && x < 15 && y >= 1 && y < 6) {
                const float grey = 0.3f + 0.05f * float(x - 10);
                image.set(x, y, Float4{grey + 0.01f * float(y % 3), grey, grey + 0.02f, 1.0f});
            }
        }
    }
}

PostParams defaults() {
    PostParams p;
    p.sharpness = 0.7f;
    p.antiRinging = 0.5f;
    p.hudProtect = 0.6f;
    p.skinProtect = 0.8f;
    p.shadowLift = 0.3f;
    p.highlightProtect = 0.7f;
    p.clarity = 0.4f;
    p.vibrance = 0.5f;
    p.chromaKeep = 0.3f;
    p.strengthMix = 1.0f;
    p.pictureEnabled = 1.0f;
    p.hueShift = 0.0f;
    p.neutralBalance = 0.5f;
    p.lumaKeep = 0.4f;
    p.localCompression = 0.5f;
    p.temporalStability = 0.6f;
    p.runCas = 1;
    p.runPicture = 1;
    return p;
}

struct ParamCase {
    const char* name;
    std::function<void(PostParams&)> change;
};

const std::vector<ParamCase>& paramCases() {
    static const std::vector<ParamCase> cases{
        {"defaults", [](PostParams&) {}},
        {"strengthMix 0", [](PostParams& p) { p.strengthMix = 0.0f; }},
        {"strengthMix 0.5", [](PostParams& p) { p.strengthMix = 0.5f; }},
        {"strengthMix 1.5", [](PostParams& p) { p.strengthMix = 1.5f; }},
        {"strengthMix 2", [](PostParams& p) { p.strengthMix = 2.0f; }},
        {"strengthMix 2.7", [](PostParams& p) { p.strengthMix = 2.7f; }},
        {"negative lift, clarity, vibrance",
         [](PostParams& p) {
             p.shadowLift = -0.4f;
             p.clarity = -0.6f;
             p.vibrance = -0.8f;
         }},
        {"vibrance -1.5", [](PostParams& p) { p.vibrance = -1.5f; }},
        {"strong lift, clarity, vibrance",
         [](PostParams& p) {
             p.shadowLift = 1.0f;
             p.clarity = 1.0f;
             p.vibrance = 1.0f;
         }},
        {"pictureEnabled 0", [](PostParams& p) { p.pictureEnabled = 0.0f; }},
        {"pictureEnabled 0.5", [](PostParams& p) { p.pictureEnabled = 0.5f; }},
        {"pictureEnabled 0 strengthMix 1.8",
         [](PostParams& p) {
             p.pictureEnabled = 0.0f;
             p.strengthMix = 1.8f;
         }},
        {"runCas 0", [](PostParams& p) { p.runCas = 0; }},
        {"runPicture 0", [](PostParams& p) { p.runPicture = 0; }},
        {"sharpness 0", [](PostParams& p) { p.sharpness = 0.0f; }},
        {"full sharpening, no protection",
         [](PostParams& p) {
             p.sharpness = 1.0f;
             p.antiRinging = 0.0f;
             p.hudProtect = 0.0f;
             p.skinProtect = 0.0f;
         }},
        {"full sharpening, full protection",
         [](PostParams& p) {
             p.sharpness = 1.0f;
             p.antiRinging = 0.0f;
             p.hudProtect = 1.0f;
             p.skinProtect = 1.0f;
             p.runPicture = 0;
         }},
        {"full stability and neutral balance at strength 2",
         [](PostParams& p) {
             p.runCas = 0;
             p.temporalStability = 1.0f;
             p.neutralBalance = 1.0f;
             p.chromaKeep = 0.0f;
             p.lumaKeep = 0.0f;
             p.localCompression = 0.0f;
             p.strengthMix = 2.0f;
         }},
        {"hueShift 0.5", [](PostParams& p) { p.hueShift = 0.5f; }},
        {"hueShift -2", [](PostParams& p) { p.hueShift = -2.0f; }},
        {"values past their ranges",
         [](PostParams& p) {
             p.sharpness = 1.7f;
             p.antiRinging = -1.0f;
             p.hudProtect = 2.0f;
             p.skinProtect = 3.0f;
             p.highlightProtect = 2.0f;
             p.chromaKeep = 2.0f;
             p.neutralBalance = 2.0f;
             p.lumaKeep = 3.0f;
             p.localCompression = 2.0f;
             p.temporalStability = 5.0f;
             p.strengthMix = -1.0f;
         }},
        {"no compression, keep or stability",
         [](PostParams& p) {
             p.localCompression = 0.0f;
             p.temporalStability = 0.0f;
             p.lumaKeep = 0.0f;
             p.chromaKeep = 0.0f;
             p.neutralBalance = 1.0f;
         }},
    };
    return cases;
}

struct Sizes {
    int workingWidth;
    int workingHeight;
    int width;
    int height;
};

constexpr Sizes kSizes[] = {{17, 13, 17, 13}, {1, 1, 1, 1}, {3, 2, 3, 2}, {9, 7, 17, 13}, {23, 19, 17, 13}};

TEST(PostDetailPictureKernel, MatchesTheStepsForEveryParameterSetAndSize) {
    for (const KernelLibrary& library : test::enhancementBuilds()) {
        for (const Sizes s : kSizes) {
            KernelTestImage working(s.workingWidth, s.workingHeight);
            fillWorking(working, 21);
            KernelTestImage base(s.width, s.height);
            fillBaseline(base, working);
            for (const ParamCase& c : paramCases()) {
                SCOPED_TRACE(std::string(library.instructionSet()) + " working " + std::to_string(s.workingWidth) +
                             "x" + std::to_string(s.workingHeight) + " output " + std::to_string(s.width) + "x" +
                             std::to_string(s.height) + ": " + c.name);
                PostParams params = defaults();
                c.change(params);
                EXPECT_TRUE(matchesReference(library, working, base, s.width, s.height, params));
                // A half-float output shows differences an 8-bit one rounds away.
                EXPECT_TRUE(
                    matchesReference(library, working, base, s.width, s.height, params, TextureFormat::rgba16f, 1e-3f));
            }
        }
    }
}

TEST(PostDetailPictureKernel, ABaselineOfAnotherSizeIsSampledAtTheOutputsCoordinates) {
    KernelTestImage working(17, 13);
    fillWorking(working, 8);
    for (const int side : {9, 23}) {
        KernelTestImage base(side, side - 2);
        fillBaseline(base, working);
        for (const ParamCase& c : paramCases()) {
            SCOPED_TRACE("baseline " + std::to_string(side) + ": " + c.name);
            PostParams params = defaults();
            c.change(params);
            EXPECT_TRUE(matchesReference(KernelLibrary::enhancement(), working, base, 17, 13, params));
        }
    }
}

TEST(PostDetailPictureKernel, WideRowsAreProcessedAcrossColumnBlocks) {
    // Wider than the column chunks a row band is processed in, and not a
    // multiple of the vector width.
    KernelTestImage working(531, 6);
    fillWorking(working, 9);
    KernelTestImage base(531, 6);
    fillBaseline(base, working);
    for (const ParamCase& c : paramCases()) {
        SCOPED_TRACE(c.name);
        PostParams params = defaults();
        c.change(params);
        EXPECT_TRUE(matchesReference(KernelLibrary::enhancement(), working, base, 531, 6, params));
    }
}

TEST(PostDetailPictureKernel, AWorkingPictureOfAnotherSizeMatchesTheStepsAcrossColumnBlocks) {
    // Sampled a row at a time when shrinking by up to four (the preview
    // drawable smaller than the picture) or growing; shrinking further
    // leaves the first column chunk to the per-pixel sampler. Each output
    // is wider than a column chunk and not a multiple of the vector width.
    struct Case {
        Sizes sizes;
        bool baselineOfWorkingSize;
    };
    for (const Case c : {Case{{640, 7, 531, 6}, true}, Case{{640, 7, 531, 6}, false}, Case{{300, 5, 531, 6}, false},
                         Case{{1200, 4, 260, 3}, true}}) {
        const Sizes s = c.sizes;
        KernelTestImage working(s.workingWidth, s.workingHeight);
        fillWorking(working, 17);
        KernelTestImage base(c.baselineOfWorkingSize ? s.workingWidth : s.width,
                             c.baselineOfWorkingSize ? s.workingHeight : s.height);
        fillBaseline(base, working);
        for (const ParamCase& p : paramCases()) {
            SCOPED_TRACE("working " + std::to_string(s.workingWidth) + "x" + std::to_string(s.workingHeight) +
                         " output " + std::to_string(s.width) + "x" + std::to_string(s.height) + " baseline " +
                         std::to_string(base.width()) + ": " + p.name);
            PostParams params = defaults();
            p.change(params);
            for (const KernelLibrary& library : test::enhancementBuilds()) {
                EXPECT_TRUE(matchesReference(library, working, base, s.width, s.height, params));
            }
        }
    }
}

TEST(PostDetailPictureKernel, AHalfSizeBaselineMatchesTheStepsAcrossColumnBlocks) {
    // Scaled up by two, as after the 2x upscale: output rows share pairs of
    // baseline rows, and wider than a column chunk.
    struct Case {
        int width;
        int height;
    };
    for (const Case size : {Case{18, 14}, Case{531, 6}, Case{17, 13}}) {
        KernelTestImage working(size.width, size.height);
        fillWorking(working, 12);
        KernelTestImage base((size.width + 1) / 2, (size.height + 1) / 2);
        fillBaseline(base, working);
        for (const ParamCase& c : paramCases()) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ": " + c.name);
            PostParams params = defaults();
            c.change(params);
            for (const KernelLibrary& library : test::enhancementBuilds()) {
                EXPECT_TRUE(matchesReference(library, working, base, size.width, size.height, params));
                EXPECT_TRUE(matchesReference(library, working, base, size.width, size.height, params,
                                             TextureFormat::rgba16f, 1e-3f));
            }
        }
    }
}

TEST(PostDetailPictureKernel, ClampsExtendedRangeInputBeforeUse) {
    // Half-float pictures of the output's size and of others, where samples
    // blend out-of-range texels before they are clamped.
    const auto wave = [](int x, int y) { return float((x * 7 + y * 5) % 11) / 10.0f; };
    for (const Sizes s : {Sizes{17, 13, 17, 13}, Sizes{23, 19, 17, 13}, Sizes{9, 7, 17, 13}}) {
        KernelTestImage working(s.workingWidth, s.workingHeight, TextureFormat::rgba16f);
        for (int y = 0; y < working.height(); ++y) {
            for (int x = 0; x < working.width(); ++x) {
                working.set(x, y,
                            Float4{1.5f * wave(x, y) - 0.25f, (x % 3 == 0) ? 1.3f : 0.4f,
                                   (y % 2 == 0) ? -0.4f : 0.6f, 1.0f});
            }
        }
        KernelTestImage base(s.width, s.height, TextureFormat::rgba16f);
        for (int y = 0; y < base.height(); ++y) {
            for (int x = 0; x < base.width(); ++x) {
                base.set(x, y, Float4{wave(x, y), 1.2f - wave(x, y), (x % 2 == 0) ? -0.2f : 0.5f, 1.0f});
            }
        }
        for (const float strength : {0.0f, 1.0f, 2.0f}) {
            SCOPED_TRACE("working " + std::to_string(s.workingWidth) + ", strengthMix " + std::to_string(strength));
            PostParams params = defaults();
            params.strengthMix = strength;
            for (const KernelLibrary& library : test::enhancementBuilds()) {
                EXPECT_TRUE(matchesReference(library, working, base, s.width, s.height, params));
            }
        }
    }
}

TEST(PostDetailPictureKernel, StrengthZeroReturnsTheBaselineAndPassThroughCopiesTheWorkingPicture) {
    KernelTestImage working(17, 13);
    fillWorking(working, 5);
    KernelTestImage base(17, 13);
    fillBaseline(base, working);
    KernelTestImage actual(17, 13);

    PostParams params = defaults();
    params.strengthMix = 0.0f;
    runPost(KernelLibrary::enhancement(), working, base, actual, params);
    EXPECT_TRUE(identical(base, actual));

    params = defaults();
    params.runCas = 0;
    params.runPicture = 0;
    runPost(KernelLibrary::enhancement(), working, base, actual, params);
    EXPECT_TRUE(identical(working, actual));

    params.runPicture = 1;
    params.pictureEnabled = 0.0f;
    params.strengthMix = 1.0f;
    runPost(KernelLibrary::enhancement(), working, base, actual, params);
    EXPECT_TRUE(identical(working, actual));

    // The sharpening changes the picture where it has detail.
    params.runCas = 1;
    runPost(KernelLibrary::enhancement(), working, base, actual, params);
    EXPECT_FALSE(identical(working, actual));
}

TEST(PostDetailPictureKernel, StrengthMixesFromTheBaselineToTwiceTheDifferenceByHand) {
    // Processed 0.6 against a baseline of 0.2: the headroom factor is 1, so
    // each half step of strength moves the output by 0.2.
    KernelTestImage working = uniformImage(5, 3, Float4{0.6f, 0.6f, 0.6f, 1.0f});
    KernelTestImage base = uniformImage(5, 3, Float4{0.2f, 0.2f, 0.2f, 1.0f});
    struct Case {
        float strength;
        int expected;
    };
    for (const Case c : {Case{0.0f, 51}, Case{0.5f, 102}, Case{1.0f, 153}, Case{1.5f, 204}, Case{2.0f, 255},
                         Case{2.5f, 255}, Case{-1.0f, 51}}) {
        SCOPED_TRACE("strengthMix " + std::to_string(c.strength));
        PostParams params;
        params.strengthMix = c.strength;
        params.runPicture = 1;
        KernelTestImage actual(5, 3);
        runPost(KernelLibrary::enhancement(), working, base, actual, params);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(actual.at(2, 1)[k] * 255.0f, float(c.expected), 0.01f);
        }
        EXPECT_EQ(actual.at(2, 1)[3], 1.0f);
    }
}

TEST(PostDetailPictureKernel, NegativeToneValuesDarkenFlattenAndDesaturate) {
    const auto render = [](Float4 colour, void (*set)(PostParams&, float), float value) {
        KernelTestImage picture = uniformImage(3, 3, colour);
        PostParams params;
        params.pictureEnabled = 1.0f;
        params.strengthMix = 1.0f;
        params.runPicture = 1;
        set(params, value);
        KernelTestImage actual(3, 3);
        runPost(KernelLibrary::enhancement(), picture, picture, actual, params);
        return actual.at(1, 1);
    };
    const Float4 shadow{0.10f, 0.12f, 0.08f, 1.0f};
    const auto lift = [](PostParams& p, float v) { p.shadowLift = v; };
    EXPECT_LT(luma(render(shadow, lift, -0.8f)), luma(render(shadow, lift, 0.0f)));
    EXPECT_GT(luma(render(shadow, lift, 0.8f)), luma(render(shadow, lift, 0.0f)));

    const Float4 bright{0.80f, 0.75f, 0.78f, 1.0f};
    const auto clarity = [](PostParams& p, float v) { p.clarity = v; };
    EXPECT_LT(render(bright, clarity, -1.0f)[0], render(bright, clarity, 0.0f)[0]);
    EXPECT_GT(render(bright, clarity, 1.0f)[0], render(bright, clarity, 0.0f)[0]);

    const Float4 red{0.70f, 0.30f, 0.25f, 1.0f};
    const auto vibrance = [](PostParams& p, float v) { p.vibrance = v; };
    const auto spread = [](Float4 c) { return maxChannel(c) - minChannel(c); };
    EXPECT_LT(spread(render(red, vibrance, -0.5f)), spread(render(red, vibrance, 0.0f)));
    // A scale below zero stops at grey.
    EXPECT_LE(spread(render(red, vibrance, -3.0f)), 1.0f / 255.0f);
}

}  // namespace
}  // namespace framewell::platform::compute
