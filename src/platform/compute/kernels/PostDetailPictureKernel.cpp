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

// One block of pixels, a lane each: the working picture at the centre and one
// texel north, west, east and south (also decoded to linear light when
// sharpening), and the baseline.
struct Block {
    Rgb e, b, d, f, h;
    Rgb le, lb, ld, lf, lh;
    Rgb base;
};

// Contrast-adaptive sharpening in linear light, held back on interface
// text and graphics and on skin, its overshoot limited by anti-ringing.
Rgb sharpen(const Block& k, const PostSettings& st) {
    const Lanes sb = lumaOf(k.b);
    const Lanes sd = lumaOf(k.d);
    const Lanes se = lumaOf(k.e);
    const Lanes sf = lumaOf(k.f);
    const Lanes sh = lumaOf(k.h);
    const Lanes spanS = lanesMax(lanesMax(lanesMax(sb, sd), lanesMax(se, sf)), sh) -
                        lanesMin(lanesMin(lanesMin(sb, sd), lanesMin(se, sf)), sh);
    const Lanes orthoDiff = lanesMin(lanesAbs(sb - sh), lanesAbs(sd - sf));
    const Lanes lap = lanesAbs(sb + sd + sf + sh - 4.0f * se);
    // One division for both ratios: within an ulp or so of dividing each.
    const Lanes perSpan = 1.0f / lanesMax(spanS, broadcast(0.001f));
    const Lanes edgeStructure = lanesMax(lanesSmoothstep(0.20f, 0.65f, lap * perSpan),
                                         1.0f - lanesSmoothstep(0.18f, 0.55f, orthoDiff * perSpan));
    const Lanes hudMask = lanesSmoothstep(0.18f, 0.45f, spanS) * edgeStructure;

    const Lanes cb = -0.168736f * k.e.r - 0.331264f * k.e.g + 0.5f * k.e.b + 0.5f;
    const Lanes cr = 0.5f * k.e.r - 0.418688f * k.e.g - 0.081312f * k.e.b + 0.5f;
    const Lanes du = (cb - 0.41f) * (1.0f / 0.11f);
    const Lanes dv = (cr - 0.60f) * (1.0f / 0.10f);
    const Lanes distance = lanesSqrt(du * du + dv * dv);
    const Lanes skinMask = (1.0f - lanesSmoothstep(0.55f, 1.25f, distance)) * lanesSmoothstep(0.08f, 0.20f, se);

    const Lanes effSharp =
        st.sharpness * (1.0f - 0.75f * st.hudProtect * hudMask) * (1.0f - 0.55f * st.skinProtect * skinMask);
    const Lanes negativeLobe = -1.0f / (8.0f - 3.0f * effSharp);
    const Lanes allowance = (1.0f - st.antiRinging) * 0.06f * (1.0f - st.hudProtect * hudMask);

    return eachChannel([&](Lanes Rgb::*ch) {
        const Lanes lb = k.lb.*ch, ld = k.ld.*ch, le = k.le.*ch, lf = k.lf.*ch, lh = k.lh.*ch;
        const Lanes mn = lanesMin(lanesMin(lanesMin(lb, ld), lanesMin(le, lf)), lh);
        const Lanes mx = lanesMax(lanesMax(lanesMax(lb, ld), lanesMax(le, lf)), lh);
        const Lanes amp = lanesSqrt(lanesClamp01(lanesMin(mn, 1.0f - mx) / lanesMax(mx, broadcast(1e-7f))));
        const Lanes w = amp * negativeLobe;
        Lanes lin = lanesClamp01((le + (lb + ld + lf + lh) * w) / (1.0f + 4.0f * w));
        lin = lanesClamp(lin, lanesMax(mn - allowance, broadcast(0.0f)), lanesMin(mx + allowance, broadcast(1.0f)));
        return lanesLinearToSrgb(lin);
    });
}

