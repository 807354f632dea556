#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/KernelMath.h"
#include "platform/compute/kernels/KernelRows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Ingest turns a captured frame (two-plane 4:2:0, packed 4:2:2 or BGRA) into
// the RGB working picture, rotating it by whole quarter turns on the way.
// Every output pixel takes exactly one source pixel: no scaling and no
// chroma interpolation.
//
// An output row is made a chunk of columns at a time: the raw Y, Cb, Cr
// samples of the chunk are gathered into float arrays (whole source rows
// when the picture is upright, one sample at a time when it is turned), then
// converted and stored eight pixels at a time.
namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

namespace {

constexpr int chunk = 512;
constexpr float k8 = 1.0f / 255.0f;
constexpr float k16 = 1.0f / 65535.0f;

// kmath::ycbcrToRgb, eight pixels at a time, with the range and matrix
// chosen once per dispatch.
struct YcbcrRange {
    float yOffset, yScale, cOffset, cScale;
};
struct YcbcrCoefficients {
    float crToR, cbToG, crToG, cbToB;
};
struct YcbcrMatrix {
    YcbcrRange range;
    YcbcrCoefficients k;
};

YcbcrMatrix matrixFor(bool fullRange, bool bt601) {
    // Full range is an offset of 0 and a scale of 1, which leave the samples exact.
    const YcbcrRange range = fullRange ? YcbcrRange{0.0f, 1.0f, 0.5f, 1.0f}
                                       : YcbcrRange{16.0f / 255.0f, 255.0f / 219.0f, 128.0f / 255.0f, 255.0f / 224.0f};
    const YcbcrCoefficients k = bt601 ? YcbcrCoefficients{1.4020f, 0.344136f, 0.714136f, 1.7720f}
                                      : YcbcrCoefficients{1.5748f, 0.187324f, 0.468124f, 1.8556f};
    return {range, k};
}

// Raw samples of one chunk of an output row.
struct Samples {
    alignas(32) float y[chunk];
    alignas(32) float cb[chunk];
    alignas(32) float cr[chunk];
};

struct RgbChunk {
    alignas(32) float r[chunk];
    alignas(32) float g[chunk];
    alignas(32) float b[chunk];
};

struct Rgb8 {
    rows::Vec8 r, g, b;
};

// The RGB before clamping: the row writer's clamped stores finish it.
Rgb8 convert8(const YcbcrMatrix& m, rows::Vec8 yRaw, rows::Vec8 cbRaw, rows::Vec8 crRaw) {
    const rows::Vec8 y = (yRaw - m.range.yOffset) * m.range.yScale;
    const rows::Vec8 cb = (cbRaw - m.range.cOffset) * m.range.cScale;
    const rows::Vec8 cr = (crRaw - m.range.cOffset) * m.range.cScale;
    return {y + m.k.crToR * cr, y - m.k.cbToG * cb - m.k.crToG * cr, y + m.k.cbToB * cb};
}

// Samples [i, i + lanes) converted.
Rgb8 convertAt(const YcbcrMatrix& m, const Samples& s, int i) {
    return convert8(m, rows::load8(s.y + i), rows::load8(s.cb + i), rows::load8(s.cr + i));
}

// The clipped output area of a dispatch band and the source it reads.
struct IngestArea {
    int width;
    int yBegin;
    int yEnd;
    std::uint32_t sw;
    std::uint32_t sh;
    std::uint32_t turns;
};

IngestArea areaOf(const KernelDispatch& d, const IngestParams& p, const KernelTexture& out, int rowBegin,
                  int rowEnd) {
    const auto width = int(std::min<std::int64_t>({p.dstWidth, d.gridWidth, out.width}));
    const auto height = int(std::min<std::int64_t>({p.dstHeight, d.gridHeight, out.height}));
    return {width, std::max(rowBegin, 0), std::min(rowEnd, height), std::max(p.srcWidth, 1u),
            std::max(p.srcHeight, 1u), p.quarterTurns & 3u};
}

// Runs a YCbCr source over the band. `Source` gives
//   sample(sx, sy, s, i): the raw samples of source pixel (sx, sy) into s[i],
//   run(sy, sx0, n, s): source pixels sx0 .. sx0 + n − 1 (sx0 even) of row sy
//     into s[0, n),
//   upright: how many leading columns of an upright row `run` may read.
// The upright part of a row is gathered by plain loops over the source
// rows; turned rows and the columns past `upright` a sample at a time.
template <typename Source>
void ingestYcbcr(const IngestArea& a, const YcbcrMatrix& m, const Source& source, KernelTexture out) {
    // Zeroed once so that the lanes past a short chunk hold defined values.
    Samples s{};
    for (int y = a.yBegin; y < a.yEnd; ++y) {
        rows::RowWriter writer(out, y);
        int x = 0;
        if (a.turns == 0) {
            const int sy = int(std::min(std::uint32_t(y), a.sh - 1));
            const int runEnd = std::min(source.upright, a.width) / rows::lanes * rows::lanes;
            for (; x < runEnd; x += chunk) {
                const int n = std::min(chunk, runEnd - x);
                source.run(sy, x, n, s);
                for (int i = 0; i < n; i += rows::lanes) {
                    const Rgb8 c = convertAt(m, s, i);
                    writer.put8Clamped(x + i, c.r, c.g, c.b);
                }
            }
            x = runEnd;
        }
        for (int x0 = x; x0 < a.width; x0 += chunk) {
            const int n = std::min(chunk, a.width - x0);
            for (int i = 0; i < n; ++i) {
                const kmath::SourceCoord sc =
                    kmath::rotatedSourceCoord(std::uint32_t(x0 + i), std::uint32_t(y), a.sw, a.sh, a.turns);
                source.sample(int(sc.x), int(sc.y), s, i);
            }
            for (int i = 0; i < n; i += rows::lanes) {
                const Rgb8 c = convertAt(m, s, i);
                writer.putClamped(x0 + i, n - i, c.r, c.g, c.b);
            }
        }
    }
}

// Luma plane plus an interleaved CbCr plane at half size: the nearest
// chroma sample by integer halving. `Sample` is the plane's sample type.
template <typename Sample>
struct BiPlanarSource {
    const KernelTexture& luma;
    const KernelTexture& chroma;
    float scale;
    int upright;

