#pragma once

#include "KernelTestImage.h"

#include "platform/compute/KernelLibrary.h"

#include <algorithm>

// Building blocks of the reference transcriptions the kernel tests compare
// against: plain three-float colours and scalar arithmetic, nothing shared
// with the kernels beyond the texture sampler.
namespace framewell::platform::compute::test::ref {

struct Rgb {
    float r;
    float g;
    float b;
};

inline float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
inline float smoothstep(float e0, float e1, float x) {
    const float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
inline Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
inline float luma(Rgb c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// The sampler's colour at normalised (u, v), clamped to 0..1.
inline Rgb sample(const KernelTestImage& image, float u, float v) {
    const Float4 s = image.texture().sample(u, v);
    return {clamp(s[0], 0.0f, 1.0f), clamp(s[1], 0.0f, 1.0f), clamp(s[2], 0.0f, 1.0f)};
}

inline void put(KernelTestImage& image, int x, int y, Rgb c) {
    image.set(x, y, Float4{clamp(c.r, 0.0f, 1.0f), clamp(c.g, 0.0f, 1.0f), clamp(c.b, 0.0f, 1.0f), 1.0f});
}

}  // namespace framewell::platform::compute::test::ref

namespace framewell::platform::compute::test {

// The same picture in another format; half floats get values past both
// ends of 0..1, which every kernel read clamps.
inline KernelTestImage converted(const KernelTestImage& source, TextureFormat format) {
    KernelTestImage image(source.width(), source.height(), format);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const Float4 c = source.at(x, y);
            image.set(x, y, format == TextureFormat::rgba16f ? c * 1.3f - splat(0.15f) : c);
        }
    }
    return image;
}

// Runs a three-texture kernel (two inputs, output last) into a new picture
// of the given size and format, which starts out as noise so that every
// pixel left unwritten shows. The grid may reach past the output.
template <typename Record>
KernelTestImage runIntoNewImage(const char* kernel, KernelTestImage& first, KernelTestImage& second,
                                const Record& record, int width, int height, int gridPadding = 0,
                                TextureFormat outFormat = TextureFormat::bgra8) {
    KernelTestImage out(width, height, outFormat);
    out.fillRandom(99);
    runKernel(KernelLibrary::enhancement(), kernel, {&first.texture(), &second.texture(), &out.texture()}, &record,
              sizeof record, width + gridPadding, height + gridPadding);
    return out;
}

inline KernelTestImage uniformImage(int width, int height, Float4 colour) {
    KernelTestImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.set(x, y, colour);
        }
    }
    return image;
}

}  // namespace framewell::platform::compute::test
