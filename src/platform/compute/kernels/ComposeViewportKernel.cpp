#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"
#include "platform/compute/kernels/KernelMath.h"
#include "platform/compute/kernels/KernelRows.h"
#include "platform/compute/kernels/PlanarRow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {
namespace {

enum CompareMode : std::uint32_t {
    compareOff = 0,
    compareOriginal = 1,
    splitVertical = 2,
    splitHorizontal = 3,
    residualHeat = 4,
};

constexpr int segment = 256;
constexpr Float4 black = Float4{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Float4 dividerColour = Float4{0.95f, 0.97f, 1.0f, 1.0f};
constexpr Float4 outlineColour = Float4{0.98f, 0.26f, 0.24f, 1.0f};

// How far the enhancement differs from the original, as a heat scale over a
// dimmed copy of the original.
Float4 residualHeatColour(Float4 enh, Float4 orig) {
    const float mag = kmath::clampf(6.0f * kmath::length3(kmath::vabs(enh - orig)), 0.0f, 1.0f);
    const float bl = 0.22f * kmath::luma(orig);
    const Float4 cold = kmath::mix(Float4{bl, bl, bl + 0.06f, 1.0f}, Float4{0.05f, 0.72f, 0.95f, 1.0f},
                                   kmath::smoothstepf(0.0f, 0.45f, mag));
    const Float4 hot = kmath::mix(cold, Float4{1.0f, 0.78f, 0.16f, 1.0f}, kmath::smoothstepf(0.35f, 0.80f, mag));
    return kmath::mix(hot, splat(1.0f), kmath::smoothstepf(0.78f, 1.0f, mag));
}

// A picture read with the sampler at content coordinates: the horizontal
// coordinates of a segment of columns are set first, then each row's.
class SampledPicture {
public:
    explicit SampledPicture(const KernelTexture& texture) : texture_(texture) {}
    void setColumns(const float* u, int) { u_ = u; }
    void setRow(float v) { v_ = v; }
    Float4 at(int column) const { return kmath::clamp01(texture_.sample(u_[column], v_)); }

private:
    const KernelTexture& texture_;
    const float* u_ = nullptr;
    float v_ = 0.0f;
};

// The same filtering for an 8-bit four-channel picture (red, green and blue
// at byte offsets R, G, B), with the horizontal taps found once per segment
// of columns, the vertical ones once per row, and texels read straight from
// memory. Values stay within 0..1.
template <int R, int G, int B>
class BytePicture {
public:
    explicit BytePicture(const KernelTexture& texture) : texture_(texture) {}

    void setColumns(const float* u, int count) {
        for (int i = 0; i < count; ++i) {
            columns_[i] = tap(u[i], texture_.width);
        }
    }

    void setRow(float v) {
        const Tap t = tap(v, texture_.height);
        row0_ = reinterpret_cast<const std::uint8_t*>(texture_.row(t.first));
        row1_ = reinterpret_cast<const std::uint8_t*>(texture_.row(t.second));
        fy_ = t.fraction;
    }

    Float4 at(int column) const {
        const Tap t = columns_[column];
        const Float4 top = along(row0_, t);
        if (fy_ == 0.0f) {
            return top;
        }
        return top * (1.0f - fy_) + along(row1_, t) * fy_;
    }

private:
    using Tap = rows::BilinearTap;
    static Tap tap(float coord, int size) { return rows::bilinearTap(coord, size); }
    static Float4 texel(const std::uint8_t* row, int x) {
        const std::uint8_t* p = row + 4 * x;
        return Float4{float(p[R]), float(p[G]), float(p[B]), 0.0f} * rows::unorm8Scale;
    }
    static Float4 along(const std::uint8_t* row, Tap t) {
        if (t.fraction == 0.0f) {
            return texel(row, t.first);
        }
        return texel(row, t.first) * (1.0f - t.fraction) + texel(row, t.second) * t.fraction;
    }

    const KernelTexture& texture_;
    Tap columns_[segment];
    const std::uint8_t* row0_ = nullptr;
    const std::uint8_t* row1_ = nullptr;
    float fy_ = 0.0f;
};

// The compose steps for one viewport pixel: a segment of columns is set,
// then one row at a time.
template <typename Enhanced, typename Original>
class Composer {
public:
    Composer(const ComposeParams& p, const KernelTexture& viewport, Enhanced enhanced, Original original)
        : p_(p),
          enhanced_(enhanced),
          original_(original),
          sizeW_(std::fmax(p.contentSizeW, 1.0f)),
          sizeH_(std::fmax(p.contentSizeH, 1.0f)),
          zone_(p.zoneX1 > p.zoneX0 && p.zoneY1 > p.zoneY0),
          exclusion_(zone_ && p.compareMode != compareOriginal),
          outline_(zone_ && p.showOutline != 0),
          feather_(std::fmax(p.featherPx, 1.0f)),
          splitX_(p.splitPosition * float(viewport.width)),
          splitY_((1.0f - p.splitPosition) * float(viewport.height)) {}

    void setColumns(int x0, int count) {
        x0_ = x0;
        for (int i = 0; i < count; ++i) {
            u_[i] = (float(x0 + i) + 0.5f - p_.contentOriginX) / sizeW_;
            columnInside_[i] = u_[i] >= 0.0f && u_[i] <= 1.0f;
        }
        enhanced_.setColumns(u_, count);
        original_.setColumns(u_, count);
    }

    void setRow(int y) {
        py_ = float(y) + 0.5f;
        const float v = (py_ - p_.contentOriginY) / sizeH_;
        rowInside_ = v >= 0.0f && v <= 1.0f;
        if (rowInside_) {
            original_.setRow(v);
            enhanced_.setRow(v);
        }
        zoneDy_ = std::fmax(std::fmax(p_.zoneY0 - py_, py_ - p_.zoneY1), 0.0f);
        rowInGrown_ = py_ >= p_.zoneY0 - 2.0f && py_ <= p_.zoneY1 + 2.0f;
        rowInShrunk_ = py_ > p_.zoneY0 + 2.0f && py_ < p_.zoneY1 - 2.0f;
    }

    // Column i of the segment.
    Float4 pixel(int i) const {
        if (!rowInside_ || !columnInside_[i]) {
            return black;
        }
        const float px = float(x0_ + i) + 0.5f;

        // Inside the exclusion zone the original shows; the enhancement
        // fades back in over the feather outside it.
        float mask = 0.0f;
        if (exclusion_) {
            const float dx = std::max(std::max(p_.zoneX0 - px, px - p_.zoneX1), 0.0f);
            mask = 1.0f - kmath::smoothstepf(0.0f, feather_, kmath::length2(dx, zoneDy_));
        }
        // Each picture is read only where the result uses it.
        auto enhancedWithZone = [&] {
            const Float4 enh = enhanced_.at(i);
            return mask > 0.0f ? kmath::mix(enh, original_.at(i), mask) : enh;
        };

        Float4 result;
        switch (p_.compareMode) {
        case compareOriginal: result = original_.at(i); break;
        case residualHeat: result = residualHeatColour(enhancedWithZone(), original_.at(i)); break;
        case splitVertical:
            result = std::fabs(px - splitX_) < 1.25f ? dividerColour
                                                     : (px < splitX_ ? original_.at(i) : enhancedWithZone());
            break;
        case splitHorizontal:
            result = std::fabs(py_ - splitY_) < 1.25f ? dividerColour
                                                      : (py_ < splitY_ ? enhancedWithZone() : original_.at(i));
            break;
        default: result = enhancedWithZone(); break;
        }

        // A band four pixels wide centred on the zone's edge.
        if (outline_ && rowInGrown_ && px >= p_.zoneX0 - 2.0f && px <= p_.zoneX1 + 2.0f &&
            !(rowInShrunk_ && px > p_.zoneX0 + 2.0f && px < p_.zoneX1 - 2.0f)) {
            result = kmath::mix(result, outlineColour, 0.90f);
        }
        return kmath::clamp01(result);
    }

private:
    const ComposeParams p_;
    Enhanced enhanced_;
    Original original_;
    float sizeW_;
    float sizeH_;
    bool zone_;
    bool exclusion_;
    bool outline_;
    float feather_;
    float splitX_;
    float splitY_;
    int x0_ = 0;
    float u_[segment] = {};
    bool columnInside_[segment] = {};
    float py_ = 0.0f;
    bool rowInside_ = false;
    float zoneDy_ = 0.0f;
    bool rowInGrown_ = false;
    bool rowInShrunk_ = false;
};

template <typename Enhanced, typename Original>
void composeRows(const KernelDispatch& d, int rowBegin, int rowEnd, Enhanced enhanced, Original original) {
    KernelTexture out = d.textures[2];
    Composer<Enhanced, Original> composer(d.params<ComposeParams>(), out, enhanced, original);
    const int width = std::min(d.gridWidth, out.width);
    const int height = std::min(d.gridHeight, out.height);
    PlanarRow<segment> results;
    for (int x0 = 0; x0 < width; x0 += segment) {
        const int count = std::min(segment, width - x0);
        composer.setColumns(x0, count);
        for (int y = std::max(rowBegin, 0); y < std::min(rowEnd, height); ++y) {
            composer.setRow(y);
            for (int i = 0; i < count; ++i) {
                results.set(i, composer.pixel(i));
            }
            rows::storeRowRgb(out, y, x0, count, results.r, results.g, results.b);
        }
    }
}

// The usual preview layout: the enhancement alone, filling the viewport
// at its own size with no exclusion zone. Every pixel then reads the
// enhanced texel under it (the sampler's result at a texel centre), so the
// pass is a row copy with alpha set to 1.
bool isPlainCopy(const ComposeParams& p, const KernelTexture& enhanced, const KernelTexture& out) {
    const bool zone = p.zoneX1 > p.zoneX0 && p.zoneY1 > p.zoneY0;
    return p.compareMode == compareOff && !zone && p.contentOriginX == 0.0f && p.contentOriginY == 0.0f &&
           p.contentSizeW == float(out.width) && p.contentSizeH == float(out.height) && enhanced.width == out.width &&
           enhanced.height == out.height;
}

void copyRows(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const KernelTexture& enhanced = d.textures[0];
    KernelTexture out = d.textures[2];
    const int width = std::min(d.gridWidth, out.width);
    const int end = std::min(rowEnd, std::min(d.gridHeight, out.height));
    const rows::Layout8 from = rows::layout8(enhanced.format);
    const rows::Layout8 to = rows::layout8(out.format);
    const bool sameBytes = from.packed && to.packed && from.rShift == to.rShift && from.bShift == to.bShift;
    PlanarRow<segment> colours;
    for (int y = std::max(rowBegin, 0); y < end; ++y) {
        if (sameBytes) {
            // 8-bit channels store back the code they were read as.
            const auto* source = reinterpret_cast<const std::uint8_t*>(enhanced.row(y));
            auto* target = reinterpret_cast<std::uint8_t*>(out.row(y));
            for (int x = 0; x < width; ++x) {
                const std::uint32_t texel = rows::loadWord(source + 4 * x) | 0xff000000u;
                std::memcpy(target + 4 * x, &texel, sizeof texel);
            }
            continue;
        }
        for (int x0 = 0; x0 < width; x0 += segment) {
            const int count = std::min(segment, width - x0);
            rows::loadRowRgb(enhanced, y, x0, count, colours.r, colours.g, colours.b);
            rows::storeRowRgb(out, y, x0, count, colours.r, colours.g, colours.b);
        }
    }
}

}  // namespace

void composeViewport(const KernelDispatch& d, int rowBegin, int rowEnd) {
    const KernelTexture& enhanced = d.textures[0];
    const KernelTexture& original = d.textures[1];
    if (isPlainCopy(d.params<ComposeParams>(), enhanced, d.textures[2])) {
        copyRows(d, rowBegin, rowEnd);
        return;
    }
    auto isBgra = [](const KernelTexture& t) {
        return t.format == TextureFormat::bgra8 || t.format == TextureFormat::bgra8Srgb;
    };
    if (isBgra(enhanced) && isBgra(original)) {
        composeRows(d, rowBegin, rowEnd, BytePicture<2, 1, 0>(enhanced), BytePicture<2, 1, 0>(original));
    } else if (enhanced.format == TextureFormat::rgba8 && original.format == TextureFormat::rgba8) {
        composeRows(d, rowBegin, rowEnd, BytePicture<0, 1, 2>(enhanced), BytePicture<0, 1, 2>(original));
    } else {
        composeRows(d, rowBegin, rowEnd, SampledPicture(enhanced), SampledPicture(original));
    }
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
