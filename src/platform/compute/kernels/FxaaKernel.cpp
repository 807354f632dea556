#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/KernelLanes.h"
#include "platform/compute/kernels/KernelMath.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {
namespace {

using namespace kmath;
using namespace lanes;

// The 3 × 3 neighbourhood of a pixel, row by row from the north-west.
enum Tap { tNW, tN, tNE, tW, tM, tE, tSW, tS, tSE };

struct Neighbourhood {
    Float4 c[9];
    float l[9];
};

struct AntiAliasSettings {
    std::uint32_t algo;
    float q;
    float edgeThresh;
    bool temporal;
    float k;
    float wHist;
};

AntiAliasSettings settingsOf(const FxaaParams& p) {
    AntiAliasSettings s{};
    s.algo = p.algo;
    s.q = float(std::min(p.quality, 3u));
    s.edgeThresh = mixf(0.055f, 0.022f, s.q / 3.0f);
    s.temporal = p.temporalMode > 0 && p.hasHistory != 0;
    s.k = p.temporalMode >= 2 ? 1.15f : 0.85f;
    s.wHist = p.temporalMode >= 2 ? 0.62f : 0.42f;
    if (p.algo == 3) {
        s.wHist = std::min(s.wHist + 0.10f, 0.72f);
    }
    return s;
}

// KernelTexture's read and sample for an 8-bit four-channel texture, its
// texels read straight from memory instead of through the per-texel format
// switch.
class PackedSampler {
public:
    explicit PackedSampler(const KernelTexture& t) : t_(t), layout_(rows::layout8(t.format)) {}

    bool usable() const { return layout_.packed; }
    const rows::Layout8& layout() const { return layout_; }

    // KernelTexture::read.
    Float4 read(int x, int y) const { return texel(std::clamp(x, 0, t_.width - 1), std::clamp(y, 0, t_.height - 1)); }

    Float4 sample(float u, float v) const {
        return t_.sampleTexels(u, v, [this](int x, int y) { return texel(x, y); });
    }

private:
    Float4 texel(int x, int y) const {
        return rows::texel8(reinterpret_cast<const std::uint8_t*>(t_.row(y)) + std::size_t(x) * 4, layout_);
    }

    const KernelTexture& t_;
    rows::Layout8 layout_;
};

// Reads of the input around one output pixel, in output pixels. When input
// and output have the same size, whole-pixel offsets land on texel centres
// and read the texel directly; otherwise everything goes through the
// bilinear sampler at the output's normalised coordinates.
struct InputReader {
    const KernelTexture& input;
    const PackedSampler& packed;
    bool direct;
    float invW;
    float invH;
    int x;
    int y;
    float u;
    float v;

