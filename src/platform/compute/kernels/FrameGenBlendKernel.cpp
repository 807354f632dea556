#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/KernelMath.h"
#include "platform/compute/kernels/KernelRows.h"
#include "platform/compute/kernels/PlanarRow.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {
namespace {

constexpr float k8 = 1.0f / 255.0f;

// The sRGB curves for 8-bit pictures as tables: the decoding of every code,
// and the encoding of a linear value straight to the code an 8-bit target
// stores for it: the code at the start of one of 4096 steps of the linear
// range, raised by one when the value reaches the next code's first value
// (no step spans more than one code boundary; the curve's steepest slope
// is 12.92 × 255 codes per unit). Built from the shared curves on first
// use (not at load: this code may be built for an instruction set the
// processor lacks) and never written again.
constexpr int encodeSteps = 4096;

struct SrgbTables8 {
    std::array<float, 256> decode{};
    std::array<float, 257> codeStart{};
    std::array<std::uint8_t, encodeSteps + 1> coarseCode{};
};

std::uint8_t storedCode(float linear) { return KernelTexture::unorm8(kmath::linearToSrgb(linear)); }

SrgbTables8 buildSrgbTables8() {
    SrgbTables8 t;
    for (int i = 0; i < 256; ++i) {
        t.decode[std::size_t(i)] = kmath::srgbToLinear(float(i) * k8);
    }
    // Positive floats order like their bit patterns: bisect those.
    for (int k = 1; k < 256; ++k) {
        std::uint32_t lo = 0;
        std::uint32_t hi = std::bit_cast<std::uint32_t>(1.0f);
        while (hi - lo > 1) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            (storedCode(std::bit_cast<float>(mid)) >= k ? hi : lo) = mid;
        }
        t.codeStart[std::size_t(k)] = std::bit_cast<float>(hi);
    }
    t.codeStart[256] = INFINITY;
    for (int i = 0; i <= encodeSteps; ++i) {
        t.coarseCode[std::size_t(i)] = storedCode(float(i) / float(encodeSteps));
    }
    return t;
}

const SrgbTables8& srgb8() {
    static const SrgbTables8 tables = buildSrgbTables8();
    return tables;
}

// linearToSrgb of a linear value as an 8-bit target will store it.
float encodeTo8Bit(const SrgbTables8& t, float linear) {
    // Values up to 0 (and NaN) store 0, values from 1 on store 255.
    const float l = linear > 0.0f ? (linear < 1.0f ? linear : 1.0f) : 0.0f;
    int code = t.coarseCode[std::size_t(l * float(encodeSteps))];
    code += l >= t.codeStart[std::size_t(code + 1)] ? 1 : 0;
    return float(code) * k8;
}

bool stores8Bit(TextureFormat format) {
    return format == TextureFormat::bgra8 || format == TextureFormat::bgra8Srgb || format == TextureFormat::rgba8 ||
           format == TextureFormat::r8 || format == TextureFormat::rg8;
}

struct BlendSettings {
    float alpha;
    float tol;
    float hudProtect;
    bool autoHud;
    bool haloGuard;
    bool edgeLock;  // the static-edge lock needs the current frame's neighbours
};

// The weight arithmetic for one pixel (float) or eight side by side (Vec8),
// written once over these.
using rows::Vec8;

