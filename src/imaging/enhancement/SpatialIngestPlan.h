#pragma once

#include "platform/compute/TextureFormat.h"

#include <QSize>

#include <array>
#include <optional>
#include <string_view>

namespace framewell {

namespace platform {
class PixelBuffer;
}

// One plane of a camera frame as the ingest kernel reads it: which plane,
// seen as which texture format and size.
struct SpatialIngestPlane {
    int plane = 0;
    platform::compute::TextureFormat format = platform::compute::TextureFormat::r8;
    int width = 1;
    int height = 1;

    friend bool operator==(const SpatialIngestPlane&, const SpatialIngestPlane&) = default;
};

// How a frame is wrapped for the native ingest kernels: the kernel and the
// one or two plane textures it reads (the destination is bound after them).
struct SpatialIngestPlan {
    std::string_view kernel;
    std::array<SpatialIngestPlane, 2> planes{};
    int planeCount = 1;
};

// The native route of a frame's layout: NV12 as a one-channel luma and a
// two-channel chroma texture, P010 the same at 16 bits, packed 4:2:2 as
// one RGBA texel per pixel pair, BGRA as it is. Nothing for a frame without
// pixels. P010 has a kernel of its own (the NV12 arithmetic on 16-bit
// words), so 10-bit SDR frames need no whole-image conversion.
std::optional<SpatialIngestPlan> nativeIngestPlan(const platform::PixelBuffer& buffer);

// Texels per row of a packed 4:2:2 frame `width` pixels wide: one per pair,
// at least one (1 and 3 pixels give 1, 4 give 2).
int packedIngestTextureWidth(int width);

// The frame's size after `quarterTurns` clockwise quarter turns (any
// integer; only its value modulo 4 counts): sides exchanged for odd turns.
QSize orientedSourceSize(QSize source, int quarterTurns);

// `quarterTurns` brought into 0..3.
int normalizedQuarterTurns(int quarterTurns);

}  // namespace framewell
