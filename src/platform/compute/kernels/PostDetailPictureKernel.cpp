#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/KernelLanes.h"
#include "platform/compute/kernels/KernelMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {
namespace {

using namespace kmath;
using namespace lanes;

// The record's values clamped once per call, and the hue rotation's
// sine and cosine.
struct PostSettings {
    bool sharpen;
    float sharpness;
    float antiRinging;
    float hudProtect;
    float skinProtect;
    bool picture;
    bool pictureControl;
    float shadowLift;
    float highlightProtect;
    float clarity;
    float vibrance;
    float chromaKeep;
    float gain;
    bool rotateHue;
    float hueCos;
    float hueSin;
    float neutralBalance;
    float lumaKeep;
    float localCompression;
    float temporalStability;
};

PostSettings settingsOf(const PostParams& p) {
    PostSettings s{};
    s.sharpen = p.runCas != 0 && p.sharpness > 0.0001f;
    s.sharpness = clampf(p.sharpness, 0.0f, 1.0f);
    s.antiRinging = clampf(p.antiRinging, 0.0f, 1.0f);
    s.hudProtect = clampf(p.hudProtect, 0.0f, 1.0f);
    s.skinProtect = clampf(p.skinProtect, 0.0f, 1.0f);
    s.picture = p.runPicture != 0;
    s.pictureControl = p.pictureEnabled > 0.5f;
    s.shadowLift = p.shadowLift;
    s.highlightProtect = clampf(p.highlightProtect, 0.0f, 1.0f);
    s.clarity = p.clarity;
    s.vibrance = p.vibrance;
    s.chromaKeep = clampf(p.chromaKeep, 0.0f, 1.0f);
    s.gain = clampf(p.strengthMix, 0.0f, 2.0f);
    s.rotateHue = std::fabs(p.hueShift) > 0.0001f;
    s.hueCos = std::cos(p.hueShift);
    s.hueSin = std::sin(p.hueShift);
    s.neutralBalance = clampf(p.neutralBalance, 0.0f, 1.0f);
    s.lumaKeep = clampf(p.lumaKeep, 0.0f, 1.0f);
    s.localCompression = clampf(p.localCompression, 0.0f, 1.0f);
    s.temporalStability = clampf(p.temporalStability, 0.0f, 1.0f);
    return s;
}

// sRGB decoding of the 256 values an 8-bit texel can hold, so that
// same-size 8-bit reads skip the power function: entry round(c × 255) is
// exact for a channel c read from an 8-bit texture.
struct LinearTable {
    float value[256];