inline float absOf(float v) { return std::fabs(v); }
inline Vec8 absOf(Vec8 v) { return rows::abs8(v); }
inline float larger(float a, float b) { return std::max(a, b); }
inline Vec8 larger(Vec8 a, Vec8 b) { return rows::max8(a, b); }
inline float smaller(float a, float b) { return std::min(a, b); }
inline Vec8 smaller(Vec8 a, Vec8 b) { return rows::min8(a, b); }
inline float clampTo(float x, float lo, float hi) { return kmath::clampf(x, lo, hi); }
inline Vec8 clampTo(Vec8 x, float lo, float hi) { return rows::clampf(x, lo, hi); }
inline float length2(float x, float y) { return kmath::length2(x, y); }
inline Vec8 length2(Vec8 x, Vec8 y) { return rows::sqrt8(x * x + y * y); }
inline float smoothstep(float e0, float e1, float x) { return kmath::smoothstepf(e0, e1, x); }
inline Vec8 smoothstep(float e0, float e1, Vec8 x) {
    const Vec8 t = rows::clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
template <typename V>
V all(float v) {
    return V{} + v;
}

// The previous frame's weight at a pixel; 0 passes the current frame
// through. `at` gives lumas around the pixel at whole-pixel offsets:
// at.current(dx, dy) and at.previous(dx, dy). Every term is computed and
// the pass-through cases selected at the end, so that eight pixels can go
// side by side; only the static-edge lock's reads depend on the settings.
template <typename V, typename Lumas>
[[gnu::always_inline]] inline V previousWeight(const BlendSettings& s, const Lumas& at) {
    const V lumaCurr = at.current(0, 0);
    const V localDiff = absOf(lumaCurr - at.previous(0, 0));
    // Motion ring: the luma change 12 pixels away on each side.
    const V dN = absOf(at.current(0, -12) - at.previous(0, -12));
    const V dS = absOf(at.current(0, 12) - at.previous(0, 12));
    const V dW = absOf(at.current(-12, 0) - at.previous(-12, 0));
    const V dE = absOf(at.current(12, 0) - at.previous(12, 0));
    const V ringMean = (localDiff + dN + dS + dW + dE) * 0.20f;

    // Static interface detail stays with the current frame.
    V hudGuard = all<V>(1.0f);
    if (s.edgeLock) {
        const V n = at.current(0, -1);
        const V so = at.current(0, 1);
        const V w = at.current(-1, 0);
        const V e = at.current(1, 0);
        const V hudSpan = larger(larger(larger(lumaCurr, n), larger(so, w)), e) -
                          smaller(smaller(smaller(lumaCurr, n), smaller(so, w)), e);
        V autoLock = all<V>(0.0f);
        if (s.autoHud) {
            const V nw = at.current(-1, -1);
            const V ne = at.current(1, -1);
            const V sw = at.current(-1, 1);
            const V se = at.current(1, 1);
            const V sobelX = (ne + 2.0f * e + se) - (nw + 2.0f * w + sw);
            const V sobelY = (sw + 2.0f * so + se) - (nw + 2.0f * n + ne);
            const V staticPersist = 1.0f - smoothstep(0.008f, 0.045f, localDiff);
            autoLock = smoothstep(0.18f, 0.50f, length2(sobelX, sobelY)) * staticPersist;
        }
        hudGuard = 1.0f - larger(s.hudProtect * smoothstep(0.14f, 0.34f, hudSpan), autoLock);
    }

    // Disocclusion halos: the ring changes unevenly across the pixel.
    const V haloGuard = s.haloGuard ? 1.0f - 0.80f * smoothstep(0.06f, 0.22f, absOf(dN - dS) + absOf(dW - dE))
                                    : all<V>(1.0f);
    const V motionGuard = 1.0f - smoothstep(s.tol, 2.0f * s.tol, localDiff);
    const V weight = clampTo(s.alpha * hudGuard * haloGuard * motionGuard, 0.0f, 0.50f);
    // Still pixels, and pixels in too much motion around them, pass through.
    return (localDiff < all<V>(0.0125f)) | (ringMean > all<V>(s.tol)) ? all<V>(0.0f) : weight;
}

// Reads of one input at whole-pixel offsets from an output pixel, through
// the sampler (the input may differ in size from the output) or, when the
// sizes match and the offsets land on texel centres, as clamped texel reads,
// which give exactly what the sampler would.
class PixelReader {
public:
    PixelReader(const KernelTexture& texture, int outWidth, int outHeight)
        : texture_(texture),
          direct_(texture.width == outWidth && texture.height == outHeight),
          outWidth_(float(outWidth)),
          outHeight_(float(outHeight)) {}

    Float4 at(int x, int y, int dx = 0, int dy = 0) const {
        if (direct_) {
            return kmath::clamp01(texture_.read(x + dx, y + dy));
        }
        const float u = (float(x) + 0.5f) / outWidth_ + float(dx) / outWidth_;
        const float v = (float(y) + 0.5f) / outHeight_ + float(dy) / outHeight_;
        return kmath::clamp01(texture_.sample(u, v));
    }

private:
    const KernelTexture& texture_;
    bool direct_;
    float outWidth_;
    float outHeight_;
};

struct SampledLumas {
    const PixelReader& currentFrame;
    const PixelReader& previousFrame;
    int x;
    int y;
    float currentCentre;
    float previousCentre;

    float current(int dx, int dy) const {
        return dx == 0 && dy == 0 ? currentCentre : kmath::luma(currentFrame.at(x, y, dx, dy));
    }
    float previous(int dx, int dy) const {
        return dx == 0 && dy == 0 ? previousCentre : kmath::luma(previousFrame.at(x, y, dx, dy));
    }
};

// The scene-cut and whip-pan verdict: a frame statistic over nine fixed
// anchors, the same for every pixel of the frame.
bool frameIsCut(const KernelTexture& current, const KernelTexture& previous) {
    float sum = 0.0f;
    float sumSquares = 0.0f;
    int jumps = 0;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const float u = 0.20f + 0.30f * float(i);
            const float v = 0.20f + 0.30f * float(j);
            const float ad = std::fabs(kmath::luma(kmath::clamp01(current.sample(u, v))) -
                                       kmath::luma(kmath::clamp01(previous.sample(u, v))));
            sum += ad;
            sumSquares += ad * ad;
            jumps += ad > 0.20f ? 1 : 0;
        }
    }
    const float mean = sum / 9.0f;
    const float variance = std::fmax(sumSquares / 9.0f - mean * mean, 0.0f);
    return mean > 0.16f || jumps >= 5 || (mean > 0.095f && variance > 0.0085f);
}

