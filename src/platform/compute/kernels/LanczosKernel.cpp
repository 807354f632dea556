#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/KernelMath.h"
#include "platform/compute/kernels/KernelRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Separable Lanczos-2 resampling over 4 × 4 source texels, any ratio up or
// down, no prefilter. Every tap sits on a texel centre, so it is a clamped
// texel read; the weight of tap (i, j) is the product of a column and a row
// weight, so source rows are filtered horizontally first and then combined.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

// The four taps along one axis of an output pixel: the first source index
// (the others follow it) and their weights.
struct Taps {
    int first;
    float weight[4];
};

// The weights depend only on the fractional position, which takes a few
// dozen distinct values along an axis at the usual ratios, so a band keeps
// the weights of the positions it has met (a small table on its stack)
// instead of evaluating the sines for every column again.
class WeightMemo {
public:
    void weights(float f, float (&out)[4]) {
        std::uint32_t key;
        std::memcpy(&key, &f, sizeof key);
        Entry& e = entries_[(key * 2654435761u) >> (32 - hashBits)];
        if (!e.valid || e.key != key) {
            for (int i = 0; i < 4; ++i) {
                e.weight[i] = kmath::lanczos2Weight(float(i - 1) - f);
            }
            e.key = key;
            e.valid = true;
        }
        std::memcpy(out, e.weight, sizeof out);
    }

private:
    static constexpr int hashBits = 7;
    struct Entry {
        std::uint32_t key = 0;
        bool valid = false;
        float weight[4] = {};
    };
    Entry entries_[1 << hashBits];
};

// `uv` is the output pixel centre in normalised coordinates, `sourceSize`
// the input size along the same axis.
Taps tapsAt(float uv, float sourceSize, WeightMemo& memo) {
    const float coord = uv * sourceSize - 0.5f;
    const float base = std::floor(coord);
    const float f = coord - base;
    Taps taps{int(base) - 1, {}};
    memo.weights(f, taps.weight);
    return taps;
}

// The first tap alone.
int firstTapAt(float uv, float sourceSize) { return int(std::floor(uv * sourceSize - 0.5f)) - 1; }

// Horizontal taps are worked out once per column block and kept on the stack
// for every row of the band. A block's source texels (its columns' taps
// cover a span of them) are decoded once per source row.
//
// The horizontal filter works on groups of eight columns. When a group's
// taps fall within eight consecutive texels (scaling up by two or more),
// each tap is one permutation of those texels, planar, per channel.
// Otherwise it runs two columns at a time, each a Float4 half of eight
// lanes: column i and column i + 4 share a vector, so that a transpose of
// the group's four vectors yields planar R, G and B of the eight columns.
// Both add the four taps of a column in the same order.
constexpr int columnBlock = 256;
constexpr int maxSpan = 1024;
constexpr int groups = columnBlock / rows::lanes;

using rows::Vec8;

struct BlockTaps {
    int width;
    int spanStart;
    int span;
    // Every group's taps lie within eight texels from its first column's
    // first tap, and the processor permutes eight lanes in one step.
    bool windowed;
    // Per group g and tap t: the lanes of the group's eight texels that
    // the tap reads, and its weights.
    rows::Int8 tapLane[groups][4];
    Vec8 tapWeight[groups][4];
    // Per column: its first tap's offset into the span.
    int offset[columnBlock];
    // Per group g, pair k (columns 8g + k and 8g + k + 4) and tap t: the two
    // columns' weights, each repeated over its half.
    Vec8 pairWeight[groups][4][4];
    alignas(32) float weightSum[columnBlock];
};

