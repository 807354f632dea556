#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/KernelMath.h"

#include <algorithm>
#include <cmath>

// Resampling of whole images one axis at a time. A shrinking axis uses
// Lanczos-2 stretched by the shrink factor (a low-pass as wide as the
// output pixel, so fine detail does not alias); a growing one bilinear.
// Values outside 0..1 are kept; reads beyond the edge repeat it.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

// Taps whose weights are computed once per output column or row; a wider
// filter (a shrink by more than 30 times) computes them per pixel.
constexpr int maximumCachedTaps = 128;

// The Lanczos taps around one output pixel along the axis.
struct Taps {
    int first = 0;
    int count = 0;
    float weight[maximumCachedTaps];
    float weightSum = 0.0f;
};

bool fillTaps(Taps& taps, float centre, float radius, float invStretch) {
    taps.first = int(std::ceil(centre - radius));
    taps.count = int(std::floor(centre + radius)) - taps.first + 1;
    if (taps.count > maximumCachedTaps) {
        return false;
    }
    taps.weightSum = 0.0f;
    for (int k = 0; k < taps.count; ++k) {
        taps.weight[k] = kmath::lanczos2Weight((float(taps.first + k) - centre) * invStretch);
        taps.weightSum += taps.weight[k];
    }
    return true;
}

}  // namespace

void imageResampleAxis(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<ImageResampleParams>();
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const bool vertical = p.vertical != 0;
    const float stretch = std::fmax(p.inputPerOutput, 1.0f);
    const float radius = 2.0f * stretch;
    const float invStretch = 1.0f / stretch;
    const int width = std::min(d.gridWidth, out.width);
    const int height = std::min(d.gridHeight, out.height);
    rowBegin = std::max(rowBegin, 0);
    rowEnd = std::min(rowEnd, height);
    const auto centreOf = [&](int i) { return (float(i) + 0.5f) * p.inputPerOutput - 0.5f + p.offset; };
    const auto at = [&](int x, int y, int i) { return vertical ? in.read(x, i) : in.read(i, y); };

    // The value at output (x, y) whose axis coordinate has `centre`.
    const auto filtered = [&](int x, int y, float centre, const Taps* taps) {
        if (p.lanczos == 0) {
            const float base = std::floor(centre);
            const int i = int(base);
            return kmath::mix(at(x, y, i), at(x, y, i + 1), centre - base);
        }
        Float4 sum = splat(0.0f);
        float weightSum = 0.0f;
        if (taps != nullptr) {
            for (int k = 0; k < taps->count; ++k) {
                sum += at(x, y, taps->first + k) * taps->weight[k];
            }
            weightSum = taps->weightSum;
        } else {
            const int first = int(std::ceil(centre - radius));
            const int last = int(std::floor(centre + radius));
            for (int i = first; i <= last; ++i) {
                const float w = kmath::lanczos2Weight((float(i) - centre) * invStretch);
                sum += at(x, y, i) * w;
                weightSum += w;
            }
        }
        return sum / std::fmax(weightSum, 1e-5f);
    };

    Taps taps;
    if (vertical) {
        // One set of weights per output row.
        for (int y = rowBegin; y < rowEnd; ++y) {
            const float centre = centreOf(y);
            const bool cached = p.lanczos != 0 && fillTaps(taps, centre, radius, invStretch);
            for (int x = 0; x < width; ++x) {
                out.write(x, y, filtered(x, y, centre, cached ? &taps : nullptr));
            }
        }
        return;
    }
    // One set of weights per output column, used for every row of the band.
    for (int x = 0; x < width; ++x) {
        const float centre = centreOf(x);
        const bool cached = p.lanczos != 0 && fillTaps(taps, centre, radius, invStretch);
        for (int y = rowBegin; y < rowEnd; ++y) {
            out.write(x, y, filtered(x, y, centre, cached ? &taps : nullptr));
        }
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