// linearToSrgb, through the tables when given (for an 8-bit target).
[[gnu::always_inline]] inline Float4 encode(Float4 linear, const SrgbTables8* to8Bit) {
    if (to8Bit != nullptr) {
        return Float4{encodeTo8Bit(*to8Bit, linear[0]), encodeTo8Bit(*to8Bit, linear[1]),
                      encodeTo8Bit(*to8Bit, linear[2]), 1.0f};
    }
    return kmath::opaque(kmath::linearToSrgb(linear));
}

// Any inputs: every read goes through PixelReader.
void blendSampledRows(const KernelDispatch& d, const BlendSettings& s, int rowBegin, int rowEnd, int width) {
    KernelTexture out = d.textures[2];
    const PixelReader current(d.textures[0], out.width, out.height);
    const PixelReader previous(d.textures[1], out.width, out.height);
    const SrgbTables8* to8Bit = stores8Bit(out.format) ? &srgb8() : nullptr;
    for (int y = rowBegin; y < rowEnd; ++y) {
        for (int x = 0; x < width; ++x) {
            const Float4 curr = current.at(x, y);
            const Float4 prev = previous.at(x, y);
            const float wPrev =
                previousWeight<float>(s, SampledLumas{current, previous, x, y, kmath::luma(curr), kmath::luma(prev)});
            if (wPrev <= 0.0f) {
                out.write(x, y, kmath::opaque(curr));
                continue;
            }
            out.write(x, y, encode(kmath::mix(kmath::srgbToLinear(curr), kmath::srgbToLinear(prev), wPrev), to8Bit));
        }
    }
}

// Inputs of the output's size: every read lands on a texel centre, so the
// rows are read whole (clamp-to-edge, clamped to 0..1 as the sampler's
// results are). Lumas are computed a row segment at a time, with the ring
// and neighbour offsets as indexes into them.
constexpr int segment = 256;
constexpr int ring = 12;
constexpr int bufferLength = segment + 2 * ring;

using RowScratch = PlanarRow<bufferLength>;

// Lumas of one frame's rows over a segment of columns and 12 more on each
// side. Each output row wants rows up to 12 away, so the last 25 rows are
// kept and every row is computed once per segment of a band.
class LumaWindow {
public:
    LumaWindow(const KernelTexture& texture, RowScratch& scratch) : texture_(texture), scratch_(scratch) {}

    void startSegment(int x0, int count) {
        x0_ = x0;
        count_ = count;
        std::fill(std::begin(rowOfSlot_), std::end(rowOfSlot_), noRow);
    }

    const float* row(int y) {
        const int slot = ((y % window) + window) % window;
        float* lumas = lumas_[slot];
        if (rowOfSlot_[slot] != y) {
            const int length = count_ + 2 * ring;
            rows::loadRowRgb(texture_, y, x0_ - ring, length, scratch_.r, scratch_.g, scratch_.b);
            for (int i = 0; i < length; ++i) {
                lumas[i] = 0.2126f * scratch_.r[i] + 0.7152f * scratch_.g[i] + 0.0722f * scratch_.b[i];
            }
            // Eight-wide reads near the end of a short segment pass its end.
            std::fill(lumas + length, lumas + bufferLength, 0.0f);
            rowOfSlot_[slot] = y;
        }
        return lumas;
    }

private:
    static constexpr int window = 2 * ring + 1;
    static constexpr int noRow = std::numeric_limits<int>::min();

    const KernelTexture& texture_;
    RowScratch& scratch_;
    int x0_ = 0;
    int count_ = 0;
    int rowOfSlot_[window] = {};
    alignas(32) float lumas_[window][bufferLength];
};