    Float4 pixel(int dx, int dy) const {
        if (direct) {
            return clamp01(packed.usable() ? packed.read(x + dx, y + dy) : input.read(x + dx, y + dy));
        }
        return at(float(dx) * invW, float(dy) * invH);
    }
    // An offset already in normalised texture coordinates.
    Float4 at(float du, float dv) const {
        return clamp01(packed.usable() ? packed.sample(u + du, v + dv) : input.sample(u + du, v + dv));
    }
};

// Counts the steps s = 1..cap along (tx, ty) whose sample stays within
// `tolerance` of the centre luma, stopping at the first that does not.
int similarRun(const InputReader& in, int tx, int ty, int cap, float lm, float tolerance) {
    int run = 0;
    for (int step = 1; step <= cap; ++step) {
        if (std::fabs(luma(in.pixel(tx * step, ty * step)) - lm) >= tolerance) {
            break;
        }
        ++run;
    }
    return run;
}

// Directional edge blend: the shorter the run of similar pixels along the
// edge, the more of the neighbour across it is taken.
Float4 edgeBlend(const Neighbourhood& nb, const InputReader& in, const AntiAliasSettings& st, float contrast) {
    const float lm = nb.l[tM];
    const bool horizontal = std::fabs(nb.l[tN] - nb.l[tS]) >= std::fabs(nb.l[tW] - nb.l[tE]);
    const int tx = horizontal ? 1 : 0;
    const int ty = horizontal ? 0 : 1;
    const int maxSteps = int(std::lround(mixf(2.0f, 7.0f, st.q / 3.0f)));
    float spanLen = 1.0f;
    for (int step = 1; step <= maxSteps; ++step) {
        const float lp = luma(in.pixel(tx * step, ty * step));
        const float ln = luma(in.pixel(-tx * step, -ty * step));
        if (!(std::fabs(lp - lm) < 0.08f && std::fabs(ln - lm) < 0.08f)) {
            break;
        }
        spanLen += 1.0f;
    }
    const float area = clampf((contrast - st.edgeThresh) * 3.0f, 0.0f, 1.0f) / std::max(0.45f * spanLen, 1.0f);
    Float4 neighbour = nb.c[tW];
    if (horizontal) {
        neighbour = std::fabs(nb.l[tN] - lm) < std::fabs(nb.l[tS] - lm) ? nb.c[tS] : nb.c[tN];
    }
    const float du = 0.5f * float(tx) * in.invW;
    const float dv = 0.5f * float(ty) * in.invH;
    const Float4 tangentMix = (in.at(du, dv) + in.at(-du, -dv)) * 0.5f;
    return mix(nb.c[tM], mix(neighbour, tangentMix, 0.45f), clampf(area * (0.42f + 0.16f * st.q), 0.0f, 0.72f));
}

// Morphological coverage blend: a pixel in the middle of a long, even run
// takes most of the neighbour across the edge, one at a run's end little.
Float4 morphologicalBlend(const Neighbourhood& nb, const InputReader& in, const AntiAliasSettings& st,
                          float contrast) {
    const float lm = nb.l[tM];
    const bool horizontal = std::fabs(nb.l[tN] - nb.l[tS]) >= std::fabs(nb.l[tW] - nb.l[tE]);
    const int tx = horizontal ? 1 : 0;
    const int ty = horizontal ? 0 : 1;
    const int spanCap = int(std::lround(mixf(3.0f, 9.0f, st.q / 3.0f)));
    const int posRun = similarRun(in, tx, ty, spanCap, lm, 0.06f);
    const int negRun = similarRun(in, -tx, -ty, spanCap, lm, 0.06f);
    const float ratio = float(std::abs(posRun - negRun)) / float(std::max(posRun + negRun + 1, 1));
    const float trap =
        clampf(0.5f - 0.5f * ratio, 0.0f, 1.0f) * clampf((contrast - st.edgeThresh) * 3.5f, 0.0f, 1.0f);
    // One ortho step forward is the south (horizontal edge) or east pixel.
    const Tap forward = horizontal ? tS : tE;
    const Tap backward = horizontal ? tN : tW;
    const Float4 target =
        std::fabs(nb.l[forward] - lm) > std::fabs(nb.l[backward] - lm) ? nb.c[forward] : nb.c[backward];
    return mix(nb.c[tM], target, clampf(trap * (0.65f + 0.10f * st.q), 0.0f, 0.65f));
}

// Blend along the local gradient's perpendicular, rejected when it leaves
// the neighbourhood's luma range.
Float4 directionBlend(const Neighbourhood& nb, const InputReader& in, const AntiAliasSettings& st, float low,
                      float high) {
    const float maxSpan = st.algo == 3 ? 8.0f + 2.0f * st.q : mixf(5.0f, 11.0f, st.q / 3.0f);
    float dx = -((nb.l[tNW] + nb.l[tNE]) - (nb.l[tSW] + nb.l[tSE]));
    float dy = (nb.l[tNW] + nb.l[tSW]) - (nb.l[tNE] + nb.l[tSE]);
    const float reduce = std::max((nb.l[tNW] + nb.l[tNE] + nb.l[tSW] + nb.l[tSE]) * 0.03125f, 0.0078125f);
    const float denominator = std::min(std::fabs(dx), std::fabs(dy)) + reduce;
    dx = clampf(dx / denominator, -maxSpan, maxSpan) * in.invW;
    dy = clampf(dy / denominator, -maxSpan, maxSpan) * in.invH;
    const Float4 a = (in.at(-dx / 6.0f, -dy / 6.0f) + in.at(dx / 6.0f, dy / 6.0f)) * 0.5f;
    const Float4 b = a * 0.5f + (in.at(-dx / 2.0f, -dy / 2.0f) + in.at(dx / 2.0f, dy / 2.0f)) * 0.25f;
    const float lb = luma(b);
    Float4 result = (lb < low || lb > high) ? a : b;
    if (st.algo == 3) {
        const Float4 smoothEdge = (nb.c[tM] * 2.0f + nb.c[tN] + nb.c[tS] + nb.c[tW] + nb.c[tE]) / 6.0f;
        result = mix(result, smoothEdge, 0.22f + 0.06f * st.q);
    }
    return result;
}

// The algorithm's blend of a pixel whose neighbourhood passed the gate.
Float4 blendEdge(const Neighbourhood& nb, const InputReader& in, const AntiAliasSettings& st, float low, float high) {
    switch (st.algo) {
    case 1: return edgeBlend(nb, in, st, high - low);
    case 2: return morphologicalBlend(nb, in, st, high - low);
    default: return directionBlend(nb, in, st, low, high);
    }
}

// A block of pixels of a row, a lane each: their 3 × 3 neighbourhoods
// (colours and lumas, in Tap order) and, for the temporal blend, the
// history at each.
struct Block {
    Rgb c[9];
    Lanes l[9];
    Rgb hist;

