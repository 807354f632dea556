#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/ImageCurveTable.h"
#include "platform/compute/kernels/ImageRows.h"
#include "platform/compute/kernels/KernelMath.h"

#include <algorithm>
#include <cmath>

// High dynamic range in and out: a 10-bit PQ or HLG frame decoded into
// extended-range working colour (1.0 = 203 cd/m², BT.709 primaries,
// sRGB-encoded keeping the sign), and that colour tone-mapped back into the
// standard range.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

// sRGB encoding continued past 1 and mirrored below 0.
float signedLinearToSrgb(float l) {
    const float a = std::fabs(l);
    const float e = a < 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return std::copysign(e, l);
}

// Reference white of the working colour, in cd/m².
constexpr float referenceWhiteNits = 203.0f;

// SMPTE ST 2084 signal (0..1) to cd/m².
float pqToNits(float e) {
    constexpr float m1 = 2610.0f / 16384.0f;
    constexpr float m2 = 2523.0f / 4096.0f * 128.0f;
    constexpr float c1 = 3424.0f / 4096.0f;
    constexpr float c2 = 2413.0f / 4096.0f * 32.0f;
    constexpr float c3 = 2392.0f / 4096.0f * 32.0f;
    const float p = std::pow(e, 1.0f / m2);
    return 10000.0f * std::pow(std::fmax(p - c1, 0.0f) / (c2 - c3 * p), 1.0f / m1);
}

// ARIB STD-B67 signal (0..1) to relative scene light (0..1).
float hlgToScene(float e) {
    constexpr float a = 0.17883277f;
    constexpr float b = 0.28466892f;
    constexpr float c = 0.55991073f;
    return e <= 0.5f ? e * e / 3.0f : (std::exp((e - c) / a) + b) / 12.0f;
}

// HLG reference display: 1000 cd/m² peak, system gamma 1.2, no black lift.
constexpr float hlgPeakNits = 1000.0f;
constexpr float hlgSystemGamma = 1.2f;

}  // namespace

void imageHdrDecodeP010(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<ImageHdrDecodeParams>();
    const KernelTexture lumaPlane = d.textures[0];
    const KernelTexture chromaPlane = d.textures[1];
    KernelTexture out = d.textures[2];
    const bool fullRange = p.isFullRange != 0;
    const bool hlg = p.transfer == imageTransferHlg;
    const bool linear = p.linearOutput != 0;
    // The transfer function (signal to light, PQ already divided by the
    // reference white): smooth enough that 1024 steps stay within a part in
    // ten thousand wherever the light is not negligible.
    CurveTable<1024> transfer;
    if (hlg) {
        transfer.fill(1.0f, hlgToScene);
    } else {
        transfer.fill(1.0f, [](float e) { return pqToNits(e) / referenceWhiteNits; });
    }
    // A 10-bit code sits in the high bits of its 16-bit word.
    constexpr float wordToCode = 65535.0f / 64.0f;
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const float yCode = lumaPlane.read(x, y)[0] * wordToCode;
        const Float4 c = chromaPlane.read(x / 2, y / 2);
        const float cbCode = c[0] * wordToCode;
        const float crCode = c[1] * wordToCode;
        const float yy = fullRange ? yCode / 1023.0f : (yCode - 64.0f) / 876.0f;
        const float cb = fullRange ? (cbCode - 512.0f) / 1023.0f : (cbCode - 512.0f) / 896.0f;
        const float cr = fullRange ? (crCode - 512.0f) / 1023.0f : (crCode - 512.0f) / 896.0f;
        // BT.2020 non-constant-luminance matrix.
        const Float4 signal = kmath::clamp01(
            Float4{yy + 1.4746f * cr, yy - 0.164553f * cb - 0.571353f * cr, yy + 1.8814f * cb, 1.0f});
        const Float4 transferred{transfer(signal[0]), transfer(signal[1]), transfer(signal[2]), 0.0f};
        Float4 light;
        if (hlg) {
            const Float4& scene = transferred;
            // The display scales every channel by a power of the scene
            // luminance, which keeps hue and saturation.
            const float ys = 0.2627f * scene[0] + 0.6780f * scene[1] + 0.0593f * scene[2];
            const float gain = ys > 0.0f ? hlgPeakNits * std::pow(ys, hlgSystemGamma - 1.0f) : 0.0f;
            light = scene * (gain / referenceWhiteNits);
        } else {
            light = transferred;
        }
        // BT.2020 to BT.709 primaries, unclipped: wide-gamut colours go
        // negative and bright ones above 1.
        const Float4 rgb709{1.660491f * light[0] - 0.587641f * light[1] - 0.072850f * light[2],
                            -0.124550f * light[0] + 1.132900f * light[1] - 0.008349f * light[2],
                            -0.018151f * light[0] - 0.100579f * light[1] + 1.118730f * light[2], 1.0f};
        if (linear) {
            return rgb709;
        }
        return Float4{signedLinearToSrgb(rgb709[0]), signedLinearToSrgb(rgb709[1]), signedLinearToSrgb(rgb709[2]),
                      1.0f};
    });
}

