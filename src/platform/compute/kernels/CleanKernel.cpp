#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/EnhancementSteps.h"
#include "platform/compute/kernels/KernelMath.h"
#include "platform/compute/kernels/KernelRows.h"

#include <algorithm>
#include <cmath>

// Clean: an edge-preserving luma-guided denoise, a chroma-only denoise that
// keeps luma exact, and a deband that pulls shallow steps towards their
// surroundings and hides what is left under a small ordered dither. All
// neighbourhood reads come from the unprocessed input.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

// How far (in pixels) the enabled stages read from the centre.
int reachOf(const steps::CleanStrengths& p) {
    if (p.deband > steps::stageOff) {
        return 3;
    }
    if (p.chromaDenoise > steps::stageOff) {
        return 2;
    }
    return p.denoise > steps::stageOff ? 1 : 0;
}

// Same-size input and output put every offset on a texel centre, where a
// clamped texel read is what filtered sampling returns. The input rows
// around the current one are decoded and clamped once per band into a ring
// of planar rows (with their luma, and chroma when that stage runs), one
// block of columns at a time; every stage then runs eight pixels at a time
// with the neighbours as plain loads at fixed offsets.
constexpr int maxReach = 3;
constexpr int ringRows = 2 * maxReach + 1;
constexpr int blockColumns = 256;
constexpr int rowLength = blockColumns + 2 * rows::lanes;  // the block plus the reach either side, in whole lanes

using rows::Vec8;

// Divisions by constants become multiplications by their reciprocals,
// which moves results by an ulp or so (far inside one 8-bit step).
constexpr float cbScale = 1.0f / 1.8556f;
constexpr float crScale = 1.0f / 1.5748f;

struct RingRow {
    alignas(32) float r[rowLength];
    alignas(32) float g[rowLength];
    alignas(32) float b[rowLength];
    alignas(32) float luma[rowLength];
    alignas(32) float cb[rowLength];
    alignas(32) float cr[rowLength];
};

// Element maxReach + i of a ring row is column blockX + i.
struct Ring {
    RingRow slots[ringRows];

    static int slot(int row) { return ((row % ringRows) + ringRows) % ringRows; }

    void load(const KernelTexture& in, int row, int blockX, int paddedWidth, bool chroma) {
        RingRow& out = slots[slot(row)];
        const int n = paddedWidth + 2 * maxReach;
        rows::prefetchTexels(in, row + 2, blockX - maxReach, n);
        rows::loadRowRgb(in, row, blockX - maxReach, n, out.r, out.g, out.b);
        for (int i = 0; i < n; ++i) {
            out.luma[i] = 0.2126f * out.r[i] + 0.7152f * out.g[i] + 0.0722f * out.b[i];
        }
        if (chroma) {
            for (int i = 0; i < n; ++i) {
                out.cb[i] = (out.b[i] - out.luma[i]) * cbScale;
                out.cr[i] = (out.r[i] - out.luma[i]) * crScale;
            }
        }
    }
};

struct Rgb8 {
    Vec8 r, g, b;
};

