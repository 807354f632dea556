#pragma once

#include <QByteArray>

#include <algorithm>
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

}  // namespace framewell::test