// The taps of output columns blockX .. blockX + width − 1, the block made
// narrower where downscaling would spread its taps over too many texels.
void blockTaps(int blockX, int width, int outWidth, float sourceW, WeightMemo& memo, BlockTaps& b) {
    for (;;) {
        const float uFirst = (float(blockX) + 0.5f) / float(outWidth);
        const float uLast = (float(blockX + width - 1) + 0.5f) / float(outWidth);
        const int span = firstTapAt(uLast, sourceW) + 4 - firstTapAt(uFirst, sourceW);
        if (span <= maxSpan || width == 1) {
            break;
        }
        width = std::max(1, width / 2);
    }
    b.width = width;
    const int padded = rows::roundUpToLanes(width);
    float weight[4][columnBlock];
    for (int i = 0; i < padded; ++i) {
        if (i < width) {
            const Taps t = tapsAt((float(blockX + i) + 0.5f) / float(outWidth), sourceW, memo);
            if (i == 0) {
                b.spanStart = t.first;
            }
            b.offset[i] = t.first - b.spanStart;
            for (int k = 0; k < 4; ++k) {
                weight[k][i] = t.weight[k];
            }
            b.weightSum[i] = t.weight[0] + t.weight[1] + t.weight[2] + t.weight[3];
        } else {
            // Lanes past the block: no taps.
            b.offset[i] = b.offset[width - 1];
            for (int k = 0; k < 4; ++k) {
                weight[k][i] = 0.0f;
            }
            b.weightSum[i] = 1.0f;
        }
    }
    b.span = b.offset[width - 1] + 4;
    const int groupCount = padded / rows::lanes;
#if defined(__AVX2__)
    b.windowed = true;
    for (int g = 0; g < groupCount; ++g) {
        const int base = g * rows::lanes;
        b.windowed = b.windowed && b.offset[base + rows::lanes - 1] + 4 - b.offset[base] <= rows::lanes;
    }
#else
    b.windowed = false;
#endif
    for (int g = 0; g < groupCount; ++g) {
        const int base = g * rows::lanes;
        if (b.windowed) {
            for (int t = 0; t < 4; ++t) {
                for (int l = 0; l < rows::lanes; ++l) {
                    b.tapLane[g][t][l] = b.offset[base + l] + t - b.offset[base];
                    b.tapWeight[g][t][l] = weight[t][base + l];
                }
            }
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            for (int t = 0; t < 4; ++t) {
                const float wl = weight[t][base + k];
                const float wh = weight[t][base + k + 4];
                b.pairWeight[g][k][t] = Vec8{wl, wl, wl, wl, wh, wh, wh, wh};
            }
        }
    }
}

// One source row filtered horizontally for the columns of a block, planar.
// Four of them, keyed by source row index modulo 4, hold the rows an
// output row needs; consecutive output rows share most of them when
// scaling up.
struct FilteredRow {
    int sourceRow;
    alignas(32) float r[columnBlock];
    alignas(32) float g[columnBlock];
    alignas(32) float b[columnBlock];
};

