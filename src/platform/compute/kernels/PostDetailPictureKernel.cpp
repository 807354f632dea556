#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/KernelLanes.h"
#include "platform/compute/kernels/KernelMath.h"

#include <algorithm>
#include <cmath>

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
    const Lanes spanGuard = lanesMax(spanS, broadcast(0.001f));
    const Lanes edgeStructure = lanesMax(lanesSmoothstep(0.20f, 0.65f, lap / spanGuard),
                                         1.0f - lanesSmoothstep(0.18f, 0.55f, orthoDiff / spanGuard));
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

    // Highlight shoulder.
    const Lanes shoulderMask = lanesSmoothstep(0.60f, 0.98f, largestOf(c)) * st.highlightProtect;
    c = eachChannel([&](Lanes Rgb::*ch) {
        const Lanes over = lanesMax(c.*ch - 0.60f, broadcast(0.0f));
        const Lanes compressedC = c.*ch / (1.0f + st.highlightProtect * 0.65f * over);
        return lanesMix(c.*ch, compressedC, shoulderMask);
    });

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
    for (int x0 = 0; x0 < pass.rows.width; x0 += kChunk) {
        const int chunk = std::min(kChunk, pass.rows.width - x0);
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
                    if (pass.baselineDirect) {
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