    static float at(const std::byte* row, int index) {
        Sample v;
        std::memcpy(&v, row + std::size_t(index) * sizeof(Sample), sizeof v);
        return float(std::int32_t(v));
    }

    void sample(int sx, int sy, Samples& s, int i) const {
        const int lx = std::min(sx, luma.width - 1);
        const int ly = std::min(sy, luma.height - 1);
        const int cx = std::min(sx / 2, chroma.width - 1);
        const int cy = std::min(sy / 2, chroma.height - 1);
        s.y[i] = at(luma.row(ly), lx) * scale;
        s.cb[i] = at(chroma.row(cy), 2 * cx) * scale;
        s.cr[i] = at(chroma.row(cy), 2 * cx + 1) * scale;
    }

    void run(int sy, int sx0, int n, Samples& s) const {
        const std::byte* l = luma.row(std::min(sy, luma.height - 1)) + std::size_t(sx0) * sizeof(Sample);
        const std::byte* c = chroma.row(std::min(sy / 2, chroma.height - 1)) + std::size_t(sx0) * sizeof(Sample);
        for (int i = 0; i < n; ++i) {
            s.y[i] = at(l, i) * scale;
        }
        // sx0 and n are even: pixels 2j and 2j + 1 share chroma pair j of the run.
        for (int j = 0; j < n / 2; ++j) {
            const float cb = at(c, 2 * j) * scale;
            const float cr = at(c, 2 * j + 1) * scale;
            s.cb[2 * j] = cb;
            s.cb[2 * j + 1] = cb;
            s.cr[2 * j] = cr;
            s.cr[2 * j + 1] = cr;
        }
    }
};

template <typename Sample>
void ingestBiPlanar(const KernelDispatch& d, TextureFormat lumaFormat, TextureFormat chromaFormat, float scale,
                    int rowBegin, int rowEnd) {
    const auto p = d.params<IngestParams>();
    const KernelTexture lumaPlane = d.textures[0];
    const KernelTexture chromaPlane = d.textures[1];
    const KernelTexture out = d.textures[2];
    const IngestArea a = areaOf(d, p, out, rowBegin, rowEnd);
    const YcbcrMatrix m = matrixFor(p.isFullRange != 0, p.isBt601 != 0);
    if (lumaPlane.format == lumaFormat && chromaPlane.format == chromaFormat) {
        const int upright = int(std::min<std::int64_t>({a.sw, lumaPlane.width, 2 * std::int64_t(chromaPlane.width)}));
        ingestYcbcr(a, m, BiPlanarSource<Sample>{lumaPlane, chromaPlane, scale, upright}, out);
        return;
    }
    // Planes of another format: the per-texel read.
    struct Generic {
        const KernelTexture& luma;
        const KernelTexture& chroma;
        int upright = 0;
        void sample(int sx, int sy, Samples& s, int i) const {
            s.y[i] = luma.read(sx, sy)[0];
            const Float4 cbcr = chroma.read(sx / 2, sy / 2);
            s.cb[i] = cbcr[0];
            s.cr[i] = cbcr[1];
        }
        void run(int, int, int, Samples&) const {}
    };
    ingestYcbcr(a, m, Generic{lumaPlane, chromaPlane}, out);
}

// Packed 4:2:2, one texel per pixel pair: Y0 Cb Y1 Cr ('yuvs') or
// Cb Y0 Cr Y1 ('2vuy') in texel channel order.
struct PackedSource {
    const KernelTexture& packed;
    int lumaEven;
    int cb;
    int cr;
    int upright;
    bool eightBit;

