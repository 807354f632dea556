#pragma once

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace framewell::test {

// The largest difference, in 8-bit codes, between a peer tool's packed
// R G B picture and our B G R A picture of the same size, over the pixels
// at least `border` away from the edge (where tools treat the taps beyond
// the picture their own way).
inline int worstCodeDifference(const QByteArray& rgb, const std::vector<std::uint8_t>& bgra, int width, int height,
                               int border) {
    int worst = 0;
    for (int y = border; y < height - border; ++y) {
        for (int x = border; x < width - border; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const int theirs = std::uint8_t(rgb[(y * width + x) * 3 + ch]);
                const int ours = bgra[std::size_t(y * width + x) * 4 + std::size_t(2 - ch)];
                worst = std::max(worst, std::abs(theirs - ours));
            }
        }
    }
    return worst;
}

// The mean absolute difference per channel, in 8-bit codes, of two packed
// R G B pictures (or frame sequences); 255 each when their sizes differ or
// they are empty.
inline std::array<double, 3> meanCodeDifference(const QByteArray& a, const QByteArray& b) {
    std::array<double, 3> sums{0, 0, 0};
    if (a.size() != b.size() || a.isEmpty()) {
        return {255, 255, 255};
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        sums[std::size_t(i % 3)] += std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i])));
    }
    for (double& sum : sums) {
        sum /= double(a.size() / 3);
    }
    return sums;
}

}  // namespace framewell::test