void imageHdrToneMapProxy(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<ImageHdrToneMapParams>();
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const float gc = kmath::clampf(p.gamutCompression, 0.0f, 1.0f);
    const float peak = std::fmax(p.headroom, 1.25f);
    constexpr float knee = 0.5f;
    const float s = (peak - knee) / (1.0f - knee);
    const float shoulder = (1.0f - knee) * (1.0f + s) / s;
    // sRGB decoding over the encoded range a 203 cd/m² white leaves for
    // 10 000 cd/m² (about 5.3), and encoding of the mapped 0..1.
    constexpr float decodeRange = 6.0f;
    CurveTable<2048> decodeCurve;
    decodeCurve.fill(decodeRange, [](float e) { return kmath::srgbToLinear(e); });
    CurveTable<1024> encodeCurve;
    encodeCurve.fill(1.0f, [](float l) { return kmath::linearToSrgb(l); });
    const auto decode = [&](float e) {
        const float a = std::fabs(e);
        const float l = a <= decodeRange ? decodeCurve(a) : kmath::srgbToLinear(a);
        return std::copysign(l, e);
    };
    forEachImagePixel(d, out, rowBegin, rowEnd, [&](int x, int y) {
        const Float4 e = in.read(x, y);
        // 203 cd/m² reference white to a 100 cd/m² standard-range white.
        const Float4 xl = Float4{decode(e[0]), decode(e[1]), decode(e[2]), 0.0f} * 2.03f;
        const float l = std::fmax(kmath::luma(xl), 0.0f);
        const float mx = kmath::maxChannel(xl);
        // Following the largest channel keeps saturation; the luma keeps hue.
        const float n = mx > l ? kmath::mixf(mx, l, gc) : l;
        float mappedN = n;
        if (n > knee) {
            const float t = (n - knee) / (1.0f - knee);
            mappedN = knee + shoulder * (t / (1.0f + t));
        }
        mappedN = std::fmin(mappedN, 1.0f);
        const float scale = n > 0.00001f ? mappedN / n : 0.0f;
        Float4 m = xl * scale;
        const float mappedL = l * scale;
        const float hi = kmath::maxChannel(m);
        if (hi > 1.0f) {
            const float fit = (1.0f - mappedL) / std::fmax(hi - mappedL, 0.00001f);
            m = mappedL + (m - mappedL) * kmath::mixf(1.0f, fit, gc);
        }
        const float lo = kmath::minChannel(m);
        if (lo < 0.0f) {
            const float fitLo = mappedL / std::fmax(mappedL - lo, 0.00001f);
            m = mappedL + (m - mappedL) * fitLo;
        }
        m = kmath::clamp01(m);
        return Float4{encodeCurve(m[0]), encodeCurve(m[1]), encodeCurve(m[2]), 1.0f};
    });
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