    void sample(int sx, int sy, Samples& s, int i) const {
        const int pair = std::min(sx / 2, packed.width - 1);
        const int lumaChannel = lumaEven + ((sx & 1) != 0 ? 2 : 0);
        if (eightBit) {
            const auto* t = reinterpret_cast<const std::uint8_t*>(packed.row(std::min(sy, packed.height - 1))) +
                            std::size_t(pair) * 4;
            s.y[i] = float(std::int32_t(t[lumaChannel])) * k8;
            s.cb[i] = float(std::int32_t(t[cb])) * k8;
            s.cr[i] = float(std::int32_t(t[cr])) * k8;
            return;
        }
        const Float4 t = packed.read(pair, sy);
        s.y[i] = t[lumaChannel];
        s.cb[i] = t[cb];
        s.cr[i] = t[cr];
    }

    void run(int sy, int sx0, int n, Samples& s) const {
        // sx0 and n are even; luma of pixel sx sits at byte 2·sx + lumaEven.
        const auto* t = reinterpret_cast<const std::uint8_t*>(packed.row(std::min(sy, packed.height - 1))) +
                        std::size_t(sx0) * 2;
        for (int i = 0; i < n; ++i) {
            s.y[i] = float(std::int32_t(t[2 * i + lumaEven])) * k8;
        }
        const int cbShift = 8 * cb;
        const int crShift = 8 * cr;
        for (int j = 0; j < n / 2; ++j) {
            const std::uint32_t word = rows::loadWord(t + 4 * j);
            const float cbValue = float(std::int32_t((word >> cbShift) & 0xffu)) * k8;
            const float crValue = float(std::int32_t((word >> crShift) & 0xffu)) * k8;
            s.cb[2 * j] = cbValue;
            s.cb[2 * j + 1] = cbValue;
            s.cr[2 * j] = crValue;
            s.cr[2 * j + 1] = crValue;
        }
    }
};

}  // namespace

void ingestNV12(const KernelDispatch& d, int rowBegin, int rowEnd) {
    ingestBiPlanar<std::uint8_t>(d, TextureFormat::r8, TextureFormat::rg8, k8, rowBegin, rowEnd);
}

// A 10-bit sample sits in the high bits of a 16-bit word and is read as
// that word's unsigned-normalised value, so the 8-bit arithmetic applies.
void ingestP010(const KernelDispatch& d, int rowBegin, int rowEnd) {
    ingestBiPlanar<std::uint16_t>(d, TextureFormat::r16, TextureFormat::rg16, k16, rowBegin, rowEnd);
}

void ingestPacked422(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<IngestParams>();
    const KernelTexture packed = d.textures[0];
    const KernelTexture out = d.textures[1];
    const IngestArea a = areaOf(d, p, out, rowBegin, rowEnd);
    const bool yuvs = p.isYuvs != 0;
    const bool eightBit = packed.format == TextureFormat::rgba8;
    const int upright = eightBit ? int(std::min<std::int64_t>(a.sw, 2 * std::int64_t(packed.width))) : 0;
    const PackedSource source{packed, yuvs ? 0 : 1, yuvs ? 1 : 0, yuvs ? 3 : 2, upright, eightBit};
    ingestYcbcr(a, matrixFor(p.isFullRange != 0, p.isBt601 != 0), source, out);
}

void ingestBGRA(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const auto p = d.params<IngestParams>();
    const KernelTexture picture = d.textures[0];
    KernelTexture out = d.textures[1];
    const IngestArea a = areaOf(d, p, out, rowBegin, rowEnd);
    RgbChunk rgb{};
    for (int y = a.yBegin; y < a.yEnd; ++y) {
        for (int x0 = 0; x0 < a.width; x0 += chunk) {
            const int n = std::min(chunk, a.width - x0);
            if (a.turns == 0) {
                // Columns past the source repeat its last one, as clamped reads do.
                const int sy = int(std::min(std::uint32_t(y), a.sh - 1));
                const int inside = std::clamp(int(a.sw) - x0, 0, n);
                rows::loadRowRgb(picture, sy, x0, inside, rgb.r, rgb.g, rgb.b);
                for (int i = inside; i < n; ++i) {
                    rows::loadRowRgb(picture, sy, int(a.sw) - 1, 1, rgb.r + i, rgb.g + i, rgb.b + i);
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    const kmath::SourceCoord sc =
                        kmath::rotatedSourceCoord(std::uint32_t(x0 + i), std::uint32_t(y), a.sw, a.sh, a.turns);
                    rows::loadRowRgb(picture, int(sc.y), int(sc.x), 1, rgb.r + i, rgb.g + i, rgb.b + i);
                }
            }
            rows::storeRowRgb(out, y, x0, n, rgb.r, rgb.g, rgb.b);
        }
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
