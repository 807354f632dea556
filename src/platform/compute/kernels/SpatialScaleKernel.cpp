#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/KernelMath.h"
#include "platform/compute/kernels/KernelRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The spatial upscaler's scaler: separable Lanczos-2 over 4 × 4 source
// texels, each channel then clamped to the range of the 2 × 2 source texels
// nearest the output pixel (the two its bilinear footprint spans on each
// axis, clamped to the edge). The clamp removes the overshoot of the
// negative lobes at hard edges, so the picture gets sharper without halos.
//
// The Lanczos part is the Lanczos kernel itself over the whole row band;
// the clamp follows on the rows it wrote. (Splitting the band into shorter
// steps to clamp rows while still cached costs the Lanczos stage more in
// source rows filtered again than it saves.) Rounding to 8 bits is monotone
// and the neighbourhood bounds are 8-bit values already, so clamping the
// stored bytes gives exactly the bytes the clamped float result would have
// stored.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

constexpr int maximumSide = maximumTextureSide;

using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
using Words8 = std::uint32_t __attribute__((vector_size(32)));

constexpr std::uint32_t opaqueAlpha = 0xff000000u;

// The texel at or left of the output pixel centre along an axis (−1 left
// of the first centre), as the bilinear footprint finds it.
int nearestLow(int outIndex, int outSize, int sourceSize) {
    const float uv = (float(outIndex) + 0.5f) / float(outSize);
    return int(std::floor(uv * float(sourceSize) - 0.5f));
}

// Per-byte minimum (`Max` false) or maximum of two runs of packed texels.
template <bool Max>
void bytewise(const std::uint32_t* a, const std::uint32_t* b, int count, std::uint32_t* out) {
    int i = 0;
    for (; i + rows::lanes <= count; i += rows::lanes) {
        Bytes32 va;
        Bytes32 vb;
        std::memcpy(&va, a + i, sizeof va);
        std::memcpy(&vb, b + i, sizeof vb);
        const Bytes32 v = Max ? (va > vb ? va : vb) : (va < vb ? va : vb);
        std::memcpy(out + i, &v, sizeof v);
    }
    for (; i < count; ++i) {
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t x = (a[i] >> shift) & 0xffu;
            const std::uint32_t y = (b[i] >> shift) & 0xffu;
            v |= (Max ? std::max(x, y) : std::min(x, y)) << shift;
        }
        out[i] = v;
    }
}

// The neighbourhood range of one output row, per source column pair: entry
// c + 1 covers source columns c and c + 1 (clamped), for c from −1 to the
// last column, over the two source rows the row's pixels lie between.
struct PairRange {
    int rowLow = -2;  // the rows the entries were made for
    int rowHigh = -2;
    std::uint32_t rowLo[maximumSide + 2];  // vertical pairs, edge repeated at both ends
    std::uint32_t rowHi[maximumSide + 2];
    // A group's window of eight entries may reach past the last one.
    std::uint32_t lo[maximumSide + 1 + rows::lanes];
    std::uint32_t hi[maximumSide + 1 + rows::lanes];

    void update(const KernelTexture& in, int y0, int y1) {
        if (y0 == rowLow && y1 == rowHigh) {
            return;
        }
        rowLow = y0;
        rowHigh = y1;
        const int w = in.width;
        const auto* a = reinterpret_cast<const std::uint32_t*>(in.row(y0));
        const auto* b = reinterpret_cast<const std::uint32_t*>(in.row(y1));
        // Vertical pairs at index c + 1, then the edge repeated at both ends.
        bytewise<false>(a, b, w, rowLo + 1);
        bytewise<true>(a, b, w, rowHi + 1);
        rowLo[0] = rowLo[1];
        rowHi[0] = rowHi[1];
        rowLo[w + 1] = rowLo[w];
        rowHi[w + 1] = rowHi[w];
        // Horizontal pairs: entry c + 1 = columns c and c + 1.
        bytewise<false>(rowLo, rowLo + 1, w + 1, lo);
        bytewise<true>(rowHi, rowHi + 1, w + 1, hi);
        std::fill_n(lo + w + 1, rows::lanes, 0u);
        std::fill_n(hi + w + 1, rows::lanes, 0u);
    }
};

// Both textures store four 8-bit channels in the same order.
bool samePackedLayout(const KernelTexture& a, const KernelTexture& b) {
    const rows::Layout8 la = rows::layout8(a.format);
    const rows::Layout8 lb = rows::layout8(b.format);
    return la.packed && lb.packed && la.rShift == lb.rShift && la.gShift == lb.gShift && la.bShift == lb.bShift;
}