Vec8 luma8(const Rgb8& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// Colours of an output row between stages.
struct PlanarRow {
    alignas(32) float r[blockColumns];
    alignas(32) float g[blockColumns];
    alignas(32) float b[blockColumns];
};

template <typename Row>
Rgb8 at(const Row& row, int index) {
    return {rows::load8(row.r + index), rows::load8(row.g + index), rows::load8(row.b + index)};
}

Vec8 smoothstep8(float e0, float e1, Vec8 x) {
    const Vec8 t = rows::clampf((x - e0) * (1.0f / (e1 - e0)), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The edge-preserving denoise of eight pixels: each of the four direct
// neighbours weighted by how close its luma is to the centre's.
Rgb8 denoise8(const steps::CleanStrengths& p, const Rgb8& c, Vec8 lc, const RingRow* const* rows, int index) {
    const float invSigma = 1.0f / (0.015f + 0.065f * p.denoise);
    const RingRow& centre = *rows[maxReach];
    const RingRow* neighbourRows[4] = {rows[maxReach - 1], rows[maxReach + 1], &centre, &centre};
    const int offsets[4] = {0, 0, -1, 1};
    Rgb8 sum = c;
    Vec8 weightSum = rows::splat8(1.0f);
    for (int k = 0; k < 4; ++k) {
        const int column = index + offsets[k];
        const Rgb8 n = at(*neighbourRows[k], column);
        const Vec8 w = rows::clampf(1.0f - rows::abs8(lc - rows::load8(neighbourRows[k]->luma + column)) * invSigma,
                                    0.0f, 1.0f);
        sum.r += n.r * w;
        sum.g += n.g * w;
        sum.b += n.b * w;
        weightSum += w;
    }
    const float t = 0.72f * p.denoise;
    const Vec8 norm = 1.0f / weightSum;
    return {c.r + (sum.r * norm - c.r) * t, c.g + (sum.g * norm - c.g) * t, c.b + (sum.b * norm - c.b) * t};
}

// The chroma-only denoise: Cb and Cr pulled towards those of the samples
// two pixels away that are close in both luma and chroma; luma stays.
Rgb8 chromaDenoise8(const steps::CleanStrengths& p, const Rgb8& cleaned, const RingRow* const* rows, int index) {
    const float k = kmath::clampf(p.chromaDenoise, 0.0f, 1.0f);
    const Vec8 yC = luma8(cleaned);
    const Vec8 cbC = (cleaned.b - yC) * cbScale;
    const Vec8 crC = (cleaned.r - yC) * crScale;
    const float invSigmaL = 1.0f / (0.04f + 0.08f * k);
    const float invSigmaC = 1.0f / (0.03f + 0.12f * k);
    const RingRow* sampleRows[4] = {rows[maxReach - 2], rows[maxReach + 2], rows[maxReach], rows[maxReach]};
    const int offsets[4] = {0, 0, -2, 2};
    Vec8 cbSum = cbC;
    Vec8 crSum = crC;
    Vec8 weightSum = rows::splat8(1.0f);
    for (int s = 0; s < 4; ++s) {
        const int i = index + offsets[s];
        const Vec8 yi = rows::load8(sampleRows[s]->luma + i);
        const Vec8 cb = rows::load8(sampleRows[s]->cb + i);
        const Vec8 cr = rows::load8(sampleRows[s]->cr + i);
        const Vec8 wLuma = rows::clampf(1.0f - rows::abs8(yC - yi) * invSigmaL, 0.0f, 1.0f);
        const Vec8 dcb = cb - cbC;
        const Vec8 dcr = cr - crC;
        const Vec8 wChroma = rows::clampf(1.0f - rows::sqrt8(dcb * dcb + dcr * dcr) * invSigmaC, 0.0f, 1.0f);
        const Vec8 w = wLuma * wChroma;
        cbSum += w * cb;
        crSum += w * cr;
        weightSum += w;
    }
    const float t = 0.85f * k;
    const Vec8 norm = 1.0f / weightSum;
    const Vec8 cbOut = cbC + (cbSum * norm - cbC) * t;
    const Vec8 crOut = crC + (crSum * norm - crC) * t;
    const Vec8 r = yC + 1.5748f * crOut;
    const Vec8 b = yC + 1.8556f * cbOut;
    const Vec8 g = (yC - 0.2126f * r - 0.0722f * b) * (1.0f / 0.7152f);
    return {rows::clamp01(r), rows::clamp01(g), rows::clamp01(b)};
}

// The deband's ordered dither, placed by the pixel position; pure black
// and pure white (by the input's luma) get none.
Vec8 debandDither8(const steps::CleanStrengths& p, Vec8 lc, Vec8 ditherX, float ditherY) {
    const float phase = p.parity * 5.588238f;
    const Vec8 inner = 0.06711056f * (ditherX + phase) + 0.00583715f * (ditherY + phase);
    const Vec8 outerFract = 52.9829189f * (inner - rows::floor8(inner));
    const Vec8 noise = outerFract - rows::floor8(outerFract) - 0.5f;
    const Vec8 nonExtreme = (lc >= rows::splat8(0.004f)) & (lc <= rows::splat8(0.996f)) ? rows::splat8(1.0f)
                                                                                            : rows::splat8(0.0f);
    return noise * (p.deband * 0.75f / 255.0f) * nonExtreme;
}

// The deband: a shallow step towards the mean of the samples three pixels
// away, then the dither added.
Rgb8 deband8(const steps::CleanStrengths& p, const Rgb8& cleaned, const RingRow* const* rows, int index, Vec8 dither) {
    const Rgb8 north = at(*rows[maxReach - 3], index);
    const Rgb8 south = at(*rows[maxReach + 3], index);
    const Rgb8 west = at(*rows[maxReach], index - 3);
    const Rgb8 east = at(*rows[maxReach], index + 3);
    const Rgb8 outer{(north.r + south.r + west.r + east.r) / 4.0f, (north.g + south.g + west.g + east.g) / 4.0f,
                     (north.b + south.b + west.b + east.b) / 4.0f};
    // The differences are finite and not negative, where max is fmax.
    const Vec8 diff = rows::max8(rows::abs8(cleaned.r - outer.r),
                                 rows::max8(rows::abs8(cleaned.g - outer.g), rows::abs8(cleaned.b - outer.b)));
    const float thresh = (1.5f + 5.5f * p.deband) / 255.0f;
    const Vec8 bandMix = (1.0f - smoothstep8(0.45f * thresh, thresh, diff)) * p.deband * 0.85f;
    const Rgb8 mixed{cleaned.r + (outer.r - cleaned.r) * bandMix, cleaned.g + (outer.g - cleaned.g) * bandMix,
                     cleaned.b + (outer.b - cleaned.b) * bandMix};
    return {rows::clamp01(mixed.r + dither), rows::clamp01(mixed.g + dither), rows::clamp01(mixed.b + dither)};
}

void cleanSameSize(const steps::CleanStrengths& strengths, const KernelTexture& in, KernelTexture& out, int yBegin,
                   int yEnd, int width) {
    // A local copy: stores to the output cannot change it, so the strengths
    // stay in registers across the loops.
    const steps::CleanStrengths p = strengths;
    const int reach = reachOf(p);
    const bool denoise = p.denoise > steps::stageOff;
    const bool chroma = p.chromaDenoise > steps::stageOff;
    const bool deband = p.deband > steps::stageOff;
    // Zeroed once so that every lane read holds a defined value.
    Ring ring{};
    PlanarRow row;
    alignas(32) float dither[blockColumns];
    for (int blockX = 0; blockX < width; blockX += blockColumns) {
        const int blockWidth = std::min(blockColumns, width - blockX);
        const int padded = rows::roundUpToLanes(blockWidth);
        for (int inputRow = yBegin - reach; inputRow < yBegin + reach; ++inputRow) {
            ring.load(in, inputRow, blockX, padded, chroma);
        }
        for (int y = yBegin; y < yEnd; ++y) {
            ring.load(in, y + reach, blockX, padded, chroma);
            const RingRow* rowAt[ringRows];
            for (int dy = -maxReach; dy <= maxReach; ++dy) {
                rowAt[dy + maxReach] = &ring.slots[Ring::slot(y + dy)];
            }
            const RingRow& centre = *rowAt[maxReach];
            rows::prefetchTexels(out, y + 1, blockX, blockWidth, true);
            rows::RowWriter writer(out, y);
            // One pass over the row per stage: short loops whose iterations
            // overlap, the cleaned colours kept in `row` between them.
            const auto input = [&](bool inRow, int i) { return inRow ? at(row, i) : at(centre, maxReach + i); };
            if (denoise) {
                for (int i = 0; i < padded; i += rows::lanes) {
                    const int index = maxReach + i;
                    const Rgb8 cleaned = denoise8(p, at(centre, index), rows::load8(centre.luma + index), rowAt, index);
                    rows::store8(row.r + i, cleaned.r);
                    rows::store8(row.g + i, cleaned.g);
                    rows::store8(row.b + i, cleaned.b);
                }
            }
            if (chroma) {
                for (int i = 0; i < padded; i += rows::lanes) {
                    const Rgb8 cleaned = chromaDenoise8(p, input(denoise, i), rowAt, maxReach + i);
                    rows::store8(row.r + i, cleaned.r);
                    rows::store8(row.g + i, cleaned.g);
                    rows::store8(row.b + i, cleaned.b);
                }
            }
            const bool inRow = denoise || chroma;
            if (deband) {
                for (int i = 0; i < padded; i += rows::lanes) {
                    const Vec8 ditherX =
                        __builtin_convertvector(rows::Int8{0, 1, 2, 3, 4, 5, 6, 7} + (blockX + i), Vec8);
                    const Vec8 lc = rows::load8(centre.luma + maxReach + i);
                    rows::store8(dither + i, debandDither8(p, lc, ditherX, float(y)));
                }
            }
            for (int i = 0; i < padded; i += rows::lanes) {
                Rgb8 cleaned = input(inRow, i);
                if (deband) {
                    cleaned = deband8(p, cleaned, rowAt, maxReach + i, rows::load8(dither + i));
                }
                writer.put(blockX + i, blockWidth - i, cleaned.r, cleaned.g, cleaned.b);
            }
        }
    }
}

}  // namespace

void cleanDenoiseDeband(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto record = d.params<CleanParams>();
    const steps::CleanStrengths p{record.denoise, record.deband, record.parity, record.chromaDenoise};
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const int width = std::min(d.gridWidth, out.width);
    const int height = std::min(d.gridHeight, out.height);
    const int yBegin = std::max(rowBegin, 0);
    const int yEnd = std::min(rowEnd, height);
    if (yBegin >= yEnd) {
        return;
    }
    if (in.width == out.width && in.height == out.height) {
        cleanSameSize(p, in, out, yBegin, yEnd, width);
        return;
    }
    const float invW = 1.0f / float(std::max(out.width, 1));
    const float invH = 1.0f / float(std::max(out.height, 1));
    for (int y = yBegin; y < yEnd; ++y) {
        const float v = (float(y) + 0.5f) * invH;
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) * invW;
            out.write(x, y, steps::cleanPixel(p, float(x), float(y), [&](int dx, int dy) {
                return kmath::clamp01(in.sample(u + float(dx) * invW, v + float(dy) * invH));
            }));
        }
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
