#pragma once

#include "platform/compute/kernels/KernelTexture.h"

#include <cmath>

// Shared arithmetic of the enhancement kernels. Everything here is inline
// and compiled into each instruction-set build of the kernels.
namespace framewell::platform::compute::kmath {

RAVIK_PER_ISA inline float clampf(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
RAVIK_PER_ISA inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
RAVIK_PER_ISA inline float smoothstepf(float e0, float e1, float x) {
    const float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
RAVIK_PER_ISA inline float stepf(float e, float x) { return x >= e ? 1.0f : 0.0f; }
RAVIK_PER_ISA inline float fractf(float x) { return x - std::floor(x); }

RAVIK_PER_ISA inline Float4 vmin(Float4 a, Float4 b) { return a < b ? a : b; }
RAVIK_PER_ISA inline Float4 vmax(Float4 a, Float4 b) { return a > b ? a : b; }
RAVIK_PER_ISA inline Float4 vabs(Float4 a) { return vmax(a, -a); }
RAVIK_PER_ISA inline Float4 clamp(Float4 x, Float4 lo, Float4 hi) { return vmin(vmax(x, lo), hi); }
RAVIK_PER_ISA inline Float4 clamp01(Float4 x) { return clamp(x, splat(0.0f), splat(1.0f)); }
RAVIK_PER_ISA inline Float4 mix(Float4 a, Float4 b, float t) { return a + (b - a) * t; }
RAVIK_PER_ISA inline Float4 mix(Float4 a, Float4 b, Float4 t) { return a + (b - a) * t; }

// The colour part only, alpha set to 1.
RAVIK_PER_ISA inline Float4 opaque(Float4 c) { return Float4{c[0], c[1], c[2], 1.0f}; }

// BT.709 weighting of gamma-encoded R, G, B.
RAVIK_PER_ISA inline float luma(Float4 c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }
RAVIK_PER_ISA inline float maxChannel(Float4 c) { return std::fmax(c[0], std::fmax(c[1], c[2])); }
RAVIK_PER_ISA inline float minChannel(Float4 c) { return std::fmin(c[0], std::fmin(c[1], c[2])); }
RAVIK_PER_ISA inline float length3(Float4 c) { return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]); }
RAVIK_PER_ISA inline float length2(float x, float y) { return std::sqrt(x * x + y * y); }

RAVIK_PER_ISA inline float srgbToLinear(float s) {
    return s < 0.04045f ? s / 12.92f : std::pow(std::fmax((s + 0.055f) / 1.055f, 0.0f), 2.4f);
}
RAVIK_PER_ISA inline float linearToSrgb(float l) {
    const float e = l < 0.0031308f ? 12.92f * l : 1.055f * std::pow(std::fmax(l, 0.0f), 1.0f / 2.4f) - 0.055f;
    return clampf(e, 0.0f, 1.0f);
}
RAVIK_PER_ISA inline Float4 srgbToLinear(Float4 c) { return Float4{srgbToLinear(c[0]), srgbToLinear(c[1]), srgbToLinear(c[2]), c[3]}; }
RAVIK_PER_ISA inline Float4 linearToSrgb(Float4 c) { return Float4{linearToSrgb(c[0]), linearToSrgb(c[1]), linearToSrgb(c[2]), c[3]}; }

// Output pixel → source pixel under a clockwise rotation of `quarterTurns`
// (low two bits). The minima keep reads inside the source when the output
// is larger than the rotated source.
struct SourceCoord {
    std::uint32_t x;
    std::uint32_t y;
};
RAVIK_PER_ISA inline SourceCoord rotatedSourceCoord(std::uint32_t x, std::uint32_t y, std::uint32_t sw, std::uint32_t sh,
                                      std::uint32_t quarterTurns) {
    switch (quarterTurns & 3u) {
    case 1: return {std::min(y, sw - 1), (sh - 1) - std::min(x, sh - 1)};
    case 2: return {(sw - 1) - std::min(x, sw - 1), (sh - 1) - std::min(y, sh - 1)};
    case 3: return {(sw - 1) - std::min(y, sw - 1), std::min(x, sh - 1)};
    default: return {std::min(x, sw - 1), std::min(y, sh - 1)};
    }
}

// Raw Y, Cb, Cr (0..1 as read) → clamped RGB. The 8-bit video-range
// offsets apply at every bit depth.
RAVIK_PER_ISA inline Float4 ycbcrToRgb(float yRaw, float cbRaw, float crRaw, bool fullRange, bool bt601) {
    float y, cb, cr;
    if (fullRange) {
        y = yRaw;
        cb = cbRaw - 0.5f;
        cr = crRaw - 0.5f;
    } else {
        y = (yRaw - 16.0f / 255.0f) * (255.0f / 219.0f);
        cb = (cbRaw - 128.0f / 255.0f) * (255.0f / 224.0f);
        cr = (crRaw - 128.0f / 255.0f) * (255.0f / 224.0f);
    }
    Float4 rgb;
    if (bt601) {
        rgb = Float4{y + 1.4020f * cr, y - 0.344136f * cb - 0.714136f * cr, y + 1.7720f * cb, 1.0f};
    } else {
        rgb = Float4{y + 1.5748f * cr, y - 0.187324f * cb - 0.468124f * cr, y + 1.8556f * cb, 1.0f};
    }
    return clamp01(rgb);
}

// BT.709 (Cb, Cr) of a colour with luma y, and back keeping the luma exact.
struct Chroma {
    float cb;
    float cr;
};
RAVIK_PER_ISA inline Chroma chroma709(Float4 rgb, float y) { return {(rgb[2] - y) / 1.8556f, (rgb[0] - y) / 1.5748f}; }
RAVIK_PER_ISA inline Float4 rgbFromLumaChroma709(float y, Chroma c) {
    const float r = y + 1.5748f * c.cr;
    const float b = y + 1.8556f * c.cb;
    const float g = (y - 0.2126f * r - 0.0722f * b) / 0.7152f;
    return Float4{r, g, b, 1.0f};
}

RAVIK_PER_ISA inline float lanczos2Weight(float d) {
    const float a = std::fabs(d);
    if (a < 1e-5f) {
        return 1.0f;
    }
    if (a >= 2.0f) {
        return 0.0f;
    }
    return std::sin(3.14159265f * a) * std::sin(1.57079632f * a) / (4.9348022f * a * a);
}

}  // namespace framewell::platform::compute::kmath
