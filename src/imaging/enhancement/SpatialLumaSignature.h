#pragma once

#include <array>
#include <cstdint>

namespace framewell {

// A tiny summary of a frame's picture for telling repeats, cuts and flashes
// apart: the 8-bit luma at the centres of an 8 × 8 grid of equal cells, row
// by row, and the share of those 64 samples in each of 16 luma bins (bin =
// luma / 16), so the histogram sums to 1. Fixed-size, so building and
// keeping one per frame allocates nothing and a signature cannot have the
// wrong number of entries.
struct SpatialLumaSignature {
    static constexpr std::size_t binCount = 16;
    static constexpr std::size_t gridSide = 8;
    static constexpr std::size_t sampleCount = gridSide * gridSide;

    std::array<float, binCount> histogram{};
    std::array<std::uint8_t, sampleCount> grid{};

    // The histogram that goes with `grid`.
    static SpatialLumaSignature fromGrid(const std::array<std::uint8_t, sampleCount>& grid) {
        SpatialLumaSignature out;
        out.grid = grid;
        for (const std::uint8_t luma : grid) {
            out.histogram[luma / 16] += 1.0f / static_cast<float>(sampleCount);
        }
        return out;
    }

    friend bool operator==(const SpatialLumaSignature&, const SpatialLumaSignature&) = default;
};

}  // namespace framewell