Vec8 pairOf(const Float4* low, const Float4* high) {
    return __builtin_shufflevector(*low, *high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Decoded source texels of a block, as Float4 or planar with a group's
// worth of lanes to spare.
struct SourceTexels {
    Float4 texels[maxSpan];
    alignas(32) float r[maxSpan + rows::lanes];
    alignas(32) float g[maxSpan + rows::lanes];
    alignas(32) float b[maxSpan + rows::lanes];
};

void filterRowWindowed(const KernelTexture& in, int sourceRow, const BlockTaps& taps, SourceTexels& source,
                       FilteredRow& out) {
    rows::loadRowRgb(in, sourceRow, taps.spanStart, taps.span + rows::lanes, source.r, source.g, source.b);
    const int padded = rows::roundUpToLanes(taps.width);
    for (int g = 0; g < padded / rows::lanes; ++g) {
        const int base = g * rows::lanes;
        const int start = taps.offset[base];
        const Vec8 r = rows::load8(source.r + start);
        const Vec8 gr = rows::load8(source.g + start);
        const Vec8 b = rows::load8(source.b + start);
        Vec8 sumR = rows::splat8(0.0f);
        Vec8 sumG = sumR;
        Vec8 sumB = sumR;
        for (int t = 0; t < 4; ++t) {
            const rows::Int8 lane = taps.tapLane[g][t];
            const Vec8 w = taps.tapWeight[g][t];
            sumR += __builtin_shuffle(r, lane) * w;
            sumG += __builtin_shuffle(gr, lane) * w;
            sumB += __builtin_shuffle(b, lane) * w;
        }
        rows::store8(out.r + base, sumR);
        rows::store8(out.g + base, sumG);
        rows::store8(out.b + base, sumB);
    }
}

void filterRow(const KernelTexture& in, int sourceRow, const BlockTaps& taps, SourceTexels& source,
               FilteredRow& out) {
    out.sourceRow = sourceRow;
    rows::prefetchTexels(in, sourceRow + 2, taps.spanStart, taps.span + rows::lanes);
    if (taps.windowed) {
        filterRowWindowed(in, sourceRow, taps, source, out);
        return;
    }
    Float4* texels = source.texels;
    rows::loadRowTexels(in, sourceRow, taps.spanStart, taps.span, texels);
    const int padded = rows::roundUpToLanes(taps.width);
    for (int g = 0; g < padded / rows::lanes; ++g) {
        const int base = g * rows::lanes;
        Vec8 pair[4];
        for (int k = 0; k < 4; ++k) {
            const Float4* low = texels + taps.offset[base + k];
            const Float4* high = texels + taps.offset[base + k + 4];
            Vec8 sum = rows::splat8(0.0f);
            for (int t = 0; t < 4; ++t) {
                sum += pairOf(low + t, high + t) * taps.pairWeight[g][k][t];
            }
            pair[k] = sum;
        }
        // pair[k] = (r, g, b, a) of column k, then of column k + 4.
        const Vec8 rg01 = __builtin_shufflevector(pair[0], pair[1], 0, 8, 1, 9, 4, 12, 5, 13);
        const Vec8 ba01 = __builtin_shufflevector(pair[0], pair[1], 2, 10, 3, 11, 6, 14, 7, 15);
        const Vec8 rg23 = __builtin_shufflevector(pair[2], pair[3], 0, 8, 1, 9, 4, 12, 5, 13);
        const Vec8 ba23 = __builtin_shufflevector(pair[2], pair[3], 2, 10, 3, 11, 6, 14, 7, 15);
        rows::store8(out.r + base, __builtin_shufflevector(rg01, rg23, 0, 1, 8, 9, 4, 5, 12, 13));
        rows::store8(out.g + base, __builtin_shufflevector(rg01, rg23, 2, 3, 10, 11, 6, 7, 14, 15));
        rows::store8(out.b + base, __builtin_shufflevector(ba01, ba23, 0, 1, 8, 9, 4, 5, 12, 13));
    }
}

}  // namespace

void lanczosScale(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const int width = std::min(d.gridWidth, out.width);
    const int height = std::min(d.gridHeight, out.height);
    const float sourceW = float(std::max(in.width, 1));
    const float sourceH = float(std::max(in.height, 1));
    const int yBegin = std::max(rowBegin, 0);
    const int yEnd = std::min(rowEnd, height);
    if (yBegin >= yEnd) {
        return;
    }
    BlockTaps columns;
    WeightMemo columnMemo;
    WeightMemo rowMemo;
    // Zeroed once so that the lanes past a short block hold defined values.
    FilteredRow filtered[4]{};
    SourceTexels source;
    for (int blockX = 0; blockX < width;) {
        blockTaps(blockX, std::min(columnBlock, width - blockX), out.width, sourceW, columnMemo, columns);
        const int blockWidth = columns.width;
        for (FilteredRow& row : filtered) {
            row.sourceRow = -3;  // no row: taps start at −2 at the lowest
        }
        for (int y = yBegin; y < yEnd; ++y) {
            const Taps taps = tapsAt((float(y) + 0.5f) / float(out.height), sourceH, rowMemo);
            const FilteredRow* tapRows[4];
            for (int j = 0; j < 4; ++j) {
                const int sourceRow = taps.first + j;
                FilteredRow& slot = filtered[sourceRow & 3];
                if (slot.sourceRow != sourceRow) {
                    filterRow(in, sourceRow, columns, source, slot);
                }
                tapRows[j] = &slot;
            }
            const float rowWeight = taps.weight[0] + taps.weight[1] + taps.weight[2] + taps.weight[3];
            rows::prefetchTexels(out, y + 1, blockX, blockWidth, true);
            rows::RowWriter writer(out, y);
            // Eight pixels of the row: the four filtered rows combined, normalised.
            const auto pixels = [&](int i, Vec8& r, Vec8& g, Vec8& b) {
                r = rows::splat8(0.0f);
                g = r;
                b = r;
                for (int j = 0; j < 4; ++j) {
                    r += rows::load8(tapRows[j]->r + i) * taps.weight[j];
                    g += rows::load8(tapRows[j]->g + i) * taps.weight[j];
                    b += rows::load8(tapRows[j]->b + i) * taps.weight[j];
                }
                const Vec8 weightSum = rows::max8(rows::load8(columns.weightSum + i) * rowWeight, rows::splat8(1e-5f));
                // One division for the three channels: an ulp or so off
                // dividing each, far inside an 8-bit step.
                const Vec8 norm = 1.0f / weightSum;
                r *= norm;
                g *= norm;
                b *= norm;
            };
            // The results clamped to 0..1 as they are stored.
            Vec8 r, g, b;
            int i = 0;
            for (; i + rows::lanes <= blockWidth; i += rows::lanes) {
                pixels(i, r, g, b);
                writer.put8Clamped(blockX + i, r, g, b);
            }
            if (i < blockWidth) {
                pixels(i, r, g, b);
                writer.putClamped(blockX + i, blockWidth - i, r, g, b);
            }
        }
        blockX += blockWidth;
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
