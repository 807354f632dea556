#pragma once

// Steps shared by the preview kernels and the whole-image kernels: the
// clean pass, contrast-adaptive sharpening, picture control with its
// strength mix and the residual-heat colour ramp. Included only by kernel
// sources, so each instruction-set build gets its own copy.
#include "platform/compute/kernels/KernelMath.h"

#include <cmath>

#ifndef RAVIK_KERNEL_ISA
#error "kernel sources are compiled with RAVIK_KERNEL_ISA set"
#endif

namespace framewell::platform::compute::RAVIK_KERNEL_ISA::steps {

inline constexpr float stageOff = 0.0001f;

// ---- Clean -------------------------------------------------------------

// Strengths of one clean pass; a stage at or below stageOff is skipped.
struct CleanStrengths {
    float denoise = 0.0f;
    float deband = 0.0f;
    float parity = 0.0f;
    float chromaDenoise = 0.0f;
};

// One pixel of the clean pass: an edge-preserving luma-guided denoise, a
// chroma-only denoise that keeps luma exact, and a deband whose dither is
// placed by (ditherX, ditherY) (the integer pixel position or the pixel
// centre). `at(dx, dy)` gives the input colour dx, dy pixels away, clamped
// to 0..1; every neighbourhood read comes from the unprocessed input.
template <typename Fetch>
Float4 cleanPixel(const CleanStrengths& p, float ditherX, float ditherY, Fetch at) {
    const Float4 c = at(0, 0);
    const float lc = kmath::luma(c);
    Float4 cleaned = c;

    if (p.denoise > stageOff) {
        const float sigma = 0.015f + 0.065f * p.denoise;
        const Float4 neighbours[4] = {at(0, -1), at(0, 1), at(-1, 0), at(1, 0)};
        Float4 sum = c;
        float weightSum = 1.0f;
        for (const Float4& n : neighbours) {
            const float w = kmath::clampf(1.0f - std::fabs(lc - kmath::luma(n)) / sigma, 0.0f, 1.0f);
            sum += n * w;
            weightSum += w;
        }
        cleaned = kmath::mix(c, sum / weightSum, 0.72f * p.denoise);
    }

    if (p.chromaDenoise > stageOff) {
        const float k = kmath::clampf(p.chromaDenoise, 0.0f, 1.0f);
        const float yC = kmath::luma(cleaned);
        const kmath::Chroma chC = kmath::chroma709(cleaned, yC);
        const float sigmaL = 0.04f + 0.08f * k;
        const float sigmaC = 0.03f + 0.12f * k;
        const Float4 samples[4] = {at(0, -2), at(0, 2), at(-2, 0), at(2, 0)};
        float cbSum = chC.cb;
        float crSum = chC.cr;
        float weightSum = 1.0f;
        for (const Float4& s : samples) {
            const float yi = kmath::luma(s);
            const kmath::Chroma ch = kmath::chroma709(s, yi);
            const float wLuma = kmath::clampf(1.0f - std::fabs(yC - yi) / sigmaL, 0.0f, 1.0f);
            const float wChroma =
                kmath::clampf(1.0f - kmath::length2(ch.cb - chC.cb, ch.cr - chC.cr) / sigmaC, 0.0f, 1.0f);
            const float w = wLuma * wChroma;
            cbSum += w * ch.cb;
            crSum += w * ch.cr;
            weightSum += w;
        }
        const float t = 0.85f * k;
        const kmath::Chroma chOut{kmath::mixf(chC.cb, cbSum / weightSum, t),
                                  kmath::mixf(chC.cr, crSum / weightSum, t)};
        cleaned = kmath::clamp01(kmath::rgbFromLumaChroma709(yC, chOut));
    }

    if (p.deband > stageOff) {
        const Float4 outer = (at(0, -3) + at(0, 3) + at(-3, 0) + at(3, 0)) / 4.0f;
        const float diff = kmath::maxChannel(kmath::vabs(cleaned - outer));
        const float thresh = (1.5f + 5.5f * p.deband) / 255.0f;
        const float bandMix = (1.0f - kmath::smoothstepf(0.45f * thresh, thresh, diff)) * p.deband * 0.85f;
        cleaned = kmath::mix(cleaned, outer, bandMix);
        // Interleaved gradient noise, shifted by the frame parity. Pure black
        // and pure white stay exact.
        const float phase = p.parity * 5.588238f;
        const float noise =
            kmath::fractf(52.9829189f * kmath::fractf(0.06711056f * (ditherX + phase) + 0.00583715f * (ditherY + phase))) -
            0.5f;
        const float nonExtreme = (lc >= 0.004f && lc <= 0.996f) ? 1.0f : 0.0f;
        cleaned = kmath::clamp01(cleaned + noise * (p.deband * 0.75f / 255.0f) * nonExtreme);
    }
    return kmath::opaque(cleaned);
}

// ---- Contrast-adaptive sharpening ---------------------------------------

// Sharpening amounts, each already clamped to 0..1.
struct SharpenSettings {
    float sharpness = 0.0f;
    float antiRinging = 0.0f;
    float hudProtect = 0.0f;
    float skinProtect = 0.0f;
};

inline SharpenSettings clampedSharpen(float sharpness, float antiRinging, float hudProtect, float skinProtect) {
    return {kmath::clampf(sharpness, 0.0f, 1.0f), kmath::clampf(antiRinging, 0.0f, 1.0f),
            kmath::clampf(hudProtect, 0.0f, 1.0f), kmath::clampf(skinProtect, 0.0f, 1.0f)};
}

// Colours (clamped to 0..1) at the centre e and one pixel north (b), west
// (d), east (f) and south (h).
struct Cross {
    Float4 b, d, e, f, h;
};

// The cross with every colour passed through `decode`.
template <typename Decode>
Cross decoded(const Cross& x, Decode decode) {
    return {decode(x.b), decode(x.d), decode(x.e), decode(x.f), decode(x.h)};
}

// Linear-light sharpening of a decoded cross: the clamped result and the
// per-channel minimum and maximum of the five colours.
struct LinearSharpen {
    Float4 value, mn, mx;
};

// Plain contrast-adaptive sharpening of the red, green and blue of a
// linear-light cross; `amount` in 0..1. Each channel's negative lobe weight
// shrinks as the cross nears black or white, from −amp/8 at amount 0 to
// −amp/5 at 1; the centre and its four neighbours are renormalised by
// 1 + 4w, so a flat cross stays as it is. Alpha is the centre's, clamped.
inline LinearSharpen sharpenLinear(const Cross& lin, float amount) {
    using namespace kmath;
    const Float4 mn = vmin(vmin(vmin(lin.b, lin.d), vmin(lin.e, lin.f)), lin.h);
    const Float4 mx = vmax(vmax(vmax(lin.b, lin.d), vmax(lin.e, lin.f)), lin.h);
    const Float4 ratio = clamp01(vmin(mn, 1.0f - mx) / vmax(mx, splat(1e-7f)));
    const Float4 amp = Float4{std::sqrt(ratio[0]), std::sqrt(ratio[1]), std::sqrt(ratio[2]), 0.0f};
    const Float4 weight = amp * (-1.0f / (8.0f - 3.0f * amount));
    return {clamp01((lin.e + (lin.b + lin.d + lin.f + lin.h) * weight) / (1.0f + 4.0f * weight)), mn, mx};
}

// Contrast-adaptive sharpening in linear light, held back on interface
// text and graphics and on skin, its overshoot limited by anti-ringing.
// `decode` is sRGB decoding and `encode` clamped sRGB encoding (a caller
// may pass a table lookup or a faster power function). Returns the
// sRGB-encoded, clamped result.
template <typename Decode, typename Encode>
Float4 sharpen(const Cross& x, const SharpenSettings& st, Decode decode, Encode encode) {
    using namespace kmath;
    const float sb = luma(x.b);
    const float sd = luma(x.d);
    const float se = luma(x.e);
    const float sf = luma(x.f);
    const float sh = luma(x.h);
    const float spanS = std::fmax(std::fmax(std::fmax(sb, sd), std::fmax(se, sf)), sh) -
                        std::fmin(std::fmin(std::fmin(sb, sd), std::fmin(se, sf)), sh);
    const float orthoDiff = std::fmin(std::fabs(sb - sh), std::fabs(sd - sf));
    const float lap = std::fabs(sb + sd + sf + sh - 4.0f * se);
    const float spanGuard = std::fmax(spanS, 0.001f);
    const float edgeStructure = std::fmax(smoothstepf(0.20f, 0.65f, lap / spanGuard),
                                          1.0f - smoothstepf(0.18f, 0.55f, orthoDiff / spanGuard));
    const float hudMask = smoothstepf(0.18f, 0.45f, spanS) * edgeStructure;

    const float cb = -0.168736f * x.e[0] - 0.331264f * x.e[1] + 0.5f * x.e[2] + 0.5f;
    const float cr = 0.5f * x.e[0] - 0.418688f * x.e[1] - 0.081312f * x.e[2] + 0.5f;
    const float distance = length2((cb - 0.41f) / 0.11f, (cr - 0.60f) / 0.10f);
    const float skinMask = (1.0f - smoothstepf(0.55f, 1.25f, distance)) * smoothstepf(0.08f, 0.20f, se);

    const float effSharp =
        st.sharpness * (1.0f - 0.75f * st.hudProtect * hudMask) * (1.0f - 0.55f * st.skinProtect * skinMask);

    const LinearSharpen s = sharpenLinear(decoded(x, decode), clampf(effSharp, 0.0f, 1.0f));
    const float allowance = (1.0f - st.antiRinging) * 0.06f * (1.0f - st.hudProtect * hudMask);
    return encode(clamp(s.value, vmax(s.mn - allowance, splat(0.0f)), vmin(s.mx + allowance, splat(1.0f))));
}

// ---- Picture control ------------------------------------------------------

// Picture-control values as the steps use them (clamped where the caller's
// kernel clamps) and the hue rotation's sine and cosine.
struct PictureSettings {
    float shadowLift = 0.0f;
    float highlightProtect = 0.0f;
    float clarity = 0.0f;
    float vibrance = 0.0f;
    float chromaKeep = 0.0f;
    bool rotateHue = false;
    float hueCos = 1.0f;
    float hueSin = 0.0f;
    float neutralBalance = 0.0f;
    float lumaKeep = 0.0f;
    float localCompression = 0.0f;
    float temporalStability = 0.0f;
};

inline void setHueShift(PictureSettings& st, float hueShift) {
    st.rotateHue = std::fabs(hueShift) > stageOff;
    st.hueCos = std::cos(hueShift);
    st.hueSin = std::sin(hueShift);
}

// Tone and colour control of the processed picture `enh` against the
// baseline `base` (both clamped to 0..1).
inline Float4 pictureControl(Float4 enh, Float4 base, const PictureSettings& st) {
    using namespace kmath;
    const float lEnh = luma(enh);
    const float lBase = luma(base);
    const float lDelta = lEnh - lBase;
    const float compressed = lDelta / (1.0f + std::fabs(lDelta) * st.localCompression * 4.5f);
    const float shimmerGate = smoothstepf(0.003f, 0.022f, std::fabs(compressed));
    const float stabilized = mixf(compressed * shimmerGate, compressed, 1.0f - st.temporalStability * 0.75f);
    const float targetL = mixf(clampf(lBase + stabilized, 0.0f, 1.0f), lBase, st.lumaKeep * 0.65f);

    const Float4 baseChroma = base - lBase;
    Float4 enhChroma = enh - lEnh;
    if (st.rotateHue) {
        const float u = -0.14713f * enhChroma[0] - 0.28886f * enhChroma[1] + 0.43600f * enhChroma[2];
        const float v = 0.61500f * enhChroma[0] - 0.51499f * enhChroma[1] - 0.10001f * enhChroma[2];
        const float ru = u * st.hueCos - v * st.hueSin;
        const float rv = u * st.hueSin + v * st.hueCos;
        enhChroma = Float4{1.13983f * rv, -0.39465f * ru - 0.58060f * rv, 2.03211f * ru, 0.0f};
    }
    Float4 mixed = mix(enhChroma, baseChroma, st.chromaKeep);

    const float baseSat = maxChannel(base) - minChannel(base);
    const float neutralMask = (1.0f - smoothstepf(0.015f, 0.085f, baseSat)) * st.neutralBalance;
    mixed = mix(mixed, baseChroma * (1.0f - st.neutralBalance * 0.70f), neutralMask);

    Float4 c = clamp01(targetL + mixed);

    const float l = luma(c);
    const float toe = (1.0f - l) * (1.0f - l) * smoothstepf(0.0f, 0.08f, l);
    c = clamp01(c + st.shadowLift * toe * 0.55f);

    const float shoulderMask = smoothstepf(0.60f, 0.98f, maxChannel(c)) * st.highlightProtect;
    const Float4 compressedC = c / (1.0f + st.highlightProtect * 0.65f * vmax(c - 0.60f, splat(0.0f)));
    c = mix(c, compressedC, shoulderMask);

    const float midBell = 4.0f * l * (1.0f - l);
    c = clamp01(c + (c - 0.5f) * (st.clarity * midBell * 0.85f));

    const float sat = maxChannel(c) - minChannel(c);
    const float scale = 1.0f + st.vibrance * (1.0f - 0.80f * sat);
    const float lPost = luma(c);
    return clamp01(lPost + (c - lPost) * std::fmax(scale, 0.0f));
}

// Blend from the baseline (gain 0) to the processed picture (1) and on to
// its difference from the baseline, within each channel's headroom (2).
inline Float4 strengthMix(Float4 c, Float4 base, float gain) {
    using namespace kmath;
    if (gain <= 1.0f) {
        return clamp01(mix(base, c, gain));
    }
    const Float4 headroom = 2.0f * vmin(c, 1.0f - c) + 0.25f;
    return clamp01(c + (c - base) * (gain - 1.0f) * clamp01(headroom + 0.35f));
}

// ---- Compare views --------------------------------------------------------

// How far the enhancement differs from the original (mag, 0..1), as a heat
// scale over the original dimmed to `baseLuma`.
inline Float4 residualHeatRamp(float mag, float baseLuma) {
    using namespace kmath;
    const Float4 cold = mix(Float4{baseLuma, baseLuma, baseLuma + 0.06f, 1.0f}, Float4{0.05f, 0.72f, 0.95f, 1.0f},
                            smoothstepf(0.0f, 0.45f, mag));
    const Float4 hot = mix(cold, Float4{1.0f, 0.78f, 0.16f, 1.0f}, smoothstepf(0.35f, 0.80f, mag));
    return mix(hot, splat(1.0f), smoothstepf(0.78f, 1.0f, mag));
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA::steps