// The lumas around eight neighbouring pixels of a segment, from i on.
struct SegmentLumas {
    // Rows y − 12, y − 1, y, y + 1 and y + 12 of the current frame and rows
    // y − 12, y and y + 12 of the previous one, from 12 columns before the
    // segment on.
    const float* const* currentRows;
    const float* const* previousRows;
    int i;

    static int rowIndex(int dy) { return dy == -ring ? 0 : dy == -1 ? 1 : dy == 0 ? 2 : dy == 1 ? 3 : 4; }
    Vec8 current(int dx, int dy) const { return rows::load8(currentRows[rowIndex(dy)] + ring + i + dx); }
    Vec8 previous(int dx, int dy) const { return rows::load8(previousRows[rowIndex(dy) / 2] + ring + i + dx); }
};

// encode(mix(decode(curr), decode(prev), w)) of one channel of eight
// pixels of 8-bit pictures (whole codes) into an 8-bit target: the table
// look-ups a lane each, the arithmetic on whole vectors.
Vec8 blend8Bit(const SrgbTables8& t, Vec8 curr, Vec8 prev, Vec8 w) {
    const auto code = [](Vec8 v) { return __builtin_convertvector(v * 255.0f + 0.5f, rows::Int8); };
    const Vec8 currLinear = rows::lookup8(t.decode.data(), code(curr));
    const Vec8 prevLinear = rows::lookup8(t.decode.data(), code(prev));
    const Vec8 linear = currLinear + (prevLinear - currLinear) * w;
    // encodeTo8Bit: values up to 0 (and NaN) store 0, values from 1 on 255.
    const Vec8 l = linear > 0.0f ? (linear < 1.0f ? linear : rows::splat8(1.0f)) : rows::splat8(0.0f);
    const rows::Int8 step = __builtin_convertvector(l * float(encodeSteps), rows::Int8);
    Vec8 stored;
    for (int lane = 0; lane < rows::lanes; ++lane) {
        const int coarse = t.coarseCode[std::size_t(step[lane])];
        stored[lane] = float(coarse + (l[lane] >= t.codeStart[std::size_t(coarse + 1)] ? 1 : 0));
    }
    return stored * k8;
}

// srgbToLinear, through the table when given (for colours read from an
// 8-bit picture, all whole codes).
Float4 decode(Float4 c, const SrgbTables8* from8Bit) {
    if (from8Bit != nullptr) {
        auto code = [](float v) { return std::size_t(v * 255.0f + 0.5f); };
        const std::array<float, 256>& table = from8Bit->decode;
        return Float4{table[code(c[0])], table[code(c[1])], table[code(c[2])], 1.0f};
    }
    return kmath::srgbToLinear(c);
}