// Tone and colour control of the processed picture against the baseline.
Rgb pictureControl(const Rgb& enh, const Rgb& base, const PostSettings& st) {
    const Lanes lEnh = lumaOf(enh);
    const Lanes lBase = lumaOf(base);
    const Lanes lDelta = lEnh - lBase;
    const Lanes compressed = lDelta / (1.0f + lanesAbs(lDelta) * st.localCompression * 4.5f);
    const Lanes shimmerGate = lanesSmoothstep(0.003f, 0.022f, lanesAbs(compressed));
    const Lanes stabilized =
        lanesMix(compressed * shimmerGate, compressed, broadcast(1.0f - st.temporalStability * 0.75f));
    const Lanes targetL = lanesMix(lanesClamp01(lBase + stabilized), lBase, broadcast(st.lumaKeep * 0.65f));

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
    Rgb c = eachChannel([&](Lanes Rgb::*ch) {
        const Lanes mixed = lanesMix(enhChroma.*ch, baseChroma.*ch, broadcast(st.chromaKeep));
        return lanesClamp01(targetL + lanesMix(mixed, baseChroma.*ch * neutralChroma, neutralMask));
    });

    // Shadow lift.
    const Lanes l = lumaOf(c);
    const Lanes lift = st.shadowLift * ((1.0f - l) * (1.0f - l) * lanesSmoothstep(0.0f, 0.08f, l)) * 0.55f;
    c = eachChannel([&](Lanes Rgb::*ch) { return lanesClamp01(c.*ch + lift); });

    // Highlight shoulder. Mixing by a zero mask leaves a colour as it is,
    // so blocks wholly below the shoulder skip it.
    const Lanes shoulderMask = lanesSmoothstep(0.60f, 0.98f, largestOf(c)) * st.highlightProtect;
    if (anyLane(shoulderMask != 0.0f)) {
        c = eachChannel([&](Lanes Rgb::*ch) {
            const Lanes over = lanesMax(c.*ch - 0.60f, broadcast(0.0f));
            const Lanes compressedC = c.*ch / (1.0f + st.highlightProtect * 0.65f * over);
            return lanesMix(c.*ch, compressedC, shoulderMask);
        });
    }

    // Clarity, weighted by the luma from before the lift.
    const Lanes clarity = st.clarity * (4.0f * l * (1.0f - l)) * 0.85f;
    c = eachChannel([&](Lanes Rgb::*ch) { return lanesClamp01(c.*ch + (c.*ch - 0.5f) * clarity); });

    // Vibrance.
    const Lanes scale = lanesMax(1.0f + st.vibrance * (1.0f - 0.80f * (largestOf(c) - smallestOf(c))), broadcast(0.0f));
    const Lanes lPost = lumaOf(c);
    return eachChannel([&](Lanes Rgb::*ch) { return lanesClamp01(lPost + (c.*ch - lPost) * scale); });
}

