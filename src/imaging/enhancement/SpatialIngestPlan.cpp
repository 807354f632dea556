#include "imaging/enhancement/SpatialIngestPlan.h"

#include "platform/media/PixelBuffer.h"

#include <algorithm>

namespace framewell {

using platform::PixelFormat;
using platform::compute::TextureFormat;

std::optional<SpatialIngestPlan> nativeIngestPlan(const platform::PixelBuffer& buffer) {
    const int width = buffer.width();
    const int height = buffer.height();
    if (width < 1 || height < 1) {
        return std::nullopt;
    }
    const auto chroma = [&buffer](TextureFormat format) {
        const platform::PixelBuffer::Plane& plane = buffer.plane(1);
        return SpatialIngestPlane{1, format, std::max(plane.width, 1), std::max(plane.height, 1)};
    };
    switch (buffer.format()) {
    case PixelFormat::nv12:
        return SpatialIngestPlan{"ravikIngestNV12", {SpatialIngestPlane{0, TextureFormat::r8, width, height},
                                                     chroma(TextureFormat::rg8)}, 2};
    case PixelFormat::p010:
        return SpatialIngestPlan{"ravikIngestP010", {SpatialIngestPlane{0, TextureFormat::r16, width, height},
                                                     chroma(TextureFormat::rg16)}, 2};
    case PixelFormat::yuy2:
    case PixelFormat::uyvy:
        return SpatialIngestPlan{
            "ravikIngestPacked422",
            {SpatialIngestPlane{0, TextureFormat::rgba8, packedIngestTextureWidth(width), height}, {}}, 1};
    case PixelFormat::bgra:
        return SpatialIngestPlan{"ravikIngestBGRA", {SpatialIngestPlane{0, TextureFormat::bgra8, width, height}, {}},
                                 1};
    }
    return std::nullopt;
}

int packedIngestTextureWidth(int width) { return width < 3 ? 1 : width / 2; }

int normalizedQuarterTurns(int quarterTurns) { return ((quarterTurns % 4) + 4) % 4; }

QSize orientedSourceSize(QSize source, int quarterTurns) {
    return normalizedQuarterTurns(quarterTurns) % 2 == 1 ? source.transposed() : source;
}

}  // namespace framewell
