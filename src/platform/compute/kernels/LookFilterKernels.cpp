#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/HalfTexels.h"
#include "platform/compute/kernels/ImageCurveTable.h"
#include "platform/compute/kernels/KernelLanes.h"
#include "platform/compute/kernels/KernelMath.h"
#include "platform/compute/kernels/KernelRows.h"

#include <algorithm>
#include <cstring>

// The finishing filters of the look preview, run after the look: edge
// anti-aliasing and a plain contrast-adaptive sharpening that keeps the
// picture's alpha.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

// The whole-image anti-aliasing: same gates, span and taps, opaque output.
void previewFxaa(const KernelDispatch& d, int rowBegin, int rowEnd) { imageFxaa(d, rowBegin, rowEnd); }

namespace {

using lanes::kLanes;
using lanes::Lanes;

constexpr int kChunk = lanes::kChunk;
// A chunk's columns, the texel each side and whole blocks past the end.
constexpr int kRowEntries = kChunk + 16;

// The sRGB curve's decoding, sampled once per call: within a few 1e-7 of
// the power function everywhere in 0..1.
using SrgbDecoding = CurveTable<1024>;

// One input row of a column chunk starting at x0: entry i holds column
// x0 − 1 + i (clamp-to-edge), red, green and blue clamped to 0..1 and
// decoded to linear light, alpha as stored.
struct LinearRow {
    alignas(32) float r[kRowEntries];
    alignas(32) float g[kRowEntries];
    alignas(32) float b[kRowEntries];
    alignas(32) float a[kRowEntries];
};

void loadLinearRow(const KernelTexture& t, int y, int x0, int count, const SrgbDecoding& decode, LinearRow& row) {
    const int ty = std::clamp(y, 0, t.height - 1);
    Float4 texels[kRowEntries];
    const auto read = [&](int first, int n, int at) {
        if (t.format == TextureFormat::rgba16f && halves::kHalfConversion) {
            const std::byte* p = t.row(ty) + std::size_t(first) * 8;
            for (int i = 0; i < n; ++i) {
                texels[at + i] = halves::load(p + std::size_t(i) * 8);
            }
        } else {
            for (int i = 0; i < n; ++i) {
                texels[at + i] = t.readUnchecked(first + i, ty);
            }
        }
    };
    if (rows::layout8(t.format).packed) {
        // Eight-bit values, alpha included, lie within 0..1 already.
        rows::loadRowTexels(t, ty, x0 - 1, count, texels);
    } else {
        rows::clampedRun(t.width, x0 - 1, count, read, [&](int to, int from) { texels[to] = texels[from]; });
    }
    for (int i = 0; i < count; ++i) {
        const Float4 c = kmath::clamp01(texels[i]);
        row.r[i] = decode(c[0]);
        row.g[i] = decode(c[1]);
        row.b[i] = decode(c[2]);
        row.a[i] = texels[i][3];
    }
}

// One channel of a block: the cross around columns i .. i + kLanes − 1 of
// the chunk (entries i + 1 ...) sharpened with lobe factor k, sRGB encoded.
Lanes sharpenedChannel(const float* above, const float* centre, const float* below, int i, float k) {
    const Lanes b = lanes::loadLanes(above + i + 1);
    const Lanes d = lanes::loadLanes(centre + i);
    const Lanes e = lanes::loadLanes(centre + i + 1);
    const Lanes f = lanes::loadLanes(centre + i + 2);
    const Lanes h = lanes::loadLanes(below + i + 1);
    const Lanes mn = lanes::lanesMin(lanes::lanesMin(lanes::lanesMin(b, d), lanes::lanesMin(e, f)), h);
    const Lanes mx = lanes::lanesMax(lanes::lanesMax(lanes::lanesMax(b, d), lanes::lanesMax(e, f)), h);
    const Lanes ratio =
        lanes::lanesClamp01(lanes::lanesMin(mn, 1.0f - mx) / lanes::lanesMax(mx, lanes::broadcast(1e-7f)));
    const Lanes w = lanes::lanesSqrt(ratio) * k;
    const Lanes result = lanes::lanesClamp01((e + (b + d + f + h) * w) / (1.0f + 4.0f * w));
    return lanes::lanesLinearToSrgb(result);
}

}  // namespace

// Eight columns at a time over a rolling window of three decoded rows, so
// that each input row of a chunk is decoded once.
void previewCas(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const float amount = kmath::clampf(d.params<PreviewCasParams>().amount, 0.0f, 1.0f);
    const float k = -1.0f / (8.0f - 3.0f * amount);
    const KernelTexture in = d.textures[0];
    KernelTexture out = d.textures[1];
    const lanes::OutputRows o = lanes::outputRows(d, out, rowBegin, rowEnd);
    if (o.empty()) {
        return;
    }
    SrgbDecoding decode;
    decode.fill(1.0f, [](float c) { return kmath::srgbToLinear(c); });
    LinearRow window[3];
    alignas(32) float encoded[3][kChunk];
    Float4 texels[kChunk];
    for (int x0 = 0; x0 < o.width; x0 += kChunk) {
        const int count = std::min(kChunk, o.width - x0);
        // Whole blocks, and a texel each side.
        const int loaded = (count + kLanes - 1) / kLanes * kLanes + 2;
        loadLinearRow(in, o.rowBegin - 1, x0, loaded, decode, window[0]);
        loadLinearRow(in, o.rowBegin, x0, loaded, decode, window[1]);
        for (int y = o.rowBegin; y < o.rowEnd; ++y) {
            const int step = y - o.rowBegin;
            const LinearRow& above = window[step % 3];
            const LinearRow& centre = window[(step + 1) % 3];
            LinearRow& below = window[(step + 2) % 3];
            loadLinearRow(in, y + 1, x0, loaded, decode, below);
            for (int i = 0; i < count; i += kLanes) {
                const Lanes r = sharpenedChannel(above.r, centre.r, below.r, i, k);
                const Lanes g = sharpenedChannel(above.g, centre.g, below.g, i, k);
                const Lanes b = sharpenedChannel(above.b, centre.b, below.b, i, k);
                std::memcpy(encoded[0] + i, &r, sizeof r);
                std::memcpy(encoded[1] + i, &g, sizeof g);
                std::memcpy(encoded[2] + i, &b, sizeof b);
            }
            for (int i = 0; i < count; ++i) {
                texels[i] = Float4{encoded[0][i], encoded[1][i], encoded[2][i], centre.a[i + 1]};
            }
            if (out.format == TextureFormat::rgba16f && halves::kHalfConversion) {
                std::byte* p = out.row(y) + std::size_t(x0) * 8;
                for (int i = 0; i < count; ++i) {
                    halves::store(p + std::size_t(i) * 8, texels[i]);
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    out.write(x0 + i, y, texels[i]);
                }
            }
        }
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