// Blend from the baseline (0) to the processed picture (1) and on to its
// difference from the baseline, within each channel's headroom (2).
Rgb strengthMix(const Rgb& c, const Rgb& base, float gain) {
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

// Sharpening, picture control and strength mix of one block, into the
// output row.
void finishBlock(const Block& k, const PostSettings& st, RowPlanes& out, int at) {
    Rgb enh = st.sharpen ? sharpen(k, st) : k.e;
    if (st.picture) {
        enh = strengthMix(st.pictureControl ? pictureControl(enh, k.base, st) : enh, k.base, st.gain);
    }
    storeRgb(out, at, enh);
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
        const float fy = t.fraction;
        const float keep = 1.0f - fy;
        const auto blend = [&](const float* a, const float* b, float* to) {
            for (int i = 0; i < chunk_; ++i) {
                to[i] = a[i] * keep + b[i] * fy;
            }
        };
        blend(top.row.r, bottom.row.r, base.r + 1);
        blend(top.row.g, bottom.row.g, base.g + 1);
        blend(top.row.b, bottom.row.b, base.b + 1);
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
        rows::loadRowRgb(baseline_, y, spanStart_, span_, source_.r, source_.g, source_.b);
        const auto filter = [&](const float* from, float* to) {
            for (int i = 0; i < chunk_; ++i) {
                const float fx = fraction_[i];
                to[i] = from[first_[i]] * (1.0f - fx) + from[second_[i]] * fx;
            }
        };
        filter(source_.r, slot.row.r);
        filter(source_.g, slot.row.g);
        filter(source_.b, slot.row.b);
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
};

// Same-size working picture: every read is a texel centre. Rows are decoded
// once per column chunk and rolled down the band; blocks load straight
// from the planes.
void postSameSize(PostPass& pass) {
    const PostSettings& st = pass.st;
    LinearTable table;
    const LinearTable* exactTable = nullptr;
    if (st.sharpen && isEightBit(pass.working.format)) {
        table.fill();
        exactTable = &table;
    }
    RowPlanes gamma[3];
    RowPlanes linear[3];
    RowPlanes base;
    RowPlanes out;
    const bool resampleBaseline = st.picture && !pass.baselineDirect && ResampledBaseline::suits(pass.baseline);
    ResampledBaseline resampled(pass.baseline);
    for (int x0 = 0; x0 < pass.rows.width; x0 += kChunk) {
        const int chunk = std::min(kChunk, pass.rows.width - x0);
        const bool baselineRows = pass.baselineDirect || (resampleBaseline && resampled.columns(pass.rows, x0, chunk));
        const int decoded = chunk + 2 + kLanes;
        int slot[3] = {0, 1, 2};  // north, centre, south
        const auto decode = [&](int s, int y) {
            decodeRow(pass.working, y, x0, decoded, gamma[s]);
            if (st.sharpen) {
                decodeLinear(gamma[s], decoded, exactTable, linear[s]);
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
            if (st.picture && pass.baselineDirect) {
                decodeRow(pass.baseline, y, x0, decoded, base);
            } else if (st.picture && baselineRows) {
                resampled.row(pass.rows.v(y), base);
            }
            const RowPlanes& centre = gamma[slot[1]];
            for (int i = 0; i < chunk; i += kLanes) {
                Block k;
                k.e = loadRgb(centre, i + 1);
                if (st.sharpen) {
                    k.b = loadRgb(gamma[slot[0]], i + 1);
                    k.d = loadRgb(centre, i);
                    k.f = loadRgb(centre, i + 2);
                    k.h = loadRgb(gamma[slot[2]], i + 1);
                    k.le = loadRgb(linear[slot[1]], i + 1);
                    k.lb = loadRgb(linear[slot[0]], i + 1);
                    k.ld = loadRgb(linear[slot[1]], i);
                    k.lf = loadRgb(linear[slot[1]], i + 2);
                    k.lh = loadRgb(linear[slot[2]], i + 1);
                }
                if (st.picture) {
                    if (baselineRows) {
                        k.base = loadRgb(base, i + 1);
                    } else {
                        for (int lane = 0; lane < kLanes; ++lane) {
                            const int x = pass.rows.column(x0 + i, lane);
                            k.base.set(lane, clamp01(pass.baseline.sample(pass.rows.u(x), pass.rows.v(y))));
                        }
                    }
                }
                finishBlock(k, st, out, i);
            }
            storeRow(pass.output, y, x0, chunk, out);
        }
    }
}

// A working picture of another size: each lane samples at the output's
// coordinates, neighbours one working texel away.
void postResampled(PostPass& pass) {
    const KernelTexture& working = pass.working;
    const float texelU = 1.0f / float(working.width);
    const float texelV = 1.0f / float(working.height);
    forEachBlock(pass.rows, pass.output, [&](int y, int x0, RowPlanes& out, int at) {
        Block k;
        const float v = pass.rows.v(y);
        for (int lane = 0; lane < kLanes; ++lane) {
            const int x = pass.rows.column(x0, lane);
            const float u = pass.rows.u(x);
            const Float4 e = clamp01(working.sample(u, v));
            k.e.set(lane, e);
            if (pass.st.sharpen) {
                const Float4 b = clamp01(working.sample(u, v - texelV));
                const Float4 dw = clamp01(working.sample(u - texelU, v));
                const Float4 f = clamp01(working.sample(u + texelU, v));
                const Float4 h = clamp01(working.sample(u, v + texelV));
                k.b.set(lane, b);
                k.d.set(lane, dw);
                k.f.set(lane, f);
                k.h.set(lane, h);
                k.le.set(lane, srgbToLinear(e));
                k.lb.set(lane, srgbToLinear(b));
                k.ld.set(lane, srgbToLinear(dw));
                k.lf.set(lane, srgbToLinear(f));
                k.lh.set(lane, srgbToLinear(h));
            }
            if (pass.st.picture) {
                k.base.set(lane, clamp01(pass.baselineDirect ? pass.baseline.read(x, y) : pass.baseline.sample(u, v)));
            }
        }
        finishBlock(k, pass.st, out, at);
    });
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
