#include "LookGrade.h"

#include <algorithm>

namespace framewell::lutbuiltins {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

double luma(const Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// Schlick's bias: a gamma-like curve through (0,0) and (1,1) without pow;
// a = 0.5 is the identity, larger a lifts the midtones.
double bias(double t, double a) {
    if (a == 0.5)
        return t;
    return t / ((1.0 / a - 2.0) * (1.0 - t) + 1.0);
}

double smoothstep(double t) {
    t = clamp01(t);
    return t * t * (3.0 - 2.0 * t);
}

struct Hsv {
    double hue = 0.0;  // degrees, 0..360
    double saturation = 0.0;
    double value = 0.0;
};

Hsv toHsv(const Rgb& c) {
    const double maximum = std::max({c[0], c[1], c[2]});
    const double minimum = std::min({c[0], c[1], c[2]});
    const double delta = maximum - minimum;
    Hsv out;
    out.value = maximum;
    if (maximum <= 0.0 || delta <= 0.0)
        return out;
    out.saturation = delta / maximum;
    double sector = 0.0;
    if (maximum == c[0])
        sector = (c[1] - c[2]) / delta;
    else if (maximum == c[1])
        sector = 2.0 + (c[2] - c[0]) / delta;
    else
        sector = 4.0 + (c[0] - c[1]) / delta;
    out.hue = sector * 60.0;
    if (out.hue < 0.0)
        out.hue += 360.0;
    return out;
}

Rgb toRgb(const Hsv& h) {
    double hue = h.hue;
    while (hue >= 360.0)
        hue -= 360.0;
    while (hue < 0.0)
        hue += 360.0;
    const double sector = hue / 60.0;
    const int index = static_cast<int>(sector);
    const double fraction = sector - index;
    const double v = h.value;
    const double p = v * (1.0 - h.saturation);
    const double q = v * (1.0 - h.saturation * fraction);
    const double t = v * (1.0 - h.saturation * (1.0 - fraction));
    switch (index) {
    case 0:
        return {v, t, p};
    case 1:
        return {q, v, p};
    case 2:
        return {p, v, t};
    case 3:
        return {p, q, v};
    case 4:
        return {t, p, v};
    default:
        return {v, p, q};
    }
}

// How much of `band` applies at `hue`: 1 at the centre, smoothly 0 at the
// edges; 0 for an empty band.
double bandWeight(const HueBand& band, double hue) {
    if (band.width <= 0.0)
        return 0.0;
    double distance = hue - band.centre;
    if (distance < 0.0)
        distance = -distance;
    if (distance > 180.0)
        distance = 360.0 - distance;
    return smoothstep(1.0 - distance / band.width);
}

Rgb applyBands(const Rgb& c, const HueBand& a, const HueBand& b) {
    if (a.width <= 0.0 && b.width <= 0.0)
        return c;
    Hsv h = toHsv(c);
    if (h.saturation <= 0.0)
        return c;
    const double wa = bandWeight(a, h.hue);
    const double wb = bandWeight(b, h.hue);
    const double hue = h.hue;
    h.hue = hue + wa * a.shift + wb * b.shift;
    h.saturation = clamp01(h.saturation * (1.0 + wa * (a.saturation - 1.0)) * (1.0 + wb * (b.saturation - 1.0)));
    return toRgb(h);
}

}  // namespace

Rgb LookGrade::apply(Rgb c) const {
    // White balance: opposite gains on red and blue, green for the tint.
    c[0] *= 1.0 + 0.10 * temperature + 0.03 * tint;
    c[1] *= 1.0 - 0.06 * tint;
    c[2] *= 1.0 - 0.10 * temperature + 0.03 * tint;
    for (double& v : c)
        v = clamp01(v);

    c = applyBands(c, bandA, bandB);

    for (double& v : c) {
        // Dehaze pulls the black point down to where the haze sat.
        if (dehaze > 0.0)
            v = clamp01((v - dehaze) / (1.0 - dehaze));
        // Lift, midtones and gain, as a colourist's three wheels in grey.
        v = bias(v, midtones);
        v = lift + v * (gain - lift);
        // Contrast: a blend towards the smooth S-curve around mid grey.
        const double t = clamp01(v);
        v = t + contrast * (t * t * (3.0 - 2.0 * t) - t);
        // A soft shoulder so bright colours do not flatten into white.
        if (highlightRollOff > 0.0 && v > 0.75) {
            const double over = (v - 0.75) / 0.25;
            v = 0.75 + 0.25 * (over - highlightRollOff * 0.5 * over * over);
        }
    }

    // Saturation around the colour's own luma; vibrance favours muted ones.
    const double y = luma(c);
    const double chroma = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
    const double amount = saturation + vibrance * (1.0 - clamp01(chroma));
    for (double& v : c)
        v = y + amount * (v - y);

    // Split toning: shadows and highlights each take their own tint.
    const double shadows = (1.0 - y) * (1.0 - y);
    const double highlights = y * y;
    for (int i = 0; i < 3; ++i)
        c[i] += shadows * shadowTint[i] + highlights * highlightTint[i];

    for (double& v : c)
        v = clamp01(v);
    return c;
}

}  // namespace framewell::lutbuiltins
