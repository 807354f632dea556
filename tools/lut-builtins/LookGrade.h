#pragma once

#include <array>

namespace framewell::lutbuiltins {

// A colour as the look sees it: sRGB-encoded red, green, blue in 0..1.
using Rgb = std::array<double, 3>;

// A range of hues pulled towards another hue and made more or less
// saturated, fading out smoothly towards the edges of the range.
struct HueBand {
    double centre = 0.0;      // degrees: 0 red, 60 yellow, 120 green, 240 blue
    double width = 0.0;       // degrees either side of the centre; 0: no band
    double shift = 0.0;       // degrees added at the centre
    double saturation = 1.0;  // saturation factor at the centre
};

// A look as a handful of parametric operations, applied in this order:
// white balance, hue bands, dehaze, lift / midtones / gain, contrast,
// saturation and vibrance, split toning, then a clamp to 0..1. Only
// additions, multiplications and divisions, so the result is the same on
// every IEEE machine.
struct LookGrade {
    double temperature = 0.0;  // + warmer (red up, blue down), − cooler
    double tint = 0.0;         // + magenta, − green
    HueBand bandA{};
    HueBand bandB{};
    double dehaze = 0.0;    // the haze level taken off the black point
    double lift = 0.0;      // black raised to this level
    double midtones = 0.5;  // above 0.5 brighter midtones, below darker
    double gain = 1.0;      // white level
    double contrast = 0.0;  // −1..1: S-curve strength (negative: flatter)
    double saturation = 1.0;
    double vibrance = 0.0;       // extra saturation for muted colours
    Rgb shadowTint{};            // added in the shadows (zero-mean is usual)
    Rgb highlightTint{};         // added in the highlights
    double highlightRollOff = 0.0;  // 0..1: softens the approach to white

    Rgb apply(Rgb colour) const;
};

}  // namespace framewell::lutbuiltins