    void fill() {
        for (int i = 0; i < 256; ++i) {
            value[i] = srgbToLinear(float(i) * (1.0f / 255.0f));
        }
    }
};

bool isEightBit(TextureFormat format) {
    return format == TextureFormat::bgra8 || format == TextureFormat::bgra8Srgb || format == TextureFormat::rgba8 ||
           format == TextureFormat::r8 || format == TextureFormat::rg8;
}

// The sharpening weights of one block, from the gamma luma of the centre
// and its four neighbours and the centre's colour: the negative lobe's
// scale and the overshoot allowed past the neighbourhood's range.
struct SharpenWeights {
    Lanes negativeLobe;
    Lanes allowance;
};

[[gnu::always_inline]] inline SharpenWeights sharpenWeights(Lanes sb, Lanes sd, Lanes se, Lanes sf, Lanes sh,
                                                            const Rgb& e, const PostSettings& st) {
    const Lanes spanS = lanesMax(lanesMax(lanesMax(sb, sd), lanesMax(se, sf)), sh) -
                        lanesMin(lanesMin(lanesMin(sb, sd), lanesMin(se, sf)), sh);
    const Lanes orthoDiff = lanesMin(lanesAbs(sb - sh), lanesAbs(sd - sf));
    const Lanes lap = lanesAbs(sb + sd + sf + sh - 4.0f * se);
    // One division for both ratios: within an ulp or so of dividing each.
    const Lanes perSpan = 1.0f / lanesMax(spanS, broadcast(0.001f));
    const Lanes edgeStructure = lanesMax(lanesSmoothstep(0.20f, 0.65f, lap * perSpan),
                                         1.0f - lanesSmoothstep(0.18f, 0.55f, orthoDiff * perSpan));
    const Lanes hudMask = lanesSmoothstep(0.18f, 0.45f, spanS) * edgeStructure;

    const Lanes cb = -0.168736f * e.r - 0.331264f * e.g + 0.5f * e.b + 0.5f;
    const Lanes cr = 0.5f * e.r - 0.418688f * e.g - 0.081312f * e.b + 0.5f;
    const Lanes du = (cb - 0.41f) * (1.0f / 0.11f);
    const Lanes dv = (cr - 0.60f) * (1.0f / 0.10f);
    const Lanes distance = lanesSqrt(du * du + dv * dv);
    const Lanes skinMask = (1.0f - lanesSmoothstep(0.55f, 1.25f, distance)) * lanesSmoothstep(0.08f, 0.20f, se);

    const Lanes effSharp =
        st.sharpness * (1.0f - 0.75f * st.hudProtect * hudMask) * (1.0f - 0.55f * st.skinProtect * skinMask);
    return SharpenWeights{-1.0f / (8.0f - 3.0f * effSharp),
                          (1.0f - st.antiRinging) * 0.06f * (1.0f - st.hudProtect * hudMask)};
}

// Contrast-adaptive sharpening of one channel in linear light from the
// centre (le) and its neighbours, sRGB-encoded.
[[gnu::always_inline]] inline Lanes sharpenChannel(Lanes lb, Lanes ld, Lanes le, Lanes lf, Lanes lh,
                                                   Lanes negativeLobe, Lanes allowance) {
    const Lanes mn = lanesMin(lanesMin(lanesMin(lb, ld), lanesMin(le, lf)), lh);
    const Lanes mx = lanesMax(lanesMax(lanesMax(lb, ld), lanesMax(le, lf)), lh);
    // min(mn, 1 − mx) ≤ mn ≤ mx, so the ratio lies in 0..1 already.
    const Lanes amp = lanesSqrt(lanesMin(mn, 1.0f - mx) / lanesMax(mx, broadcast(1e-7f)));
    const Lanes w = amp * negativeLobe;
    const Lanes lin = (le + (lb + ld + lf + lh) * w) / (1.0f + 4.0f * w);
    // The bounds lie within 0..1, so they also stand for clamping to 0..1.
    return lanesLinearToSrgb(
        lanesClamp(lin, lanesMax(mn - allowance, broadcast(0.0f)), lanesMin(mx + allowance, broadcast(1.0f))));
}

// Picture control, first stage: the luma the processed picture is steered
// to, from its luma and the baseline's.
[[gnu::always_inline]] inline Lanes targetLuma(Lanes lEnh, Lanes lBase, const PostSettings& st) {
    const Lanes lDelta = lEnh - lBase;
    const Lanes compressed = lDelta / (1.0f + lanesAbs(lDelta) * st.localCompression * 4.5f);
    const Lanes shimmerGate = lanesSmoothstep(0.003f, 0.022f, lanesAbs(compressed));
    const Lanes stabilized =
        lanesMix(compressed * shimmerGate, compressed, broadcast(1.0f - st.temporalStability * 0.75f));
    return lanesMix(lanesClamp01(lBase + stabilized), lBase, broadcast(st.lumaKeep * 0.65f));
}

// Second stage: the chroma (hue-rotated, kept, neutralised) around the
// target luma, then the shadow lift; `l` gets the luma from before the lift.
[[gnu::always_inline]] inline Rgb liftedColour(const Rgb& enh, const Rgb& base, Lanes targetL, const PostSettings& st,
                                                Lanes& l) {
    const Lanes lEnh = lumaOf(enh);
    const Lanes lBase = lumaOf(base);
    const Rgb baseChroma = eachChannel([&](Lanes Rgb::*ch) { return base.*ch - lBase; });
    Rgb enhChroma = eachChannel([&](Lanes Rgb::*ch) { return enh.*ch - lEnh; });
    if (st.rotateHue) {
        const Lanes u = -0.14713f * enhChroma.r - 0.28886f * enhChroma.g + 0.43600f * enhChroma.b;
        const Lanes v = 0.61500f * enhChroma.r - 0.51499f * enhChroma.g - 0.10001f * enhChroma.b;
        const Lanes ru = u * st.hueCos - v * st.hueSin;
        const Lanes rv = u * st.hueSin + v * st.hueCos;
        enhChroma = Rgb{1.13983f * rv, -0.39465f * ru - 0.58060f * rv, 2.03211f * ru};
    }
    const Lanes baseSat = largestOf(base) - smallestOf(base);
    const Lanes neutralMask = (1.0f - lanesSmoothstep(0.015f, 0.085f, baseSat)) * st.neutralBalance;
    const float neutralChroma = 1.0f - st.neutralBalance * 0.70f;
    const Rgb c = eachChannel([&](Lanes Rgb::*ch) {
        const Lanes mixed = lanesMix(enhChroma.*ch, baseChroma.*ch, broadcast(st.chromaKeep));
        return lanesClamp01(targetL + lanesMix(mixed, baseChroma.*ch * neutralChroma, neutralMask));
    });
    l = lumaOf(c);
    const Lanes lift = st.shadowLift * ((1.0f - l) * (1.0f - l) * lanesSmoothstep(0.0f, 0.08f, l)) * 0.55f;
    return eachChannel([&](Lanes Rgb::*ch) { return lanesClamp01(c.*ch + lift); });
}

// Blend from the baseline (0) to the processed picture (1) and on to its
// difference from the baseline, within each channel's headroom (2).
[[gnu::always_inline]] inline Rgb strengthMix(const Rgb& c, const Rgb& base, float gain) {
    if (gain == 1.0f) {
        // The processed picture itself (it is within 0..1 already), but
        // for the rounding of adding and taking away the baseline.
        return c;
    }
    if (gain <= 1.0f) {
        return eachChannel([&](Lanes Rgb::*ch) { return lanesClamp01(base.*ch + (c.*ch - base.*ch) * gain); });
    }
    return eachChannel([&](Lanes Rgb::*ch) {
        const Lanes headroom = 2.0f * lanesMin(c.*ch, 1.0f - c.*ch) + 0.25f;
        return lanesClamp01(c.*ch + (c.*ch - base.*ch) * (gain - 1.0f) * lanesClamp01(headroom + 0.35f));
    });
}

// Last stage: highlight shoulder, clarity weighted by the luma from
// before the lift, vibrance, then the strength mix.
[[gnu::always_inline]] inline Rgb finishedColour(Rgb c, Lanes l, const Rgb& base, const PostSettings& st) {
    // Mixing by a zero mask leaves a colour as it is, so blocks wholly
    // below the shoulder skip it.
    const Lanes shoulderMask = lanesSmoothstep(0.60f, 0.98f, largestOf(c)) * st.highlightProtect;
    if (anyLane(shoulderMask != 0.0f)) {
        c = eachChannel([&](Lanes Rgb::*ch) {
            const Lanes over = lanesMax(c.*ch - 0.60f, broadcast(0.0f));
            const Lanes compressedC = c.*ch / (1.0f + st.highlightProtect * 0.65f * over);
            return lanesMix(c.*ch, compressedC, shoulderMask);
        });
    }
    const Lanes clarity = st.clarity * (4.0f * l * (1.0f - l)) * 0.85f;
    c = eachChannel([&](Lanes Rgb::*ch) { return lanesClamp01(c.*ch + (c.*ch - 0.5f) * clarity); });
    const Lanes scale = lanesMax(1.0f + st.vibrance * (1.0f - 0.80f * (largestOf(c) - smallestOf(c))), broadcast(0.0f));
    const Lanes lPost = lumaOf(c);
    c = eachChannel([&](Lanes Rgb::*ch) { return lanesClamp01(lPost + (c.*ch - lPost) * scale); });
    return strengthMix(c, base, st.gain);
}

// Planar R, G, B starting at some entry of a row.
struct Planes {
    const float* r;
    const float* g;
    const float* b;