void blendRows(const KernelDispatch& d, const BlendSettings& s, int rowBegin, int rowEnd, int width) {
    const KernelTexture& current = d.textures[0];
    const KernelTexture& previous = d.textures[1];
    KernelTexture out = d.textures[2];
    const SrgbTables8* from8Bit =
        rows::layout8(current.format).packed && rows::layout8(previous.format).packed ? &srgb8() : nullptr;
    const SrgbTables8* to8Bit = stores8Bit(out.format) ? &srgb8() : nullptr;

    RowScratch scratch;
    LumaWindow currentLumas(current, scratch);
    LumaWindow previousLumas(previous, scratch);
    PlanarRow<segment> currentColours;
    PlanarRow<segment> previousColours;
    PlanarRow<segment> result;

    for (int x0 = 0; x0 < width; x0 += segment) {
        const int count = std::min(segment, width - x0);
        currentLumas.startSegment(x0, count);
        previousLumas.startSegment(x0, count);
        for (int y = rowBegin; y < rowEnd; ++y) {
            const float* currentRows[5] = {currentLumas.row(y - ring), nullptr, currentLumas.row(y), nullptr,
                                           currentLumas.row(y + ring)};
            // The one-pixel rows serve only the static-edge lock.
            if (s.edgeLock) {
                currentRows[1] = currentLumas.row(y - 1);
                currentRows[3] = currentLumas.row(y + 1);
            }
            const float* previousRows[3] = {previousLumas.row(y - ring), previousLumas.row(y),
                                            previousLumas.row(y + ring)};
            rows::loadRowRgb(current, y, x0, count, currentColours.r, currentColours.g, currentColours.b);
            rows::loadRowRgb(previous, y, x0, count, previousColours.r, previousColours.g, previousColours.b);
            for (int i = 0; i < count; i += rows::lanes) {
                const Vec8 weights = previousWeight<Vec8>(s, SegmentLumas{currentRows, previousRows, i});
                if (i + rows::lanes <= count) {
                    const rows::Int8 blended = weights > 0.0f;
                    if (rows::noLane(blended)) {
                        // Every pixel of the block passes the current frame through.
                        rows::store8(result.r + i, rows::load8(currentColours.r + i));
                        rows::store8(result.g + i, rows::load8(currentColours.g + i));
                        rows::store8(result.b + i, rows::load8(currentColours.b + i));
                        continue;
                    }
                    if (from8Bit != nullptr && to8Bit != nullptr) {
                        // Whole blocks without a branch per pixel: which pixels
                        // blend follows the picture, not a pattern.
                        const auto channel = [&](const float* curr, const float* prev, float* to) {
                            const Vec8 c = rows::load8(curr + i);
                            rows::store8(to + i,
                                         blended ? blend8Bit(*from8Bit, c, rows::load8(prev + i), weights) : c);
                        };
                        channel(currentColours.r, previousColours.r, result.r);
                        channel(currentColours.g, previousColours.g, result.g);
                        channel(currentColours.b, previousColours.b, result.b);
                        continue;
                    }
                }
                for (int k = i; k < std::min(i + rows::lanes, count); ++k) {
                    const Float4 curr = currentColours.at(k);
                    const float wPrev = weights[k - i];
                    result.set(k, wPrev > 0.0f ? encode(kmath::mix(decode(curr, from8Bit),
                                                                    decode(previousColours.at(k), from8Bit), wPrev),
                                                         to8Bit)
                                                : curr);
                }
            }
            rows::storeRowRgb(out, y, x0, count, result.r, result.g, result.b);
        }
    }
}

bool sameSize(const KernelTexture& a, const KernelTexture& b) { return a.width == b.width && a.height == b.height; }

// The pass leaves the picture as it is: the current frame at each pixel.
void copyCurrent(const KernelDispatch& d, int rowBegin, int rowEnd, int width) {
    const KernelTexture& current = d.textures[0];
    KernelTexture out = d.textures[2];
    if (sameSize(current, out)) {
        PlanarRow<segment> colours;
        for (int y = rowBegin; y < rowEnd; ++y) {
            for (int x0 = 0; x0 < width; x0 += segment) {
                const int count = std::min(segment, width - x0);
                rows::loadRowRgb(current, y, x0, count, colours.r, colours.g, colours.b);
                rows::storeRowRgb(out, y, x0, count, colours.r, colours.g, colours.b);
            }
        }
        return;
    }
    const PixelReader reader(current, out.width, out.height);
    for (int y = rowBegin; y < rowEnd; ++y) {
        for (int x = 0; x < width; ++x) {
            out.write(x, y, kmath::opaque(reader.at(x, y)));
        }
    }
}

}  // namespace

void frameGenBlend(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const KernelTexture& current = d.textures[0];
    const KernelTexture& previous = d.textures[1];
    KernelTexture out = d.textures[2];
    const FrameGenParams p = d.params<FrameGenParams>();

    const int width = std::min(d.gridWidth, out.width);
    rowBegin = std::max(rowBegin, 0);
    rowEnd = std::min(rowEnd, std::min(d.gridHeight, out.height));

    const float alpha = kmath::clampf(p.baseAlpha, 0.0f, 0.50f);
    // Every pixel reaches the same scene-cut verdict, so it is taken once.
    if (!(alpha > 0.0001f) ||
        ((p.flags & frameGenSceneCutGuard) != 0 && frameIsCut(current, previous))) {
        copyCurrent(d, rowBegin, rowEnd, width);
        return;
    }

    BlendSettings s{};
    s.alpha = alpha;
    s.tol = p.motionTolerance > 0.0001f ? kmath::clampf(p.motionTolerance, 0.10f, 0.50f) : 0.18f;
    s.hudProtect = kmath::clampf(p.hudProtect, 0.0f, 1.0f);
    s.autoHud = (p.flags & frameGenAutoHudLock) != 0;
    s.haloGuard = (p.flags & frameGenHaloGuard) != 0;
    s.edgeLock = s.autoHud || s.hudProtect > 0.0f;

    if (sameSize(current, out) && sameSize(previous, out)) {
        blendRows(d, s, rowBegin, rowEnd, width);
    } else {
        blendSampledRows(d, s, rowBegin, rowEnd, width);
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