// The range entries of the output columns, eight columns to a group: the
// group's first entry and each column's offset from it. Scaling up, a
// group's entries lie within eight consecutive ones, so one permutation of
// eight loaded entries picks them; otherwise they are read one by one.
struct ColumnGroups {
    static constexpr int maximumGroups = maximumSide / rows::lanes;
    int first[maximumGroups];
    rows::Int8 offset[maximumGroups];
    bool windowed[maximumGroups];

    void make(int width, int outWidth, int sourceWidth) {
        for (int g = 0; g * rows::lanes < width; ++g) {
            for (int i = 0; i < rows::lanes; ++i) {
                // Lanes past the row repeat its last column.
                const int x = std::min(g * rows::lanes + i, width - 1);
                const int entry = std::clamp(nearestLow(x, outWidth, sourceWidth), -1, sourceWidth - 1) + 1;
                if (i == 0) {
                    first[g] = entry;
                }
                offset[g][i] = entry - first[g];
            }
            windowed[g] = offset[g][rows::lanes - 1] < rows::lanes;
        }
    }

    Words8 pick(const std::uint32_t* entries, int g) const {
        const std::uint32_t* from = entries + first[g];
        if (windowed[g]) {
            Words8 window;
            std::memcpy(&window, from, sizeof window);
            return __builtin_shuffle(window, Words8(offset[g]));
        }
        Words8 out;
        for (int i = 0; i < rows::lanes; ++i) {
            out[i] = from[offset[g][i]];
        }
        return out;
    }
};

// Each byte of eight texels clamped to [lo, hi], alpha opaque.
Words8 clampBytes(Bytes32 v, Bytes32 lo, Bytes32 hi) {
    v = v < lo ? lo : v;
    v = v > hi ? hi : v;
    return Words8(v) | opaqueAlpha;
}

// Clamps output rows [yBegin, yEnd) of packed 8-bit textures in place.
void clampPackedRows(const KernelTexture& in, KernelTexture& out, int width, int yBegin, int yEnd,
                     const ColumnGroups& columns, PairRange& range) {
    for (int y = yBegin; y < yEnd; ++y) {
        const int low = nearestLow(y, out.height, in.height);
        range.update(in, std::clamp(low, 0, in.height - 1), std::clamp(low + 1, 0, in.height - 1));
        auto* row = reinterpret_cast<std::uint32_t*>(out.row(y));
        for (int x = 0; x < width; x += rows::lanes) {
            const int g = x / rows::lanes;
            const Bytes32 l = Bytes32(columns.pick(range.lo, g));
            const Bytes32 h = Bytes32(columns.pick(range.hi, g));
            if (x + rows::lanes <= width) {
                Bytes32 v;
                std::memcpy(&v, row + x, sizeof v);
                const Words8 result = clampBytes(v, l, h);
                std::memcpy(row + x, &result, sizeof result);
                continue;
            }
            Words8 tail{};
            for (int i = 0; x + i < width; ++i) {
                tail[i] = row[x + i];
            }
            const Words8 result = clampBytes(Bytes32(tail), l, h);
            for (int i = 0; x + i < width; ++i) {
                row[x + i] = result[i];
            }
        }
    }
}

// The same for any other pair of formats, texel by texel.
void clampRows(const KernelTexture& in, KernelTexture& out, int width, int yBegin, int yEnd) {
    for (int y = yBegin; y < yEnd; ++y) {
        const int low = nearestLow(y, out.height, in.height);
        for (int x = 0; x < width; ++x) {
            const int left = nearestLow(x, out.width, in.width);
            const Float4 a = kmath::clamp01(in.read(left, low));
            const Float4 b = kmath::clamp01(in.read(left + 1, low));
            const Float4 c = kmath::clamp01(in.read(left, low + 1));
            const Float4 d = kmath::clamp01(in.read(left + 1, low + 1));
            const Float4 lo = kmath::vmin(kmath::vmin(a, b), kmath::vmin(c, d));
            const Float4 hi = kmath::vmax(kmath::vmax(a, b), kmath::vmax(c, d));
            out.write(x, y, kmath::opaque(kmath::clamp(out.readUnchecked(x, y), lo, hi)));
        }
    }
}

}  // namespace

void spatialScale(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const int width = std::min(d.gridWidth, out.width);
    const int height = std::min(d.gridHeight, out.height);
    const int yBegin = std::max(rowBegin, 0);
    const int yEnd = std::min(rowEnd, height);
    if (yBegin >= yEnd || width <= 0 || in.width <= 0 || in.height <= 0) {
        return;
    }
    const bool packed = samePackedLayout(in, out);
    ColumnGroups columns;
    PairRange range;
    if (packed) {
        columns.make(width, out.width, in.width);
    }
    lanczosScale(d, yBegin, yEnd);
    if (packed) {
        clampPackedRows(in, out, width, yBegin, yEnd, columns, range);
    } else {
        clampRows(in, out, width, yBegin, yEnd);
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