    Rgb load(int i) const { return Rgb{loadLanes(r + i), loadLanes(g + i), loadLanes(b + i)}; }
    const float* channel(int c) const { return c == 0 ? r : (c == 1 ? g : b); }
};

inline Planes planesOf(const RowPlanes& row, int from) { return Planes{row.r + from, row.g + from, row.b + from}; }

// One value per pixel of a chunk row for the centre and its four
// neighbours: entry i of each is pixel i's.
struct CrossPlane {
    const float* north;
    const float* west;
    const float* centre;
    const float* east;
    const float* south;
};

// What sharpening reads around each pixel of a chunk row: the gamma luma
// and the three linear-light channels of the cross, and the centre colour.
struct CrossRows {
    CrossPlane luma;
    CrossPlane linear[3];
    Planes colour;
};

// A row of the working picture decoded for a column chunk: colour, its
// luma and (when sharpening) its linear-light planes.
struct WorkingRow {
    RowPlanes gamma;
    RowPlanes linear;
    alignas(32) float luma[kRowFloats];
};

// The planes between the stages of one chunk row.
struct StageRows {
    alignas(32) float negativeLobe[kRowFloats];
    alignas(32) float allowance[kRowFloats];
    alignas(32) float target[kRowFloats];
    alignas(32) float lumaBeforeLift[kRowFloats];
    RowPlanes sharpened;
    RowPlanes out;
};

inline void storeLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Each stage runs over the whole chunk row before the next one starts,
// the values between stages kept in row planes: a block's full chain of
// steps is far longer than the processor looks ahead, so running it block
// after block leaves the arithmetic units waiting on each step's latency,
// while a short stage over a row overlaps many blocks' steps.
//
// Sharpening, picture control and strength mix of the chunk row's `count`
// pixels from the cross and the baseline (entry i of `base` is pixel i's),
// into s.out; returns where the finished row lies (a working-picture
// pass-through needs no copy).
Planes shadeRow(const CrossRows& cross, const Planes& base, int count, const PostSettings& settings, StageRows& s) {
    // Local copies: the stores into the stage rows could otherwise alias
    // them, and every block would read the pointers and settings again.
    const CrossRows x = cross;
    const Planes b = base;
    const PostSettings st = settings;
    Planes enh = x.colour;
    if (st.sharpen) {
        for (int i = 0; i < count; i += kLanes) {
            const SharpenWeights w = sharpenWeights(loadLanes(x.luma.north + i), loadLanes(x.luma.west + i),
                                                    loadLanes(x.luma.centre + i), loadLanes(x.luma.east + i),
                                                    loadLanes(x.luma.south + i), x.colour.load(i), st);
            storeLanes(s.negativeLobe + i, w.negativeLobe);
            storeLanes(s.allowance + i, w.allowance);
        }
        RowPlanes& to = st.picture ? s.sharpened : s.out;
        float* const channels[3] = {to.r, to.g, to.b};
        for (int c = 0; c < 3; ++c) {
            const CrossPlane p = x.linear[c];
            float* const into = channels[c];
            for (int i = 0; i < count; i += kLanes) {
                storeLanes(into + i, sharpenChannel(loadLanes(p.north + i), loadLanes(p.west + i),
                                                    loadLanes(p.centre + i), loadLanes(p.east + i),
                                                    loadLanes(p.south + i), loadLanes(s.negativeLobe + i),
                                                    loadLanes(s.allowance + i)));
            }
        }
        enh = planesOf(to, 0);
    }
    if (!st.picture) {
        return enh;
    }
    if (!st.pictureControl) {
        for (int i = 0; i < count; i += kLanes) {
            storeRgb(s.out, i, strengthMix(enh.load(i), b.load(i), st.gain));
        }
        return planesOf(s.out, 0);
    }
    for (int i = 0; i < count; i += kLanes) {
        storeLanes(s.target + i, targetLuma(lumaOf(enh.load(i)), lumaOf(b.load(i)), st));
    }
    for (int i = 0; i < count; i += kLanes) {
        Lanes l;
        storeRgb(s.out, i, liftedColour(enh.load(i), b.load(i), loadLanes(s.target + i), st, l));
        storeLanes(s.lumaBeforeLift + i, l);
    }
    for (int i = 0; i < count; i += kLanes) {
        storeRgb(s.out, i, finishedColour(loadRgb(s.out, i), loadLanes(s.lumaBeforeLift + i), b.load(i), st));
    }
    return planesOf(s.out, 0);
}

// What one call works on: the bound textures, the output region and the
// record's settings.
struct PostPass {
    const KernelTexture& working;
    const KernelTexture& baseline;
    KernelTexture output;
    PostSettings st;
    OutputRows rows;
    bool baselineDirect;
};

// The linear-light planes of a decoded row, from its gamma planes: plane
// by plane through the table for 8-bit pictures, the power
// function otherwise.
void decodeLinear(const RowPlanes& gamma, int count, const LinearTable* table, RowPlanes& linear) {
    if (table == nullptr) {
        for (int i = 0; i < count; ++i) {
            linear.set(i, srgbToLinear(gamma.at(i)));
        }
        return;
    }
    const auto plane = [&](const float* from, float* to) {
        int i = 0;
        for (; i + rows::lanes <= count; i += rows::lanes) {
            const rows::Int8 code = __builtin_convertvector(rows::load8(from + i) * 255.0f + 0.5f, rows::Int8);
            rows::store8(to + i, rows::lookup8(table->value, code));
        }
        for (; i < count; ++i) {
            to[i] = table->value[int(from[i] * 255.0f + 0.5f)];
        }
    };
    plane(gamma.r, linear.r);
    plane(gamma.g, linear.g);
    plane(gamma.b, linear.b);
}

// decodeLinear for the texels (x0 − 1 + i, y) that `gamma` holds, of a
// packed 8-bit picture straight from their bytes through the table.
void decodeLinearRow(const KernelTexture& t, int y, int x0, int count, const RowPlanes& gamma,
                     const LinearTable* table, RowPlanes& linear) {
    const rows::Layout8 layout = rows::layout8(t.format);
    if (table == nullptr || !layout.packed) {
        decodeLinear(gamma, count, table, linear);
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(t.row(std::clamp(y, 0, t.height - 1)));
    const int r = layout.rShift / 8;
    const int g = layout.gShift / 8;
    const int b = layout.bShift / 8;
    const float* const value = table->value;
    rows::clampedRun(
        t.width, x0 - 1, count,
        [&](int first, int n, int at) {
            const std::uint8_t* p = bytes + std::size_t(first) * 4;
            for (int i = 0; i < n; ++i, p += 4) {
                linear.r[at + i] = value[p[r]];
                linear.g[at + i] = value[p[g]];
                linear.b[at + i] = value[p[b]];
            }
        },
        [&](int to, int from) { linear.set(to, linear.at(from)); });
}

// Entries 0 .. count − 1 of `to`, each the blend of two texels of `from`
// (entries first[i] and second[i], the second weighted fraction[i]) as the
// sampler blends along a row; the three channels of an entry together so
// that its taps are read once.
template <int FromLength, int ToLength>
void filterAlongRow(const int* __restrict first, const int* __restrict second, const float* __restrict fraction,
                    int count, const PlanarRow<FromLength>& from, PlanarRow<ToLength>& to) {
    const float* __restrict r = from.r;
    const float* __restrict g = from.g;
    const float* __restrict b = from.b;
    float* __restrict toR = to.r;
    float* __restrict toG = to.g;
    float* __restrict toB = to.b;
    for (int i = 0; i < count; ++i) {
        const int a = first[i];
        const int c = second[i];
        const float fx = fraction[i];
        const float keep = 1.0f - fx;
        toR[i] = r[a] * keep + r[c] * fx;
        toG[i] = g[a] * keep + g[c] * fx;
        toB[i] = b[a] * keep + b[c] * fx;
    }
}

// Entries 0 .. count − 1 of two filtered rows blended into r, g, b as the
// sampler blends rows: top × (1 − fy) + bottom × fy.
template <int Length>
void blendRows(const PlanarRow<Length>& top, const PlanarRow<Length>& bottom, float fy, int count, float* r,
               float* g, float* b) {
    const float keep = 1.0f - fy;
    const auto plane = [&](const float* __restrict upper, const float* __restrict lower, float* __restrict to) {
        for (int i = 0; i < count; ++i) {
            to[i] = upper[i] * keep + lower[i] * fy;
        }
    };
    plane(top.r, bottom.r, r);
    plane(top.g, bottom.g, g);
    plane(top.b, bottom.b, b);
}

// Bilinear samples of an 8-bit baseline of another size at the output's
// pixel centres, a row of a column chunk at a time, as KernelTexture::sample
// takes them (the same positions, snapping and clamping): the chunk's column
// taps are worked out once, each source row is filtered horizontally once
// and kept while the output rows still need it (two output rows share a pair
// of source rows when scaling up by two), and an output row blends two
// filtered rows. 8-bit texels lie in 0..1, so the samples need no clamping.
class ResampledBaseline {
public:
    static bool suits(const KernelTexture& t) { return rows::layout8(t.format).packed && t.width > 0 && t.height > 0; }

    explicit ResampledBaseline(const KernelTexture& baseline) : baseline_(baseline) {}

    // The columns x0 .. x0 + chunk − 1 of the output; false when their taps
    // spread over more source texels than a row holds here (shrinking by
    // more than four), which leaves them to the per-pixel sampler.
    bool columns(const OutputRows& out, int x0, int chunk) {
        chunk_ = chunk;
        for (int i = 0; i < chunk; ++i) {
            const rows::BilinearTap t = rows::bilinearTap(out.u(x0 + i), baseline_.width);
            first_[i] = t.first;
            second_[i] = t.second;
            fraction_[i] = t.fraction;
        }
        spanStart_ = first_[0];
        span_ = second_[chunk - 1] - spanStart_ + 1;
        for (int i = 0; i < chunk; ++i) {
            first_[i] -= spanStart_;
            second_[i] -= spanStart_;
        }
        for (Filtered& f : filtered_) {
            f.sourceRow = -1;
        }
        findWindows();
        return span_ <= kMaxSpan;
    }

    // The samples of the output row at normalised height v into entries
    // 1 .. chunk of `base`, where the block loop reads them.
    void row(float v, RowPlanes& base) {
        const rows::BilinearTap t = rows::bilinearTap(v, baseline_.height);
        const Filtered& top = filtered(t.first);
        if (t.fraction == 0.0f) {
            std::memcpy(base.r + 1, top.row.r, sizeof(float) * std::size_t(chunk_));
            std::memcpy(base.g + 1, top.row.g, sizeof(float) * std::size_t(chunk_));
            std::memcpy(base.b + 1, top.row.b, sizeof(float) * std::size_t(chunk_));
            padLastBlock(base);
            return;
        }
        const Filtered& bottom = filtered(t.second);
        blendRows(top.row, bottom.row, t.fraction, chunk_, base.r + 1, base.g + 1, base.b + 1);
        padLastBlock(base);
    }

private:
    // The lanes of the last block past the chunk repeat its last sample
    // (they are computed, never stored).
    void padLastBlock(RowPlanes& base) const {
        for (int i = chunk_ + 1; i <= chunk_ + kLanes; ++i) {
            base.set(i, base.at(chunk_));
        }
    }

    static constexpr int kMaxSpan = 4 * kChunk + 8;
    static constexpr int kBlocks = kChunk / rows::lanes;

    // When scaling up, every block of eight columns takes its taps from
    // eight neighbouring source texels: the block's first texel and each
    // lane's two taps from there, so that the horizontal filter works a
    // block at a time from one load and two permutations.
    void findWindows() {
        windowed_ = span_ + rows::lanes <= kMaxSpan;
        const int blocks = (chunk_ + rows::lanes - 1) / rows::lanes;
        for (int g = 0; g < blocks && windowed_; ++g) {
            const int start = first_[g * rows::lanes];
            blockStart_[g] = start;
            for (int k = 0; k < rows::lanes; ++k) {
                const int i = std::min(g * rows::lanes + k, chunk_ - 1);
                if (second_[i] - start >= rows::lanes) {
                    windowed_ = false;
                    break;
                }
                firstLane_[g][k] = first_[i] - start;
                secondLane_[g][k] = second_[i] - start;
                blockFraction_[g][k] = fraction_[i];
            }
        }
    }

    struct Filtered {
        int sourceRow;
        PlanarRow<kChunk> row;
    };

    // Source row y filtered horizontally, from the two kept rows (keyed by
    // the row's parity) or decoded now.
    const Filtered& filtered(int y) {
        Filtered& slot = filtered_[y & 1];
        if (slot.sourceRow == y) {
            return slot;
        }
        slot.sourceRow = y;
        if (windowed_) {
            // A block's load reaches up to eight texels past the span.
            rows::loadRowRgb(baseline_, y, spanStart_, span_ + rows::lanes, source_.r, source_.g, source_.b);
            const int blocks = (chunk_ + rows::lanes - 1) / rows::lanes;
            const auto filter = [&](const float* from, float* to) {
                for (int g = 0; g < blocks; ++g) {
                    const rows::Vec8 texels = rows::load8(from + blockStart_[g]);
                    const rows::Vec8 fx = blockFraction_[g];
                    rows::store8(to + g * rows::lanes, __builtin_shuffle(texels, firstLane_[g]) * (1.0f - fx) +
                                                           __builtin_shuffle(texels, secondLane_[g]) * fx);
                }
            };
            filter(source_.r, slot.row.r);
            filter(source_.g, slot.row.g);
            filter(source_.b, slot.row.b);
            return slot;
        }
        rows::loadRowRgb(baseline_, y, spanStart_, span_, source_.r, source_.g, source_.b);
        filterAlongRow(first_, second_, fraction_, chunk_, source_, slot.row);
        return slot;
    }

    const KernelTexture& baseline_;
    int chunk_ = 0;
    int spanStart_ = 0;
    int span_ = 0;
    int first_[kChunk];
    int second_[kChunk];
    float fraction_[kChunk];
    Filtered filtered_[2];
    PlanarRow<kMaxSpan> source_;
    bool windowed_ = false;
    int blockStart_[kBlocks];
    rows::Int8 firstLane_[kBlocks];
    rows::Int8 secondLane_[kBlocks];
    rows::Vec8 blockFraction_[kBlocks];
};

// The baseline at the output's pixels, a row of a column chunk at a time
// into entries 1 .. chunk of a row (whole blocks past the chunk filled):
// decoded straight when it has the output's size, resampled a row at a
// time when it is 8-bit, through the per-pixel sampler otherwise.
class BaselineRows {
public:
    explicit BaselineRows(const PostPass& pass)
        : pass_(pass),
          resampled_(pass.baseline),
          resample_(pass.st.picture && !pass.baselineDirect && ResampledBaseline::suits(pass.baseline)) {}

    void columns(int x0, int chunk) {
        x0_ = x0;
        chunk_ = chunk;
        rowsResampled_ = resample_ && resampled_.columns(pass_.rows, x0, chunk);
    }

    void row(int y, RowPlanes& base) {
        if (!pass_.st.picture) {
            return;
        }
        if (pass_.baselineDirect) {
            const int decoded = chunk_ + 2 + kLanes;
            rows::prefetchTexels(pass_.baseline, y + 2, x0_ - 1, decoded);
            decodeRow(pass_.baseline, y, x0_, decoded, base);
        } else if (rowsResampled_) {
            resampled_.row(pass_.rows.v(y), base);
        } else {
            for (int i = 0; i < chunk_ + kLanes; ++i) {
                const int x = pass_.rows.column(x0_, i);
                base.set(i + 1, clamp01(pass_.baseline.sample(pass_.rows.u(x), pass_.rows.v(y))));
            }
        }
    }

private:
    const PostPass& pass_;
    ResampledBaseline resampled_;
    bool resample_;
    bool rowsResampled_ = false;
    int x0_ = 0;
    int chunk_ = 0;
};

// Same-size working picture: every read is a texel centre. Rows are decoded
// once per column chunk and rolled down the band; the cross of a pixel is
// its row's neighbouring entries and the rows above and below.
void postSameSize(PostPass& pass) {
    const PostSettings& st = pass.st;
    LinearTable table;
    const LinearTable* exactTable = nullptr;
    if (st.sharpen && isEightBit(pass.working.format)) {
        table.fill();
        exactTable = &table;
    }
    WorkingRow rowsOf[3];
    RowPlanes base;
    StageRows stages;
    BaselineRows baseline(pass);
    for (int x0 = 0; x0 < pass.rows.width; x0 += kChunk) {
        const int chunk = std::min(kChunk, pass.rows.width - x0);
        baseline.columns(x0, chunk);
        const int decoded = chunk + 2 + kLanes;
        int slot[3] = {0, 1, 2};  // north, centre, south
        const auto decode = [&](int s, int y) {
            WorkingRow& row = rowsOf[s];
            rows::prefetchTexels(pass.working, y + 2, x0 - 1, decoded);
            decodeRow(pass.working, y, x0, decoded, row.gamma);
            if (st.sharpen) {
                int i = 0;
                for (; i + kLanes <= decoded; i += kLanes) {
                    storeLanes(row.luma + i, lumaOf(loadRgb(row.gamma, i)));
                }
                for (; i < decoded; ++i) {
                    row.luma[i] = kmath::luma(row.gamma.at(i));
                }
                decodeLinearRow(pass.working, y, x0, decoded, row.gamma, exactTable, row.linear);
            }
        };
        if (st.sharpen) {
            decode(slot[0], pass.rows.rowBegin - 1);
            decode(slot[2], pass.rows.rowBegin + 1);
        }
        for (int y = pass.rows.rowBegin; y < pass.rows.rowEnd; ++y) {
            if (st.sharpen && y > pass.rows.rowBegin) {
                const int freed = slot[0];
                slot[0] = slot[1];
                slot[1] = slot[2];
                slot[2] = freed;
                decode(slot[2], y + 1);
            } else {
                decode(slot[1], y);
            }
            rows::prefetchTexels(pass.output, y + 1, x0, chunk, true);
            baseline.row(y, base);
            const WorkingRow& north = rowsOf[slot[0]];
            const WorkingRow& centre = rowsOf[slot[1]];
            const WorkingRow& south = rowsOf[slot[2]];
            CrossRows cross;
            cross.luma = {north.luma + 1, centre.luma, centre.luma + 1, centre.luma + 2, south.luma + 1};
            const Planes n = planesOf(north.linear, 1);
            const Planes c = planesOf(centre.linear, 0);
            const Planes s = planesOf(south.linear, 1);
            for (int ch = 0; ch < 3; ++ch) {
                cross.linear[ch] = {n.channel(ch), c.channel(ch), c.channel(ch) + 1, c.channel(ch) + 2, s.channel(ch)};
            }
            cross.colour = planesOf(centre.gamma, 1);
            const Planes done = shadeRow(cross, planesOf(base, 1), chunk, st, stages);
            rows::storeRowRgb(pass.output, y, x0, chunk, done.r, done.g, done.b);
        }
    }
}

// The five samples of a pixel's cross in a working picture of another size.
enum CrossTap { north, west, centre, east, south, crossTaps };

// Bilinear samples of an 8-bit working picture of another size at the
// output's pixel centres (and, when sharpening, one working texel north,
// west, east and south of them), a row of a column chunk at a time, as
// KernelTexture::sample takes them (the same taps, snapping and order of
// blending): the column taps of the three horizontal positions are worked
// out once per chunk, each working row is filtered along the row once while
// the output rows still need it, and each sample row blends two filtered
// rows. 8-bit texels lie in 0..1, so the samples need no clamping.
class ResampledWorking {
public:
    static bool suits(const KernelTexture& t) { return ResampledBaseline::suits(t); }

    ResampledWorking(const KernelTexture& working, bool cross)
        : working_(working), cross_(cross), texelV_(1.0f / float(working.height)) {}

    // The columns x0 .. x0 + count − 1 of the output (count a whole number
    // of blocks; columns past the output repeat its last one); false when
    // their taps spread over more working texels than a row holds here
    // (shrinking by more than four).
    bool columns(const OutputRows& out, int x0, int count) {
        count_ = count;
        const float texelU = 1.0f / float(working_.width);
        const float shift[3] = {0.0f, -texelU, texelU};
        for (int side = 0; side < (cross_ ? 3 : 1); ++side) {
            for (int i = 0; i < count; ++i) {
                const rows::BilinearTap t = rows::bilinearTap(out.u(out.column(x0, i)) + shift[side], working_.width);
                taps_[side].first[i] = t.first;
                taps_[side].second[i] = t.second;
                taps_[side].fraction[i] = t.fraction;
            }
        }
        // The west taps start furthest left, the east ones end furthest
        // right; the taps are kept relative to the span's start.
        spanStart_ = taps_[cross_ ? 1 : 0].first[0];
        span_ = taps_[cross_ ? 2 : 0].second[count - 1] - spanStart_ + 1;
        for (int side = 0; side < (cross_ ? 3 : 1); ++side) {
            for (int i = 0; i < count; ++i) {
                taps_[side].first[i] -= spanStart_;
                taps_[side].second[i] -= spanStart_;
            }
        }
        for (Filtered& f : filtered_) {
            f.sourceRow = -1;
        }
        return span_ <= kMaxSpan;
    }

    // The samples of the output row at normalised height v: entry i of
    // colour[tap] is column x0 + i's.
    void row(float v, RowPlanes (&colour)[crossTaps]) {
        const rows::BilinearTap c = rows::bilinearTap(v, working_.height);
        const Filtered& top = filtered(c.first);
        const Filtered& bottom = filtered(c.second);
        blend(top.row[0], bottom.row[0], c.fraction, colour[centre]);
        if (!cross_) {
            return;
        }
        blend(top.row[1], bottom.row[1], c.fraction, colour[west]);
        blend(top.row[2], bottom.row[2], c.fraction, colour[east]);
        const rows::BilinearTap n = rows::bilinearTap(v - texelV_, working_.height);
        blend(filtered(n.first).row[0], filtered(n.second).row[0], n.fraction, colour[north]);
        const rows::BilinearTap s = rows::bilinearTap(v + texelV_, working_.height);
        blend(filtered(s.first).row[0], filtered(s.second).row[0], s.fraction, colour[south]);
    }

private:
    static constexpr int kMaxSpan = 4 * kChunk + 8;
    // One output row's samples reach over at most six neighbouring working
    // rows (the centre's pair and up to two more each way), so rows keyed
    // by the low three bits of their index never take each other's slot.
    static constexpr int kSlots = 8;

    struct Taps {
        int first[kChunk];
        int second[kChunk];
        float fraction[kChunk];
    };

    // A working row filtered at the centre, west and east columns.
    struct Filtered {
        int sourceRow;
        RowPlanes row[3];
    };

    // A zero weight leaves the top row exactly, as in the sampler.
    void blend(const RowPlanes& top, const RowPlanes& bottom, float fy, RowPlanes& to) const {
        blendRows(top, bottom, fy, count_, to.r, to.g, to.b);
    }

    const Filtered& filtered(int y) {
        Filtered& slot = filtered_[y & (kSlots - 1)];
        if (slot.sourceRow == y) {
            return slot;
        }
        slot.sourceRow = y;
        rows::loadRowRgb(working_, y, spanStart_, span_, source_.r, source_.g, source_.b);
        for (int side = 0; side < (cross_ ? 3 : 1); ++side) {
            const Taps& t = taps_[side];
            filterAlongRow(t.first, t.second, t.fraction, count_, source_, slot.row[side]);
        }
        return slot;
    }

    const KernelTexture& working_;
    bool cross_;
    float texelV_;
    int count_ = 0;
    int spanStart_ = 0;
    int span_ = 0;
    Taps taps_[3];  // centre, west, east
    Filtered filtered_[kSlots];
    PlanarRow<kMaxSpan> source_;
};

// A working picture of another size: each pixel samples at the output's
// coordinates, its neighbours one working texel away; the samples are
// taken a row at a time and decoded to linear light a block at a time.
void postResampled(PostPass& pass) {
    const PostSettings& st = pass.st;
    const KernelTexture& working = pass.working;
    const float texelU = 1.0f / float(working.width);
    const float texelV = 1.0f / float(working.height);
    RowPlanes colour[crossTaps];
    RowPlanes linear[crossTaps];
    alignas(32) float luma[crossTaps][kRowFloats];
    RowPlanes base;
    StageRows stages;
    BaselineRows baseline(pass);
    const bool rowSampling = ResampledWorking::suits(working);
    ResampledWorking resampled(working, st.sharpen);
    for (int x0 = 0; x0 < pass.rows.width; x0 += kChunk) {
        const int chunk = std::min(kChunk, pass.rows.width - x0);
        // Whole blocks: the lanes past the chunk are computed, not stored.
        const int count = (chunk + kLanes - 1) / kLanes * kLanes;
        baseline.columns(x0, chunk);
        const bool sampledRows = rowSampling && resampled.columns(pass.rows, x0, count);
        for (int y = pass.rows.rowBegin; y < pass.rows.rowEnd; ++y) {
            const float v = pass.rows.v(y);
            if (sampledRows) {
                resampled.row(v, colour);
            } else {
                for (int i = 0; i < count; ++i) {
                    const float u = pass.rows.u(pass.rows.column(x0, i));
                    colour[centre].set(i, clamp01(working.sample(u, v)));
                    if (st.sharpen) {
                        colour[north].set(i, clamp01(working.sample(u, v - texelV)));
                        colour[west].set(i, clamp01(working.sample(u - texelU, v)));
                        colour[east].set(i, clamp01(working.sample(u + texelU, v)));
                        colour[south].set(i, clamp01(working.sample(u, v + texelV)));
                    }
                }
            }
            if (st.sharpen) {
                for (int k = 0; k < crossTaps; ++k) {
                    for (int i = 0; i < count; i += kLanes) {
                        const Rgb c = loadRgb(colour[k], i);
                        storeLanes(luma[k] + i, lumaOf(c));
                        storeRgb(linear[k], i,
                                 eachChannel([&](Lanes Rgb::*ch) { return lanesSrgbToLinear(c.*ch); }));
                    }
                }
            }
            baseline.row(y, base);
            CrossRows cross;
            cross.luma = {luma[north], luma[west], luma[centre], luma[east], luma[south]};
            for (int ch = 0; ch < 3; ++ch) {
                cross.linear[ch] = {planesOf(linear[north], 0).channel(ch), planesOf(linear[west], 0).channel(ch),
                                    planesOf(linear[centre], 0).channel(ch), planesOf(linear[east], 0).channel(ch),
                                    planesOf(linear[south], 0).channel(ch)};
            }
            cross.colour = planesOf(colour[centre], 0);
            const Planes done = shadeRow(cross, planesOf(base, 1), chunk, st, stages);
            rows::storeRowRgb(pass.output, y, x0, chunk, done.r, done.g, done.b);
        }
    }
}

}  // namespace

void postDetailPicture(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const KernelTexture& working = d.textures[0];
    const KernelTexture& baseline = d.textures[1];
    const KernelTexture& output = d.textures[2];
    PostPass pass{working,
                  baseline,
                  output,
                  settingsOf(d.params<PostParams>()),
                  outputRows(d, output, rowBegin, rowEnd),
                  sameSize(baseline, output)};
    if (pass.rows.empty()) {
        return;
    }
    if (sameSize(working, output)) {
        postSameSize(pass);
    } else {
        postResampled(pass);
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
