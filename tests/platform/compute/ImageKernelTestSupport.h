#pragma once

#include "platform/compute/KernelLibrary.h"
#include "platform/compute/kernels/KernelMath.h"

#include "KernelTestImage.h"

#include <array>
#include <functional>
#include <vector>

namespace framewell::platform::compute::test {

// The odd sizes every whole-image kernel is checked at.
struct ImageSize {
    int width;
    int height;
};
inline constexpr std::array<ImageSize, 3> imageKernelSizes{{{17, 13}, {1, 1}, {3, 2}}};

// The input at pixel (x, y) of a width × height picture moved by (dx, dy)
// pixels, through the filtered sampler at normalised coordinates, clamped
// to 0..1.
inline Float4 sampledAt(const KernelTexture& t, int x, int y, float dx, float dy) {
    const float u = (float(x) + 0.5f + dx) / float(t.width);
    const float v = (float(y) + 0.5f + dy) / float(t.height);
    return kmath::clamp01(t.sample(u, v));
}

// A picture whose every pixel is `pixel(x, y)`.
inline void fillReference(KernelTestImage& out, const std::function<Float4(int, int)>& pixel) {
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            out.set(x, y, pixel(x, y));
        }
    }
}

inline const KernelLibrary& imageLibrary() { return KernelLibrary::enhancementImage(); }

using ImageInputs = std::vector<KernelTestImage>;
// Fills input `index` of a run; `variant` 0 gives smooth content with
// edges, 1 random bytes.
using ImageFill = std::function<void(KernelTestImage& input, int index, int variant)>;
inline void fillSeeded(KernelTestImage& input, int index, int variant) {
    if (variant == 0) {
        input.fillPattern(std::uint32_t(3 + index));
    } else {
        input.fillRandom(std::uint32_t(11 + index));
    }
}

// Runs the whole-image kernel over `inputCount` input pictures (textures
// 0..) with the output bound after them, at every odd size and for both
// fill variants, and checks it against `reference` (the steps written out
// per pixel) within one 8-bit step.
inline void expectKernelMatches(const char* kernel, int inputCount, const void* record, std::size_t recordSize,
                                const std::function<Float4(const ImageInputs&, int, int)>& reference,
                                const ImageFill& fill = fillSeeded,
                                TextureFormat inputFormat = TextureFormat::bgra8) {
    for (const ImageSize size : imageKernelSizes) {
        for (int variant = 0; variant < 2; ++variant) {
            ImageInputs inputs;
            for (int i = 0; i < inputCount; ++i) {
                inputs.emplace_back(size.width, size.height, inputFormat);
                fill(inputs.back(), i, variant);
            }
            KernelTestImage actual(size.width, size.height);
            KernelTestImage expected(size.width, size.height);
            std::array<KernelTexture*, 3> textures{};
            for (int i = 0; i < inputCount; ++i) {
                textures[std::size_t(i)] = &inputs[std::size_t(i)].texture();
            }
            textures[std::size_t(inputCount)] = &actual.texture();
            runKernel(imageLibrary(), kernel, textures, record, recordSize, size.width, size.height);
            fillReference(expected, [&](int x, int y) { return reference(inputs, x, y); });
            EXPECT_TRUE(imagesNear(expected, actual))
                << kernel << " at " << size.width << "x" << size.height << ", fill " << variant;
        }
    }
}

}  // namespace framewell::platform::compute::test
