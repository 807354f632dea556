#pragma once

#include "platform/compute/KernelLibrary.h"
#include "platform/compute/kernels/KernelTexture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace framewell::platform::compute::test {

// A picture owned by a test, seen by kernels as a KernelTexture. Rows carry
// a few bytes of padding so that kernels honour bytesPerRow.
class KernelTestImage {
public:
    KernelTestImage(int width, int height, TextureFormat format = TextureFormat::bgra8)
        : bytes_(std::size_t(width) * bytesPerTexel(format) + 8 * bytesPerTexel(format)),
          storage_(bytes_ * std::size_t(height), std::byte{0}) {
        texture_.data = storage_.data();
        texture_.bytesPerRow = bytes_;
        texture_.width = width;
        texture_.height = height;
        texture_.format = format;
    }

    KernelTexture& texture() { return texture_; }
    const KernelTexture& texture() const { return texture_; }
    int width() const { return texture_.width; }
    int height() const { return texture_.height; }

    Float4 at(int x, int y) const { return texture_.readUnchecked(x, y); }
    void set(int x, int y, Float4 c) { texture_.write(x, y, c); }

    // Every byte of every texel random (alpha included), reproducibly.
    void fillRandom(std::uint32_t seed) {
        std::mt19937 random(seed);
        for (int y = 0; y < height(); ++y) {
            auto* row = reinterpret_cast<std::uint8_t*>(texture_.row(y));
            for (std::size_t i = 0; i < std::size_t(width()) * bytesPerTexel(texture_.format); ++i) {
                row[i] = std::uint8_t(random() & 0xff);
            }
        }
    }

    // Smooth content with edges: gradients plus a few hard steps, the kind
    // of picture where neighbourhood kernels take all their branches.
    void fillPattern(std::uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                const float fx = float(x) / float(std::max(1, width() - 1));
                const float fy = float(y) / float(std::max(1, height() - 1));
                const float edge = ((x / 3 + y / 4) % 2) != 0 ? 0.35f : 0.0f;
                set(x, y, Float4{fx * 0.8f + edge + noise(random), fy * 0.7f + noise(random),
                                 0.5f * (fx + fy) + edge * 0.5f + noise(random), 1.0f});
            }
        }
    }

private:
    std::size_t bytes_;
    std::vector<std::byte> storage_;
    KernelTexture texture_;
};

// Runs a kernel of the enhancement library on the CPU over a grid, in
// uneven row bands so that band edges are exercised.
inline void runKernel(const KernelLibrary& library, const char* name, std::array<KernelTexture*, 3> textures,
                      const void* record, std::size_t recordSize, int gridWidth, int gridHeight) {
    const KernelDefinition* kernel = library.find(name);
    ASSERT_NE(kernel, nullptr) << name;
    KernelDispatch dispatch;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        if (textures[i] != nullptr) {
            dispatch.textures[i] = *textures[i];
        }
    }
    dispatch.record = static_cast<const std::byte*>(record);
    dispatch.recordSize = recordSize;
    dispatch.gridWidth = gridWidth;
    dispatch.gridHeight = gridHeight;
    int row = 0;
    int band = 1;
    while (row < gridHeight) {
        const int end = std::min(gridHeight, row + band);
        kernel->cpu(dispatch, row, end);
        row = end;
        band = band % 3 + 1;
    }
}

// Every texel of `actual` within `tolerance` (in 0..1 units) of `expected`
// on R, G, B and A; reports the first few differences.
inline ::testing::AssertionResult imagesNear(const KernelTestImage& expected, const KernelTestImage& actual,
                                             float tolerance = 1.0f / 255.0f + 1e-6f) {
    if (expected.width() != actual.width() || expected.height() != actual.height()) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    int failures = 0;
    std::string report;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const Float4 a = expected.at(x, y);
            const Float4 b = actual.at(x, y);
            for (int c = 0; c < 4; ++c) {
                if (std::fabs(a[c] - b[c]) > tolerance) {
                    if (++failures <= 5) {
                        report += "(" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(c) +
                                  ": expected " + std::to_string(a[c]) + " got " + std::to_string(b[c]) + "\n";
                    }
                }
            }
        }
    }
    if (failures == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << failures << " channel values differ\n" << report;
}

}  // namespace framewell::platform::compute::test