    Neighbourhood neighbourhood(int lane) const {
        Neighbourhood nb;
        for (int i = 0; i < 9; ++i) {
            nb.c[i] = c[i].at(lane);
            nb.l[i] = l[i][lane];
        }
        return nb;
    }
};

// History clamped to the neighbourhood's spread and faded out with motion.
Rgb temporalBlend(const Block& k, const Rgb& result, const AntiAliasSettings& st) {
    const Rgb difference = eachChannel([&](Lanes Rgb::*ch) { return lanesAbs(result.*ch - k.hist.*ch); });
    const Lanes weight = st.wHist * (1.0f - lanesSmoothstep(0.025f, 0.14f, lumaOf(difference)));
    return eachChannel([&](Lanes Rgb::*ch) {
        Lanes sum = result.*ch;
        Lanes sumSq = result.*ch * result.*ch;
        for (int i = 0; i < 9; ++i) {
            if (i != tM) {
                sum += k.c[i].*ch;
                sumSq += k.c[i].*ch * k.c[i].*ch;
            }
        }
        const Lanes mu = sum / 9.0f;
        const Lanes sigma = lanesSqrt(lanesMax(sumSq / 9.0f - mu * mu, broadcast(0.0f)));
        const Lanes clampedHist = lanesClamp(k.hist.*ch, mu - sigma * st.k, mu + sigma * st.k);
        return lanesMix(result.*ch, clampedHist, weight);
    });
}

// What one call works on.
struct FxaaPass {
    const KernelTexture& input;
    const PackedSampler packedInput;
    const KernelTexture& history;
    KernelTexture output;
    AntiAliasSettings st;
    OutputRows rows;
    bool inputDirect;
    bool historyDirect;
    // The direction blend runs on whole blocks (same-size 8-bit input).
    bool lanesDirection;
};

// KernelTexture::sample of an 8-bit four-channel picture at (u, v), a lane
// each, step for step: the taps and weights on whole vectors, the texels
// fetched lane by lane. A weight of 0 leaves a texel exactly as the
// sampler's shortcuts return it.
Rgb sampleLanes(const KernelTexture& t, const rows::Layout8& layout, Lanes u, Lanes v) {
    struct Axis {
        LaneBits i0, i1;
        Lanes f;
    };
    const auto axis = [](Lanes coord, int size) {
        const Lanes position = coord * float(size) - 0.5f;
        Lanes i = lanesFloor(position);
        const Lanes f = position - i;
        constexpr float snap = 1.0f / 512.0f;
        const LaneBits low = f < snap;
        const LaneBits high = f > 1.0f - snap;
        i = high & ~low ? i + 1.0f : i;
        const Lanes last = broadcast(float(size - 1));
        return Axis{__builtin_convertvector(lanesClamp(i, broadcast(0.0f), last), LaneBits),
                    __builtin_convertvector(lanesClamp(i + 1.0f, broadcast(0.0f), last), LaneBits),
                    low | high ? broadcast(0.0f) : f};
    };
    const Axis ax = axis(u, t.width);
    const Axis ay = axis(v, t.height);
    const auto texels = [&](LaneBits xs, LaneBits ys) {
        LaneBits words;
        for (int lane = 0; lane < kLanes; ++lane) {
            words[lane] = std::int32_t(rows::loadWord(reinterpret_cast<const std::uint8_t*>(t.row(ys[lane])) +
                                                      std::size_t(xs[lane]) * 4));
        }
        const auto channel = [&](int shift) {
            return __builtin_convertvector((words >> shift) & 0xff, Lanes) * rows::unorm8Scale;
        };
        return Rgb{channel(layout.rShift), channel(layout.gShift), channel(layout.bShift)};
    };
    const Rgb t00 = texels(ax.i0, ay.i0);
    const Rgb t10 = texels(ax.i1, ay.i0);
    const Rgb t01 = texels(ax.i0, ay.i1);
    const Rgb t11 = texels(ax.i1, ay.i1);
    return eachChannel([&](Lanes Rgb::*ch) {
        const Lanes top = t00.*ch * (1.0f - ax.f) + t10.*ch * ax.f;
        const Lanes bottom = t01.*ch * (1.0f - ax.f) + t11.*ch * ax.f;
        return lanesClamp01(top * (1.0f - ay.f) + bottom * ay.f);
    });
}

// directionBlend for every lane of a same-size 8-bit block at once.
Rgb directionBlendLanes(const FxaaPass& pass, const Block& k, int x0, int y, Lanes low, Lanes high) {
    const AntiAliasSettings& st = pass.st;
    const float maxSpan = st.algo == 3 ? 8.0f + 2.0f * st.q : mixf(5.0f, 11.0f, st.q / 3.0f);
    const Lanes* l = k.l;
    Lanes dx = -((l[tNW] + l[tNE]) - (l[tSW] + l[tSE]));
    Lanes dy = (l[tNW] + l[tSW]) - (l[tNE] + l[tSE]);
    const Lanes reduce = lanesMax((l[tNW] + l[tNE] + l[tSW] + l[tSE]) * 0.03125f, broadcast(0.0078125f));
    const Lanes denominator = lanesMin(lanesAbs(dx), lanesAbs(dy)) + reduce;
    dx = lanesClamp(dx / denominator, broadcast(-maxSpan), broadcast(maxSpan)) * pass.rows.invW;
    dy = lanesClamp(dy / denominator, broadcast(-maxSpan), broadcast(maxSpan)) * pass.rows.invH;
    Lanes u;
    for (int lane = 0; lane < kLanes; ++lane) {
        u[lane] = pass.rows.u(x0 + lane);
    }
    const Lanes v = broadcast(pass.rows.v(y));
    const rows::Layout8& layout = pass.packedInput.layout();
    const auto at = [&](Lanes du, Lanes dv) { return sampleLanes(pass.input, layout, u + du, v + dv); };
    const Rgb a1 = at(-dx / 6.0f, -dy / 6.0f);
    const Rgb a2 = at(dx / 6.0f, dy / 6.0f);
    const Rgb b1 = at(-dx / 2.0f, -dy / 2.0f);
    const Rgb b2 = at(dx / 2.0f, dy / 2.0f);
    const Rgb a = eachChannel([&](Lanes Rgb::*ch) { return (a1.*ch + a2.*ch) * 0.5f; });
    const Rgb b = eachChannel([&](Lanes Rgb::*ch) { return a.*ch * 0.5f + (b1.*ch + b2.*ch) * 0.25f; });
    const Lanes lb = lumaOf(b);
    const LaneBits outside = (lb < low) | (lb > high);
    Rgb result = eachChannel([&](Lanes Rgb::*ch) { return outside ? a.*ch : b.*ch; });
    if (st.algo == 3) {
        const float amount = 0.22f + 0.06f * st.q;
        result = eachChannel([&](Lanes Rgb::*ch) {
            const Lanes smoothEdge =
                (k.c[tM].*ch * 2.0f + k.c[tN].*ch + k.c[tS].*ch + k.c[tW].*ch + k.c[tE].*ch) / 6.0f;
            return lanesMix(result.*ch, smoothEdge, broadcast(amount));
        });
    }
    return result;
}

// The lanes whose neighbourhood (lumas in Tap order) is an edge, with its
// luma range.
struct Gate {
    Lanes low;
    Lanes high;
    LaneBits edge;
};
Gate gateOf(const Lanes* l, const AntiAliasSettings& st) {
    Gate g{l[0], l[0], {}};
    for (int i = 1; i < 9; ++i) {
        g.low = lanesMin(g.low, l[i]);
        g.high = lanesMax(g.high, l[i]);
    }
    g.edge = g.high - g.low >= lanesMax(broadcast(st.edgeThresh), 0.10f * g.high);
    return g;
}

// Gate, algorithm (only for the lanes whose neighbourhood is an edge, most
// pixels of a picture are not), temporal blend and write of one block.
void finishBlock(const FxaaPass& pass, const Block& k, int x0, int y, RowPlanes& out, int at) {
    const AntiAliasSettings& st = pass.st;
    const int count = std::min(kLanes, pass.rows.width - x0);
    const auto [low, high, edge] = gateOf(k.l, st);
    // Results stay in registers: built channel by channel rather than
    // copied whole, and written lane by lane only on the scalar path.
    const auto finish = [&](const Rgb& result) {
        const Rgb blended = st.temporal ? temporalBlend(k, result, st) : result;
        storeRgb(out, at, eachChannel([&](Lanes Rgb::*ch) { return lanesClamp01(blended.*ch); }));
    };
    const Rgb& centre = k.c[tM];
    if (!anyLane(edge)) {
        finish(Rgb{centre.r, centre.g, centre.b});
        return;
    }
    if (pass.lanesDirection) {
        const Rgb blended = directionBlendLanes(pass, k, x0, y, low, high);
        finish(eachChannel([&](Lanes Rgb::*ch) { return edge ? blended.*ch : centre.*ch; }));
        return;
    }
    Rgb result{centre.r, centre.g, centre.b};
    // Only the lanes inside the row.
    for (unsigned lanesLeft = laneBits(edge) & ((1u << count) - 1u); lanesLeft != 0; lanesLeft &= lanesLeft - 1) {
        const int lane = std::countr_zero(lanesLeft);
        const int x = x0 + lane;
        const InputReader in{pass.input, pass.packedInput, pass.inputDirect, pass.rows.invW, pass.rows.invH,
                             x,          y,                pass.rows.u(x),   pass.rows.v(y)};
        result.set(lane, blendEdge(k.neighbourhood(lane), in, st, low[lane], high[lane]));
    }
    finish(result);
}

// History of a block's lanes read one by one (lanes past the row's end
// repeat its last pixel).
void gatherHistory(const FxaaPass& pass, Block& k, int x0, int y) {
    for (int lane = 0; lane < kLanes; ++lane) {
        const int x = pass.rows.column(x0, lane);
        k.hist.set(lane, clamp01(pass.historyDirect ? pass.history.read(x, y)
                                                    : pass.history.sample(pass.rows.u(x), pass.rows.v(y))));
    }
}

// Same-size input: the neighbourhoods lie on texel centres. Three input
// rows of a column chunk are decoded once (with their lumas) and rolled
// down the band; blocks load straight from them.
void fxaaSameSize(FxaaPass& pass) {
    RowPlanes colours[3];
    float lumas[3][kRowFloats];
    RowPlanes history;
    RowPlanes out;
    for (int x0 = 0; x0 < pass.rows.width; x0 += kChunk) {
        const int chunk = std::min(kChunk, pass.rows.width - x0);
        const int decoded = chunk + 2 + kLanes;
        int slot[3] = {0, 1, 2};  // north, centre, south
        const auto decode = [&](int s, int y) {
            rows::prefetchTexels(pass.input, y + 2, x0 - 1, decoded);
            decodeRow(pass.input, y, x0, decoded, colours[s]);
            // kmath::luma of each texel, a whole row at a time.
            for (int i = 0; i < decoded; ++i) {
                lumas[s][i] = 0.2126f * colours[s].r[i] + 0.7152f * colours[s].g[i] + 0.0722f * colours[s].b[i];
            }
        };
        decode(slot[0], pass.rows.rowBegin - 1);
        decode(slot[1], pass.rows.rowBegin);
        decode(slot[2], pass.rows.rowBegin + 1);
        for (int y = pass.rows.rowBegin; y < pass.rows.rowEnd; ++y) {
            if (y > pass.rows.rowBegin) {
                const int freed = slot[0];
                slot[0] = slot[1];
                slot[1] = slot[2];
                slot[2] = freed;
                decode(slot[2], y + 1);
            }
            const bool historyRow = pass.st.temporal && pass.historyDirect;
            rows::prefetchTexels(pass.output, y + 1, x0, chunk, true);
            if (historyRow) {
                rows::prefetchTexels(pass.history, y + 2, x0 - 1, decoded);
                decodeRow(pass.history, y, x0, decoded, history);
            }
            for (int i = 0; i < chunk; i += kLanes) {
                Block k;
                for (int row = 0; row < 3; ++row) {
                    for (int col = 0; col < 3; ++col) {
                        k.l[row * 3 + col] = loadLanes(lumas[slot[row]] + i + col);
                    }
                }
                // Most blocks hold no edge: without a temporal blend they
                // keep their centre colours and want no neighbours.
                if (!pass.st.temporal && !anyLane(gateOf(k.l, pass.st).edge)) {
                    const Rgb centre = loadRgb(colours[slot[1]], i + 1);
                    storeRgb(out, i, eachChannel([&](Lanes Rgb::*ch) { return lanesClamp01(centre.*ch); }));
                    continue;
                }
                for (int row = 0; row < 3; ++row) {
                    for (int col = 0; col < 3; ++col) {
                        k.c[row * 3 + col] = loadRgb(colours[slot[row]], i + col);
                    }
                }
                if (historyRow) {
                    k.hist = loadRgb(history, i + 1);
                } else if (pass.st.temporal) {
                    gatherHistory(pass, k, x0 + i, y);
                }
                finishBlock(pass, k, x0 + i, y, out, i);
            }
            storeRow(pass.output, y, x0, chunk, out);
        }
    }
}

// An input of another size: every read samples at the output's coordinates.
void fxaaResampled(FxaaPass& pass) {
    forEachBlock(pass.rows, pass.output, [&](int y, int x0, RowPlanes& out, int at) {
        Block k;
        for (int lane = 0; lane < kLanes; ++lane) {
            const int x = pass.rows.column(x0, lane);
            const InputReader in{pass.input, pass.packedInput, false, pass.rows.invW, pass.rows.invH, x, y,
                                 pass.rows.u(x), pass.rows.v(y)};
            for (int tap = 0; tap < 9; ++tap) {
                const Float4 c = in.pixel(tap % 3 - 1, tap / 3 - 1);
                k.c[tap].set(lane, c);
                k.l[tap][lane] = luma(c);
            }
        }
        if (pass.st.temporal) {
            gatherHistory(pass, k, x0, y);
        }
        finishBlock(pass, k, x0, y, out, at);
    });
}

}  // namespace

void fxaa(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const KernelTexture& input = d.textures[0];
    const KernelTexture& history = d.textures[1];
    const KernelTexture& output = d.textures[2];
    FxaaPass pass{input,
                  PackedSampler(input),
                  history,
                  output,
                  settingsOf(d.params<FxaaParams>()),
                  outputRows(d, output, rowBegin, rowEnd),
                  sameSize(input, output),
                  sameSize(history, output),
                  false};
    pass.lanesDirection = pass.inputDirect && pass.packedInput.usable() && pass.st.algo != 1 && pass.st.algo != 2;
    if (pass.rows.empty()) {
        return;
    }
    if (pass.inputDirect) {
        fxaaSameSize(pass);
    } else {
        fxaaResampled(pass);
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
